#include "app/frmMain.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QVariant>
#include <algorithm>
#include <exception>
#include <utility>

#include "look/Flat_Btns.h"
#include "platform/characters.h"
#include "platform/controls.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "platform/toolkittext.h"
#include "platform/winstyle.h"
#include "settings/INIClass.h"

namespace tavrin {

namespace {

#include "app/resources/tavrin_icon16.xpm"

// Layout is given in twips; the screen has 15 twips to a pixel.
int Px(int twips) { return (twips + 7) / 15; }

void Place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(Px(left), Px(top), Px(width), Px(height));
}

// A label keeps its laid-out size unless its caption needs more, so that a caption is never
// cut when the window's font is replaced by another.
void PlaceLabel(QLabel* label, int left, int top, int width, int height) {
  Place(label, left, top, width, height);
  const QSize need = label->sizeHint();
  label->resize(std::max(label->width(), need.width()), std::max(label->height(), need.height()));
}

QIcon WindowIcon() {
  QIcon icon;
  QImage clear(32, 32, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  icon.addPixmap(QPixmap::fromImage(clear));
  icon.addPixmap(QPixmap(tavrin_icon16_xpm));
  return icon;
}

// The drive list. The closed box shows the chosen drive's short name, the opened list each
// drive's root and label at the width the widest entry needs, and the box's tooltip the chosen
// root. Opening it reads the mounted drives again, so that a stick put in after the window
// opened can be chosen; the shown drive stays selected (and listed) either way.
class DriveList : public QComboBox {
 public:
  DriveList(QWidget* parent, std::function<void()> refill)
      : QComboBox(parent), refill_(std::move(refill)) {
    setItemDelegate(new ListTextDelegate(this));
  }
  void showPopup() override {
    if (refill_) refill_();
    QComboBox::showPopup();
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) setToolTip(currentData().toString());
    return QComboBox::event(e);
  }

 private:
  // Draws the entries of the opened list with their list text.
  class ListTextDelegate : public QStyledItemDelegate {
   public:
    using QStyledItemDelegate::QStyledItemDelegate;

   protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
      QStyledItemDelegate::initStyleOption(option, index);
      option->text = index.data(frmMain::kDriveListTextRole).toString();
    }
  };

  std::function<void()> refill_;
};

// Adds a drive to the list: the short name for the closed box, the root and label for the
// opened list, the root (the toolkit's form of its bytes) as its data. A drive that is not
// mounted is marked as not present in both.
void AddDriveEntry(QComboBox* list, const platform::Volume& v, bool present) {
  const QString note = present ? QString() : QStringLiteral(" (not present)");
  list->addItem(platform::ToToolkitText(platform::DriveShortName(v)) + note,
                platform::ToToolkitText(v.root));
  list->setItemData(list->count() - 1, platform::ToToolkitText(platform::DriveText(v)) + note,
                    frmMain::kDriveListTextRole);
}

// The entry of a chosen stick that is not mounted: its root, marked so that the user sees why a
// backup to it fails. The entry keeps the root as its data, so the stick stays the chosen one.
void AddAbsentDrive(QComboBox* list, const QString& root) {
  AddDriveEntry(list, platform::Volume{platform::FromToolkitText(root), ""}, false);
}

// A stick is stored when the settings hold a value for it: not empty, not the text that
// stands for a missing key or a failed read.
bool IsStoredStick(const std::string& value) {
  return !value.empty() && value.rfind("*** PROBLEM *** ", 0) != 0 &&
         value.rfind("***Error: ", 0) != 0;
}

}  // namespace

