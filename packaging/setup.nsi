; quorvex-setup.exe: installs the panel into the trader's MetaTrader 4 and
; MetaTrader 5 terminals, per user and without administrator rights.
;
; makensis -DSTAGE=<release folder> -DFILES=<file list .nsh> -DOUTFILE=<exe> -DVERSION=<v> setup.nsi
;
; Each terminal keeps its data in a folder below %APPDATA%\MetaQuotes\Terminal
; (named by a hash, with origin.txt naming the program folder, UTF-16 text), or,
; started with /portable, in its program folder. Into each chosen data folder go
; the expert advisor's sources (MQLn\Experts) and the bridge with the panel
; beside it (MQLn\Libraries), where the bridge starts it from; nothing is
; written into a program folder. The expert advisor is then compiled with the
; terminal's own MetaEditor. The panel's own files there (quorv.cfg, out.log)
; are never written by setup, so an upgrade keeps them.
;
; Command line (all optional):
;   /S                       silent
;   /TERMINALS=a;b;...       the data folders to install into: the hash folder's
;                            name, or a full path (a portable terminal's folder)
;   /D=folder                one data folder (a portable terminal's folder);
;                            must come last, as Windows setup programs take it
;   without either: every terminal found.
; Exit codes (also in the README):
;   0 installed and compiled            1 cancelled by the trader
;   2 stopped by an unexpected error    3 no terminal to install into, or a
;                                         named folder is no terminal's data folder
;   4 a panel or bridge of a chosen terminal is in use: nothing was copied
;   5 a file could not be written       6 installed, but the expert advisor
;                                         could not be compiled in every terminal
;   7 installed, but a terminal's program folder holds an older panel in
;     experts\libraries, which the bridge starts instead (the trader deletes it)

Unicode true
!include MUI2.nsh
!include nsDialogs.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include "${FILES}"

!define PRODUCT "Quorvex quick-order panel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuorvexPanel"
!define EXIT_NO_TERMINAL 3
!define EXIT_IN_USE 4
!define EXIT_WRITE 5
!define EXIT_NOT_COMPILED 6
!define EXIT_OLD_PANEL 7
; How long MetaEditor may take for one expert advisor.
!define COMPILE_WAIT_MS 120000
!define MAX_SHOWN 9

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
; The same inputs give the same bytes: no file times in the data, one
; compressor, files in the order the file list names them.
SetDateSave off
SetCompressor /SOLID lzma
SetOverwrite on
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

Var Home          ; where the uninstaller and the record of installed terminals live
Var List          ; the terminals found and chosen, an INI file (UTF-16) in the plugins folder
Var Named         ; 1: the command line named the terminals
Var Failed        ; the exit code the run ends with, when not 0
Var Summary       ; what the compile step says to the trader
Var Dialog
Var SettingsBox
Var RemoveSettings  ; uninstalling: 1 to remove quorv.cfg too

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_NOAUTOCLOSE
Page custom TerminalsPage TerminalsPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
UninstPage custom un.SettingsPage un.SettingsPageLeave
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; ---------------------------------------------------------------- shared parts

; An empty INI file that the profile functions keep as UTF-16 (paths may hold
; any character).
Function NewIni  ; $R0: path
    Push $0
    FileOpen $0 $R0 w
    FileWriteWord $0 0xFEFF
    FileClose $0
    Pop $0
FunctionEnd

; $R0: a terminal's MQL folder ("...\MQL4" or "...\MQL5"), $R1: 4 or 5.
; Appends to $R9 the bridge or panel there that a running program holds. The
; file tells it reliably: a running program's file, or a loaded library's,
; cannot be opened for writing, which is what the copy would need, whichever
; process holds it. A look for a process by name would also stop on the panel
; of a terminal not chosen (every terminal's panel has the same name) and miss
; a bridge that a terminal still holds loaded.
!macro QP_IN_USE UN
Function ${UN}FilesInUse
    Push $0
    Push $1
    Push $2
    StrCpy $1 "quorbridge.dll"
    ${If} $R1 == 5
        StrCpy $1 "quorbridge64.dll"
    ${EndIf}
    ${ForEach} $2 0 1 + 1
        ${If} $2 == 1
            StrCpy $1 "QuorvexNew.exe"
        ${EndIf}
        ${If} ${FileExists} "$R0\Libraries\$1"
            ClearErrors
            FileOpen $0 "$R0\Libraries\$1" a
            ${If} ${Errors}
                StrCpy $R9 "$R9$\r$\n    $R0\Libraries\$1"
            ${Else}
                FileClose $0
            ${EndIf}
        ${EndIf}
    ${Next}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; $R8: an INI list; every entry with checked=1 is looked at. Waits until none of
; their programs is in use (the trader closes the charts' expert advisors), or
; the trader cancels; silent: fails at once. Returns $R9 empty when free.
Function ${UN}WaitUntilFree
    Push $R0
    Push $R1
    Push $3
    Push $4
    again:
    StrCpy $R9 ""
    ReadINIStr $4 $R8 list count
    ${ForEach} $3 1 $4 + 1
        ReadINIStr $R0 $R8 t$3 checked
        ${If} $R0 == 1
            ReadINIStr $R0 $R8 t$3 data
            ReadINIStr $R1 $R8 t$3 kind
            StrCpy $R0 "$R0\MQL$R1"
            Call ${UN}FilesInUse
        ${EndIf}
    ${Next}
    ${If} $R9 != ""
        DetailPrint "In use by a running panel or terminal:$R9"
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "The panel is running in a terminal (these files are in use):$R9$\r$\n$\r$\nRemove the QuorvexPanel expert advisor from its charts (or close the terminal), then press Retry." /SD IDCANCEL IDRETRY again
    ${EndIf}
    Pop $4
    Pop $3
    Pop $R1
    Pop $R0
FunctionEnd
!macroend
!insertmacro QP_IN_USE ""
!insertmacro QP_IN_USE "un."

; ---------------------------------------------------------------- finding terminals

; $R0: a data folder. Returns $R1: the program folder named by origin.txt, or
; the data folder itself when there is none (a portable terminal).
Function ReadOrigin
    Push $0
    Push $1
    StrCpy $R1 ""
    ClearErrors
    FileOpen $0 "$R0\origin.txt" r
    ${IfNot} ${Errors}
        FileReadWord $0 $1
        ${If} $1 == 65279  ; the byte order mark of UTF-16 text
            FileReadUTF16LE $0 $R1
        ${Else}
            FileSeek $0 0 SET
            FileRead $0 $R1
        ${EndIf}
        FileClose $0
    ${EndIf}
    ; Without its line end and any trailing backslash.
    ${Do}
        StrCpy $1 $R1 1 -1
        ${If} $1 == "$\r"
        ${OrIf} $1 == "$\n"
        ${OrIf} $1 == "\"
        ${OrIf} $1 == " "
            StrCpy $R1 $R1 -1
        ${Else}
            ${ExitDo}
        ${EndIf}
    ${Loop}
    ${If} $R1 == ""
        StrCpy $R1 $R0
    ${EndIf}
    Pop $1
    Pop $0
FunctionEnd

; $R0: a folder, $R2: 1 to check it. Adds it to the list when it is a
; terminal's data folder (it holds MQL4 or MQL5) and not there yet. Returns
; $R9: its entry's number, 0 when it is no data folder.
Function AddTerminal
    Push $0
    Push $1
    Push $2
    Push $R1
    ; Without a trailing backslash, so that one folder is one entry.
    StrCpy $0 $R0 1 -1
    ${If} $0 == "\"
        StrCpy $R0 $R0 -1
    ${EndIf}
    StrCpy $R9 0
    ReadINIStr $2 $List list count
    ${ForEach} $1 1 $2 + 1
        ReadINIStr $0 $List t$1 data
        ${If} $0 == $R0  ; compared without regard to case, as Windows does
            StrCpy $R9 $1
        ${EndIf}
    ${Next}
    ${If} $R9 != 0
        ${If} $R2 == 1
            WriteINIStr $List t$R9 checked 1
        ${EndIf}
        Goto done
    ${EndIf}
    Call ReadOrigin
    StrCpy $0 ""
    ${If} ${FileExists} "$R0\MQL4\*.*"
        StrCpy $0 4
    ${EndIf}
    ${If} ${FileExists} "$R0\MQL5\*.*"
        ${If} $0 == ""
        ${OrIf} ${FileExists} "$R1\terminal64.exe"
            StrCpy $0 5
        ${EndIf}
    ${EndIf}
    ${If} $0 == ""
        Goto done
    ${EndIf}
    IntOp $R9 $2 + 1
    WriteINIStr $List list count $R9
    WriteINIStr $List t$R9 data $R0
    WriteINIStr $List t$R9 kind $0
    WriteINIStr $List t$R9 program $R1
    StrCpy $1 0
    ${If} $R1 == $R0
        StrCpy $1 1
    ${EndIf}
    WriteINIStr $List t$R9 portable $1
    ${GetFileName} $R1 $1
    WriteINIStr $List t$R9 name $1
    WriteINIStr $List t$R9 checked $R2
    done:
    Pop $R1
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; Every data folder below %APPDATA%\MetaQuotes\Terminal, checked when $R2 is 1.
Function FindTerminals
    Push $0
    Push $1
    Push $R0
    FindFirst $0 $1 "$APPDATA\MetaQuotes\Terminal\*"
    ${DoWhile} $1 != ""
        ${If} $1 != "."
        ${AndIf} $1 != ".."
        ${AndIf} ${FileExists} "$APPDATA\MetaQuotes\Terminal\$1\*.*"
            StrCpy $R0 "$APPDATA\MetaQuotes\Terminal\$1"
            Call AddTerminal
        ${EndIf}
        FindNext $0 $1
    ${Loop}
    FindClose $0
    Pop $R0
    Pop $1
    Pop $0
FunctionEnd

; $R0: one name from the command line: a hash folder's name or a full path.
; Checks its entry; $R9 0 when it names no data folder.
Function AddNamed
    Push $0
    StrCpy $0 $R0 1 1
    ${If} $0 != ":"
    ${AndIf} $R0 != ""
        StrCpy $0 $R0 2
        ${If} $0 != "\\"
            StrCpy $R0 "$APPDATA\MetaQuotes\Terminal\$R0"
        ${EndIf}
    ${EndIf}
    StrCpy $R2 1
    Call AddTerminal
    Pop $0
FunctionEnd

Function .onInit
    SetShellVarContext current
    InitPluginsDir
    StrCpy $Home "$LOCALAPPDATA\Programs\Quorvex Panel"
    StrCpy $List "$PLUGINSDIR\terminals.ini"
    StrCpy $Failed 0
    StrCpy $R0 $List
    Call NewIni
    StrCpy $Named 0
    StrCpy $3 ""

    ; The terminals the command line names are checked; without any, all.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/TERMINALS=" $1
    ${IfNot} ${Errors}
        StrCpy $Named 1
        ${Do}
            ; The next name, up to a semicolon.
            StrCpy $R0 ""
            ${Do}
                StrCpy $2 $1 1
                StrCpy $1 $1 "" 1
                ${If} $2 == ";"
                ${OrIf} $2 == ""
                    ${ExitDo}
                ${EndIf}
                StrCpy $R0 "$R0$2"
            ${Loop}
            ${If} $R0 != ""
                Call AddNamed
                ${If} $R9 == 0
                    StrCpy $Failed ${EXIT_NO_TERMINAL}
                    StrCpy $3 "$3$\r$\n    $R0"
                ${EndIf}
            ${EndIf}
        ${LoopUntil} $1 == ""
    ${EndIf}
    ${If} $INSTDIR != ""
        StrCpy $Named 1
        StrCpy $R0 $INSTDIR
        Call AddNamed
        ${If} $R9 == 0
            StrCpy $Failed ${EXIT_NO_TERMINAL}
            StrCpy $3 "$3$\r$\n    $R0"
        ${EndIf}
    ${EndIf}
    StrCpy $R2 1
    ${If} $Named == 1
        StrCpy $R2 0
    ${EndIf}
    Call FindTerminals
    ; The place of the uninstaller is never a data folder.
    StrCpy $INSTDIR $Home

    ${If} $Failed != 0
        MessageBox MB_OK|MB_ICONSTOP "These folders are no terminal's data folder (one holds an MQL4 or MQL5 folder):$3" /SD IDOK
        ${If} ${Silent}
            SetErrorLevel $Failed
            Quit
        ${EndIf}
        StrCpy $Failed 0
    ${EndIf}
FunctionEnd

; ---------------------------------------------------------------- the terminals page

Function TerminalsPage
    !insertmacro MUI_HEADER_TEXT "Terminals" "Choose the terminals that get the panel."
    nsDialogs::Create 1018
    Pop $Dialog
    ${If} $Dialog == error
        Abort
    ${EndIf}
    ReadINIStr $4 $List list count
    ${If} $4 == ""
        StrCpy $4 0
    ${EndIf}
    ${If} $4 == 0
        ${NSD_CreateLabel} 0 0 100% 24u "No MetaTrader terminal was found for this Windows user. Start each terminal once, or add a portable terminal's folder."
    ${Else}
        ${NSD_CreateLabel} 0 0 100% 20u "The panel, its bridge and the expert advisor go into each checked terminal's data folder (nothing into its program folder). Close the charts that run the panel first."
    ${EndIf}
    Pop $0
    ; One line a terminal: its box with the name, its kind, and its program
    ; folder, shortened in the middle when it is long.
    StrCpy $2 0  ; checked terminals that the page has no room for
    ${ForEach} $3 1 $4 + 1
        ReadINIStr $8 $List t$3 checked
        ${If} $3 <= ${MAX_SHOWN}
            ReadINIStr $5 $List t$3 name
            ReadINIStr $6 $List t$3 kind
            ReadINIStr $7 $List t$3 program
            ReadINIStr $9 $List t$3 portable
            ${If} $9 == 1
                StrCpy $9 "MT$6 portable"
            ${Else}
                StrCpy $9 "MT$6"
            ${EndIf}
            IntOp $0 $3 - 1
            IntOp $0 $0 * 11
            IntOp $0 $0 + 24
            ${NSD_CreateCheckbox} 0 $0u 118u 10u "$5"
            Pop $1
            ${NSD_RemoveStyle} $1 ${BS_MULTILINE}
            WriteINIStr $List t$3 box $1
            ${If} $8 == 1
                ${NSD_Check} $1
            ${EndIf}
            ${NSD_CreateLabel} 120u $0u 50u 10u "$9"
            Pop $1
            ${NSD_CreateLabel} 172u $0u 128u 10u "$7"
            Pop $1
            ${NSD_AddStyle} $1 ${SS_PATHELLIPSIS}|${SS_NOPREFIX}
        ${ElseIf} $8 == 1
            IntOp $2 $2 + 1
        ${EndIf}
    ${Next}
    ${If} $2 > 0
        ${NSD_CreateLabel} 134u -14u 166u 14u "$2 more terminals found, not shown here, get the panel too."
        Pop $0
    ${EndIf}
    ${NSD_CreateButton} 0 -14u 130u 14u "Add a portable terminal..."
    Pop $0
    ${NSD_OnClick} $0 AddPortable
    nsDialogs::Show
FunctionEnd

; Keeps the boxes' states in the list.
Function ReadBoxes
    ReadINIStr $4 $List list count
    ${ForEach} $3 1 $4 + 1
        ${If} $3 <= ${MAX_SHOWN}
            ReadINIStr $1 $List t$3 box
            ${NSD_GetState} $1 $0
            ${If} $0 == ${BST_CHECKED}
                WriteINIStr $List t$3 checked 1
            ${Else}
                WriteINIStr $List t$3 checked 0
            ${EndIf}
        ${EndIf}
    ${Next}
FunctionEnd

Function AddPortable
    Pop $0
    Call ReadBoxes
    nsDialogs::SelectFolderDialog "The portable terminal's folder (the one that holds terminal.exe and MQL4 or MQL5)" ""
    Pop $R0
    ${If} $R0 == error
    ${OrIf} $R0 == ""
        Return
    ${EndIf}
    StrCpy $R2 1
    Call AddTerminal
    ${If} $R9 == 0
        MessageBox MB_OK|MB_ICONEXCLAMATION "$R0 holds no MQL4 or MQL5 folder: it is no terminal's data folder."
        Return
    ${EndIf}
    ; The page made again, with the new terminal on it (0x408, the step to the
    ; next page, by 0 pages).
    SendMessage $HWNDPARENT 0x408 0 0
FunctionEnd

Function TerminalsPageLeave
    Call ReadBoxes
    StrCpy $1 0
    ReadINIStr $4 $List list count
    ${ForEach} $3 1 $4 + 1
        ReadINIStr $0 $List t$3 checked
        ${If} $0 == 1
            IntOp $1 $1 + 1
        ${EndIf}
    ${Next}
    ${If} $1 == 0
        MessageBox MB_OK|MB_ICONEXCLAMATION "Check at least one terminal."
        Abort
    ${EndIf}
FunctionEnd

; ---------------------------------------------------------------- installing

; The record of what setup wrote, which the uninstaller reads: $Home\terminals.ini,
; a section t<n> for each terminal (data folder, kind, and f1..f<files>: the
; paths below the data folder of the files setup wrote or had MetaEditor
; write). A later run adds to it, so that the uninstaller removes what every
; version wrote, and nothing else.

; $R0: data folder, $R1: 4 or 5. Returns $R7: the terminal's section number in
; the record, which gets one when it has none.
Function RecordTerminal
    Push $0
    Push $1
    Push $2
    Push $3
    StrCpy $2 "$Home\terminals.ini"
    ${IfNot} ${FileExists} $2
        Push $R0
        StrCpy $R0 $2
        Call NewIni
        Pop $R0
    ${EndIf}
    ReadINIStr $1 $2 list count
    ${If} $1 == ""
        StrCpy $1 0
    ${EndIf}
    StrCpy $R7 0
    ${ForEach} $0 1 $1 + 1
        ReadINIStr $3 $2 t$0 data
        ${If} $3 == $R0  ; compared without regard to case, as Windows does
            StrCpy $R7 $0
        ${EndIf}
    ${Next}
    ${If} $R7 == 0
        IntOp $R7 $1 + 1
        WriteINIStr $2 t$R7 data $R0
        WriteINIStr $2 t$R7 kind $R1
        WriteINIStr $2 t$R7 checked 1
        WriteINIStr $2 t$R7 files 0
        WriteINIStr $2 list count $R7
    ${EndIf}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; $R7: a terminal's section in the record, $R6: a path below its data folder.
; Adds the path to the section unless it is there.
Function RecordFile
    Push $0
    Push $1
    Push $2
    Push $3
    StrCpy $2 "$Home\terminals.ini"
    ReadINIStr $1 $2 t$R7 files
    ${If} $1 == ""
        StrCpy $1 0
    ${EndIf}
    ${ForEach} $0 1 $1 + 1
        ReadINIStr $3 $2 t$R7 f$0
        ${If} $3 == $R6
            Goto known
        ${EndIf}
    ${Next}
    IntOp $1 $1 + 1
    WriteINIStr $2 t$R7 f$1 $R6
    WriteINIStr $2 t$R7 files $1
    known:
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; One file of the package (its folder FROM in the package) into the data
; folder's TO, recorded once written; $R5 becomes 1 when it is not written.
!macro QP_INSTALL FROM TO NAME
    SetOutPath "$R0\${TO}"
    ClearErrors
    File "${STAGE}\${FROM}\${NAME}"
    ${If} ${Errors}
        StrCpy $R5 1
    ${Else}
        StrCpy $R6 "${TO}\${NAME}"
        Call RecordFile
    ${EndIf}
!macroend
!macro QP_FILE_MQL4 NAME
    !insertmacro QP_INSTALL "MQL4\Experts" "MQL4\Experts" "${NAME}"
!macroend
!macro QP_FILE_MQL5 NAME
    !insertmacro QP_INSTALL "MQL5\Experts" "MQL5\Experts" "${NAME}"
!macroend

; $R0: data folder, $R1: 4 or 5. Returns $R5: 1 when a file was not written.
; What MetaEditor makes of the sources (the compiled expert advisor, its log)
; is recorded too, whoever compiles them.
Function CopyFiles
    Push $R6
    Push $R7
    StrCpy $R5 0
    Call RecordTerminal
    ${If} $R1 == 4
        !insertmacro QP_MQL4_EXPERTS QP_FILE_MQL4
        !insertmacro QP_INSTALL "MQL4\Libraries" "MQL4\Libraries" "quorbridge.dll"
        !insertmacro QP_INSTALL "experts\libraries" "MQL4\Libraries" "QuorvexNew.exe"
    ${Else}
        !insertmacro QP_MQL5_EXPERTS QP_FILE_MQL5
        !insertmacro QP_INSTALL "MQL5\Libraries" "MQL5\Libraries" "quorbridge64.dll"
        !insertmacro QP_INSTALL "MQL5\Libraries" "MQL5\Libraries" "QuorvexNew.exe"
    ${EndIf}
    StrCpy $R6 "MQL$R1\Experts\QuorvexPanel.ex$R1"
    Call RecordFile
    StrCpy $R6 "MQL$R1\Experts\QuorvexPanel.log"
    Call RecordFile
    Pop $R7
    Pop $R6
FunctionEnd

; Starts $R3 (a command line) in folder $R4 and waits at most COMPILE_WAIT_MS.
; Returns $R5: "ok", "not started" or "timed out".
Function RunBounded
    Push $0
    Push $1
    Push $2
    Push $3
    System::Alloc 68       ; STARTUPINFOW of a 32-bit process, zeroed
    Pop $0
    System::Call "*$0(i 68)"
    System::Alloc 16       ; PROCESS_INFORMATION
    Pop $1
    System::Call "kernel32::CreateProcessW(p 0, w R3, p 0, p 0, i 0, i 0x08000000, p 0, w R4, p r0, p r1) i .r2"
    ${If} $2 == 0
        StrCpy $R5 "not started"
    ${Else}
        System::Call "*$1(p .r2, p .r3)"
        System::Call "kernel32::WaitForSingleObject(p r2, i ${COMPILE_WAIT_MS}) i .R5"
        ${If} $R5 == 0
            StrCpy $R5 "ok"
        ${Else}
            StrCpy $R5 "timed out"
        ${EndIf}
        System::Call "kernel32::CloseHandle(p r3)"
        System::Call "kernel32::CloseHandle(p r2)"
    ${EndIf}
    System::Free $0
    System::Free $1
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; $R0: a log file. Returns $R6: its "Result:" line (UTF-16 or ANSI), or "".
Function ReadCompileResult
    Push $0
    Push $1
    Push $2
    StrCpy $R6 ""
    ClearErrors
    FileOpen $0 $R0 r
    ${IfNot} ${Errors}
        FileReadWord $0 $1
        StrCpy $2 16
        ${If} $1 != 65279
            FileSeek $0 0 SET
            StrCpy $2 8
        ${EndIf}
        ${Do}
            ClearErrors
            ${If} $2 == 16
                FileReadUTF16LE $0 $1
            ${Else}
                FileRead $0 $1
            ${EndIf}
            ${If} ${Errors}
                ${ExitDo}
            ${EndIf}
            StrCpy $R7 $1 7
            ${If} $R7 == "Result:"
                StrCpy $R6 $1
            ${EndIf}
        ${Loop}
        FileClose $0
    ${EndIf}
    ; Without the line end.
    ${Do}
        StrCpy $1 $R6 1 -1
        ${If} $1 == "$\r"
        ${OrIf} $1 == "$\n"
            StrCpy $R6 $R6 -1
        ${Else}
            ${ExitDo}
        ${EndIf}
    ${Loop}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; Compiles the expert advisor of entry $3 with its terminal's MetaEditor; keeps
; MetaEditor's log beside the source. A failure is told in $Summary.
Function Compile
    ReadINIStr $R0 $List t$3 data
    ReadINIStr $R1 $List t$3 kind
    ReadINIStr $R4 $List t$3 program
    ReadINIStr $0 $List t$3 portable
    ReadINIStr $5 $List t$3 name
    StrCpy $6 "metaeditor.exe"
    StrCpy $7 "ex4"
    ${If} $R1 == 5
        StrCpy $6 "metaeditor64.exe"
        StrCpy $7 "ex5"
    ${EndIf}
    StrCpy $8 "$R0\MQL$R1\Experts\QuorvexPanel.mq$R1"
    StrCpy $9 "$R0\MQL$R1\Experts\QuorvexPanel.$7"
    StrCpy $R2 "$R0\MQL$R1\Experts\QuorvexPanel.log"
    StrCpy $R6 ""
    ${IfNot} ${FileExists} "$R4\$6"
        StrCpy $R5 "MetaEditor ($6) is not in $R4"
    ${Else}
        ; A compiled file older than this source must not count as the result.
        Delete $9
        Delete $R2
        StrCpy $R3 '"$R4\$6" /compile:"$8" /log:"$R2" /inc:"$R0\MQL$R1"'
        ${If} $0 == 1
            StrCpy $R3 "$R3 /portable"
        ${EndIf}
        DetailPrint "Compiling in $5: $R3"
        Call RunBounded
        ${If} $R5 == "not started"
            StrCpy $R5 "MetaEditor ($R4\$6) could not be started"
        ${ElseIf} $R5 == "timed out"
            StrCpy $R5 "MetaEditor did not finish within ${COMPILE_WAIT_MS} ms"
        ${Else}
            StrCpy $R0 $R2
            Call ReadCompileResult
            ${If} ${FileExists} $9
                StrCpy $R5 "ok"
            ${Else}
                StrCpy $R5 "MetaEditor reports: $R6 (its log: $R2)"
                ${If} $R6 == ""
                    StrCpy $R5 "MetaEditor made no QuorvexPanel.$7 (its log: $R2)"
                ${EndIf}
            ${EndIf}
        ${EndIf}
    ${EndIf}
    ${If} $R5 == "ok"
        DetailPrint "Compiled in $5: $R6"
    ${Else}
        DetailPrint "Not compiled in $5: $R5"
        StrCpy $Failed ${EXIT_NOT_COMPILED}
        StrCpy $Summary "$Summary$\r$\n$\r$\n$5: $R5.$\r$\n    By hand: in that terminal press F4 (MetaEditor), open Experts\QuorvexPanel.mq$R1 and press F7 (Compile); or restart the terminal, which compiles it."
    ${EndIf}
FunctionEnd

Section "-Install"
    StrCpy $Summary ""
    StrCpy $1 0
    ReadINIStr $4 $List list count
    ${ForEach} $3 1 $4 + 1
        ReadINIStr $0 $List t$3 checked
        ${If} $0 == 1
            IntOp $1 $1 + 1
        ${EndIf}
    ${Next}
    ${If} $1 == 0
        DetailPrint "No terminal to install into."
        MessageBox MB_OK|MB_ICONSTOP "No MetaTrader terminal was found or chosen. Start each terminal once (it makes its data folder), then run setup again." /SD IDOK
        SetErrorLevel ${EXIT_NO_TERMINAL}
        Abort
    ${EndIf}

    ; Nothing is copied while a chosen terminal's panel or bridge runs.
    StrCpy $R8 $List
    Call WaitUntilFree
    ${If} $R9 != ""
        DetailPrint "Nothing was copied."
        SetErrorLevel ${EXIT_IN_USE}
        Abort
    ${EndIf}

    ; The uninstaller first, so that whatever is written below can be removed.
    ClearErrors
    CreateDirectory $Home
    WriteUninstaller "$Home\uninstall.exe"
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "The uninstaller could not be written in $Home." /SD IDOK
        SetErrorLevel ${EXIT_WRITE}
        Abort
    ${EndIf}
    WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayName "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" UninstallString '"$Home\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" QuietUninstallString '"$Home\uninstall.exe" /S'
    WriteRegStr HKCU "${UNINSTALL_KEY}" InstallLocation $Home
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoModify 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoRepair 1

    ${ForEach} $3 1 $4 + 1
        ReadINIStr $0 $List t$3 checked
        ${If} $0 == 1
            ReadINIStr $R0 $List t$3 data
            ReadINIStr $R1 $List t$3 kind
            DetailPrint "Installing into $R0 (MetaTrader $R1)"
            Call CopyFiles
            ${If} $R5 == 1
                MessageBox MB_OK|MB_ICONSTOP "A file could not be written in $R0. Is the folder writable? The uninstaller removes what was written." /SD IDOK
                SetErrorLevel ${EXIT_WRITE}
                Abort
            ${EndIf}
        ${EndIf}
    ${Next}

    ${ForEach} $3 1 $4 + 1
        ReadINIStr $0 $List t$3 checked
        ${If} $0 == 1
            Call Compile
        ${EndIf}
    ${Next}
    ${If} $Summary != ""
        MessageBox MB_OK|MB_ICONEXCLAMATION "The files are installed, but the expert advisor is not compiled in every terminal:$Summary" /SD IDOK
    ${EndIf}

    ; The bridge starts the panel in its terminal's program folder\experts\libraries
    ; before the one beside it: a panel left there by an installation by hand
    ; would still be the one that starts. Setup writes nothing below a program
    ; folder, so the trader is told.
    StrCpy $R9 ""
    ${ForEach} $3 1 $4 + 1
        ReadINIStr $0 $List t$3 checked
        ReadINIStr $R4 $List t$3 program
        ${If} $0 == 1
        ${AndIf} ${FileExists} "$R4\experts\libraries\QuorvexNew.exe"
            StrCpy $R9 "$R9$\r$\n    $R4\experts\libraries\QuorvexNew.exe"
        ${EndIf}
    ${Next}
    ${If} $R9 != ""
        DetailPrint "An older panel is started instead of the one installed:$R9"
        MessageBox MB_OK|MB_ICONEXCLAMATION "These terminals would go on starting an older panel, from their program folder, instead of the one just installed:$R9$\r$\n$\r$\nDelete each of these files (Windows may ask for an administrator's permission). The quorv.cfg beside it holds your settings: to keep them, move it first into the terminal's data folder, MQL4\Libraries (MetaTrader 5: MQL5\Libraries)." /SD IDOK
        ${If} $Failed == 0
            StrCpy $Failed ${EXIT_OLD_PANEL}
        ${EndIf}
    ${EndIf}

    ${If} $Failed != 0
        SetErrorLevel $Failed
    ${Else}
        DetailPrint "Installed. In each terminal: Tools > Options > Expert Advisors, allow DLL imports; then drag QuorvexPanel onto a chart."
    ${EndIf}
SectionEnd

; ---------------------------------------------------------------- uninstalling

Function un.onInit
    SetShellVarContext current
    StrCpy $RemoveSettings 0
FunctionEnd

Function un.SettingsPage
    !insertmacro MUI_HEADER_TEXT "The panel's settings" "Your settings and record logs stay unless you ask."
    nsDialogs::Create 1018
    Pop $Dialog
    ${NSD_CreateCheckbox} 0 0 100% 12u "Also remove the panel's settings (quorv.cfg) from each terminal"
    Pop $SettingsBox
    ${NSD_CreateLabel} 0 18u 100% 24u "The record logs (out.log) and your own files in the terminals stay in any case."
    Pop $0
    nsDialogs::Show
FunctionEnd

Function un.SettingsPageLeave
    ${NSD_GetState} $SettingsBox $0
    StrCpy $RemoveSettings 0
    ${If} $0 == ${BST_CHECKED}
        StrCpy $RemoveSettings 1
    ${EndIf}
FunctionEnd

Section "Uninstall"
    ; quorv.cfg goes too when the page's box says so, or /REMOVESETTINGS.
    ${un.GetParameters} $0
    ClearErrors
    ${un.GetOptions} $0 "/REMOVESETTINGS" $1
    ${IfNot} ${Errors}
        StrCpy $RemoveSettings 1
    ${EndIf}
    StrCpy $R8 "$INSTDIR\terminals.ini"
    Call un.WaitUntilFree
    ${If} $R9 != ""
        DetailPrint "Nothing was removed."
        SetErrorLevel ${EXIT_IN_USE}
        Abort
    ${EndIf}
    ; Exactly the files the record names.
    ReadINIStr $4 $R8 list count
    ${If} $4 == ""
        StrCpy $4 0
    ${EndIf}
    ${ForEach} $3 1 $4 + 1
        ReadINIStr $R0 $R8 t$3 data
        ReadINIStr $R1 $R8 t$3 kind
        DetailPrint "Removing the panel from $R0"
        ReadINIStr $5 $R8 t$3 files
        ${If} $5 == ""
            StrCpy $5 0
        ${EndIf}
        ${ForEach} $6 1 $5 + 1
            ReadINIStr $7 $R8 t$3 f$6
            ${If} $7 != ""
                Delete "$R0\$7"
            ${EndIf}
        ${Next}
        ${If} $RemoveSettings == 1
            Delete "$R0\MQL$R1\Libraries\quorv.cfg"
        ${EndIf}
    ${Next}
    Delete "$INSTDIR\terminals.ini"
    Delete "$INSTDIR\uninstall.exe"
    RMDir $INSTDIR
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
