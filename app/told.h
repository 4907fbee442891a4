#pragma once
// The failures the window tells the user: the cause (what happened and what to do) first and
// the technical detail after it, as the runs and the settings save tell theirs.

#include <string>

#include "platform/failure.h"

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

}  // namespace tavrin::app
