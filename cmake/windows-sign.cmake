# Signs one Windows program in place with the build's code-signing certificate (osslsigncode):
#   cmake -DSETTINGS=<build>/signing.cmake -DFILE=<program.exe> -P windows-sign.cmake
# SETTINGS, written by the build (cmake/windows-release.cmake), names osslsigncode, the
# certificate (a .pfx file, or a certificate and its key), the file holding its password and the
# name the signature gives. The password is read by osslsigncode from its file; it is never on a
# command line. The program is signed into a file beside it, which then takes its place, so that
# a failed signing leaves no half-signed program.
cmake_minimum_required(VERSION 3.25)
foreach(_var SETTINGS FILE)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "windows-sign.cmake: -D${_var}=... is missing")
  endif()
endforeach()
include(${SETTINGS})

set(_args sign -h sha256 -n "${SIGN_NAME}")
if(SIGN_PFX)
  list(APPEND _args -pkcs12 "${SIGN_PFX}")
else()
  list(APPEND _args -certs "${SIGN_CERT}" -key "${SIGN_KEY}")
endif()
if(SIGN_PASSWORD_FILE)
  list(APPEND _args -readpass "${SIGN_PASSWORD_FILE}")
endif()
if(SIGN_TIMESTAMP)
  list(APPEND _args -ts "${SIGN_TIMESTAMP}")
endif()
set(_signed "${FILE}.signing")
file(REMOVE "${_signed}")
execute_process(COMMAND "${SIGN_TOOL}" ${_args} -in "${FILE}" -out "${_signed}"
                RESULT_VARIABLE _failed OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(_failed)
  file(REMOVE "${_signed}")
  message(FATAL_ERROR "Cannot sign ${FILE}:\n${_out}")
endif()
file(RENAME "${_signed}" "${FILE}")
message(STATUS "Signed: ${FILE}")
