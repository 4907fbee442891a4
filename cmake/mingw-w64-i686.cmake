# Cross-builds for 32-bit Windows with mingw-w64's compiler of POSIX threads (std::thread): the
# programs the installer puts on a 32-bit Windows. Test programs run under Wine in a 32-bit
# prefix (see cmake/wine-run.sh).
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
