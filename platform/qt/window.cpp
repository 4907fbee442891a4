// The window on Qt Widgets: a fixed-size QWidget with QPushButton, QLineEdit, QLabel, QGroupBox,
// QComboBox and QListWidget controls. Twips become pixels at 15 twips a pixel.

#include "platform/window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/drives.h"
#include "platform/events.h"
#include "platform/qt/controls.h"
#include "platform/qt/mount_notice.h"
#include "platform/qt/styled_widget.h"
#include "platform/qt/toolkittext.h"
#include "platform/qt/window_widgets.h"
#include "platform/runtime.h"
#include "platform/window_impl.h"

namespace tavrin::platform {

class FormWidget;

struct ControlImpl : ControlData {
  FormImpl* form = nullptr;
  QPointer<QWidget> widget;
};

struct FormImpl : FormData {
  FormWidget* widget = nullptr;  // owned by the form
  TaskbarProgress taskbar;       // kept only: the Linux desktop shows no progress on a button
  ControlImpl* default_button = nullptr;
  bool focus_placed = false;
  std::function<void()> on_volumes_changed;
  std::unique_ptr<MountTableNotice> mount_notice;  // made with the handler
};

namespace {

#include "resources/tavrin_icon16.xpm"

// Layout is given in twips; the screen has 15 twips to a pixel.
int Px(int twips) { return (twips + 7) / 15; }

QIcon WindowIcon() {
  QIcon icon;
  QImage clear(32, 32, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  icon.addPixmap(QPixmap::fromImage(clear));
  icon.addPixmap(QPixmap(tavrin_icon16_xpm));
  return icon;
}

ControlImpl& Need(ControlImpl* impl) {
  if (!impl || !impl->widget) FailNoControl();
  return *impl;
}

}  // namespace

ControlData& Data(ControlImpl* impl) { return Need(impl); }
FormData& Data(FormImpl* impl) { return *impl; }

namespace {

// The lowest tab index that can take the focus: not a label, not a frame, shown and enabled.
ControlImpl* FirstInTabOrder(FormImpl& form) {
  ControlImpl* first = nullptr;
  for (auto& c : form.controls) {
    if (c->kind == ControlKind::kLabel || c->kind == ControlKind::kFrame || !c->widget) continue;
    if (!c->widget->isEnabled() || c->widget->focusPolicy() == Qt::NoFocus) continue;
    if (!first || c->tab_index < first->tab_index) first = c.get();
  }
  return first;
}

}  // namespace

class FormWidget : public QWidget {
 public:
  explicit FormWidget(FormImpl* form) : form_(form) {}

  // Centres the window on the screen by its frame, title bar included.
  void CentreByFrame() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize frame = frameGeometry().size();
    centred_frame_ = frame;
    // The position of a window is that of its frame.
    move(area.x() + (area.width() - frame.width()) / 2,
         area.y() + (area.height() - frame.height()) / 2);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    bool close = true;
    if (form_->on_query_unload) RunHandler([&] { close = form_->on_query_unload(); });
    if (!close) {
      event->ignore();
      return;
    }
    event->accept();
    RunHandler(form_->on_unload);
  }

  // Enter that no control took (a button takes its own) clicks the default button; Esc that
  // none took (an opened list takes its own) clicks the cancel button.
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape;
    ControlImpl* button = enter ? form_->default_button : (escape ? form_->cancel_button : nullptr);
    if (button && button->widget && button->widget->isEnabled() && button->widget->isVisible()) {
      static_cast<QPushButton*>(button->widget.data())->click();
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }

  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    // The frame is known only once the window is shown and framed; centre it again then,
    // unless the user has moved the window already (its frame is then the one it was centred
    // with).
    if (isVisible() && frameGeometry().size() != centred_frame_) CentreByFrame();
  }

  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (frameGeometry().size() != centred_frame_) CentreByFrame();
    if (form_->focus_placed) return;
    form_->focus_placed = true;
    if (ControlImpl* first = FirstInTabOrder(*form_)) first->widget->setFocus(Qt::OtherFocusReason);
  }

 private:
  FormImpl* form_;
  QSize centred_frame_;
};

