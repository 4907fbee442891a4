#include "tests/support/crash_states.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace tavrin::testing {

namespace fs = std::filesystem;

namespace {

// A file or folder of the replay. A folder holds names, as the system has them and as the
// disk has them; a file holds data in versions: 0 what it held before the calls (nothing when
// it is new), then one more at each flush that follows a write. The bytes of a version are
// known when every write to the file since it was made empty showed its bytes and went to
// its end.
struct Node {
  bool folder = false;
  std::map<std::string, int> names;
  std::map<std::string, int> names_on_disk;
  int version = 0;
  bool written_since_flush = false;
  std::optional<std::string> data;  // what it holds now, while known
  std::map<int, std::optional<std::string>> versions;
};

class Replay {
 public:
  Replay(const std::string& root, const Tree& before) : root_(root) {
    Add(true, {});
    for (const auto& [path, entry] : before) {
      const auto [parent, name] = Split(path);
      const std::optional<int> folder = Find(parent);
      if (!folder) continue;
      const int id = Add(entry.folder, entry.bytes);
      nodes_[*folder].names[name] = id;
      nodes_[*folder].names_on_disk[name] = id;
    }
  }

  void Apply(const TracedCall& call) {
    using Op = TracedCall::Op;
    if (call.op == Op::kFlushAll) {
      for (int id = 0; id < static_cast<int>(nodes_.size()); ++id) Flush(id);
      return;
    }
    const std::optional<std::string> path = Relative(call.path);
    if (!path) return;
    switch (call.op) {
      case Op::kOpen: {
        const std::optional<int> id = Find(*path);
        if (id && call.truncates) {
          Write(*id, std::string());
          nodes_[*id].data = std::string();
        } else if (id && call.writing && nodes_[*id].data != std::string()) {
          nodes_[*id].data.reset();  // a write would go over what it holds
        }
        if (!id && call.creates) Name(*path, Add(false, {}));
        break;
      }
      case Op::kWrite:
        if (const std::optional<int> id = Find(*path)) Write(*id, call.data);
        break;
      case Op::kTruncate:
        if (const std::optional<int> id = Find(*path)) Write(*id, std::nullopt);
        break;
      case Op::kSeek:
        if (const std::optional<int> id = Find(*path)) nodes_[*id].data.reset();
        break;
      case Op::kFlush:
        if (const std::optional<int> id = Find(*path)) Flush(*id);
        break;
      case Op::kRename:
      case Op::kLink: {
        const std::optional<int> id = Find(*path);
        const std::optional<std::string> target = Relative(call.target);
        if (!id) break;
        if (call.op == Op::kRename) Unname(*path);
        if (target) Name(*target, *id);
        break;
      }
      case Op::kUnlink:
        Unname(*path);
        break;
      case Op::kMakeFolder:
        if (!Find(*path)) Name(*path, Add(true, {}));
        break;
      default:
        break;
    }
  }

  // Every file by its path, as the system has the names now.
  std::map<std::string, int> Files() const {
    std::map<std::string, int> files;
    Walk(0, "", false, [&](const std::string& p, int id) { files[p] = id; });
    return files;
  }

  // The state a crash leaves now. A file written since its last flush holds nothing whole; a
  // version whose bytes the trace did not show comes from `content`, or is whole but unknown
  // when it cannot tell them either.
  Tree Crash(bool every_name,
             const std::function<std::optional<std::string>(int id, int version)>& content) const {
    Tree tree;
    Walk(0, "", !every_name, [&](const std::string& p, int id) {
      const Node& n = nodes_[id];
      if (n.folder) {
        tree[p] = {true, {}};
        return;
      }
      std::optional<std::string> bytes;
      if (!n.written_since_flush) {
        bytes = n.versions.at(n.version);
        if (!bytes) bytes = content(id, n.version);
        if (!bytes) {
          tree[p] = {false, {}, true};
          return;
        }
      }
      tree[p] = {false, bytes.value_or("")};
    });
    return tree;
  }

  const Node& At(int id) const { return nodes_[id]; }

 private:
  static std::pair<std::string, std::string> Split(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
  }

  // `path` relative to the root; nullopt for a path outside it.
  std::optional<std::string> Relative(const std::string& path) const {
    if (path == root_) return std::string();
    if (!path.starts_with(root_ + "/")) return std::nullopt;
    return path.substr(root_.size() + 1);
  }

  std::optional<int> Find(const std::string& path) const {
    int id = 0;
    if (path.empty()) return id;
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
      const auto it = nodes_[id].names.find(part);
      if (!nodes_[id].folder || it == nodes_[id].names.end()) return std::nullopt;
      id = it->second;
    }
    return id;
  }

  int Add(bool folder, const std::string& bytes) {
    Node n;
    n.folder = folder;
    n.data = bytes;
    n.versions[0] = bytes;
    nodes_.push_back(std::move(n));
    return static_cast<int>(nodes_.size()) - 1;
  }

  void Name(const std::string& path, int id) {
    const auto [parent, name] = Split(path);
    if (const std::optional<int> folder = Find(parent)) nodes_[*folder].names[name] = id;
  }

  void Unname(const std::string& path) {
    const auto [parent, name] = Split(path);
    if (const std::optional<int> folder = Find(parent)) nodes_[*folder].names.erase(name);
  }

