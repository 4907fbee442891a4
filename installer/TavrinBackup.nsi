; The Windows installer of the Tavrin backup program.
;
; Installs the program, zip\zip.exe and the icon into a folder the user picks (by default a
; folder of the user's own, so no administrator rights are needed), writes a first backup.ini
; only when there is none, and adds a Start-menu entry and an uninstaller. The uninstaller
; removes what was installed and leaves backup.ini and the backup folder, which hold the
; user's settings and archives.
;
; makensis -DAPPDIR=<built application folder> -DICON=<icon file> -DOUTFILE=<setup program>

; A 64-bit installer for the 64-bit program.
Target amd64-unicode
!ifndef APPDIR
  !error "APPDIR must name the built application folder (TavrinBackup.exe, zip/zip.exe)"
!endif
!ifndef ICON
  !error "ICON must name the program's icon file"
!endif
!ifndef OUTFILE
  !define OUTFILE "TavrinBackup-setup.exe"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TavrinBackup"
!define MENU_ENTRY "$SMPROGRAMS\Tavrin Backup.lnk"

Name "Tavrin Backup"
Caption "Tavrin Backup Setup"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
RequestExecutionLevel user
SetCompressor /SOLID lzma
InstallDir "$LOCALAPPDATA\Programs\TavrinBackup"
; An earlier installation is offered again.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Tavrin Backup"
  SetOutPath "$INSTDIR"
  File "${APPDIR}/TavrinBackup.exe"
  File "/oname=tavrin.ico" "${ICON}"
  SetOutPath "$INSTDIR\zip"
  File "${APPDIR}/zip/zip.exe"
  SetOutPath "$INSTDIR"

  ; The first settings: the system drive as the stick and no database yet. An existing file
  ; holds the user's settings and stays as it is.
  IfFileExists "$INSTDIR\backup.ini" settings_kept
    FileOpen $0 "$INSTDIR\backup.ini" w
    FileWrite $0 "[Setup]$\r$\nLocationBackup=C:\$\r$\nDatabase=$\r$\n"
    FileClose $0
    DetailPrint "First settings written: $INSTDIR\backup.ini"
    Goto settings_done
  settings_kept:
    DetailPrint "Settings kept: $INSTDIR\backup.ini"
  settings_done:

  ; The Start-menu entry starts the program in its own folder.
  CreateDirectory "$SMPROGRAMS"
  CreateShortCut "${MENU_ENTRY}" "$INSTDIR\TavrinBackup.exe" "" "$INSTDIR\tavrin.ico" 0

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tavrin Backup"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrin.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\TavrinBackup.exe"
  Delete "$INSTDIR\zip\zip.exe"
  RMDir "$INSTDIR\zip"
  Delete "$INSTDIR\tavrin.ico"
  Delete "${MENU_ENTRY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only when empty: backup.ini and the backup folder stay where the user has them.
  RMDir "$INSTDIR"
SectionEnd
