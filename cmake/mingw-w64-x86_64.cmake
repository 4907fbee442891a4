# Cross-builds for 64-bit Windows with mingw-w64's compiler of POSIX threads (std::thread).
# Test programs run under Wine (see cmake/wine-run.sh).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
