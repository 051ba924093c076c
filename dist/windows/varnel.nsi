; The Windows setup program of the Varnel suite, made by
; scripts/windows/package.sh from the folder scripts/windows/build.sh lays out.
;
;   makensis [-DHAS_UPDATER] -DVERSION=1.0.0.0 -DLAYOUT=<folder> -DFILES=<files.nsh> -DICON=<ico> -DOUTFILE=<setup.exe> varnel.nsi
;
; FILES names the list package.sh writes of every file in the layout, so the
; uninstaller removes exactly what was installed and never a folder's other
; contents (a user may have pointed the installation at a folder of their own).
;
; Command line (beside NSIS's own /S and /D=folder):
;   /CURRENTUSER   install for this user only (the default; no administrator)
;   /ALLUSERS      install for everyone, under Program Files (asks for an administrator)
;   /NOAUTOSTART   do not start Varnel at logon
; and for the uninstaller:
;   /REMOVELOGS    also delete this user's connection log and settings

; The suite is 64-bit only, and so is its setup (Wine here runs no 32-bit program).
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
; Per-user by default: the Updater replaces the files later as the same user.
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include nsDialogs.nsh

!ifndef VERSION | LAYOUT | FILES | OUTFILE | ICON
  !error "package.sh gives VERSION, LAYOUT, FILES, ICON and OUTFILE"
!endif

!define PRODUCT "Varnel"
!define PUBLISHER "Brevane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SETTINGS_KEY "Software\Brevane\Varnel"
; Varnel's window for end requests: closing it asks the monitor to keep the
; connection in progress and end, as logout does.
!define END_REQUEST_WINDOW "Varnel.EndRequests"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
; No InstallDir: .onInit tells a /D= folder from none by an empty $INSTDIR.

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

Var AllUsers          ; 1: for everyone (HKLM, Program Files)
Var ModeFixed         ; 1: the command line or an earlier installation chose the mode
Var Upgrade           ; 1: an installation is there already
Var VarnelWasRunning
Var ModeMine
Var ModeEveryone
Var RemoveLogs
Var RemoveLogsBox

!define MUI_ABORTWARNING
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

!insertmacro MUI_PAGE_WELCOME
Page custom InstallModePage InstallModeLeave
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Varnel.exe"
!define MUI_FINISHPAGE_RUN_TEXT "$(RunVarnel)"
!insertmacro MUI_PAGE_FINISH

UninstPage custom un.LogsPage un.LogsLeave
!insertmacro MUI_UNPAGE_INSTFILES

; The installer speaks the language Windows shows, Persian included.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Farsi"
!include "strings.nsh"

; ---- Stopping and starting the monitor -------------------------------------

; Asks this session's Varnel to end as at logout (it keeps the connection in
; progress for the next start), waiting up to 15 s for it to go. A monitor that
; does not end is left running: its files are renamed aside below, which
; Windows allows for a running program.
!macro StopVarnel un
Function ${un}StopVarnel
  StrCpy $VarnelWasRunning 0
  FindWindow $0 "${END_REQUEST_WINDOW}"
  ${If} $0 == 0
    Return
  ${EndIf}
  StrCpy $VarnelWasRunning 1
  DetailPrint "$(StoppingVarnel)"
  SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
  StrCpy $1 0
  ${Do}
    Sleep 250
    IntOp $1 $1 + 1
    FindWindow $0 "${END_REQUEST_WINDOW}"
    ${IfThen} $1 >= 60 ${|} ${ExitDo} ${|}
  ${LoopUntil} $0 == 0
  ; The window goes before the process has written its last checkpoint.
  Sleep 1000
FunctionEnd
!macroend
!insertmacro StopVarnel ""
!insertmacro StopVarnel "un."