namespace {

// The item roles of the drive list that hold the text of an entry in the opened list and the
// box's tooltip while the entry is chosen; the closed box shows the entry's own text.
constexpr int kListTextRole = Qt::UserRole + 1;
constexpr int kTipRole = Qt::UserRole + 2;

// The drive list. The closed box shows the chosen drive's short name, the opened list each
// drive's root and label at the width the widest entry needs, and the box's tooltip the chosen
// root, or the whole text of a drive not present (DriveListEntryOf), with the program's note on
// that drive below it. Opening it reads the mounted drives again, so that a stick put in after the
// window opened can be chosen; the shown drive stays selected (and listed) either way.
class DriveCombo : public QComboBox {
 public:
  explicit DriveCombo(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new ListTextDelegate(this));
  }
  void SetImpl(ControlImpl* impl) { impl_ = impl; }
  void showPopup() override {
    Fill();
    QComboBox::showPopup();
  }

  // The tooltip while the drive chosen now is chosen.
  QString Tip() const {
    QString tip = currentData(kTipRole).toString();
    if (!note_.isEmpty() && currentData().toString() == note_root_) tip += "\n" + note_;
    return tip;
  }
  void SetNote(const QString& root, const QString& note) {
    note_root_ = root;
    note_ = note;
  }

  void Fill() {
    const QString shown = currentData().toString();
    const QSignalBlocker quiet(this);
    clear();
    for (const Volume& v : MountedVolumes()) AddEntry(v, true);
    for (const std::string& root : impl_ ? impl_->missing : std::vector<std::string>{}) {
      if (findData(ToToolkitText(root)) < 0) AddEntry(Volume{root, ""}, false);
    }
    if (!shown.isEmpty()) {
      int at = findData(shown);
      if (at < 0) {
        // A drive that went away stays listed while it is the chosen one, so the list and
        // the window's drive still agree; a backup to it then reports the missing stick.
        AddEntry(Volume{FromToolkitText(shown), ""}, false);
        at = count() - 1;
      }
      setCurrentIndex(at);
    }
    // The opened list is as wide as its widest entry needs.
    QAbstractItemView* list = view();
    int widest = width();
    for (int i = 0; i < count(); ++i) {
      QStyleOptionViewItem option;
      option.initFrom(list);
      const QModelIndex index = model()->index(i, 0);
      widest = std::max(widest, list->itemDelegate()->sizeHint(option, index).width() +
                                    list->frameWidth() * 2 +
                                    list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    }
    list->setMinimumWidth(widest);
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) setToolTip(Tip());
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
      option->text = index.data(kListTextRole).toString();
    }
  };

  // Adds a drive, with the root (the toolkit's form of its bytes) as its data. A drive that is
  // not mounted is marked as such, so that the user sees why a backup to it fails; the entry
  // keeps the root, so the stick stays the chosen one.
  void AddEntry(const Volume& v, bool present) {
    const DriveListEntry entry = DriveListEntryOf(v, present);
    addItem(ToToolkitText(entry.closed), ToToolkitText(entry.root));
    setItemData(count() - 1, ToToolkitText(entry.opened), kListTextRole);
    setItemData(count() - 1, ToToolkitText(entry.tip), kTipRole);
  }

  ControlImpl* impl_ = nullptr;
  QString note_root_, note_;
};

DriveCombo* Combo(ControlImpl& c) { return static_cast<DriveCombo*>(c.widget.data()); }

ControlImpl& Make(FormImpl& form, ControlKind kind, const ControlDef& def, QWidget* widget) {
  auto impl = std::make_unique<ControlImpl>();
  impl->form = &form;
  impl->widget = widget;
  impl->kind = kind;
  impl->name = def.name;
  impl->index = def.index;
  impl->tab_index = def.tab_index;
  impl->tooltip = def.tooltip;
  widget->setObjectName(QString::fromStdString(def.name));
  if (def.index >= 0) widget->setProperty("Index", def.index);
  widget->setGeometry(Px(def.at.left), Px(def.at.top), Px(def.at.width), Px(def.at.height));
  if (!def.tooltip.empty()) widget->setToolTip(ToToolkitText(def.tooltip));
  AddStyledWidget(widget);
  form.controls.push_back(std::move(impl));
  return *form.controls.back();
}

QWidget* Parent(FormImpl& form, const ControlDef& def) {
  if (ControlImpl* frame = def.container.Impl()) return Need(frame).widget;
  return form.widget;
}

}  // namespace

// Control ----------------------------------------------------------------------------------

HWND Control::hwnd() const {
  ControlImpl& c = Need(impl_);
  return StyledWidget(c.widget).hwnd();
}