  // A write of `bytes` at the end of the file, or of what is not known.
  void Write(int id, const std::optional<std::string>& bytes) {
    Node& n = nodes_[id];
    if (n.folder) return;
    n.written_since_flush = true;
    if (n.data && bytes) {
      *n.data += *bytes;
    } else {
      n.data.reset();
    }
  }

  void Flush(int id) {
    Node& n = nodes_[id];
    if (n.folder) {
      n.names_on_disk = n.names;
    } else if (n.written_since_flush) {
      ++n.version;
      n.versions[n.version] = n.data;
      n.written_since_flush = false;
    }
  }

  void Walk(int id, const std::string& at, bool on_disk,
            const std::function<void(const std::string&, int)>& visit) const {
    for (const auto& [name, child] : on_disk ? nodes_[id].names_on_disk : nodes_[id].names) {
      const std::string p = at.empty() ? name : at + "/" + name;
      visit(p, child);
      if (nodes_[child].folder) Walk(child, p, on_disk, visit);
    }
  }

  std::string root_;
  std::vector<Node> nodes_;
};

}  // namespace

Tree ReadTree(const std::string& folder) {
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::u8string name = fs::relative(e.path(), folder).generic_u8string();
    const std::string p(name.begin(), name.end());
    if (e.is_directory() && !e.is_symlink()) {
      tree[p] = {true, {}};
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      tree[p] = {false, bytes.str()};
    }
  }
  return tree;
}

void WriteTree(const Tree& tree, const std::string& folder) {
  if (!fs::create_directory(folder)) throw std::runtime_error("cannot make " + folder);
  for (const auto& [path, entry] : tree) {
    const fs::path p = fs::path(folder) / path;
    if (entry.folder) {
      fs::create_directories(p);
      continue;
    }
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(entry.bytes.data(), static_cast<std::streamsize>(entry.bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
  }
}

CrashStates::CrashStates(std::string root, Tree before, Tree after, std::vector<TracedCall> calls)
    : root_(std::move(root)),
      before_(std::move(before)),
      after_(std::move(after)),
      calls_(std::move(calls)) {}

std::vector<std::string> CrashStates::Mismatches() const {
  Replay replay(root_, before_);
  for (const TracedCall& c : calls_) replay.Apply(c);
  std::vector<std::string> out;
  const std::map<std::string, int> files = replay.Files();
  for (const auto& [path, id] : files) {
    const auto it = after_.find(path);
    if (it == after_.end()) {
      out.push_back(path + " is there after the calls but not on the disk");
    } else if (it->second.folder != replay.At(id).folder) {
      out.push_back(path + " is a folder on one side only");
    }
  }
  for (const auto& [path, entry] : after_) {
    if (!files.count(path)) out.push_back(path + " is on the disk but not after the calls");
  }
  return out;
}

namespace {

// Replays `calls` over `before`; gives, before the first call (i = 0) and after each call i,
// the two states a crash then leaves: only what was flushed kept, and every name kept.
void ReplayCalls(const std::string& root, const Tree& before, const Tree& after,
                 const std::vector<TracedCall>& calls,
                 const std::function<void(size_t i, Tree flushed, Tree named)>& at) {
  // The last version of each file and where it ends: its bytes are those on the disk now,
  // unless it was written again after that flush.
  Replay whole(root, before);
  for (const TracedCall& c : calls) whole.Apply(c);
  std::map<int, std::string> final_path;
  for (const auto& [path, id] : whole.Files()) final_path[id] = path;

  Replay replay(root, before);
  // A version whose bytes the trace did not show: the last one, as the disk holds it now.
  const auto content = [&](int id, int version) -> std::optional<std::string> {
    const Node& last = whole.At(id);
    const auto path = final_path.find(id);
    if (version != last.version || last.written_since_flush || path == final_path.end()) {
      return std::nullopt;
    }
    return after.at(path->second).bytes;
  };
  for (size_t i = 0; i <= calls.size(); ++i) {
    if (i > 0) replay.Apply(calls[i - 1]);
    at(i, replay.Crash(false, content), replay.Crash(true, content));
  }
}

}  // namespace

void CrashStates::ForEach(
    const std::function<void(const Tree& state, const std::string& when)>& visit) const {
  Tree last_flushed, last_named;
  ReplayCalls(root_, before_, after_, calls_, [&](size_t i, Tree flushed, Tree named) {
    const std::string when = i == 0 ? "before the first call"
                                    : "after call " + std::to_string(i) + " of " +
                                          std::to_string(calls_.size()) + " (" +
                                          calls_[i - 1].line + ")";
    if (i == 0 || flushed != last_flushed) {
      visit(flushed, when + ", only what was flushed kept");
      last_flushed = std::move(flushed);
    }
    if (i == 0 || named != last_named) {
      visit(named, when + ", every name kept");
      last_named = std::move(named);
    }
  });
}

Tree CrashStates::OnTheDiskAtTheEnd() const {
  Tree end;
  ReplayCalls(root_, before_, after_, calls_, [&](size_t i, Tree flushed, Tree) {
    if (i == calls_.size()) end = std::move(flushed);
  });
  return end;
}

}  // namespace tavrin::testing
