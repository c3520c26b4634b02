; The Windows installer: a per-user install (no administrator needed), so
; the virtual port driver's installer can be dropped beside krvsim.exe,
; where the program looks for it. Built by CMake (target windows_installer),
; which passes VERSION, STAGE (the files to install) and OUTFILE.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\krvsim"

Name "krvsim ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\krvsim"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "krvsim"
  SetOutPath "$INSTDIR"
  File "${STAGE}/krvsim.exe"
  File "${STAGE}/README.md"
  SetOutPath "$INSTDIR\docs"
  File "${STAGE}/docs/*.md"
  SetOutPath "$INSTDIR\examples"
  File "${STAGE}/examples/*.py"
  SetOutPath "$INSTDIR\licenses"
  File "${STAGE}/licenses/*.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The printer's folder (memoria.pf lives there): the shortcut starts the
  ; program in it, since the program's own folder is no place for data.
  CreateDirectory "$DOCUMENTS\krvsim"
  SetOutPath "$DOCUMENTS\krvsim"
  CreateDirectory "$SMPROGRAMS\krvsim"
  CreateShortcut "$SMPROGRAMS\krvsim\krvsim.lnk" "$INSTDIR\krvsim.exe"
  CreateShortcut "$SMPROGRAMS\krvsim\Desinstalar krvsim.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "krvsim"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put down and nothing else: the printer's
; folder keeps its fiscal memory, and a driver installer the user copied
; beside the program stays too.
Section "Uninstall"
  Delete "$INSTDIR\krvsim.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\docs\*.md"
  RMDir "$INSTDIR\docs"
  Delete "$INSTDIR\examples\*.py"
  RMDir "$INSTDIR\examples"
  Delete "$INSTDIR\licenses\*.txt"
  RMDir "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\krvsim\krvsim.lnk"
  Delete "$SMPROGRAMS\krvsim\Desinstalar krvsim.lnk"
  RMDir "$SMPROGRAMS\krvsim"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
