; The Windows installer of the Tavrin backup program.
;
; Installs the program, the restore program beside it, zip\zip.exe and the icon into a folder
; the user picks (by default a folder of the user's own, so no administrator rights are
; needed), writes a first backup.ini only when there is none, and adds a Start-menu entry for
; each program, an uninstaller and the program's entry in the system's list of programs. The
; uninstaller removes what was installed and leaves backup.ini, when the user's settings are in
; it, and the backup folder with the user's archives, and says so. Neither writes or removes a
; thing while a program of the folder runs: they ask the user to close it (a silent one ends
; with status 2).
;
; makensis -DAPPDIR=<built application folder, 64-bit> -DAPPDIR32=<the same, 32-bit>
;          -DICON=<icon file> -DWIZARD_BITMAP=<picture>
;          -DOUTFILE=<setup program> -DPRODUCT=<name> -DVERSION=<version> -DVERSION_QUAD=<a.b.c.d> -DPUBLISHER=<name>
;          -DCOPYRIGHT=<text>
; The build passes all of them from the project's one record of them.

; A 32-bit installer, which every Windows starts: it installs the 64-bit programs on a 64-bit
; Windows and the 32-bit ones on a 32-bit Windows.
Target x86-unicode
!macro REQUIRE NAME WHAT
  !ifndef ${NAME}
    !error "${NAME} must name ${WHAT}"
  !endif
!macroend
!insertmacro REQUIRE APPDIR "the built application folder (TavrinBackup.exe, TavrinRestore.exe, zip/zip.exe)"
!insertmacro REQUIRE APPDIR32 "the application folder of the 32-bit build"
!insertmacro REQUIRE ICON "the icon file of the installer and the Start-menu entry"
!insertmacro REQUIRE WIZARD_BITMAP "the picture of the first and the last page (164 x 314)"
!insertmacro REQUIRE OUTFILE "the setup program to write"
!insertmacro REQUIRE PRODUCT "the product's name"
!insertmacro REQUIRE VERSION "the version, as the programs' version resources carry it"
!insertmacro REQUIRE VERSION_QUAD "the version as four numbers, a.b.c.d"
!insertmacro REQUIRE PUBLISHER "the publisher"
!insertmacro REQUIRE COPYRIGHT "the copyright line"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TavrinBackup"
!define MENU_ENTRY "$SMPROGRAMS\${PRODUCT}.lnk"
!define RESTORE_NAME "Restore Tavrin Backup"
!define RESTORE_ENTRY "$SMPROGRAMS\${RESTORE_NAME}.lnk"
; The first settings, as the installer writes them and the uninstaller knows them.
!define FIRST_SETTINGS "[Setup]$\r$\nLocationBackup=C:\$\r$\nDatabase=$\r$\n"

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} Setup"
UninstallCaption "${PRODUCT} ${VERSION} Uninstall"
OutFile "${OUTFILE}"
RequestExecutionLevel user
; Drawn at the screen's scaling, not stretched blurred by Windows.
ManifestDPIAware true
SetCompressor /SOLID lzma
InstallDir "$LOCALAPPDATA\Programs\TavrinBackup"
; An earlier installation is offered again.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

; The setup program's own version resource, the same version as the programs'.
VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "InternalName" "TavrinBackup-setup"
VIAddVersionKey /LANG=0 "OriginalFilename" "TavrinBackup-setup.exe"
; The uninstaller is made from the setup program, its version resource too: it gets texts of its
; own (no longer, together, than these). With a code-signing certificate (the build passes
; SIGN_CMAKE, SIGN_SETTINGS and SIGN_SCRIPT), the uninstaller is signed after that, and the
; setup program once it is made.
!ifndef PYTHON
  !define PYTHON python3
!endif
!define UNINSTALLER_TEXTS '"${PYTHON}" "${__FILEDIR__}/version_texts.py" "%1" "FileDescription=Uninstall ${PRODUCT}" "InternalName=Uninstall" "OriginalFilename=Uninstall.exe"'
!ifdef SIGN_SCRIPT
  !define SIGN_FILE '"${SIGN_CMAKE}" "-DSETTINGS=${SIGN_SETTINGS}" "-DFILE=%1" -P "${SIGN_SCRIPT}"'
  !uninstfinalize '${UNINSTALLER_TEXTS} && ${SIGN_FILE}'
  !finalize '${SIGN_FILE}'
!else
  !uninstfinalize '${UNINSTALLER_TEXTS}'
!endif

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_ABORTWARNING

