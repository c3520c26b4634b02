; The Windows installer: a per-user install (no administrator needed), so
; the virtual port driver's installer can be dropped beside krvsim.exe,
; where the program looks for it. In Spanish, with English to choose.
; Built by CMake (target windows_installer), which passes VERSION, VERSION4
; (the four numbers of the version resource), COPYRIGHT, STAGE (the files
; to install), ICON, SIDEBAR and OUTFILE.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\krvsim"
!define PUBLISHER "krvsim developers"
!define DRIVER_DOWNLOAD "https://sourceforge.net/projects/com0com/"
; The hidden window each running copy of krvsim keeps, so that it can be
; asked to end as closing its console would (the port closed, the memory
; saved as --save says).
!define END_REQUEST_CLASS "KrvSimEnd"
; How long running copies get to end, in fifths of a second.
!define END_WAIT 150

; The Start-menu entries, in both languages: an install in one removes
; those an earlier install in the other left.
!define SHORTCUT_CONSOLE_ES "krvsim (consola)"
!define SHORTCUT_CONSOLE_EN "krvsim (console)"
!define SHORTCUT_FOLDER_ES "Carpeta de la impresora"
!define SHORTCUT_FOLDER_EN "Printer folder"
!define SHORTCUT_README_ES "Léame"
!define SHORTCUT_README_EN "Read me"
!define SHORTCUT_DOCS_ES "Documentación"
; The Spanish guides keep their Spanish names in either language.
!define SHORTCUT_QUICKSTART "Inicio rápido"
!define SHORTCUT_WINDOWS_GUIDE "krvsim en Windows"
!define SHORTCUT_DOCS_EN "Documentation"
!define SHORTCUT_UNINSTALL_ES "Desinstalar krvsim"
!define SHORTCUT_UNINSTALL_EN "Uninstall krvsim"

Name "krvsim ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\krvsim"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "krvsim ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDEBAR}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${SIDEBAR}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_LANGDLL_WINDOWTITLE "krvsim ${VERSION}"
!define MUI_LANGDLL_INFO "Elija el idioma de la instalación. / Choose the language of the installation."
; The language asked for once is remembered for the uninstaller.
!define MUI_LANGDLL_REGISTRY_ROOT HKCU
!define MUI_LANGDLL_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "InstallerLanguage"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENCIA.txt"
!insertmacro MUI_PAGE_COMPONENTS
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

; What the Explorer's properties show of setup.exe.
VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "krvsim"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "krvsim ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "krvsim-${VERSION}-setup.exe"

