#pragma once
// The failures the windows tell the user: the cause (what happened and what to do) first and
// the technical detail after it, as the runs and the settings save tell theirs.

#include <functional>
#include <string>

#include "platform/failure.h"
#include "platform/messagebox.h"

namespace tavrin::app {

// A failure told as cause and detail; the detail is kept apart too.
class Told : public platform::Failure {
 public:
  Told(long failure_code, const std::string& cause, const std::string& detail)
      : Failure(failure_code, detail.empty() ? cause : cause + "\n\nDetails: " + detail),
        detail_(detail) {}
  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

[[noreturn]] inline void Tell(long failure_code, const std::string& cause,
                              const std::string& detail = {}) {
  throw Told(failure_code, cause, detail);
}

// Runs a handler of a window: a failure it lets through is shown in a critical "Tavrin" box.
// The one place where the tool's windows turn a failure into a message.
inline void Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {  // platform::Failure's text is its description
    platform::MsgBox(e.what(), platform::style::kCritical, "Tavrin");
  } catch (...) {
    platform::MsgBox("An unexpected failure stopped this action.", platform::style::kCritical,
                     "Tavrin");
  }
}

}  // namespace tavrin::app