; What will be installed, and where, in a volunteer's words; short enough that the page shows
; its last line.
!define MUI_WELCOMEPAGE_TITLE "Welcome to ${PRODUCT} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Setup will install $\"${PRODUCT}$\", which backs up the toy library's database to a memory stick, and $\"${RESTORE_NAME}$\", which puts a backup back. Both get an entry in the Start menu.$\r$\n\
$\r$\n\
They are installed for you alone, without administrator rights, into the folder$\r$\n\
$INSTDIR$\r$\n\
(the next page lets you choose another). Settings and backups already there are kept.$\r$\n\
$\r$\n\
Click Next to continue."
!insertmacro MUI_PAGE_WELCOME

!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup will install ${PRODUCT} in the following folder. Settings and backups already in that folder are kept.$\r$\n\
$\r$\n\
To install in a different folder, click Browse and select another folder. Click Install to start the installation."
; Nothing is written while a program of the chosen folder runs.
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE WaitForProgramsClosed
!insertmacro MUI_PAGE_DIRECTORY

; The log stays on screen until Next, so the user can read which settings were written or kept.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES

!define MUI_FINISHPAGE_TEXT "${PRODUCT} has been installed in $INSTDIR.$\r$\n\
$\r$\n\
Start it from the Start menu: $\"${PRODUCT}$\". To put a backup back, start $\"${RESTORE_NAME}$\"."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH

; What goes, and what stays where.
!define MUI_UNCONFIRMPAGE_TEXT_TOP "${PRODUCT} will be removed from the folder below. Your settings, backup.ini, and your archives, the folder backup, stay in that folder: delete them yourself when you no longer need them."
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE un.WaitForProgramsClosed
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; A program of the folder that runs: Windows lets no one open its file for writing, as the
; installation or the removal must. $R9 is its name, or empty when none runs.
!macro FIND_RUNNING_PROGRAM UN
Function ${UN}FindRunningProgram
  StrCpy $R9 ""
  !insertmacro PROGRAM_RUNS "$INSTDIR\TavrinBackup.exe" "${PRODUCT}"
  !insertmacro PROGRAM_RUNS "$INSTDIR\TavrinRestore.exe" "${RESTORE_NAME}"
  ; The zip program runs only while Tavrin Backup makes a backup.
  !insertmacro PROGRAM_RUNS "$INSTDIR\zip\zip.exe" "${PRODUCT}"
FunctionEnd

; Asks the user to close a program of the folder that runs, again until none runs; Cancel (and
; a silent run, which cannot ask) ends Setup with status 2, with nothing written or removed.
Function ${UN}WaitForProgramsClosed
  ${Do}
    Call ${UN}FindRunningProgram
    ${If} $R9 == ""
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$\"$R9$\" is open.$\r$\n$\r$\nPlease close $\"$R9$\" (its Exit or Close button), then press Retry.$\r$\n$\r$\nCancel stops here and changes nothing." /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Quit
    retry:
  ${Loop}
FunctionEnd
!macroend
; Sets $R9 to NAME when FILE is there and cannot be opened for writing, with no one else's
; share, as a running program's file cannot.
!macro PROGRAM_RUNS FILE NAME
  ${If} $R9 == ""
  ${AndIf} ${FileExists} "${FILE}"
    System::Call 'kernel32::CreateFileW(w "${FILE}", i 0x40000000, i 0, p 0, i 3, i 0, p 0) p .r0 ?e'
    Pop $1
    ${If} $0 P<> -1
      System::Call 'kernel32::CloseHandle(p r0)'
    ${ElseIf} $1 = 32  ; ERROR_SHARING_VIOLATION
      StrCpy $R9 "${NAME}"
    ${EndIf}
  ${EndIf}
!macroend
!insertmacro FIND_RUNNING_PROGRAM ""
!insertmacro FIND_RUNNING_PROGRAM "un."

; The program starts in its own folder, as from its Start-menu entry.
Function StartProgram
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\TavrinBackup.exe"'
FunctionEnd

; Adds the length of a file, in bytes, to $R0.
!macro ADD_FILE_SIZE FILE
  FileOpen $R1 "${FILE}" r
  ${If} $R1 != ""
    FileSeek $R1 0 END $R2
    FileClose $R1
    IntOp $R0 $R0 + $R2
  ${EndIf}
!macroend