LangString RunText ${LANG_SPANISH} "Ejecutar krvsim"
LangString RunText ${LANG_ENGLISH} "Run krvsim"
LangString FinishText ${LANG_SPANISH} "Memoria fiscal: Documentos\krvsim.$\r$\nPuerto COM96 para el host: descargue com0com de ${DRIVER_DOWNLOAD}, copie sus setup_com0com_W7_*_signed.exe en la carpeta de krvsim y pulse Instalar Puerto (pide derechos de administrador una vez) y Crear Puerto."
LangString FinishText ${LANG_ENGLISH} "Fiscal memory: Documents\krvsim.$\r$\nCOM96 for the host: download com0com from ${DRIVER_DOWNLOAD}, copy its setup_com0com_W7_*_signed.exe into the krvsim folder and press Instalar Puerto (asks for administrator rights once), then Crear Puerto."
LangString KeptText ${LANG_SPANISH} "Se quitará krvsim de $INSTDIR. La memoria fiscal en Documentos\krvsim se conserva."
LangString KeptText ${LANG_ENGLISH} "krvsim will be removed from $INSTDIR. The fiscal memory in Documents\krvsim is kept."
LangString ProgramSection ${LANG_SPANISH} "krvsim"
LangString ProgramSection ${LANG_ENGLISH} "krvsim"
LangString PathSection ${LANG_SPANISH} "Añadir la carpeta de krvsim al PATH"
LangString PathSection ${LANG_ENGLISH} "Add the krvsim folder to PATH"
LangString PathTooLong ${LANG_SPANISH} "El PATH es demasiado largo para cambiarlo aquí; se deja como está."
LangString PathTooLong ${LANG_ENGLISH} "PATH is too long to change here; it is left as it is."
LangString RunningText ${LANG_SPANISH} "krvsim está abierto ($R0 copias) desde $INSTDIR. Para seguir hay que cerrarlo: Aceptar lo cierra como al cerrar su ventana (la memoria fiscal se guarda según --save); Cancelar deja todo como está."
LangString RunningText ${LANG_ENGLISH} "krvsim is running ($R0 copies) from $INSTDIR. It has to be closed to go on: OK closes it as closing its window does (the fiscal memory is saved as --save says); Cancel leaves everything as it is."
LangString NotClosedText ${LANG_SPANISH} "krvsim sigue abierto desde $INSTDIR: no se cambió nada."
LangString NotClosedText ${LANG_ENGLISH} "krvsim is still running from $INSTDIR: nothing was changed."
LangString InUseText ${LANG_SPANISH} "No se puede reemplazar $R9: lo usa un programa abierto. No se cambió nada; cierre krvsim y vuelva a instalar."
LangString InUseText ${LANG_ENGLISH} "Cannot replace $R9: a running program is using it. Nothing was changed; close krvsim and install again."
LangString NotReplacedText ${LANG_SPANISH} "No se pudo escribir $R9: la instalación no se completó. Cierre krvsim y vuelva a instalar."
LangString NotReplacedText ${LANG_ENGLISH} "Could not write $R9: the installation is not complete. Close krvsim and install again."
LangString NotRemovedText ${LANG_SPANISH} "No se pudo quitar $R9 (¿lo usa un programa abierto?): krvsim sigue instalado. Cierre krvsim y vuelva a desinstalar."
LangString NotRemovedText ${LANG_ENGLISH} "Could not remove $R9 (is a running program using it?): krvsim is still installed. Close krvsim and uninstall again."
LangString ShortcutConsole ${LANG_SPANISH} "${SHORTCUT_CONSOLE_ES}"
LangString ShortcutConsole ${LANG_ENGLISH} "${SHORTCUT_CONSOLE_EN}"
LangString ShortcutFolder ${LANG_SPANISH} "${SHORTCUT_FOLDER_ES}"
LangString ShortcutFolder ${LANG_ENGLISH} "${SHORTCUT_FOLDER_EN}"
LangString ShortcutReadme ${LANG_SPANISH} "${SHORTCUT_README_ES}"
LangString ShortcutReadme ${LANG_ENGLISH} "${SHORTCUT_README_EN}"
LangString ShortcutDocs ${LANG_SPANISH} "${SHORTCUT_DOCS_ES}"
LangString ShortcutDocs ${LANG_ENGLISH} "${SHORTCUT_DOCS_EN}"
LangString ShortcutUninstall ${LANG_SPANISH} "${SHORTCUT_UNINSTALL_ES}"
LangString ShortcutUninstall ${LANG_ENGLISH} "${SHORTCUT_UNINSTALL_EN}"

; What the installer and the uninstaller share, each with its own copy.
!macro SHARED UN

; Says $0 where the user sees it: a box, or, silently, on the standard
; error of whoever started the program (a script, a console), in UTF-8.
Function ${UN}Say
  IfSilent 0 box
  System::Call 'kernel32::GetStdHandle(i -12) p .r1'
  ${If} $1 = 0
  ${OrIf} $1 = -1
    ; A window program started from a console has no standard handles:
    ; its parent's console is written to.
    System::Call 'kernel32::AttachConsole(i -1) i .r2'
    ${If} $2 = 0
      Return
    ${EndIf}
    System::Call 'kernel32::CreateFileW(w "CONOUT$$", i 0x40000000, i 2, p 0, i 3, i 0, p 0) p .r1'
    StrLen $2 "$0$\r$\n"
    System::Call 'kernel32::WriteConsoleW(p r1, w "$0$\r$\n", i r2, *i .r3, p 0)'
    System::Call 'kernel32::CloseHandle(p r1)'
    Return
  ${EndIf}
  System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w "$0$\n", i -1, p 0, i 0, p 0, p 0) i .r2'
  System::Alloc $2
  Pop $3
  System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w "$0$\n", i -1, p r3, i r2, p 0, p 0)'
  IntOp $2 $2 - 1
  System::Call 'kernel32::WriteFile(p r1, p r3, i r2, *i .r4, p 0)'
  System::Free $3
  Return
box:
  MessageBox MB_OK|MB_ICONSTOP "$0"
FunctionEnd

; Says $0 and ends with a non-zero exit status, changing nothing more.
Function ${UN}Fail
  DetailPrint "$0"
  Call ${UN}Say
  SetErrorLevel 2
  Quit
FunctionEnd