frmMain::frmMain() {
  setObjectName("frmMain");
  setWindowTitle("Tavrin Backup Program");
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(Px(6465), Px(2910));
  // Where Tahoma is missing, a sans font of close width keeps the captions inside their
  // controls; the system's own choice comes last.
  QFont::insertSubstitutions("Tahoma", {"Liberation Sans", "Arimo", "Nimbus Sans", "Arial",
                                        "DejaVu Sans Condensed", "DejaVu Sans"});
  QFont font("Tahoma");
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(8.25);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  setFont(font);
  setWindowIcon(WindowIcon());

  // The controls, in the order the window makes them; each one joins the form's collection.
  cmdClearHist1_ = new QPushButton("Clear", this);
  cmdClearHist1_->setObjectName("cmdClearHist");
  cmdClearHist1_->setProperty("Index", 1);
  Place(cmdClearHist1_, 5640, 3600, 495, 405);

  Frame1 = new QGroupBox(this);
  Frame1->setObjectName("Frame1");
  Frame1->setAutoFillBackground(true);  // opaque, so what lies under it is hidden
  Place(Frame1, 0, 120, 6255, 2655);

  BackupTavrin = new QPushButton("Backup Data", Frame1);
  BackupTavrin->setObjectName("BackupTavrin");
  Place(BackupTavrin, 240, 1920, 1335, 495);

  Save_Settings = new QPushButton("Save Settings", Frame1);
  Save_Settings->setObjectName("Save_Settings");
  Place(Save_Settings, 3840, 1920, 1095, 495);

  DriveListBox = new DriveList(Frame1, [this] { FillDriveList(); });
  DriveListBox->setObjectName("DriveListBox");
  Place(DriveListBox, 3960, 840, 1215, 315);

  Selecttavrin = new QPushButton("...", Frame1);
  Selecttavrin->setObjectName("Selecttavrin");
  Place(Selecttavrin, 5160, 480, 375, 255);

  CommonDialog1.DialogTitle = "Tavrin";

  txtFileName = new QLineEdit(Frame1);
  txtFileName->setObjectName("txtFileName");
  txtFileName->setToolTip("Filename For Splitting And Joining");
  Place(txtFileName, 240, 480, 4815, 285);

  Exit = new QPushButton("Exit", Frame1);
  Exit->setObjectName("Exit");
  Exit->setToolTip("Close This Program");
  Place(Exit, 5040, 1920, 1095, 495);

  cmdClear0_ = new QPushButton("Clear", Frame1);
  cmdClear0_->setObjectName("cmdClear");
  cmdClear0_->setProperty("Index", 0);
  Place(cmdClear0_, 5640, 480, 495, 283);

  Label5 = new QLabel("Memory Stick Drive:", Frame1);
  Label5->setObjectName("Label5");
  PlaceLabel(Label5, 2280, 840, 1575, 255);

  Label1_0_ = new QLabel("Tavrin Data File Location:", Frame1);
  Label1_0_->setObjectName("Label1");
  Label1_0_->setProperty("Index", 0);
  PlaceLabel(Label1_0_, 240, 120, 1875, 195);

  // Lies on the window itself, under Frame1, which covers it.
  Label1_2_ = new QLabel("TavrinV5", this);
  Label1_2_->setObjectName("Label1");
  Label1_2_->setProperty("Index", 2);
  PlaceLabel(Label1_2_, 240, 960, 675, 195);
  Label1_2_->lower();

  for (QWidget* w : std::initializer_list<QWidget*>{
           cmdClearHist1_, Frame1, BackupTavrin, Save_Settings, DriveListBox, Selecttavrin,
           txtFileName, Exit, cmdClear0_, Label5, Label1_0_, Label1_2_}) {
    platform::AddControl(this, w);
  }
  for (QPushButton* b :
       {cmdClearHist1_, BackupTavrin, Save_Settings, Selecttavrin, Exit, cmdClear0_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
    platform::ClickOnEnter(*b);
  }

  // Tab order by tab index; the frame and the labels take no focus.
  QWidget* order[] = {cmdClear0_,   Exit,          txtFileName,  Selecttavrin,
                      DriveListBox, Save_Settings, BackupTavrin, cmdClearHist1_};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  // The drive list starts on the drive that holds the current folder.
  FillDriveList();
  const std::string start = platform::VolumeOf(platform::CurrentFolder()).root;
  const int at = DriveListBox->findData(platform::ToToolkitText(start));
  DriveListBox->setCurrentIndex(at >= 0 ? at : 0);

  CentreByFrame();

  connect(DriveListBox, &QComboBox::currentIndexChanged, this,
          [this](int) { Guarded([this] { DriveListBox_Change(); }); });
  connect(Selecttavrin, &QPushButton::clicked, this,
          [this] { Guarded([this] { Selecttavrin_Click(); }); });
  connect(cmdClear0_, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdClear_Click(0); }); });
  connect(Save_Settings, &QPushButton::clicked, this,
          [this] { Guarded([this] { Save_Settings_Click(); }); });
  connect(BackupTavrin, &QPushButton::clicked, this,
          [this] { Guarded([this] { BackupTavrin_Click(); }); });
  connect(Exit, &QPushButton::clicked, this, [this] { Exit_Click(); });
}

frmMain::~frmMain() = default;

void frmMain::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const platform::Failure& f) {
    platform::MsgBox(f.Description(), platform::style::kCritical, "Tavrin");
  } catch (const std::exception& e) {
    platform::MsgBox(e.what(), platform::style::kCritical, "Tavrin");
  } catch (...) {
    platform::MsgBox("An unexpected failure stopped this action.", platform::style::kCritical,
                     "Tavrin");
  }
}

