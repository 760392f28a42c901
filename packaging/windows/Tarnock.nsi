; The Windows setup of Tarnock: the master station, its help, the line
; monitor and the example clients, 32-bit into the 32-bit Program Files.
; Made by the Windows tree's "setup" target (packaging/windows/CMakeLists.txt),
; which passes:
;   VERSION (1.1.1), SETUP_VERSION (1.1), OUTFILE, STAGE (the tree's
;   `cmake --install` staging: the files as they lie in the install folder),
;   ICON (Tarnock.ico) and TYPELIB_ID (the type library's uuid, from
;   master/resources/Tarnock.idl).
; Silent: setup /S [/D=folder]; uninstall.exe /S. Exit code 0 on success.
; TEST_AMD64 makes a 64-bit twin from the 64-bit tree, only for running the
; install tests where 32-bit programs cannot run.
!ifdef TEST_AMD64
Target amd64-unicode
!define SYSKIND 3 ; SYS_WIN64
!else
Unicode true
!define SYSKIND 1 ; SYS_WIN32
!endif
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PUBLISHER "the VORLAN bus team"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnock"
!define STARTMENU "$SMPROGRAMS\Tarnock"

Name "Tarnock ${SETUP_VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES32\Tarnock"
; An upgrade goes where the earlier install is.
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tarnock"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "Tarnock ${SETUP_VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Tarnock.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\readme.txt"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A running Tarnock.exe of this folder is never overwritten or removed:
; Windows (and Wine) refuse to open a running program's file for writing.
; Stops the setup (or uninstaller) with exit code 2.
!macro REFUSE_IF_RUNNING un
Function ${un}RefuseIfRunning
    ${If} ${FileExists} "$INSTDIR\Tarnock.exe"
        ClearErrors
        FileOpen $0 "$INSTDIR\Tarnock.exe" a
        ${If} ${Errors}
            MessageBox MB_OK|MB_ICONSTOP "Tarnock.exe is running from $INSTDIR.$\r$\nClose it, then run this again." /SD IDOK
            DetailPrint "Tarnock.exe is running from $INSTDIR: nothing was changed."
            SetErrorLevel 2
            Quit
        ${EndIf}
        FileClose $0
    ${EndIf}
FunctionEnd
!macroend
!insertmacro REFUSE_IF_RUNNING ""
!insertmacro REFUSE_IF_RUNNING "un."

Function .onInit
    Call RefuseIfRunning
FunctionEnd

Section "Tarnock"
    ; The folder may have been changed on the directory page.
    Call RefuseIfRunning
    ; An upgrade: the earlier program takes its own registration away first.
    ${If} ${FileExists} "$INSTDIR\Tarnock.exe"
        DetailPrint "Removing the earlier registration"
        ExecWait '"$INSTDIR\Tarnock.exe" /unregserver'
    ${EndIf}

    SetOutPath "$INSTDIR"
    File "${STAGE}\Tarnock.exe"
    File "${STAGE}\vorlan2.html"
    File "${STAGE}\vorlan-monitor.exe"
    File "${STAGE}\readme.txt"
    SetOutPath "$INSTDIR\examples"
    File "${STAGE}\examples\drive_station.vbs"
    File "${STAGE}\examples\drive_station.js"
    File "${STAGE}\examples\early_bound.cpp"
    File "${STAGE}\examples\early_bound.exe"
    SetOutPath "$INSTDIR\wireshark"
    File "${STAGE}\wireshark\vorlan.lua"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The program registers its automation class and type library itself.
    DetailPrint "Registering Tarnock.TBusServer"
    ClearErrors
    ExecWait '"$INSTDIR\Tarnock.exe" /regserver' $0
    ${If} ${Errors}
    ${OrIf} $0 != 0
        MessageBox MB_OK|MB_ICONSTOP "Tarnock.exe /regserver failed ($0)." /SD IDOK
        SetErrorLevel 3
        Abort
    ${EndIf}

    SetShellVarContext all
    CreateDirectory "${STARTMENU}"
    CreateShortcut "${STARTMENU}\Tarnock.lnk" "$INSTDIR\Tarnock.exe"
    CreateShortcut "${STARTMENU}\Tarnock help.lnk" "$INSTDIR\vorlan2.html"
    CreateShortcut "${STARTMENU}\Uninstall Tarnock.lnk" "$INSTDIR\uninstall.exe"

    ; Programs and Features.
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "Tarnock ${SETUP_VERSION}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\Tarnock.exe"
    WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
    Call un.RefuseIfRunning
FunctionEnd

Section "Uninstall"
    DetailPrint "Unregistering Tarnock.TBusServer"
    ExecWait '"$INSTDIR\Tarnock.exe" /unregserver'
    ; /unregserver leaves the type library registered, as the program always
    ; has; the system's own call takes it away (with its interfaces) while
    ; the file it names is still there.
    System::Call 'oleaut32::UnRegisterTypeLib(g "{${TYPELIB_ID}}", i 1, i 0, i 0x409, i ${SYSKIND}) i .r0'
    DetailPrint "Type library unregistered: $0"

    ; Only what the setup put there: files the user added stay, and so does
    ; the folder then.
    Delete "$INSTDIR\Tarnock.exe"
    Delete "$INSTDIR\vorlan2.html"
    Delete "$INSTDIR\vorlan-monitor.exe"
    Delete "$INSTDIR\readme.txt"
    Delete "$INSTDIR\examples\drive_station.vbs"
    Delete "$INSTDIR\examples\drive_station.js"
    Delete "$INSTDIR\examples\early_bound.cpp"
    Delete "$INSTDIR\examples\early_bound.exe"
    RMDir "$INSTDIR\examples"
    Delete "$INSTDIR\wireshark\vorlan.lua"
    RMDir "$INSTDIR\wireshark"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    SetShellVarContext all
    Delete "${STARTMENU}\Tarnock.lnk"
    Delete "${STARTMENU}\Tarnock help.lnk"
    Delete "${STARTMENU}\Uninstall Tarnock.lnk"
    RMDir "${STARTMENU}"

    DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
