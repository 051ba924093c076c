; The Windows installer: the folder build.sh lays out, installed for every
; user of the machine, with the monitor started at each user's logon (the Run
; key) unless the installing person unticks it.
;
;   makensis -DSOURCE=OUTDIR -DOUTFILE=Varnel-setup.exe -DVERSION=1.0.0.0 varnel.nsi
;
; Unattended: Varnel-setup.exe /S [/NOAUTOSTART] [/D=FOLDER]
Unicode true
; Wine here runs 64-bit programs only, and the programs are 64-bit anyway.
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

Name "Varnel"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Varnel"
; Program Files and the machine-wide Run key belong to administrators.
RequestExecutionLevel admin
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "Varnel"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Varnel installer"
VIAddVersionKey "LegalCopyright" "Brevane"

!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Varnel, Varscan" SecPrograms
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r /x tests /x e2e "${SOURCE}/*.*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Varnel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
SectionEnd

; Each user's monitor keeps that user's log: started at every user's logon.
Section "Start Varnel when a user logs on" SecAutostart
  WriteRegStr HKLM "${RUN_KEY}" "Varnel" '"$INSTDIR\Varnel.exe"'
SectionEnd

Section "Uninstall"
  DeleteRegValue HKLM "${RUN_KEY}" "Varnel"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The logs below %ALLUSERSPROFILE%\Varnel are the users' and stay.
  RMDir /r "$INSTDIR"
SectionEnd

Function .onInit
  SetRegView 64
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOAUTOSTART" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecAutostart}
  ${EndIf}
FunctionEnd