void frmMain::FillDriveList() {
  const QString shown = DriveListBox->currentData().toString();
  const QSignalBlocker quiet(DriveListBox);
  DriveListBox->clear();
  for (const platform::Volume& v : platform::MountedVolumes()) AddDriveEntry(DriveListBox, v, true);
  if (!shown.isEmpty()) {
    int at = DriveListBox->findData(shown);
    if (at < 0) {
      // A drive that went away stays listed while it is the chosen one, so the list and Drive
      // still agree; a backup to it then reports the missing stick.
      AddAbsentDrive(DriveListBox, shown);
      at = DriveListBox->count() - 1;
    }
    DriveListBox->setCurrentIndex(at);
  }
  // The opened list is as wide as its widest entry needs.
  QAbstractItemView* view = DriveListBox->view();
  int widest = DriveListBox->width();
  for (int i = 0; i < DriveListBox->count(); ++i) {
    QStyleOptionViewItem option;
    option.initFrom(view);
    const QModelIndex index = DriveListBox->model()->index(i, 0);
    widest = std::max(widest, view->itemDelegate()->sizeHint(option, index).width() +
                                  view->frameWidth() * 2 +
                                  view->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  }
  view->setMinimumWidth(widest);
}

void frmMain::Form_Load() {
  Guarded([this] {
    Drive = "/";
    INIClass settings;
    settings.ReadINI();
    txtFileName->setText(platform::ToToolkitText(settings.Database));
    platform::FileSystemObject fso;
    if (fso.DriveExists(settings.LocationBackup)) {
      SetDriveListDrive(settings.LocationBackup);
    } else if (IsStoredStick(settings.LocationBackup)) {
      KeepAbsentStick(settings.LocationBackup);
    }
    Flat_Btns::FlattenButtons(this);
    Flat_Btns::FlattenTextBoxes(this);
  });
}

void frmMain::SetDriveListDrive(const std::string& root) {
  const std::string wanted = platform::DriveRoot(root);
  const int at = DriveListBox->findData(platform::ToToolkitText(wanted));
  if (at < 0) {
    throw platform::Failure(platform::code::kPathNotFound, "The drive list has no drive " + wanted);
  }
  if (at == DriveListBox->currentIndex()) {
    DriveListBox_Change();  // already shown: Drive takes it all the same
  } else {
    DriveListBox->setCurrentIndex(at);
  }
}

void frmMain::KeepAbsentStick(const std::string& stored) {
  const std::string root = platform::DriveRoot(stored);
  const QSignalBlocker quiet(DriveListBox);
  AddAbsentDrive(DriveListBox, platform::ToToolkitText(root));
  DriveListBox->setCurrentIndex(DriveListBox->count() - 1);
  Drive = root;
}

void frmMain::DriveListBox_Change() {
  const QVariant root = DriveListBox->currentData();
  if (root.isValid()) Drive = platform::FromToolkitText(root.toString());
}

void frmMain::Selecttavrin_Click() {
  CommonDialog1.InitDir = "/tavrin";
  CommonDialog1.FileName = "*.mde";
  // A cancelled dialog leaves the text box as it was.
  if (CommonDialog1.ShowOpen(this))
    txtFileName->setText(platform::ToToolkitText(CommonDialog1.FileName));
}

void frmMain::cmdClear_Click(int) {
  txtFileName->clear();
  txtFileName->setFocus(Qt::OtherFocusReason);
}

void frmMain::Save_Settings_Click() { Save(-1); }

void frmMain::Exit_Click() { platform::EndProgram(); }

void frmMain::closeEvent(QCloseEvent* event) {
  event->accept();
  platform::EndProgram();
}

void frmMain::CentreByFrame() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize frame = frameGeometry().size();
  centred_frame_ = frame;
  // The position of a window is that of its frame.
  move(area.x() + (area.width() - frame.width()) / 2,
       area.y() + (area.height() - frame.height()) / 2);
}

void frmMain::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The frame is known only once the window is shown and framed; centre it again then, unless
  // the user has moved the window already (its frame is then the one it was centred with).
  if (isVisible() && frameGeometry().size() != centred_frame_) CentreByFrame();
}

void frmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (frameGeometry().size() != centred_frame_) CentreByFrame();
  if (!focus_placed_) {
    focus_placed_ = true;
    cmdClear0_->setFocus(Qt::OtherFocusReason);
  }
}

void frmMain::Save(std::int16_t flag) {
  // What a save that was cut off (the tool killed) left beside the settings file goes first.
  platform::RemoveTemporaryLeftovers(platform::ApplicationFolder(), [](const std::string& name) {
    return platform::FoldCase(name) == platform::FoldCase("backup.ini");
  });
  INIClass writer;
  writer.FileName = platform::NativePath(platform::ApplicationFolder() + "/backup.ini");
  const std::int16_t located = writer.WriteKey("Setup", "LocationBackup", Drive);
  const std::int16_t r =
      writer.WriteKey("Setup", "Database", platform::FromToolkitText(txtFileName->text()));
  // The stick is confirmed as saved too: a refused stick (a name the file's encoding cannot
  // hold) is never reported as saved.
  if ((flag & r) != 0 && located != 0) {
    platform::MsgBox("Successfully saved to backup.ini file!", platform::style::kInformation,
                     "Tavrin");
  }
}

bool frmMain::FileExists(const std::string& FileName) {
  return platform::IsExistingNonFolder(FileName);
}

namespace app {
std::unique_ptr<frmMain> CreateMainWindow() {
  auto window = std::make_unique<frmMain>();
  window->Form_Load();
  window->show();
  return window;
}
}  // namespace app

}  // namespace tavrin