bool Control::Visible() const {
  QWidget* w = Need(impl_).widget;
  return w->parentWidget() ? w->isVisibleTo(w->parentWidget()) : w->isVisible();
}

void Control::SetVisible(bool visible) { StyledWidget(Need(impl_).widget).SetVisible(visible); }

bool Control::TabStop() const { return (Need(impl_).widget->focusPolicy() & Qt::TabFocus) != 0; }

void Control::SetTabStop(bool tab_stop) {
  ControlImpl& c = Need(impl_);
  if (c.kind == ControlKind::kLabel || c.kind == ControlKind::kFrame)
    FailNoSuchProperty(c.name, "TabStop setting");
  StyledWidget(c.widget).SetTabStop(tab_stop);
}

int Control::Appearance() const { return StyledWidget(Need(impl_).widget).Appearance(); }
void Control::SetAppearance(int appearance) {
  StyledWidget(Need(impl_).widget).SetAppearance(appearance);
}
int Control::BorderStyle() const { return StyledWidget(Need(impl_).widget).BorderStyle(); }
void Control::SetBorderStyle(int border_style) {
  StyledWidget(Need(impl_).widget).SetBorderStyle(border_style);
}

void Control::SetFocus() { Need(impl_).widget->setFocus(Qt::OtherFocusReason); }

bool Control::HasFocus() const {
  QWidget* w = Need(impl_).widget;
  return w->window()->focusWidget() == w;
}

Control::Pixels Control::Geometry() const {
  const QRect r = Need(impl_).widget->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

std::string CommandButton::Caption() const {
  return FromToolkitText(static_cast<QPushButton*>(Need(impl_).widget.data())->text());
}

void CommandButton::Click() { static_cast<QPushButton*>(Need(impl_).widget.data())->click(); }

std::string TextBox::Text() const {
  return FromToolkitText(static_cast<QLineEdit*>(Need(impl_).widget.data())->text());
}

void TextBox::SetText(const std::string& text) {
  static_cast<QLineEdit*>(Need(impl_).widget.data())->setText(ToToolkitText(text));
}

std::string Label::Caption() const {
  return FromToolkitText(static_cast<QLabel*>(Need(impl_).widget.data())->text());
}

void Label::SetCaption(const std::string& caption) {
  static_cast<QLabel*>(Need(impl_).widget.data())->setText(ToToolkitText(caption));
}

void Label::SetWordWrap(bool wrap) {
  static_cast<QLabel*>(Need(impl_).widget.data())->setWordWrap(wrap);
}

std::string DriveList::Drive() const {
  const QVariant root = Combo(Need(impl_))->currentData();
  return root.isValid() ? FromToolkitText(root.toString()) : std::string();
}

std::string DriveList::Text() const { return FromToolkitText(Combo(Need(impl_))->currentText()); }

std::string DriveList::ListText() const {
  return FromToolkitText(Combo(Need(impl_))->currentData(kListTextRole).toString());
}

std::string DriveList::TipText() const { return FromToolkitText(Combo(Need(impl_))->Tip()); }

std::vector<std::string> DriveList::Roots() const {
  DriveCombo* combo = Combo(Need(impl_));
  std::vector<std::string> roots;
  for (int i = 0; i < combo->count(); ++i) {
    roots.push_back(FromToolkitText(combo->itemData(i).toString()));
  }
  return roots;
}

bool DriveList::SetDrive(const std::string& root) {
  DriveCombo* combo = Combo(Need(impl_));
  const int at = combo->findData(ToToolkitText(DriveRoot(root)));
  if (at < 0) return false;
  combo->setCurrentIndex(at);  // the change handler runs when this moves the list
  return true;
}

void DriveList::AddMissingDrive(const std::string& root) {
  ControlImpl& c = Need(impl_);
  c.missing.push_back(DriveRoot(root));
  Combo(c)->Fill();
  SetDrive(root);
}

void DriveList::Refresh() { Combo(Need(impl_))->Fill(); }

void DriveList::SetTipNote(const std::string& root, const std::string& note) {
  Combo(Need(impl_))->SetNote(ToToolkitText(DriveRoot(root)), ToToolkitText(note));
}

bool Control::Enabled() const { return Need(impl_).widget->isEnabled(); }
void Control::SetEnabled(bool enabled) { Need(impl_).widget->setEnabled(enabled); }

namespace {
QListWidget* List(ControlImpl* impl) { return static_cast<QListWidget*>(Need(impl).widget.data()); }
}  // namespace

void ListBox::AddRow(const std::string& text) { List(impl_)->addItem(ToToolkitText(text)); }

void ListBox::Clear() {
  QListWidget* list = List(impl_);
  const QSignalBlocker quiet(list);
  list->clear();
}

int ListBox::RowCount() const { return List(impl_)->count(); }

std::string ListBox::Row(int index) const {
  QListWidget* list = List(impl_);
  if (index < 0 || index >= list->count()) FailNoSuchProperty(Data(impl_).name, "such row");
  return FromToolkitText(list->item(index)->text());
}

int ListBox::SelectedIndex() const {
  const QList<QListWidgetItem*> chosen = List(impl_)->selectedItems();
  return chosen.isEmpty() ? -1 : List(impl_)->row(chosen.front());
}

void ListBox::SetSelectedIndex(int index) {
  QListWidget* list = List(impl_);
  if (index < -1 || index >= list->count()) FailNoSuchProperty(Data(impl_).name, "such row");
  if (index == SelectedIndex()) return;
  if (index < 0) {
    list->clearSelection();  // the change handler runs from the list's own signal
    return;
  }
  list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  list->scrollToItem(list->item(index));
}

// Form -------------------------------------------------------------------------------------

Form::Form(const std::string& name, const std::string& caption, int width, int height)
    : impl_(std::make_unique<FormImpl>()) {
  impl_->name = name;
  impl_->widget = new FormWidget(impl_.get());
  QWidget* w = impl_->widget;
  w->setObjectName(QString::fromStdString(name));
  w->setWindowTitle(ToToolkitText(caption));
  w->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                    Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                    Qt::WindowCloseButtonHint);
  w->setFixedSize(Px(width), Px(height));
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
  w->setFont(font);
  w->setWindowIcon(WindowIcon());
  AddStyledWidget(w);
  OpenForms().push_back(this);
}