; Puts one file of the layout in place. The file there before is renamed
; aside first: a program or DLL still in use (another user's monitor under a
; per-machine installation) cannot be overwritten but can be renamed, and the
; old copy goes at the next restart.
!macro PlaceFile rel source
  Delete "$INSTDIR\${rel}.old"
  Rename "$INSTDIR\${rel}" "$INSTDIR\${rel}.old"
  File "/oname=$INSTDIR\${rel}" "${LAYOUT}/${source}"
  Delete /REBOOTOK "$INSTDIR\${rel}.old"
!macroend

!macro PlaceFileFolder rel
  CreateDirectory "$INSTDIR\${rel}"
!macroend

!macro RemoveFile rel source
  Delete /REBOOTOK "$INSTDIR\${rel}"
  Delete /REBOOTOK "$INSTDIR\${rel}.old"
!macroend

; Folders go after their files, from the folder list.
!macro RemoveFileFolder rel
!macroend

; ---- Installation mode ------------------------------------------------------

!macro UseMode
  ${If} $AllUsers == 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
!macroend

; ---- What is installed -------------------------------------------------------

Section "${PRODUCT}" SecMain
  SectionIn RO
  !insertmacro UseMode
  Call StopVarnel
  SetOutPath "$INSTDIR"
  !define PLACE PlaceFile
  !include "${FILES}"
  !undef PLACE
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Varnel.lnk" "$INSTDIR\Varnel.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Varscan.lnk" "$INSTDIR\Varscan.exe"
  !ifdef HAS_UPDATER
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Updater.lnk" "$INSTDIR\Updater.exe"
  !endif

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Varnel.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "PerMachine" $AllUsers
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ; The shared log folder with its access list (each user creates and appends
  ; to a log of their own and reads no one else's), made by Varnel itself so
  ; the list has one home.
  ExecWait '"$INSTDIR\Varnel.exe" --prepare-log-folder'
SectionEnd

Section "$(AutostartSection)" SecAutostart
  WriteRegStr SHCTX "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\Varnel.exe"'
SectionEnd

Section "-Autostart off"
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    DeleteRegValue SHCTX "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}
  ; Upgraded while it ran: the monitor comes back at once and continues the
  ; connection it kept.
  ${If} $VarnelWasRunning == 1
    Exec '"$INSTDIR\Varnel.exe"'
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "$(MainSectionHint)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecAutostart} "$(AutostartSectionHint)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; ---- Start-up (after the sections, whose numbers it uses) ---------------

Function .onInit
  StrCpy $AllUsers 0
  StrCpy $ModeFixed 0
  StrCpy $Upgrade 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
    StrCpy $ModeFixed 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CURRENTUSER" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
    StrCpy $ModeFixed 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NOAUTOSTART" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecAutostart} 0
  ${EndIf}

  ; An earlier installation decides the mode and the folder: setup upgrades it
  ; in place, keeping settings and logs.
  ReadRegStr $R2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R2 != ""
  ${AndIf} $AllUsers == 0
    StrCpy $Upgrade 1
    StrCpy $ModeFixed 1
  ${Else}
    ReadRegStr $R2 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R2 != ""
    ${AndIf} $ModeFixed == 0
      StrCpy $Upgrade 1
      StrCpy $ModeFixed 1
      StrCpy $AllUsers 1
    ${EndIf}
  ${EndIf}
  ${If} $Upgrade == 1
  ${AndIf} $INSTDIR == ""
    StrCpy $INSTDIR $R2
  ${EndIf}
  ${If} $Upgrade == 1
    ; The choice of autostart made at the first installation stays.
    !insertmacro UseMode
    ReadRegStr $R3 SHCTX "${RUN_KEY}" "${PRODUCT}"
    ${If} $R3 == ""
      SectionSetFlags ${SecAutostart} 0
    ${EndIf}
  ${EndIf}

  ${If} ${Silent}
  ${AndIf} $AllUsers == 1
    Call RequireAdministrator
  ${EndIf}
  Call DefaultFolder
FunctionEnd

Function DefaultFolder
  ${If} $INSTDIR != ""
    Return
  ${EndIf}
  ${If} $AllUsers == 1
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${Else}
    SetShellVarContext current
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
  ${EndIf}
FunctionEnd

; Everyone's installation needs an administrator: without one setup starts
; itself again elevated (Windows asks) and this copy ends.
Function RequireAdministrator
  UserInfo::GetAccountType
  Pop $R0
  ${If} $R0 == "Admin"
    Return
  ${EndIf}
  ${GetParameters} $R1
  ExecShell "runas" "$EXEPATH" "$R1 /ALLUSERS"
  Quit
FunctionEnd

Function InstallModePage
  ${If} $ModeFixed == 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "$(ModeTitle)" "$(ModeSubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 10u 100% 12u "$(ModeMine)"
  Pop $ModeMine
  ${NSD_CreateLabel} 12u 24u 95% 20u "$(ModeMineHint)"
  Pop $0
  ${NSD_CreateRadioButton} 0 52u 100% 12u "$(ModeEveryone)"
  Pop $ModeEveryone
  ${NSD_CreateLabel} 12u 66u 95% 28u "$(ModeEveryoneHint)"
  Pop $0
  ${If} $AllUsers == 1
    ${NSD_Check} $ModeEveryone
  ${Else}
    ${NSD_Check} $ModeMine
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function InstallModeLeave
  ${NSD_GetState} $ModeEveryone $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $AllUsers 1
    Call RequireAdministrator
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  StrCpy $INSTDIR ""
  Call DefaultFolder
FunctionEnd

Function SkipOnUpgrade
  ${If} $Upgrade == 1
    Abort
  ${EndIf}
FunctionEnd

; ---- Uninstallation --------------------------------------------------------------

Function un.onInit
  StrCpy $RemoveLogs 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVELOGS" $R1
  ${IfNot} ${Errors}
    StrCpy $RemoveLogs 1
  ${EndIf}
  ReadRegDWORD $AllUsers HKLM "${UNINSTALL_KEY}" "PerMachine"
  ReadRegStr $R2 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R2 != $INSTDIR
    StrCpy $AllUsers 0
  ${EndIf}
FunctionEnd

Function un.LogsPage
  !insertmacro MUI_HEADER_TEXT "$(LogsTitle)" "$(LogsSubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ReadEnvStr $R0 ALLUSERSPROFILE
  ${NSD_CreateLabel} 0 0 100% 36u "$(LogsKept) $R0\${PRODUCT}"
  Pop $0
  ${NSD_CreateCheckbox} 0 44u 100% 12u "$(LogsRemove)"
  Pop $RemoveLogsBox
  nsDialogs::Show
FunctionEnd

Function un.LogsLeave
  ${NSD_GetState} $RemoveLogsBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $RemoveLogs 1
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !insertmacro UseMode
  Call un.StopVarnel
  !define PLACE RemoveFile
  !include "${FILES}"
  !undef PLACE
  Delete "$INSTDIR\uninstall.exe"
  ; What the Updater leaves in the folder it updates: its staging folder with
  ; a download that broke off, and an old program file it set aside while that
  ; program still ran.
  !ifdef HAS_UPDATER
    RMDir /r "$INSTDIR\.varnel-staging"
    Delete "$INSTDIR\*.varnel-aside-*"
  !endif
  ; Folders of the layout, deepest first, only where nothing else was put.
  !define FOLDER RMDir
  !include "${FILES}.folders"
  !undef FOLDER
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}\Varnel.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Varscan.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Updater.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegValue SHCTX "${RUN_KEY}" "${PRODUCT}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"

  ReadEnvStr $R0 ALLUSERSPROFILE
  ${If} $RemoveLogs == 1
    ; Only this user's: the others' logs are theirs, and not ours to read.
    ReadEnvStr $R1 USERNAME
    Delete "$R0\${PRODUCT}\$R1.vrd"
    Delete "$R0\${PRODUCT}\$R1.vrd.live"
    RMDir "$R0\${PRODUCT}"
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\Brevane"
  ${Else}
    DetailPrint "$(LogsKept) $R0\${PRODUCT}"
  ${EndIf}
SectionEnd
