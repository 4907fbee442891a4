# libdeflate, the zip program's deflate: target tavrin_libdeflate.
#
# On Linux it is the system's (Debian: libdeflate-dev). Windows has none, and Debian ships no
# build of it for mingw-w64: the Windows build compiles it, as a static library, from Debian's
# source package of the same version as the Linux one. The build takes it by name, once, with
# `apt-get source --download-only libdeflate` into the build folder (apt checks what it fetches
# against the package sources' signed lists; scripts/setup-debian.sh adds their deb-src entries
# where a machine has none), and uses its upstream archive only when its SHA-256 is the one
# below. A build without the package sources names an archive already on the disk with
# -DTAVRIN_LIBDEFLATE_ARCHIVE=<path>.
if(NOT WIN32)
  find_path(TAVRIN_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)
  find_library(TAVRIN_LIBDEFLATE_LIBRARY deflate REQUIRED)
  add_library(tavrin_libdeflate INTERFACE)
  target_include_directories(tavrin_libdeflate INTERFACE ${TAVRIN_LIBDEFLATE_INCLUDE})
  target_link_libraries(tavrin_libdeflate INTERFACE ${TAVRIN_LIBDEFLATE_LIBRARY})
  return()
endif()

set(_version 1.14)
set(_sha256 89e7df898c37c3427b0f39aadcf733731321a278771d20fc553f92da8d4808ac)
set(_name libdeflate_${_version}.orig.tar.gz)
set(TAVRIN_LIBDEFLATE_ARCHIVE "" CACHE FILEPATH "libdeflate's source archive (${_name})")
set(_dir ${CMAKE_BINARY_DIR}/_deps)
set(_archive ${_dir}/${_name})
set(_src ${_dir}/libdeflate-${_version})

if(TAVRIN_LIBDEFLATE_ARCHIVE)
  set(_archive ${TAVRIN_LIBDEFLATE_ARCHIVE})
endif()
set(_have FALSE)
if(EXISTS ${_archive})
  file(SHA256 ${_archive} _got)
  if(_got STREQUAL _sha256)
    set(_have TRUE)
  elseif(TAVRIN_LIBDEFLATE_ARCHIVE)
    message(FATAL_ERROR "${_archive} is not Debian's ${_name}: SHA-256 ${_got}, not ${_sha256}")
  endif()
endif()
if(NOT _have)
  set(_fetch ${_dir}/apt-source)
  file(REMOVE_RECURSE ${_fetch})
  file(MAKE_DIRECTORY ${_fetch})
  message(STATUS "Getting libdeflate's source: apt-get source --download-only libdeflate")
  execute_process(COMMAND apt-get source --download-only -q libdeflate
                  WORKING_DIRECTORY ${_fetch} RESULT_VARIABLE _failed OUTPUT_VARIABLE _said
                  ERROR_VARIABLE _said)
  set(_how "Run scripts/setup-debian.sh (it adds the package sources' deb-src entries), or name \
${_name} on the disk with -DTAVRIN_LIBDEFLATE_ARCHIVE=<path>.")
  if(_failed)
    message(FATAL_ERROR "Cannot get libdeflate's source with apt-get source:\n${_said}\n${_how}")
  endif()
  if(NOT EXISTS ${_fetch}/${_name})
    file(GLOB _got RELATIVE ${_fetch} ${_fetch}/*)
    message(FATAL_ERROR "apt-get source libdeflate gave ${_got}, not ${_name}: the Windows \
build takes libdeflate ${_version}, the version of Debian 12.\n${_how}")
  endif()
  file(SHA256 ${_fetch}/${_name} _got)
  if(NOT _got STREQUAL _sha256)
    message(FATAL_ERROR "${_name} from apt-get source has SHA-256 ${_got}, not ${_sha256}")
  endif()
  file(RENAME ${_fetch}/${_name} ${_archive})
  file(REMOVE_RECURSE ${_fetch})
endif()
# The archive used, for the 32-bit sub-build (CMakeLists.txt), which takes the same one.
set(TAVRIN_LIBDEFLATE_USED_ARCHIVE ${_archive})
if(NOT EXISTS ${_src}/.tavrin-${_sha256})
  file(REMOVE_RECURSE ${_src})
  file(ARCHIVE_EXTRACT INPUT ${_archive} DESTINATION ${_dir})
  file(TOUCH ${_src}/.tavrin-${_sha256})
endif()

# The parts the zip program uses: the compressor, the CRC-32 and what they share; built as
# libdeflate's own Makefile builds them.
enable_language(C)
add_library(tavrin_libdeflate STATIC ${_src}/lib/deflate_compress.c ${_src}/lib/crc32.c
                                     ${_src}/lib/utils.c ${_src}/lib/x86/cpu_features.c)
target_include_directories(tavrin_libdeflate SYSTEM PUBLIC ${_src})
set_target_properties(tavrin_libdeflate PROPERTIES C_STANDARD 99 C_VISIBILITY_PRESET hidden)
target_compile_options(tavrin_libdeflate PRIVATE -O2 -w)
target_compile_definitions(tavrin_libdeflate PRIVATE _ANSI_SOURCE)