Form::~Form() {
  std::erase(OpenForms(), this);
  delete impl_->widget;  // and every control with it
}

std::string Form::Caption() const { return FromToolkitText(impl_->widget->windowTitle()); }
void Form::SetCaption(const std::string& caption) {
  impl_->widget->setWindowTitle(ToToolkitText(caption));
}
void Form::SetTaskbarProgress(const TaskbarProgress& progress) { impl_->taskbar = progress; }
TaskbarProgress Form::Taskbar() const { return impl_->taskbar; }

void Form::OnVolumesChanged(std::function<void()> handler) {
  impl_->on_volumes_changed = std::move(handler);
  if (!impl_->mount_notice && QCoreApplication::instance()) {
    FormImpl* form = impl_.get();
    impl_->mount_notice =
        std::make_unique<MountTableNotice>([form] { RunHandler(form->on_volumes_changed); });
  }
}
HWND Form::hwnd() const { return StyledWidget(impl_->widget).hwnd(); }

CommandButton Form::AddCommandButton(const ControlDef& def) {
  auto* b = new QPushButton(ToToolkitText(def.caption), Parent(*impl_, def));
  // No button is the default one: Enter acts on the button that has the focus.
  b->setAutoDefault(false);
  b->setDefault(false);
  ClickOnEnter(*b);
  ControlImpl& c = Make(*impl_, ControlKind::kCommandButton, def, b);
  QObject::connect(b, &QPushButton::clicked, b, [impl = &c] { RunHandler(impl->on_click); });
  return CommandButton(&c);
}

TextBox Form::AddTextBox(const ControlDef& def) {
  auto* box = new QLineEdit(Parent(*impl_, def));
  box->setText(ToToolkitText(def.caption));
  return TextBox(&Make(*impl_, ControlKind::kTextBox, def, box));
}

Label Form::AddLabel(const ControlDef& def) {
  auto* label = new QLabel(ToToolkitText(def.caption), Parent(*impl_, def));
  ControlImpl& c = Make(*impl_, ControlKind::kLabel, def, label);
  // Sized to the caption: never smaller than laid out, larger when the caption needs it (when
  // the window's font is replaced by a wider one).
  const QSize need = label->sizeHint();
  label->resize(std::max(label->width(), need.width()), std::max(label->height(), need.height()));
  if (!def.container.Impl()) label->lower();  // under the frames of the form
  return Label(&c);
}