; How many copies of the programs in $INSTDIR run, in $R0; with $R1 = 1
; each is asked to end.
Function ${UN}RunningCopies
  StrCpy $R0 0
  StrCpy $1 0
  ${Do}
    System::Call 'user32::FindWindowExW(p -3, p r1, w "${END_REQUEST_CLASS}", p 0) p .r1'
    ${If} $1 = 0
      ${ExitDo}
    ${EndIf}
    System::Call 'user32::GetWindowThreadProcessId(p r1, *i .r2)'
    System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r2) p .r3'
    ${If} $3 <> 0
      StrCpy $5 ${NSIS_MAX_STRLEN}
      System::Call 'kernel32::QueryFullProcessImageNameW(p r3, i 0, w .r4, *i r5r5)'
      System::Call 'kernel32::CloseHandle(p r3)'
      ${If} $4 == "$INSTDIR\krvsim.exe"
      ${OrIf} $4 == "$INSTDIR\krvsim-cli.exe"
        IntOp $R0 $R0 + 1
        ${If} $R1 = 1
          System::Call 'user32::PostMessageW(p r1, i ${WM_CLOSE}, p 0, p 0)'
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${Loop}
FunctionEnd

; Running copies are asked to end, after the user agrees (silently, at
; once), and waited for; nothing is changed when they do not end.
Function ${UN}CloseRunning
  StrCpy $R1 0
  Call ${UN}RunningCopies
  ${If} $R0 = 0
    Return
  ${EndIf}
  MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "$(RunningText)" /SD IDOK IDOK close
  StrCpy $0 "$(NotClosedText)"
  Call ${UN}Fail
close:
  StrCpy $R1 1
  Call ${UN}RunningCopies
  StrCpy $6 0
  ${Do}
    Sleep 200
    StrCpy $R1 0
    Call ${UN}RunningCopies
    ${If} $R0 = 0
      ${ExitDo}
    ${EndIf}
    IntOp $6 $6 + 1
    ${If} $6 >= ${END_WAIT}
      StrCpy $0 "$(NotClosedText)"
      Call ${UN}Fail
    ${EndIf}
  ${Loop}
FunctionEnd

; The user's PATH without the entry $INSTDIR: from $1 into $2, every
; other entry kept as it was, empty ones too.
Function ${UN}WithoutOwnEntry
  StrCpy $2 ""
  StrCpy $8 0
  ${Do}
    StrLen $6 $1
    StrCpy $5 0
    ${DoWhile} $5 < $6
      StrCpy $7 $1 1 $5
      ${If} $7 == ";"
        ${ExitDo}
      ${EndIf}
      IntOp $5 $5 + 1
    ${Loop}
    StrCpy $3 $1 $5
    ${If} $3 != "$INSTDIR"
    ${AndIf} $3 != "$INSTDIR\"
      ${If} $8 > 0
        StrCpy $2 "$2;"
      ${EndIf}
      StrCpy $2 "$2$3"
      IntOp $8 $8 + 1
    ${EndIf}
    ${If} $5 >= $6
      ${ExitDo}
    ${EndIf}
    IntOp $5 $5 + 1
    StrCpy $1 $1 "" $5
  ${Loop}
FunctionEnd

; The user's PATH into $1, $0 = 1 when it exists, 0 when it does not, -1
; when it cannot be changed whole here (longer than a string holds).
Function ${UN}ReadPath
  ; RRF_RT_ANY | RRF_NOEXPAND: its size as stored, in bytes.
  StrCpy $3 0
  System::Call 'advapi32::RegGetValueW(p 0x80000001, w "Environment", w "Path", i 0x1000ffff, p 0, p 0, *i r3r3) i .r2'
  StrCpy $1 ""
  ${If} $2 = 2
    StrCpy $0 0
    Return
  ${EndIf}
  StrLen $4 "$INSTDIR"
  IntOp $3 $3 / 2
  IntOp $3 $3 + $4
  ${If} $2 <> 0
  ${OrIf} $3 >= ${NSIS_MAX_STRLEN}
    StrCpy $0 -1
    Return
  ${EndIf}
  ReadRegStr $1 HKCU "Environment" "Path"
  StrCpy $0 1
FunctionEnd

!macroend
!insertmacro SHARED ""
!insertmacro SHARED "un."

Function .onInit
  !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

Function un.onInit
  !insertmacro MUI_UNGETLANGUAGE
FunctionEnd

; As the Start-menu entry: in the printer's folder, the memory written
; through as the printer's own.
Function RunKrvsim
  SetOutPath "$DOCUMENTS\krvsim"
  Exec '"$INSTDIR\krvsim.exe"'
FunctionEnd

