#pragma once
// What every window toolkit's implementation of window.h keeps of a control and of a form. The
// accessors that need nothing else are written once, in platform/window.cpp; each toolkit
// derives its ControlImpl and FormImpl from these and gives the two Data functions.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"

namespace tavrin::platform {

enum class ControlKind { kCommandButton, kTextBox, kLabel, kFrame, kDriveList, kListBox };

struct ControlData {
  ControlKind kind = ControlKind::kLabel;
  std::string name;
  int index = -1;
  int tab_index = 0;
  std::string tooltip;
  std::function<void()> on_click;
  std::function<void()> on_change;
  std::function<void()> on_double_click;
  // Drive lists: the roots of drives that are not on the machine, listed all the same.
  std::vector<std::string> missing;
};

struct FormData {
  std::string name;
  std::vector<std::unique_ptr<ControlImpl>> controls;  // in the order made
  std::function<void()> on_unload;
  std::function<bool()> on_query_unload;
  ControlImpl* cancel_button = nullptr;  // what Esc clicks, when it can take a click
};

// The forms that exist, in the order made: each toolkit's Form adds itself when it is made and
// takes itself out when it is destroyed.
std::vector<Form*>& OpenForms();

// Runs a handler of the window's logic when the toolkit reports its event (a click, a change,
// the close box). The logic tells its own failures, so none comes back here; one that still
// did would unwind through the system's window procedure or Qt's event dispatch, which cannot
// carry an exception (the system may drop it half-way, Qt's state is then undefined), so the
// program ends here instead, with the failure on the error output.
void RunHandler(const std::function<void()>& handler) noexcept;

// The failures of using a control wrongly, the same on every toolkit: one that does not exist
// (any more), or a property or setting that its kind has not.
[[noreturn]] void FailNoControl();
[[noreturn]] void FailNoSuchProperty(const std::string& control, const std::string& what);

// The data of a control that still exists; using one that does not is a failure.
ControlData& Data(ControlImpl* impl);
FormData& Data(FormImpl* impl);

}  // namespace tavrin::platform