Frame Form::AddFrame(const ControlDef& def) {
  auto* frame = new QGroupBox(ToToolkitText(def.caption), Parent(*impl_, def));
  frame->setAutoFillBackground(true);  // opaque, so what lies under it is hidden
  return Frame(&Make(*impl_, ControlKind::kFrame, def, frame));
}

DriveList Form::AddDriveList(const ControlDef& def) {
  auto* combo = new DriveCombo(Parent(*impl_, def));
  ControlImpl& c = Make(*impl_, ControlKind::kDriveList, def, combo);
  combo->SetImpl(&c);
  combo->Fill();
  // It starts on the drive that holds the current folder.
  const int at = combo->findData(ToToolkitText(VolumeOf(CurrentFolder()).root));
  combo->setCurrentIndex(at >= 0 ? at : 0);
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                   [impl = &c](int) { RunHandler(impl->on_change); });
  return DriveList(&c);
}

ListBox Form::AddListBox(const ControlDef& def) {
  auto* list = new QListWidget(Parent(*impl_, def));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list->setUniformItemSizes(true);
  ControlImpl& c = Make(*impl_, ControlKind::kListBox, def, list);
  QObject::connect(list, &QListWidget::itemSelectionChanged, list,
                   [impl = &c] { RunHandler(impl->on_change); });
  QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                   [impl = &c](QListWidgetItem*) { RunHandler(impl->on_double_click); });
  return ListBox(&c);
}

void Form::SetDefaultButton(const CommandButton& button) {
  ControlImpl& c = Need(button.Impl());
  if (impl_->default_button && impl_->default_button->widget) {
    static_cast<QPushButton*>(impl_->default_button->widget.data())->setDefault(false);
  }
  impl_->default_button = &c;
  // Drawn as the default button; Enter is handled by the form, since Qt gives a default button
  // its key only in dialogs.
  static_cast<QPushButton*>(c.widget.data())->setDefault(true);
}

void Form::Show() {
  // Tab follows the tab indexes; labels and frames take no focus.
  std::vector<ControlImpl*> order;
  for (auto& c : impl_->controls) {
    if (c->kind != ControlKind::kLabel && c->kind != ControlKind::kFrame && c->widget)
      order.push_back(c.get());
  }
  std::stable_sort(order.begin(), order.end(),
                   [](ControlImpl* a, ControlImpl* b) { return a->tab_index < b->tab_index; });
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    QWidget::setTabOrder(order[i]->widget, order[i + 1]->widget);
  }
  impl_->widget->CentreByFrame();
  impl_->widget->show();
}

// For the toolkit's own code and tests ------------------------------------------------------

QWidget* WidgetOf(const Control& control) { return Need(control.Impl()).widget; }
QWidget* WidgetOf(const Form& form) { return form.Impl()->widget; }

// The program ------------------------------------------------------------------------------

namespace {

bool IsSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// Window system plug-ins that draw without a desktop.
bool NeedsNoDisplay(const std::string& platform) {
  for (const char* p :
       {"offscreen", "minimal", "minimalegl", "linuxfb", "eglfs", "vnc", "vkkhrdisplay"}) {
    if (platform == p) return true;
  }
  return false;
}

// True when the window can be shown: a display is named, or the window system chosen for the
// program (first choice of a ';' list, options after ':' dropped) needs none.
bool CanShowWindow() {
  if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return true;
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (!chosen) return false;
  std::string list(chosen);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    name = name.substr(0, name.find(':'));
    if (NeedsNoDisplay(name)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

int RunWindowProgram(int argc, char** argv, const std::function<std::shared_ptr<void>()>& start) {
  if (!CanShowWindow()) {
    // Said in the name of the program that was started: the tool or its restore program.
    std::string program = argc > 0 && argv[0] && *argv[0] ? argv[0] : "TavrinBackup";
    program = program.substr(program.find_last_of('/') + 1);
    std::fprintf(stderr,
                 "%s needs a graphical desktop: no display was found (DISPLAY is not set).\n",
                 program.c_str());
    return 1;
  }
  QApplication app(argc, argv);
  InstallWindowEventLoop();
  std::shared_ptr<void> window = start();
  const int status = app.exec();
  window.reset();  // before the toolkit ends
  return status;
}

}  // namespace tavrin::platform
