# The tests of the Windows build: every test program of the modules that build for Windows,
# cross-built and run under Wine. GoogleTest is built from its sources with the same compiler.
set(_gtest_src /usr/src/googletest)
if(NOT EXISTS ${_gtest_src}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are missing at ${_gtest_src} (Debian: libgtest-dev)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${_gtest_src} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

add_library(tavrin_testsupport STATIC support/test_main.cpp support/testsupport.cpp
                                      support/testsupport.h support/system.h
                                      support/system_win32.cpp)
target_link_libraries(tavrin_testsupport PUBLIC tavrin_app gtest)

# The Wine prefix of the tests, made and booted once by the fixture before the first test and
# its wineserver ended after the last.
set(TAVRIN_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
add_test(NAME WineStart COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/wine-start.sh ${TAVRIN_WINEPREFIX})
set_tests_properties(WineStart PROPERTIES FIXTURES_SETUP wine TIMEOUT 420)
add_test(NAME WineStop COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/wine-stop.sh ${TAVRIN_WINEPREFIX})
set_tests_properties(WineStop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 120)

add_executable(child_program support/child_program.cpp)
target_link_options(child_program PRIVATE -municode)

# One ctest entry per test program: each start of a program under Wine costs more than a test.
set(_windows_tests test_platform test_profile test_INIClass test_system test_zip test_clock test_faults
                   test_drive_changes
                   test_Useful test_SplitModule test_FileDialog test_DriveList test_runlock
                   test_volume_answers test_restore test_restore_listing test_window
                   test_frmRestore test_frmMain test_backup_run test_run_causes test_permissions
                   test_ArchiveCheck test_run_progress)
foreach(_name ${_windows_tests})
  add_executable(${_name} ${_name}.cpp)
  target_link_libraries(${_name} PRIVATE tavrin_testsupport tavrin_split tavrin_archive
                                          tavrin_restore_core)
  add_dependencies(${_name} child_program tavrin_zip)
  target_compile_definitions(${_name} PRIVATE TAVRIN_APP_DIR="${TAVRIN_APP_DIR}"
                                              TAVRIN_ZIP_PROGRAM="$<TARGET_FILE:tavrin_zip>")
  add_test(NAME ${_name} COMMAND ${_name} --gtest_brief=1)
  set_tests_properties(${_name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
                       ENVIRONMENT "TAVRIN_WINEPREFIX=${TAVRIN_WINEPREFIX}")
endforeach()
# The two longest programs start first, so that the short ones fill the other cores beside
# them; the fault loop gets more time, as a busy machine can double its two to four minutes.
set_tests_properties(test_faults PROPERTIES COST 1000 TIMEOUT 900)
set_tests_properties(test_zip PROPERTIES COST 900)

target_link_libraries(test_zip PRIVATE tavrin_zip_core)
# The archive check's test takes the table of damaged archives that the readers' test takes.
target_sources(test_ArchiveCheck PRIVATE support/damaged_archives.cpp)
# The permissions a replaced file keeps, read and set with the system's own calls.
target_sources(test_permissions PRIVATE support/permissions_win32.cpp)

# The 32,767 pieces of the join's largest case, made on the Linux side in the Wine prefix's
# drive C.
add_test(NAME ManyPieces COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/make_pieces.sh
                                 ${TAVRIN_WINEPREFIX}/drive_c/tavrin-pieces)
set_tests_properties(ManyPieces PROPERTIES FIXTURES_SETUP many_pieces FIXTURES_REQUIRED wine)
set_tests_properties(test_SplitModule PROPERTIES
  FIXTURES_REQUIRED "wine;many_pieces"
  ENVIRONMENT "TAVRIN_WINEPREFIX=${TAVRIN_WINEPREFIX};TAVRIN_MANY_PIECES=C:\\tavrin-pieces\\t")

# The restore window's stick: drive R: of the prefix, a folder of the build folder.
target_link_libraries(test_frmRestore PRIVATE tavrin_restore_window)
target_link_libraries(test_restore_listing PRIVATE tavrin_restore_window)
add_test(NAME RestoreStick
         COMMAND bash -c "mkdir -p \"$1\" && ln -sfn \"$1\" \"$0/dosdevices/r:\""
                 ${TAVRIN_WINEPREFIX} ${CMAKE_CURRENT_BINARY_DIR}/restore-stick)
set_tests_properties(RestoreStick PROPERTIES FIXTURES_SETUP restore_stick FIXTURES_REQUIRED wine)
set_tests_properties(test_frmRestore PROPERTIES
  FIXTURES_REQUIRED "wine;restore_stick"
  ENVIRONMENT "TAVRIN_WINEPREFIX=${TAVRIN_WINEPREFIX};TAVRIN_RESTORE_STICK=R:\\")

# A stick on the computer's own disk: drive O: of the prefix, a folder of drive C, and drive
# P:, a folder of /dev/shm (a file system apart from the system's), made before the test
# program starts, as Wine reads its drives when a process starts; removed after it.
string(MD5 _own_disk_id ${CMAKE_BINARY_DIR})
string(SUBSTRING ${_own_disk_id} 0 12 _own_disk_id)
set(_apart_folder /dev/shm/tavrin-apart-${_own_disk_id})
add_executable(test_own_disk windows_own_disk.cpp)
target_link_libraries(test_own_disk PRIVATE tavrin_testsupport tavrin_archive)
add_dependencies(test_own_disk tavrin_zip)
target_compile_definitions(test_own_disk PRIVATE TAVRIN_ZIP_PROGRAM="$<TARGET_FILE:tavrin_zip>")
add_test(NAME OwnDiskLetters
         COMMAND bash -c "mkdir -p \"$0/drive_c/tavrin-own-disk\" \"$1\" && ln -sfn \"$0/drive_c/tavrin-own-disk\" \"$0/dosdevices/o:\" && ln -sfn \"$1\" \"$0/dosdevices/p:\""
                 ${TAVRIN_WINEPREFIX} ${_apart_folder})
add_test(NAME OwnDiskLettersGone
         COMMAND bash -c "rm -f \"$0/dosdevices/o:\" \"$0/dosdevices/p:\" && rm -rf \"$0/drive_c/tavrin-own-disk\" \"$1\""
                 ${TAVRIN_WINEPREFIX} ${_apart_folder})
set_tests_properties(OwnDiskLetters PROPERTIES FIXTURES_SETUP own_disk FIXTURES_REQUIRED wine)
set_tests_properties(OwnDiskLettersGone PROPERTIES FIXTURES_CLEANUP own_disk)
add_test(NAME test_own_disk COMMAND test_own_disk --gtest_brief=1)
set_tests_properties(test_own_disk PROPERTIES
  FIXTURES_REQUIRED "wine;own_disk" TIMEOUT 300
  ENVIRONMENT "TAVRIN_WINEPREFIX=${TAVRIN_WINEPREFIX};TAVRIN_OWN_DISK_LETTERS=O:|P:|Z:${_apart_folder}")

target_compile_definitions(test_faults PRIVATE
                           TAVRIN_ZIP_WITH_FAULTS="$<TARGET_FILE:zip_with_faults>")
add_dependencies(test_faults zip_with_faults)
# The system's file dialog, driven in the test's own thread. Its driver closes a dialog left
# open; a crash inside the dialog makes Wine wait for a debugger, so the limit is short.
foreach(_t test_FileDialog test_frmMain)
  target_sources(${_t} PRIVATE support/file_dialog_driver.cpp support/file_dialog_driver_win32.cpp)
  set_tests_properties(${_t} PROPERTIES TIMEOUT 120)
endforeach()

# zip.exe under Wine, its archives opened on Linux by readers we did not write, and the
# damaged copies of them that the archive check (check_archive.exe, under Wine) must refuse
# wherever a reader does.
add_executable(check_archive support/check_archive.cpp support/damaged_archives.cpp)
target_link_libraries(check_archive PRIVATE tavrin_archive)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(_program tavrin_zip check_archive)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${_program}-under-wine.sh
       CONTENT "#!/bin/sh\nexec '${CMAKE_SOURCE_DIR}/cmake/wine-run.sh' '$<TARGET_FILE:${_program}>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                        WORLD_EXECUTE)
endforeach()
add_test(NAME ZipReaders
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/zip_readers.py
                 ${CMAKE_CURRENT_BINARY_DIR}/tavrin_zip-under-wine.sh
                 --check ${CMAKE_CURRENT_BINARY_DIR}/check_archive-under-wine.sh --windows)
set_tests_properties(ZipReaders PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600
                     ENVIRONMENT "TAVRIN_WINEPREFIX=${TAVRIN_WINEPREFIX}")

# The Windows program on a real X display under Wine, and its installer (both skipped, with
# the reason, where Xvfb or Wine is missing).
add_executable(slow_zip e2e/slow_zip.cpp)
set_target_properties(slow_zip PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
# The backup run's test of a second press during the zip wait puts it in place of zip.exe too.
target_compile_definitions(test_backup_run PRIVATE TAVRIN_SLOW_ZIP="$<TARGET_FILE:slow_zip>")
add_dependencies(test_backup_run slow_zip)
# What a message box or a tooltip of the program says, read by the test through Wine.
add_executable(window_text e2e/window_text.cpp)
target_link_options(window_text PRIVATE -municode)
set_target_properties(window_text PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_test(NAME WindowsDesktopBackup
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_backup.sh ${CMAKE_BINARY_DIR}
                 ${CMAKE_BINARY_DIR}/e2e)
add_test(NAME WindowsInstaller
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_install.sh ${CMAKE_BINARY_DIR}
                 ${CMAKE_BINARY_DIR}/e2e ${PROJECT_VERSION} "${TAVRIN_PUBLISHER}")
set_tests_properties(WindowsDesktopBackup WindowsInstaller PROPERTIES SKIP_RETURN_CODE 77
                                                                      TIMEOUT 600)
# The restore program on a new computer: a stick's backup put back where its backup.ini says.
add_test(NAME WindowsDesktopRestore
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_restore.sh ${CMAKE_BINARY_DIR}
                 ${CMAKE_BINARY_DIR}/e2e)
set_tests_properties(WindowsDesktopRestore PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# What the installer ships, both sets of programs and the installer itself, read from the files
# as a Windows PC meets them: each program for the processor of its set, only the system's
# own libraries imported, no debug data, the project's version in each version resource, a
# manifest (DPI-aware, the user's rights, the Windows versions), an icon that shows.
add_test(NAME WindowsPrograms
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/windows_programs.py
                 --version ${PROJECT_VERSION} --product ${TAVRIN_PRODUCT}
                 --publisher ${TAVRIN_PUBLISHER} $<TARGET_FILE:TavrinBackup>
                 $<TARGET_FILE:TavrinRestore> $<TARGET_FILE:tavrin_zip>
                 --programs32 ${TAVRIN_32BIT_PROGRAMS} --setup ${TAVRIN_SETUP})

# Code signing, with a certificate the test makes: a build folder of its own signs the zip
# program, and the build's signing step the installer and its uninstaller, which then still run
# under Wine; this build, given no certificate, signed nothing.
add_test(NAME WindowsSigning
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_signing.sh ${CMAKE_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${TAVRIN_PRODUCT} ${TAVRIN_PUBLISHER})
set_tests_properties(WindowsSigning PROPERTIES FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77
                     TIMEOUT 900 ENVIRONMENT "TAVRIN_WINEPREFIX=${TAVRIN_WINEPREFIX}")

# The order of the durable file calls, from Wine's relay log of the Win32 file functions: the
# functions it logs are set in the prefix once; the test program's error output is the log,
# which it reads back (Z: is the Linux root in every Wine prefix).
set(_relayed CreateFileW WriteFile FlushFileBuffers CloseHandle MoveFileExW DeleteFileW
             CreateDirectoryW)
list(TRANSFORM _relayed PREPEND kernel32.)
list(JOIN _relayed "$<SEMICOLON>" _relayed)
add_test(NAME RelayFilter COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh reg add
                                  "HKCU\\Software\\Wine\\Debug" /v RelayInclude /d ${_relayed} /f)
set_tests_properties(RelayFilter PROPERTIES FIXTURES_SETUP relay FIXTURES_REQUIRED wine
                     ENVIRONMENT "TAVRIN_WINEPREFIX=${TAVRIN_WINEPREFIX}")
add_executable(test_durability test_durability.cpp support/relay_trace.cpp
                               support/crash_states.cpp)
target_link_libraries(test_durability PRIVATE tavrin_testsupport tavrin_split tavrin_archive)
add_dependencies(test_durability tavrin_zip)
target_compile_definitions(test_durability PRIVATE TAVRIN_ZIP_PROGRAM="$<TARGET_FILE:tavrin_zip>")
set(_relay_log ${CMAKE_CURRENT_BINARY_DIR}/durability-relay.log)
add_test(NAME test_durability
         COMMAND bash -c "WINEDEBUG=+pid,+relay exec \"$0\" \"$1\" --gtest_brief=1 2>\"$2\""
                 ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh $<TARGET_FILE:test_durability> ${_relay_log})
set_tests_properties(test_durability PROPERTIES FIXTURES_REQUIRED "wine;relay" TIMEOUT 300
                     ENVIRONMENT "TAVRIN_WINEPREFIX=${TAVRIN_WINEPREFIX};TAVRIN_RELAY_LOG=Z:${_relay_log}")

# The 32-bit programs' own tests (the sub-build's, CMakeLists.txt), in a 32-bit Wine prefix of
# their own, as on a 32-bit Windows: the zip program's archives, the window's start and a backup
# through the window. The prefix is made afresh whenever Wine's installed parts change
# (cmake/wine-start.sh).
if(TAVRIN_32BIT_TESTS)
  set(TAVRIN_WINEPREFIX32 ${CMAKE_BINARY_DIR}/wine32)
  add_test(NAME WineStart32 COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/wine-start.sh
                                    ${TAVRIN_WINEPREFIX32} win32)
  set_tests_properties(WineStart32 PROPERTIES FIXTURES_SETUP wine32 TIMEOUT 420)
  add_test(NAME WineStop32 COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/wine-stop.sh
                                   ${TAVRIN_WINEPREFIX32})
  set_tests_properties(WineStop32 PROPERTIES FIXTURES_CLEANUP wine32 TIMEOUT 120)
  foreach(_name ${TAVRIN_32BIT_TESTS})
    add_test(NAME ${_name}_32bit COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh
                                         ${TAVRIN_32BIT_DIR}/tests/${_name}.exe --gtest_brief=1)
    get_test_property(${_name} TIMEOUT _timeout)
    get_test_property(${_name} COST _cost)
    set_tests_properties(${_name}_32bit PROPERTIES FIXTURES_REQUIRED wine32 TIMEOUT ${_timeout}
                         ENVIRONMENT "TAVRIN_WINEPREFIX=${TAVRIN_WINEPREFIX32}")
    if(_cost)
      set_tests_properties(${_name}_32bit PROPERTIES COST ${_cost})
    endif()
  endforeach()
  # The one installer in each prefix: the 64-bit programs on 64-bit Windows, the 32-bit ones
  # on 32-bit Windows.
  foreach(_kind 64bit 32bit)
    if(_kind STREQUAL 64bit)
      set(_prefix ${TAVRIN_WINEPREFIX})
      set(_fixture wine)
      set(_app ${TAVRIN_APP_DIR})
    else()
      set(_prefix ${TAVRIN_WINEPREFIX32})
      set(_fixture wine32)
      set(_app ${TAVRIN_32BIT_APP_DIR})
    endif()
    add_test(NAME WindowsInstallerOn${_kind}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_install_set.sh ${TAVRIN_SETUP}
                     ${_prefix} ${_app})
    set_tests_properties(WindowsInstallerOn${_kind} PROPERTIES FIXTURES_REQUIRED ${_fixture}
                                                              TIMEOUT 300)
  endforeach()
endif()
