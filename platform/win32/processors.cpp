/*
 * Counts the processors this process may run on, falling back to the system's total, and never
 * gives 0.
 */
#include <bit>

#include "platform/processors.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

unsigned ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    // Each set bit is one processor: a mask of binary 1011 gives 3.
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace tavrin::platform