; Files put in place, or the install stops naming WHERE. A copy that has
; just ended may hold its program file a moment longer.
!macro Put FILES WHERE
  StrCpy $R8 0
  ${Do}
    ClearErrors
    File "${FILES}"
    ${IfNot} ${Errors}
      ${ExitDo}
    ${EndIf}
    IntOp $R8 $R8 + 1
    ${If} $R8 >= 10
      StrCpy $R9 "${WHERE}"
      StrCpy $0 "$(NotReplacedText)"
      Call Fail
    ${EndIf}
    Sleep 300
  ${Loop}
!macroend

; Before anything is changed: a program file that a running program holds
; (one that could not be asked to end) stops the work with TEXT, naming it.
!macro Writable UN FILE TEXT
  ${If} ${FileExists} "${FILE}"
    StrCpy $R8 0
    ${Do}
      ClearErrors
      FileOpen $R7 "${FILE}" a
      ${IfNot} ${Errors}
        FileClose $R7
        ${ExitDo}
      ${EndIf}
      IntOp $R8 $R8 + 1
      ${If} $R8 >= 10
        StrCpy $R9 "${FILE}"
        StrCpy $0 "$(${TEXT})"
        Call ${UN}Fail
      ${EndIf}
      Sleep 300
    ${Loop}
  ${EndIf}
!macroend

; A file removed, or the uninstall stops with the reason.
!macro Remove FILE
  Delete "${FILE}"
  ${If} ${FileExists} "${FILE}"
    Sleep 500
    Delete "${FILE}"
  ${EndIf}
  ${If} ${FileExists} "${FILE}"
    StrCpy $R9 "${FILE}"
    StrCpy $0 "$(NotRemovedText)"
    Call un.Fail
  ${EndIf}
!macroend

!macro RemoveShortcuts
  Delete "$SMPROGRAMS\krvsim\krvsim.lnk"
  Delete "$SMPROGRAMS\krvsim\${SHORTCUT_QUICKSTART}.lnk"
  Delete "$SMPROGRAMS\krvsim\${SHORTCUT_WINDOWS_GUIDE}.lnk"
  !insertmacro RemoveShortcutsOf ES
  !insertmacro RemoveShortcutsOf EN
!macroend
!macro RemoveShortcutsOf LANG
  Delete "$SMPROGRAMS\krvsim\${SHORTCUT_CONSOLE_${LANG}}.lnk"
  Delete "$SMPROGRAMS\krvsim\${SHORTCUT_FOLDER_${LANG}}.lnk"
  Delete "$SMPROGRAMS\krvsim\${SHORTCUT_README_${LANG}}.lnk"
  Delete "$SMPROGRAMS\krvsim\${SHORTCUT_DOCS_${LANG}}.lnk"
  Delete "$SMPROGRAMS\krvsim\${SHORTCUT_UNINSTALL_${LANG}}.lnk"
!macroend

