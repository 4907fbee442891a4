#pragma once
// The window of the tool and its controls, as the window's logic sees them.
//
// A Form is one fixed-size top-level window with a title, the program's icon and one font for
// every control. Controls are made on it, or inside a frame of it, in the order the logic
// chooses; that order is the form's collection of controls. Positions and sizes are given in
// twips (1440 to the inch) and become pixels at the display's own resolution on Windows, at 15
// twips a pixel on Linux. Each control has a name, an index (-1 when it is not a member of a
// control group), a tab index and a tooltip.
//
// The control classes are handles: copies name the same control, which lives as long as its
// form. A default-made handle names nothing; using it is a failure. Texts are UTF-8.
//
// The same header has one implementation per window toolkit (platform/qt/, platform/win32/);
// what they share is in platform/window.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::platform {

// A window handle: a plain 32-bit number that names a windowed control.
using HWND = std::int32_t;

// A rectangle in twips: the top-left corner inside the control's container, then its size.
struct Twips {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct ControlImpl;
struct FormImpl;
class Form;

class Control {
 public:
  Control() = default;

  // The window handle; fails for a control that has none (a label where labels are windowless).
  HWND hwnd() const;
  std::string Name() const;
  // The member index within a control group, or -1.
  int Index() const;
  int TabIndex() const;
  std::string ToolTipText() const;
  bool IsCommandButton() const;
  bool IsTextBox() const;
  bool IsLabel() const;
  bool IsFrame() const;
  bool IsDriveList() const;
  bool IsListBox() const;

  // Shown or hidden (within its container), and whether Tab stops on it.
  bool Visible() const;
  void SetVisible(bool visible);
  bool TabStop() const;
  void SetTabStop(bool tab_stop);
  // Text boxes only (any other control fails). Appearance 1 is the sunken 3D look, 0 flat;
  // BorderStyle 1 is a border, 0 none. Together they decide the edge: 3D with a border is the
  // sunken client edge, flat with a border a thin plain border, no border no edge.
  int Appearance() const;
  void SetAppearance(int appearance);
  int BorderStyle() const;
  void SetBorderStyle(int border_style);

  // Whether the control takes clicks, keys and the focus; a disabled one is drawn greyed.
  bool Enabled() const;
  void SetEnabled(bool enabled);

  // Gives the control the keyboard focus.
  void SetFocus();
  bool HasFocus() const;

  // Where the control is, in pixels inside its container, as the toolkit placed it.
  struct Pixels {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Pixels Geometry() const;

  ControlImpl* Impl() const { return impl_; }
  bool operator==(const Control& other) const { return impl_ == other.impl_; }

 protected:
  explicit Control(ControlImpl* impl) : impl_(impl) {}
  friend class Form;
  ControlImpl* impl_ = nullptr;
};

class CommandButton : public Control {
 public:
  CommandButton() = default;
  std::string Caption() const;
  // Clicks the button as a user does: its click handler runs.
  void Click();
  // The handler of the click event (by mouse, Space or Enter while the button has the focus).
  void OnClick(std::function<void()> handler);

 private:
  using Control::Control;
  friend class Form;
};

class TextBox : public Control {
 public:
  TextBox() = default;
  std::string Text() const;
  void SetText(const std::string& text);

 private:
  using Control::Control;
  friend class Form;
};

class Label : public Control {
 public:
  Label() = default;
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  // A caption too long for the label's width goes on in further lines, broken between words,
  // instead of being cut at the label's edge.
  void SetWordWrap(bool wrap);

 private:
  using Control::Control;
  friend class Form;
};

class Frame : public Control {
 public:
  Frame() = default;

 private:
  using Control::Control;
  friend class Form;
};

// A drop-down list of the machine's drives. Each entry stands for a drive root and shows it as
// the system shows drives (DriveListEntryOf in platform/drives.h). It starts on the drive that
// holds the current folder. Opening it reads the drives again, so that a stick put in later
// can be chosen; the chosen drive stays listed. Refresh reads them again at the program's
// wish (a volume came or went).
class DriveList : public Control {
 public:
  DriveList() = default;
  // The root of the chosen drive as the list gives it ("e:\" on Windows,
  // "/media/staff/STICK/" on Linux); empty when the list is empty.
  std::string Drive() const;
  // The text of the chosen drive in the closed box (before a long one is cut to the box), its
  // entry's text in the opened list, and the box's tooltip: what the list says of the drive,
  // then the program's note on it (SetTipNote) on a line of its own ("\n"; "\r\n" on Windows).
  std::string Text() const;
  std::string ListText() const;
  std::string TipText() const;
  // The roots listed, in order.
  std::vector<std::string> Roots() const;
  // Chooses the drive of this root (with or without its trailing separator, in any letter
  // case on Windows); false, and no change, when the list does not hold it. The change
  // handler runs when the choice moves.
  bool SetDrive(const std::string& root);
  // Lists a drive that is not on the machine now, marked as not present, and chooses it. A
  // chosen drive that goes away while the window is open is listed so too.
  void AddMissingDrive(const std::string& root);
  // Reads the drives again, as opening the list does: a drive that came is listed, one that
  // went is not, a drive listed as not present that is back is listed as present. The chosen
  // drive stays chosen by its root, and listed as not present when it went away; the change
  // handler does not run.
  void Refresh();
  // A line of the program's own that the tooltip shows below the list's text while the drive
  // of `root` is chosen (empty: none); it replaces an earlier note.
  void SetTipNote(const std::string& root, const std::string& note);
  // The handler of the change event: the chosen drive changed, by the user or the program.
  void OnChange(std::function<void()> handler);

