# libdeflate, the zip program's deflate: target tavrin_libdeflate.
#
# On Linux it is the system's (Debian: libdeflate-dev). Windows has none, and Debian ships no
# build of it for mingw-w64: the Windows build compiles it, as a static library, from Debian's
# source of the same version as the Linux one, which is fetched once into the build folder and
# used only when its SHA-256 is the one below (the value Debian's signed .dsc lists). An
# archive already on the disk can be named with -DTAVRIN_LIBDEFLATE_ARCHIVE=<path>.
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
set(_url https://deb.debian.org/debian/pool/main/libd/libdeflate/${_name})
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
  message(STATUS "Fetching ${_url}")
  file(DOWNLOAD ${_url} ${_archive}.part EXPECTED_HASH SHA256=${_sha256} STATUS _status)
  list(GET _status 0 _code)
  if(NOT _code EQUAL 0)
    file(REMOVE ${_archive}.part)
    message(FATAL_ERROR "Cannot fetch ${_url}: ${_status}")
  endif()
  file(RENAME ${_archive}.part ${_archive})
endif()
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
