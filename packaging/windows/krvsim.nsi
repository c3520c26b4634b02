; The Windows installer: a per-user install (no administrator needed), so
; the virtual port driver's installer can be dropped beside krvsim.exe,
; where the program looks for it. In Spanish, with English to choose.
; Built by CMake (target windows_installer), which passes VERSION, STAGE
; (the files to install), ICON and OUTFILE.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\krvsim"
!define PUBLISHER "krvsim developers"
!define DRIVER_DOWNLOAD "https://sourceforge.net/projects/com0com/"

Name "krvsim ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\krvsim"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_LANGDLL_WINDOWTITLE "krvsim ${VERSION}"
!define MUI_LANGDLL_INFO "Elija el idioma de la instalación. / Choose the language of the installation."
; The language asked for once is remembered for the uninstaller.
!define MUI_LANGDLL_REGISTRY_ROOT HKCU
!define MUI_LANGDLL_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "InstallerLanguage"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENCIA.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The last page says how to get the virtual port pair, and starts the
; program as its Start-menu entry does.
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_TEXT "$(FinishText)"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(RunText)"
!define MUI_FINISHPAGE_RUN_FUNCTION RunKrvsim
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(KeptText)"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used when the system's is neither.
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "English"

LangString RunText ${LANG_SPANISH} "Ejecutar krvsim"
LangString RunText ${LANG_ENGLISH} "Run krvsim"
LangString FinishText ${LANG_SPANISH} "Memoria fiscal: Documentos\krvsim.$\r$\nPuerto COM96 para el host: descargue com0com de ${DRIVER_DOWNLOAD}, copie sus setup_com0com_W7_*_signed.exe en la carpeta de krvsim y pulse Instalar Puerto (pide derechos de administrador una vez) y Crear Puerto."
LangString FinishText ${LANG_ENGLISH} "Fiscal memory: Documents\krvsim.$\r$\nCOM96 for the host: download com0com from ${DRIVER_DOWNLOAD}, copy its setup_com0com_W7_*_signed.exe into the krvsim folder and press Instalar Puerto (asks for administrator rights once), then Crear Puerto."
LangString KeptText ${LANG_SPANISH} "Se quitará krvsim de $INSTDIR. La memoria fiscal en Documentos\krvsim se conserva."
LangString KeptText ${LANG_ENGLISH} "krvsim will be removed from $INSTDIR. The fiscal memory in Documents\krvsim is kept."

Function .onInit
  !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

Function un.onInit
  !insertmacro MUI_UNGETLANGUAGE
FunctionEnd

; As the Start-menu entry: in the printer's folder, saving on close.
Function RunKrvsim
  SetOutPath "$DOCUMENTS\krvsim"
  Exec '"$INSTDIR\krvsim.exe" --save-on-exit'
FunctionEnd

Section "krvsim"
  SetOutPath "$INSTDIR"
  File "${STAGE}/krvsim.exe"
  File "${STAGE}/krvsim-cli.exe"
  File "${STAGE}/README.md"
  File "${STAGE}/LICENCIA.txt"
  SetOutPath "$INSTDIR\docs"
  File "${STAGE}/docs/*.md"
  SetOutPath "$INSTDIR\examples"
  File "${STAGE}/examples/*.py"
  SetOutPath "$INSTDIR\licenses"
  File "${STAGE}/licenses/*.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The printer's folder (memoria.pf and the folder lock live there): the
  ; shortcut starts the program in it, since the program's own folder is
  ; no place for data, and saves on close, so a user who only clicks
  ; never loses a day.
  CreateDirectory "$DOCUMENTS\krvsim"
  SetOutPath "$DOCUMENTS\krvsim"
  CreateDirectory "$SMPROGRAMS\krvsim"
  CreateShortcut "$SMPROGRAMS\krvsim\krvsim.lnk" "$INSTDIR\krvsim.exe" "--save-on-exit"
  CreateShortcut "$SMPROGRAMS\krvsim\Desinstalar krvsim.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "krvsim"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\krvsim.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KB, as the system's list of programs shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Removes what the installer put down and nothing else: the printer's
; folder keeps its fiscal memory, and a driver installer the user copied
; beside the program stays too.
Section "Uninstall"
  Delete "$INSTDIR\krvsim.exe"
  Delete "$INSTDIR\krvsim-cli.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENCIA.txt"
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
  DetailPrint "$(KeptText)"
SectionEnd