 private:
  using Control::Control;
  friend class Form;
};

// A list of rows of text, one of them chosen at a time (or none), in the order added. The
// rows are the program's: the user chooses among them, by mouse or by the arrow keys.
class ListBox : public Control {
 public:
  ListBox() = default;
  void AddRow(const std::string& text);
  // Removes every row; none is chosen then.
  void Clear();
  int RowCount() const;
  std::string Row(int index) const;
  // The chosen row, or -1 when none is.
  int SelectedIndex() const;
  // Chooses the row at `index` (-1: none) and shows it; the change handler runs when the
  // choice moves. An index outside the rows fails.
  void SetSelectedIndex(int index);
  // The handler of the change event: the chosen row moved, by the user or the program.
  void OnChange(std::function<void()> handler);
  // The handler of a double click on a row (the row is chosen first).
  void OnDoubleClick(std::function<void()> handler);
  // Double-clicks the row at `index` as a user does: it is chosen, then the handler runs.
  void DoubleClick(int index);

 private:
  using Control::Control;
  friend class Form;
};

// What every kind of control is made with.
struct ControlDef {
  std::string name;
  int index = -1;
  // The frame the control sits in; a default-made Frame puts it on the form itself.
  Frame container;
  std::string caption;  // a button's or label's caption, a text box's text
  Twips at;
  int tab_index = 0;
  std::string tooltip;
};

// How a form's taskbar button shows the progress of its window's work: nothing, work of no
// known length, a figure, a figure in the error colour, or a figure held while the work waits.
enum class TaskbarState { kNoProgress, kIndeterminate, kNormal, kError, kPaused };
struct TaskbarProgress {
  TaskbarState state = TaskbarState::kNoProgress;
  int percent = 0;  // 0 to 100
};

class Form {
 public:
  // A hidden, fixed-size window with a close box and a minimize button but no maximize box,
  // whose client area is `width` x `height` twips; the program's icon; every control uses its
  // font, "Tahoma" 8.25 points, normal weight.
  Form(const std::string& name, const std::string& caption, int width, int height);
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  std::string Name() const;
  std::string Caption() const;
  // The title bar's text, which the taskbar button shows too.
  void SetCaption(const std::string& caption);
  // Shows `progress` on the form's taskbar button: on Windows in the taskbar's own progress
  // display; the Linux desktop has none, so there it is only kept. Either way Taskbar() gives
  // what was set last. A system that refuses the call is no failure: the button then shows
  // less, and the program goes on.
  void SetTaskbarProgress(const TaskbarProgress& progress);
  TaskbarProgress Taskbar() const;
  // The form's own window handle.
  HWND hwnd() const;

  CommandButton AddCommandButton(const ControlDef& def);
  TextBox AddTextBox(const ControlDef& def);
  // A label that sizes itself to its caption: it keeps its laid-out size unless the caption
  // needs more. A label on the form lies under every frame made before it.
  Label AddLabel(const ControlDef& def);
  Frame AddFrame(const ControlDef& def);
  DriveList AddDriveList(const ControlDef& def);
  ListBox AddListBox(const ControlDef& def);

  // Makes `button` the form's default button: Enter clicks it wherever the focus is, except
  // on another button, which Enter clicks itself. A form has no default button until given one.
  void SetDefaultButton(const CommandButton& button);
  // Makes `button` the form's cancel button: Esc clicks it wherever the focus is in the form,
  // as a click of the user's, so that its handler decides what happens. A disabled or hidden
  // cancel button is not clicked. A form has no cancel button until given one.
  void SetCancelButton(const CommandButton& button);

  // Every control, in the order in which it was made.
  std::vector<Control> Controls() const;
  // The controls named `name`, in the order made (the members of a control group).
  std::vector<Control> ControlsNamed(const std::string& name) const;
  // The text box named `name` (the first made of that name), when the form has one.
  std::optional<TextBox> TextBoxNamed(const std::string& name) const;

  // Shows the window centred on the screen by its outer frame, with the keyboard focus on the
  // control of the lowest tab index that can take it.
  void Show();
  // The handler that runs when the user closes the window (close box, system menu, Alt+F4).
  void OnUnload(std::function<void()> handler);
  // The handler that runs, from the window's events, when a volume is mounted or goes away
  // while the window is open (a stick put in or pulled out): Linux tells it by the mount
  // table's change notice, Windows by the device-change message of a volume. Changes that
  // come together may run it once.
  void OnVolumesChanged(std::function<void()> handler);
  // The handler asked before the window closes at the user's wish; when it gives false the
  // window stays open and the unload handler does not run. Without one the window closes.
  void OnQueryUnload(std::function<bool()> handler);

  // The client area in pixels, as the toolkit made it.
  Control::Pixels ClientSize() const;

  FormImpl* Impl() const { return impl_.get(); }

 private:
  std::unique_ptr<FormImpl> impl_;
};

// The form named `name` that exists now (the one made last when there are several), or null:
// how a module that does not own a form reaches it and its controls.
Form* OpenForm(const std::string& name);

// Starts the window toolkit, calls `start`, which makes and shows the window and gives what
// must live while the window's events are handled, then handles them until the program ends.
// Gives the program's exit status; a toolkit that cannot show a window (no display) says so on
// the error output and gives 1 without calling `start`.
int RunWindowProgram(int argc, char** argv, const std::function<std::shared_ptr<void>()>& start);

}  // namespace tavrin::platform