Section "$(ProgramSection)" SectionProgram
  SectionIn RO
  Call CloseRunning
  !insertmacro Writable "" "$INSTDIR\krvsim.exe" InUseText
  !insertmacro Writable "" "$INSTDIR\krvsim-cli.exe" InUseText
  ; A file that cannot be replaced is said, not skipped.
  SetOverwrite try
  SetOutPath "$INSTDIR"
  !insertmacro Put "${STAGE}\krvsim.exe" "$INSTDIR\krvsim.exe"
  !insertmacro Put "${STAGE}\krvsim-cli.exe" "$INSTDIR\krvsim-cli.exe"
  !insertmacro Put "${STAGE}\README.md" "$INSTDIR\README.md"
  !insertmacro Put "${STAGE}\README.html" "$INSTDIR\README.html"
  !insertmacro Put "${STAGE}\LICENCIA.txt" "$INSTDIR\LICENCIA.txt"
  SetOutPath "$INSTDIR\docs"
  ; Every document in Markdown and as a page, with the pictures they show.
  !insertmacro Put "${STAGE}\docs\*.md" "$INSTDIR\docs"
  !insertmacro Put "${STAGE}\docs\*.html" "$INSTDIR\docs"
  !insertmacro Put "${STAGE}\docs\*.png" "$INSTDIR\docs"
  SetOutPath "$INSTDIR\docs\es"
  !insertmacro Put "${STAGE}\docs\es\*.md" "$INSTDIR\docs\es"
  !insertmacro Put "${STAGE}\docs\es\*.html" "$INSTDIR\docs\es"
  SetOutPath "$INSTDIR\examples"
  !insertmacro Put "${STAGE}\examples\*.py" "$INSTDIR\examples"
  SetOutPath "$INSTDIR\licenses"
  !insertmacro Put "${STAGE}\licenses\*.txt" "$INSTDIR\licenses"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The printer's folder (memoria.pf and the folder lock live there): the
  ; shortcuts start the programs in it, since the program's own folder is
  ; no place for data. The program's own rule writes the memory through
  ; as documents close, so a user who only clicks never loses a day.
  CreateDirectory "$DOCUMENTS\krvsim"
  SetOutPath "$DOCUMENTS\krvsim"
  CreateDirectory "$SMPROGRAMS\krvsim"
  !insertmacro RemoveShortcuts
  CreateShortcut "$SMPROGRAMS\krvsim\krvsim.lnk" "$INSTDIR\krvsim.exe"
  ; A command prompt in the printer's folder where krvsim-cli is found,
  ; whether or not PATH holds the programs' folder.
  CreateShortcut "$SMPROGRAMS\krvsim\$(ShortcutConsole).lnk" "$SYSDIR\cmd.exe" \
      '/k set "PATH=$INSTDIR;%PATH%" & krvsim-cli --version' "$INSTDIR\krvsim-cli.exe" 0
  CreateShortcut "$SMPROGRAMS\krvsim\$(ShortcutFolder).lnk" "$DOCUMENTS\krvsim"
  ; The documents as pages, which every browser opens with a click.
  CreateShortcut "$SMPROGRAMS\krvsim\$(ShortcutReadme).lnk" "$INSTDIR\README.html"
  CreateShortcut "$SMPROGRAMS\krvsim\${SHORTCUT_QUICKSTART}.lnk" "$INSTDIR\docs\es\inicio-rapido.html"
  CreateShortcut "$SMPROGRAMS\krvsim\${SHORTCUT_WINDOWS_GUIDE}.lnk" "$INSTDIR\docs\es\windows.html"
  CreateShortcut "$SMPROGRAMS\krvsim\$(ShortcutDocs).lnk" "$INSTDIR\docs"
  CreateShortcut "$SMPROGRAMS\krvsim\$(ShortcutUninstall).lnk" "$INSTDIR\uninstall.exe"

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

; So that krvsim-cli, as the README writes it, works in any console. Only
; an entry this install added is taken away again.
Section "$(PathSection)" SectionPath
  Call ReadPath
  ${If} $0 < 0
    DetailPrint "$(PathTooLong)"
    Return
  ${EndIf}
  StrCpy $9 $1
  Call WithoutOwnEntry
  ${If} $2 != $9
    Return
  ${EndIf}
  ${If} $9 == ""
    StrCpy $9 "$INSTDIR"
  ${Else}
    StrCpy $9 "$9;$INSTDIR"
  ${EndIf}
  WriteRegExpandStr HKCU "Environment" "Path" "$9"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "AddedToPath" 1
  ; Programs started from now on (the Explorer's, a new console) see it.
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
SectionEnd

; Removes what the installer put down and nothing else: the printer's
; folder keeps its fiscal memory, and a driver installer the user copied
; beside the program stays too. The programs go first: one that cannot be
; removed stops the uninstall with everything else in place.
Section "Uninstall"
  Call un.CloseRunning
  !insertmacro Writable "un." "$INSTDIR\krvsim.exe" NotRemovedText
  !insertmacro Writable "un." "$INSTDIR\krvsim-cli.exe" NotRemovedText
  !insertmacro Remove "$INSTDIR\krvsim.exe"
  !insertmacro Remove "$INSTDIR\krvsim-cli.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\README.html"
  Delete "$INSTDIR\LICENCIA.txt"
  Delete "$INSTDIR\docs\es\*.md"
  Delete "$INSTDIR\docs\es\*.html"
  RMDir "$INSTDIR\docs\es"
  Delete "$INSTDIR\docs\*.md"
  Delete "$INSTDIR\docs\*.html"
  Delete "$INSTDIR\docs\*.png"
  RMDir "$INSTDIR\docs"
  Delete "$INSTDIR\examples\*.py"
  RMDir "$INSTDIR\examples"
  Delete "$INSTDIR\licenses\*.txt"
  RMDir "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  !insertmacro RemoveShortcuts
  RMDir "$SMPROGRAMS\krvsim"

  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 = 1
    Call un.ReadPath
    ${If} $0 > 0
      Call un.WithoutOwnEntry
      ${If} $2 == ""
        DeleteRegValue HKCU "Environment" "Path"
      ${Else}
        WriteRegExpandStr HKCU "Environment" "Path" "$2"
      ${EndIf}
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${ElseIf} $0 < 0
      DetailPrint "$(PathTooLong)"
    ${EndIf}
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DetailPrint "$(KeptText)"
SectionEnd
