; The booth's Windows installer, built on Debian with makensis (cmake/WindowsInstaller.cmake
; passes the defines below). It installs for the signed-in user only, so a volunteer needs no
; administrator: the program and its licences into "%LOCALAPPDATA%\Programs\Lumenhall Booth", a
; Start-menu shortcut, a desktop shortcut unless unticked, and an entry in "Installed apps".
; The program is also its own plugin helper, so the one executable is all it needs.
;
; Its uninstaller removes what the installer put there. The user's settings, logs, unsent
; broadcast parts and service recordings stay unless ticked on its page; a silent uninstall
; (/S) keeps them all, unless /REMOVEDATA is given too (for an IT helper clearing a computer).
;
;   VERSION   the program's version (1.2.3)
;   PROGRAM   the built lumenhall-booth.exe
;   ICON      the booth's icon (.ico)
;   WIZARD    the picture beside the first and last pages (164 x 314 BMP)
;   LICENSES  the folder of licence texts (*.txt)
;   OUTFILE   the installer to write

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define NAME "Lumenhall Booth"
!define EXE "lumenhall-booth.exe"
!define UNINSTALLER "Uninstall Lumenhall Booth.exe"
; What the program keeps of the user's (see its folders): settings and unsent broadcast parts
; (roaming), logs (local) and service recordings (Music\Lumenhall).
!define USER_DATA "$APPDATA\${NAME}"
!define USER_LOGS "$LOCALAPPDATA\${NAME}"
!define RECORDINGS "$MUSIC\Lumenhall"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\LumenhallBooth"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
; The program cannot be replaced while it runs.
FileErrorText "Could not write $\r$\n$\r$\n$0$\r$\n$\r$\nIf Lumenhall Booth is open, close it, then press Retry."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_WELCOMEPAGE_TEXT "This installs Lumenhall Booth ${VERSION} for you, the person signed in to Windows. No administrator is needed.$\r$\n$\r$\nIf Lumenhall Booth is open, close it first.$\r$\n$\r$\nClick Next to continue."
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start Lumenhall Booth now"

!insertmacro MUI_PAGE_WELCOME
!define MUI_COMPONENTSPAGE_TEXT_TOP "Lumenhall Booth is installed for you only; no administrator is needed."
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_TEXT_TOP "Lumenhall Booth itself is removed. Your settings, recordings and unsent broadcast parts are kept, unless you tick them here."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The installer's own file properties.
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${NAME} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "Lumenhall"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Lumenhall Booth developers. GPL-3.0-or-later."

Section "Lumenhall Booth" SecProgram
    SectionIn RO
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File "/oname=${EXE}" "${PROGRAM}"
    SetOutPath "$INSTDIR\licenses"
    File "${LICENSES}/*.txt"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Lumenhall"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    SectionGetSize ${SecProgram} $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Desktop shortcut" SecDesktop
    SetShellVarContext current
    CreateShortcut "$DESKTOP\${NAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
SectionEnd

Section "un.Lumenhall Booth" UnSecProgram
    SectionIn RO
    SetShellVarContext current
    ; An open booth keeps its program file: say so rather than leave half of it.
    Delete "$INSTDIR\${EXE}"
    IfFileExists "$INSTDIR\${EXE}" 0 +3
        MessageBox MB_OK|MB_ICONEXCLAMATION "Lumenhall Booth is still open. Close it, then run the uninstaller again." /SD IDOK
        Abort "Lumenhall Booth is still open."
    Delete "$INSTDIR\licenses\*.txt"
    RMDir "$INSTDIR\licenses"
    Delete "$INSTDIR\${UNINSTALLER}"
    ; Only an empty folder: the user may have installed into a folder of their own.
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${NAME}.lnk"
    Delete "$DESKTOP\${NAME}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Settings, logs and unsent broadcast parts" UnSecSettings
    SetShellVarContext current
    RMDir /r "${USER_DATA}"
    RMDir /r "${USER_LOGS}"
SectionEnd

Section /o "un.Service recordings (Music\Lumenhall)" UnSecRecordings
    SetShellVarContext current
    RMDir /r "${RECORDINGS}"
SectionEnd

Function un.onInit
    ${un.GetParameters} $R0
    ClearErrors
    ${un.GetOptions} $R0 "/REMOVEDATA" $R1
    ${IfNot} ${Errors}
        SectionSetFlags ${UnSecSettings} ${SF_SELECTED}
        SectionSetFlags ${UnSecRecordings} ${SF_SELECTED}
    ${EndIf}
FunctionEnd
