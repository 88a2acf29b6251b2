; Kalamora's per-user installer: no administrator rights, installs under the
; user's local application data, registers in the user's Apps list.
; makensis -DVERSION=x.y.z -DSOURCE_DIR=<deploy folder> -DOUTFILE=<setup.exe>
;          -DICON=<icon.ico> -DHEADER_BMP=<150x57 .bmp> -DSIDE_BMP=<164x314 .bmp>
;          -DFILE_LIST=<uninstall list> -DLICENSE_FILE=<text> kalamora.nsi
; Silent: setup.exe /S [/D=<folder>]; uninstall.exe /S [/REMOVESETTINGS]
; 64-bit like the program: runs where Wine or Windows has no 32-bit side.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!define APP "Kalamora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kalamora"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "FileDescription" "${APP} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Kalamora developers"

Var ToggleKey
Var EnglishKey
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${HEADER_BMP}"
!define MUI_HEADERIMAGE_UNBITMAP "${HEADER_BMP}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE_BMP}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\kalamora.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Kalamora now"
;          -DICON=<icon.ico> -DHEADER_BMP=<150x57 .bmp> -DSIDE_BMP=<164x314 .bmp>
;          -DFILE_LIST=<uninstall list> -DLICENSE_FILE=<text> kalamora.nsi
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The hotkeys the finish page names: the user's, from a config.json kept
; from an earlier install, else the defaults.
Function ReadHotkeys
  StrCpy $ToggleKey "alt+t"
  StrCpy $EnglishKey "alt+e"
  ClearErrors
  FileOpen $0 "$APPDATA\${APP}\config.json" r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileRead $0 $1
      ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
      ${WordFind2X} $1 '"telugu_toggle": "' '"' "E+1" $2
      ${IfNotThen} ${Errors} ${|} StrCpy $ToggleKey $2 ${|}
      ClearErrors
      ${WordFind2X} $1 '"english": "' '"' "E+1" $2
      ${IfNotThen} ${Errors} ${|} StrCpy $EnglishKey $2 ${|}
    ${Loop}
    FileClose $0
  ${EndIf}
  Push $ToggleKey
  Call Capitalise
  Pop $ToggleKey
  Push $EnglishKey
  Call Capitalise
  Pop $EnglishKey
FunctionEnd

; "ctrl+shift+t" as people read it: "Ctrl+Shift+T".
Function Capitalise
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $1 ""
  StrCpy $2 0
  StrCpy $4 1
  ${Do}
    StrCpy $3 $0 1 $2
    ${IfThen} $3 == "" ${|} ${ExitDo} ${|}
    ${IfThen} $4 == 1 ${|} ${StrFilter} $3 "+" "" "" $3 ${|}
    StrCpy $1 "$1$3"
    StrCpy $4 0
    ${If} $3 == "+"
    ${OrIf} $3 == " "
      StrCpy $4 1
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $0 $1
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Function .onInit
  SetShellVarContext current
  SetRegView 64
FunctionEnd

; A running copy holds its files open: end it before replacing or removing them.
!macro EndRunningCopy
  nsExec::Exec 'taskkill /F /IM kalamora.exe'
  Pop $0
!macroend

Section "Kalamora" SecMain
  SectionIn RO
  !insertmacro EndRunningCopy
  SetOutPath "$INSTDIR"
  File /r "${SOURCE_DIR}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\kalamora.exe" "" "$INSTDIR\kalamora.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kalamora.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "un.Kalamora" SecUnMain
  SectionIn RO
  !insertmacro EndRunningCopy
  ; Only the files this installer put there, so a folder the user chose that
  ; holds other files keeps them.
  !include "${FILE_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "Kalamora"
  ; Last: the Apps entry goes when everything else has.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Remove my settings" SecUnSettings
  RMDir /r "$APPDATA\Kalamora"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecUnMain} "The program, its Start-menu shortcut and its start with Windows."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecUnSettings} "Also delete %APPDATA%\Kalamora: your settings, learned words and the error log."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
  SetShellVarContext current
  SetRegView 64
  ; /REMOVESETTINGS also deletes the user's settings folder.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecUnSettings} ${SF_SELECTED}
  ${EndIf}
  ; What each part frees, for the components page's size line.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  SectionSetSize ${SecUnMain} $0
  ${GetSize} "$APPDATA\Kalamora" "/S=0K" $0 $1 $2
  SectionSetSize ${SecUnSettings} $0
FunctionEnd
