#pragma once
// The processors the program may run on.

namespace tavrin::platform {

// How many processors this process may run on now (at least 1): those of the machine, or
// fewer when it was started bound to some of them.
unsigned ProcessorCount();

}  // namespace tavrin::platform
