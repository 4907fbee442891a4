#pragma once
// Whether another program has a file open now, so that a file it works on is never replaced
// under it. The look takes nothing from the file and changes nothing of it.

#include <string_view>

namespace tavrin::platform {

enum class FileUse {
  kNotOpen,        // no other program has it open
  kOpenElsewhere,  // another program (or another handle of this one) has it open
  kUnknown,        // the system could not tell: the file is missing, cannot be read, ...
};

// Linux: a write lease, which the system grants only while no other descriptor of the file is
// open, taken and given back at once; where the file system or the file's owner allows no
// lease, the open files of the processes this user may see. Windows: an open that shares
// nothing, which fails while another handle has the file open.
FileUse UseOfFile(std::string_view path);

}  // namespace tavrin::platform
