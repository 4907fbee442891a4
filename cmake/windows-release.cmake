# What makes a Windows program fit to ship: a version resource with the project's version and
# publisher, a manifest (resources/tavrin.manifest.in: DPI-aware, the user's own rights, the
# Windows versions it knows), and no debug data. The debug data goes to debug/<program>.debug in
# the build folder, which the program names in a .gnu_debuglink section, so that a debugger finds
# it there.

# The version as the resource's four numbers: 1.0 is 1,0,0,0.
set(TAVRIN_VERSION_COMMAS "")
foreach(_part MAJOR MINOR PATCH TWEAK)
  set(_n "${PROJECT_VERSION_${_part}}")
  if(_n STREQUAL "")
    set(_n 0)
  endif()
  list(APPEND TAVRIN_VERSION_COMMAS ${_n})
endforeach()
list(JOIN TAVRIN_VERSION_COMMAS "," TAVRIN_VERSION_COMMAS)
string(REPLACE "," "." TAVRIN_VERSION_QUAD "${TAVRIN_VERSION_COMMAS}")

# One manifest for every shipped program.
set(TAVRIN_MANIFEST ${CMAKE_BINARY_DIR}/resources/tavrin.manifest)
configure_file(${CMAKE_SOURCE_DIR}/resources/tavrin.manifest.in ${TAVRIN_MANIFEST} @ONLY)

# Code signing, for a release that has a certificate: the build then signs every shipped program,
# the installer and its uninstaller with osslsigncode (cmake/windows-sign.cmake). The certificate
# is a .pfx file, or a certificate and its private key; the password is read from a file, never
# given on a command line nor kept in the tree. Without a certificate nothing is signed.
set(TAVRIN_SIGN_PFX "" CACHE FILEPATH "Code signing: a .pfx (.p12) file with the certificate and its key")
set(TAVRIN_SIGN_CERT "" CACHE FILEPATH "Code signing: the certificate (PEM or DER), with TAVRIN_SIGN_KEY")
set(TAVRIN_SIGN_KEY "" CACHE FILEPATH "Code signing: the certificate's private key (PEM or DER)")
set(TAVRIN_SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "Code signing: a file whose first line is the password of the .pfx file or of the key")
set(TAVRIN_SIGN_TIMESTAMP "" CACHE STRING
    "Code signing: the time-stamping service that countersigns the signature (none by default)")
set(TAVRIN_SIGNING OFF)
if(TAVRIN_SIGN_PFX OR TAVRIN_SIGN_CERT OR TAVRIN_SIGN_KEY)
  if(TAVRIN_SIGN_PFX AND (TAVRIN_SIGN_CERT OR TAVRIN_SIGN_KEY))
    message(FATAL_ERROR "Code signing: give TAVRIN_SIGN_PFX or TAVRIN_SIGN_CERT and "
                        "TAVRIN_SIGN_KEY, not both")
  endif()
  if(NOT TAVRIN_SIGN_PFX AND NOT (TAVRIN_SIGN_CERT AND TAVRIN_SIGN_KEY))
    message(FATAL_ERROR "Code signing: TAVRIN_SIGN_CERT needs TAVRIN_SIGN_KEY, and the key the "
                        "certificate")
  endif()
  foreach(_file TAVRIN_SIGN_PFX TAVRIN_SIGN_CERT TAVRIN_SIGN_KEY TAVRIN_SIGN_PASSWORD_FILE)
    if(${_file} AND NOT EXISTS "${${_file}}")
      message(FATAL_ERROR "Code signing: ${_file} names ${${_file}}, which is not there")
    endif()
  endforeach()
  find_program(TAVRIN_OSSLSIGNCODE osslsigncode)
  if(NOT TAVRIN_OSSLSIGNCODE)
    message(FATAL_ERROR "Code signing needs osslsigncode (scripts/setup-debian.sh installs it)")
  endif()
  set(TAVRIN_SIGNING ON)
  set(TAVRIN_SIGN_SETTINGS ${CMAKE_BINARY_DIR}/signing.cmake)
  file(CONFIGURE OUTPUT ${TAVRIN_SIGN_SETTINGS} CONTENT [[
# Made by the build from its TAVRIN_SIGN_* options: what cmake/windows-sign.cmake signs with.
set(SIGN_TOOL [==[@TAVRIN_OSSLSIGNCODE@]==])
set(SIGN_PFX [==[@TAVRIN_SIGN_PFX@]==])
set(SIGN_CERT [==[@TAVRIN_SIGN_CERT@]==])
set(SIGN_KEY [==[@TAVRIN_SIGN_KEY@]==])
set(SIGN_PASSWORD_FILE [==[@TAVRIN_SIGN_PASSWORD_FILE@]==])
set(SIGN_TIMESTAMP [==[@TAVRIN_SIGN_TIMESTAMP@]==])
set(SIGN_NAME [==[@TAVRIN_PRODUCT@]==])
]] @ONLY)
  set(TAVRIN_SIGN_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/windows-sign.cmake)
  message(STATUS "Code signing: the programs and the installer are signed")
endif()

# What the installer's build takes from here: the interpreter of the script that gives the
# uninstaller its own version texts, and the signing command, for the installer and the
# uninstaller, when there is one.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TAVRIN_NSIS_DEFINES -DPYTHON=${Python3_EXECUTABLE})
set(TAVRIN_NSIS_DEPENDS ${CMAKE_SOURCE_DIR}/installer/version_texts.py)
if(TAVRIN_SIGNING)
  list(APPEND TAVRIN_NSIS_DEFINES -DSIGN_CMAKE=${CMAKE_COMMAND}
       -DSIGN_SETTINGS=${TAVRIN_SIGN_SETTINGS} -DSIGN_SCRIPT=${TAVRIN_SIGN_SCRIPT})
  list(APPEND TAVRIN_NSIS_DEPENDS ${TAVRIN_SIGN_SETTINGS} ${TAVRIN_SIGN_SCRIPT})
endif()

# tavrin_windows_program(<target> "<file description>")
function(tavrin_windows_program target description)
  get_target_property(_name ${target} OUTPUT_NAME)
  if(NOT _name)
    set(_name ${target})
  endif()
  set(_file ${_name}.exe)
  set(_description "${description}")
  set(_manifest ${TAVRIN_MANIFEST})
  set(_rc ${CMAKE_BINARY_DIR}/resources/${_name}.version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/resources/version.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
  # The resource compiler does not see that the manifest it takes in has changed.
  set_source_files_properties(${_rc} PROPERTIES OBJECT_DEPENDS ${TAVRIN_MANIFEST})

  set(_debug ${CMAKE_BINARY_DIR}/debug/${_file}.debug)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/debug)
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${_debug}
    COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${_debug} $<TARGET_FILE:${target}>
    COMMENT "Moving the debug data of ${_file} to debug/${_file}.debug"
    VERBATIM)
  # Signed last: any change after it would break the signature. Other signing settings link
  # the program again, and sign it again.
  if(TAVRIN_SIGNING)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TAVRIN_SIGN_SETTINGS})
    add_custom_command(
      TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DSETTINGS=${TAVRIN_SIGN_SETTINGS} -DFILE=$<TARGET_FILE:${target}>
              -P ${TAVRIN_SIGN_SCRIPT}
      COMMENT "Signing ${_file}"
      VERBATIM)
  endif()
endfunction()
