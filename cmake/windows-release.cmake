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

# What the installer's build takes from here: the interpreter of the script that gives the
# uninstaller its own version texts.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TAVRIN_NSIS_DEFINES -DPYTHON=${Python3_EXECUTABLE})
set(TAVRIN_NSIS_DEPENDS ${CMAKE_SOURCE_DIR}/installer/version_texts.py)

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
endfunction()