Section "${PRODUCT}"
  ; Asked again: a silent installation has no pages, and one may have started since.
  Call WaitForProgramsClosed
  SetOutPath "$INSTDIR"
  ${If} ${RunningX64}
    File "${APPDIR}/TavrinBackup.exe"
    File "${APPDIR}/TavrinRestore.exe"
  ${Else}
    File "${APPDIR32}/TavrinBackup.exe"
    File "${APPDIR32}/TavrinRestore.exe"
  ${EndIf}
  File "/oname=tavrinbackup.ico" "${ICON}"
  ; An earlier version installed the window's icon for the Start-menu entry.
  Delete "$INSTDIR\tavrin.ico"
  SetOutPath "$INSTDIR\zip"
  ${If} ${RunningX64}
    File "${APPDIR}/zip/zip.exe"
  ${Else}
    File "${APPDIR32}/zip/zip.exe"
  ${EndIf}
  SetOutPath "$INSTDIR"

  ; The first settings: the system drive as the stick and no database yet. An existing file
  ; holds the user's settings and stays as it is.
  ${If} ${FileExists} "$INSTDIR\backup.ini"
    DetailPrint "Settings kept: $INSTDIR\backup.ini"
  ${Else}
    FileOpen $0 "$INSTDIR\backup.ini" w
    FileWrite $0 "${FIRST_SETTINGS}"
    FileClose $0
    DetailPrint "First settings written: $INSTDIR\backup.ini"
  ${EndIf}

  ; The Start-menu entries start the programs in their own folder.
  CreateDirectory "$SMPROGRAMS"
  CreateShortCut "${MENU_ENTRY}" "$INSTDIR\TavrinBackup.exe" "" "$INSTDIR\tavrinbackup.ico" 0
  CreateShortCut "${RESTORE_ENTRY}" "$INSTDIR\TavrinRestore.exe" "" "$INSTDIR\tavrinbackup.ico" 0

  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The entry in the system's list of programs; its size is that of the installed files, in KB.
  StrCpy $R0 0
  !insertmacro ADD_FILE_SIZE "$INSTDIR\TavrinBackup.exe"
  !insertmacro ADD_FILE_SIZE "$INSTDIR\TavrinRestore.exe"
  !insertmacro ADD_FILE_SIZE "$INSTDIR\zip\zip.exe"
  !insertmacro ADD_FILE_SIZE "$INSTDIR\tavrinbackup.ico"
  !insertmacro ADD_FILE_SIZE "$INSTDIR\Uninstall.exe"
  IntOp $R0 $R0 + 1023
  IntOp $R0 $R0 / 1024
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrinbackup.ico"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; The day of the installation, YYYYMMDD, as the list of programs shows it.
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallDate" "$2$1$0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Call un.WaitForProgramsClosed
  Delete "$INSTDIR\TavrinBackup.exe"
  Delete "$INSTDIR\TavrinRestore.exe"
  Delete "$INSTDIR\zip\zip.exe"
  RMDir "$INSTDIR\zip"
  Delete "$INSTDIR\tavrinbackup.ico"
  Delete "$INSTDIR\tavrin.ico"
  Delete "${MENU_ENTRY}"
  Delete "${RESTORE_ENTRY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\Uninstall.exe"
  ; The lock a backup holds while it runs; nothing of the user's is in it.
  Delete "$INSTDIR\run.lock"
  ; The first settings the installer wrote, never changed, are not the user's; settings the
  ; user saved stay.
  Call un.IsFirstSettings
  ${If} $0 == 1
    Delete "$INSTDIR\backup.ini"
  ${EndIf}
  ; Only when empty: the backup folder stays where the user has archives in it.
  RMDir "$INSTDIR\backup"
  ${If} ${FileExists} "$INSTDIR\backup.ini"
    DetailPrint "Your settings stay: $INSTDIR\backup.ini"
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\backup\*.*"
    DetailPrint "Your archives stay: $INSTDIR\backup"
  ${EndIf}
  RMDir "$INSTDIR"
SectionEnd

; $0 is 1 when backup.ini holds exactly the first settings, byte for byte, else 0.
Function un.IsFirstSettings
  StrCpy $0 0
  ClearErrors
  FileOpen $1 "$INSTDIR\backup.ini" r
  ${If} ${Errors}
    Return
  ${EndIf}
  ; A file of up to 1024 bytes is read whole, a line at a time; a longer one is not them.
  FileSeek $1 0 END $2
  FileSeek $1 0 SET
  StrCpy $3 ""
  ${If} $2 <= 1024
    ${Do}
      ClearErrors
      FileRead $1 $4
      ${IfThen} ${Errors} ${|} ${Break} ${|}
      StrCpy $3 "$3$4"
    ${Loop}
  ${EndIf}
  FileClose $1
  StrLen $4 $3
  ${If} $4 = $2
  ${AndIf} $3 S== "${FIRST_SETTINGS}"
    StrCpy $0 1
  ${EndIf}
FunctionEnd
