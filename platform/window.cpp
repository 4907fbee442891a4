// The accessors of window.h that every window toolkit shares.

#include "platform/window.h"

#include <utility>

#include "platform/failure.h"
#include "platform/window_impl.h"
#include "platform/winstyle.h"

namespace tavrin::platform {

// Holds the part of forms and controls that needs no toolkit: the accessors read and write the
// shared records through Data(), which fails for a control that does not exist, so none of them
// tests its handle first. The On... setters only store a handler, replacing the earlier one, for a
// later event to run. Open forms are found through one static list of plain pointers that owns
// nothing, so a form must leave it before it is destroyed.
std::vector<Form*>& OpenForms() {
  static std::vector<Form*> forms;
  return forms;
}

Form* OpenForm(const std::string& name) {
  const std::vector<Form*>& forms = OpenForms();
  // Searched from the back, so that with forms A, B, A the third is found, not the first.
  for (auto f = forms.rbegin(); f != forms.rend(); ++f) {
    if ((*f)->Name() == name) return *f;
  }
  return nullptr;
}

void RunHandler(const std::function<void()>& handler) noexcept {
  // Calling an empty std::function throws, which under noexcept would end the program; an event
  // without a handler is simply passed over.
  if (handler) handler();
}

void FailNoControl() {
  throw Failure(code::kInvalidArgument, "The program used a control that does not exist");
}

void FailNoSuchProperty(const std::string& control, const std::string& what) {
  throw Failure(code::kNoSuchProperty, "The control " + control + " has no " + what);
}

std::string Control::Name() const { return Data(impl_).name; }
int Control::Index() const { return Data(impl_).index; }
int Control::TabIndex() const { return Data(impl_).tab_index; }
std::string Control::ToolTipText() const { return Data(impl_).tooltip; }
bool Control::IsCommandButton() const { return Data(impl_).kind == ControlKind::kCommandButton; }
bool Control::IsTextBox() const { return Data(impl_).kind == ControlKind::kTextBox; }
bool Control::IsLabel() const { return Data(impl_).kind == ControlKind::kLabel; }
bool Control::IsFrame() const { return Data(impl_).kind == ControlKind::kFrame; }
bool Control::IsDriveList() const { return Data(impl_).kind == ControlKind::kDriveList; }
bool Control::IsListBox() const { return Data(impl_).kind == ControlKind::kListBox; }

void CommandButton::OnClick(std::function<void()> handler) {
  Data(impl_).on_click = std::move(handler);
}

void DriveList::OnChange(std::function<void()> handler) {
  Data(impl_).on_change = std::move(handler);
}

void ListBox::OnChange(std::function<void()> handler) {
  Data(impl_).on_change = std::move(handler);
}

void ListBox::OnDoubleClick(std::function<void()> handler) {
  Data(impl_).on_double_click = std::move(handler);
}

void ListBox::DoubleClick(int index) {
  // Chosen first, so the handler finds the new row selected; an index that fails here keeps the
  // handler from running.
  SetSelectedIndex(index);
  // Called directly, not through RunHandler, so a failure in the handler reaches the caller.
  if (auto& handler = Data(impl_).on_double_click) handler();
}

std::string Form::Name() const { return Data(impl_.get()).name; }

std::vector<Control> Form::Controls() const {
  std::vector<Control> out;
  for (auto& c : Data(impl_.get()).controls) out.push_back(Control(c.get()));
  return out;
}

std::vector<Control> Form::ControlsNamed(const std::string& name) const {
  std::vector<Control> out;
  for (auto& c : Data(impl_.get()).controls) {
    if (Data(c.get()).name == name) out.push_back(Control(c.get()));
  }
  return out;
}

std::optional<TextBox> Form::TextBoxNamed(const std::string& name) const {
  for (auto& c : Data(impl_.get()).controls) {
    const ControlData& d = Data(c.get());
    // The kind is tested too, so a label of the same name made earlier is skipped.
    if (d.kind == ControlKind::kTextBox && d.name == name) return TextBox(c.get());
  }
  return std::nullopt;
}

void Form::SetCancelButton(const CommandButton& button) {
  // Checked before the assignment, so a failure leaves the earlier cancel button in place.
  Data(button.Impl());  // fails for a button that does not exist
  Data(impl_.get()).cancel_button = button.Impl();
}

void Form::OnUnload(std::function<void()> handler) {
  Data(impl_.get()).on_unload = std::move(handler);
}

void Form::OnQueryUnload(std::function<bool()> handler) {
  Data(impl_.get()).on_query_unload = std::move(handler);
}

}  // namespace tavrin::platform
