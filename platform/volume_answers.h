#pragma once
// Questions to volumes that may never answer: a FUSE daemon that is stopped or busy, a network
// share that is gone, a disconnected network drive letter. Each volume is asked on a worker of
// its own and the caller waits a bounded time; a volume still silent then counts as not ready.
// Its question stays outstanding, and later callers neither ask it again nor wait for it until
// it is answered, so a silent volume holds at most one worker and costs later calls nothing.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace tavrin::platform {

// How long a caller waits for the volumes it asks. A volume that answers at all answers in far
// less; one that does not must not hold the window.
inline constexpr std::chrono::seconds kVolumeAnswerTime{5};

// What `ask` gives for each of `roots` (the volume when it is ready, nothing when it is not),
// all asked at once and waited for until one deadline; nothing for a root that has not
// answered by then. `ask` runs on workers: it must only read the volume.
std::vector<std::optional<Volume>> AskVolumes(
    const std::vector<std::string>& roots,
    const std::function<std::optional<Volume>(const std::string& root)>& ask);

// Test seam: while set, `question` is asked of each root in place of the `ask` that the caller
// gives (the system's own question of a volume), on the same workers and within the same
// bound, so that a test can have the machine's real volumes never answer. Reset with an empty
// function. A question asked while it was set stays outstanding until it answers.
void SetVolumeQuestionForTesting(
    std::function<std::optional<Volume>(const std::string& root)> question);

}  // namespace tavrin::platform
