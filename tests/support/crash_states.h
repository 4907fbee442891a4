#pragma once
// The states a crash can leave on a disk, worked out from the traced file calls of an
// operation: the calls are replayed over the files the folder held before, keeping apart what
// is only in the system's memory and what a flush has put on the disk.
//
// What a crash keeps, in this model: a file's data is on the disk once an fsync or fdatasync
// of the file has ended after its last write; a name made, changed or removed in a folder (a
// new file, a rename, a delete, a new folder) is on the disk once an fsync of that folder has
// ended after it. Anything else may be lost, in part or whole and in any order. A file written
// since its last flush may hold any part of what was written, so it counts as holding nothing
// whole (it is written empty). Each moment is looked at in two states that lie at the two ends
// of what the model allows: only what was flushed is kept, and every name is kept while file
// data is kept only as flushed (a rename on the disk before the data of the renamed file).
// The bytes of a flushed file are those its writes showed in the trace, or, for the last
// version of a file, what the disk holds now; of an earlier version that neither shows, the
// state says only that it is whole (a Windows trace shows no bytes). Paths have "/" between
// their components.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/syscall_trace.h"

namespace tavrin::testing {

// What a folder holds: every entry below it, by its path relative to it ("a/b"); a folder has
// no bytes.
struct TreeEntry {
  bool folder = false;
  std::string bytes;
  // In a crash state: a file flushed after its last write whose bytes neither the trace nor
  // the disk shows (`bytes` is then empty). ReadTree and WriteTree leave it false.
  bool unknown = false;
  bool operator==(const TreeEntry&) const = default;
};
using Tree = std::map<std::string, TreeEntry>;

Tree ReadTree(const std::string& folder);
// Makes `folder` (it must not exist) holding `tree`, and the folders on the way to each entry.
void WriteTree(const Tree& tree, const std::string& folder);

class CrashStates {
 public:
  // The calls of an operation (a trace cut to it) over the folder `root`, which held `before`
  // when they began and holds `after` now. Calls on paths outside `root` change nothing.
  CrashStates(std::string root, Tree before, Tree after, std::vector<TracedCall> calls);

  // The names where the replay ends up apart from what the disk holds now: a trace that the
  // replay did not follow. Empty when they agree.
  std::vector<std::string> Mismatches() const;

  // Calls `visit` with each state a crash could leave, at every moment between two calls,
  // the moment after the last call included (a state like the one before is not given
  // twice). `when` names the moment and the state.
  void ForEach(const std::function<void(const Tree& state, const std::string& when)>& visit) const;

  // What the disk holds after the last call when only what was flushed is kept: what a crash
  // right after the operation ended leaves.
  Tree OnTheDiskAtTheEnd() const;

 private:
  std::string root_;
  Tree before_;
  Tree after_;
  std::vector<TracedCall> calls_;
};

}  // namespace tavrin::testing
