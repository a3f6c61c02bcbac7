// Diagnostic text files: appending one line to a file, the marker-switched
// timed lines beside the executable, and the logger with its monthly diary.
//
// Files are 8-bit text in code page 1250 with CR LF line ends; a file the
// diagnostics create is readable by its owner only. Nothing here raises.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/datetime.h"
#include "platform/ustring.h"

namespace qx {

// The fallback dump file used when a line is appended to a blank file name.
// Default: QUORVEX.WIN/qxDump.txt in the user's home folder.
UString DumpFileName();
// Replaces the dump file setting; a blank value restores the default.
void SetDumpFileName(UStringView fileName);
UString DefaultDumpFileName();

// Appends `line` and CR LF to `fileName` (the dump file when the name is
// blank), creating the file and its missing folders. False when the line
// could not be written.
bool appendLineToFile(UStringView line, UStringView fileName);

// When the file `fileName` (trimmed) exists in the executable's folder,
// appends "yyyy.mm.dd hh:nn:ss.zzz", TAB and `line` to it. False when it
// does not exist or the line could not be written.
bool appendTimedLineIfFileExists(UStringView line, UStringView fileName);

// The "yyyy.mm.dd hh:nn:ss.zzz" stamp of a moment.
UString DiagTimeStamp(TDateTime when);

// Shows the logger's error dialog (an error message box with one OK
// button). The program installs the window layer's message box here; without
// one the text goes to standard error.
using TErrorDialogHandler = std::function<void(UStringView text)>;
void SetErrorDialogHandler(TErrorDialogHandler handler);

// Writes diagnostic lines to a diary file in a log folder; the default file
// is "Diary" + YYYYMM + ".txt", a new one every month. Keeps no file open.
class TqxLogger {
public:
    // An empty folder means the executable's folder; it is created when
    // missing.
    explicit TqxLogger(UStringView logFolder);
    virtual ~TqxLogger();

    void log(UStringView str);
    // time stamp, TAB, " -> ", TAB, s
    void logTime(UStringView s);
    // time stamp, three spaces, "(N ms)", TAB, " -> ", TAB, s
    void logTimeAndDelay(UStringView s);
    // as logTime with "error." + s; with showForm also the error dialog
    void logError(UStringView s, bool showForm);
    void showError(UStringView s);
    // Indented state lines: a state ending in "_START" indents the lines
    // after it, one ending in "_END" is written one level less deep.
    void logWithState(UStringView stateStr, UStringView logStr);
    void logWithStateToFile(UStringView stateStr, UStringView logStr, UStringView fn);

    UString logFolder() const { return fLogFolder; }
    void SetLogFolder(UStringView value);
    UString logOnlyFileName() const;
    void SetLogOnlyFileName(UStringView value);
    UString logFullFileName() const;
    void SetLogFullFileName(UStringView value);
    bool EnableTimeStampsInLogWithState() const { return fEnableTimeStampsInLogWithState; }
    void SetEnableTimeStampsInLogWithState(bool value) { fEnableTimeStampsInLogWithState = value; }

protected:
    UString stateLine(UStringView stateStr, UStringView logStr, bool& isStart);

    UString fLogFolder;
    UString fLogOnlyFileName;
    TDateTime fLastLogTimeStamp = 0;
    std::int32_t fStateIdent = 1;
    bool fEnableTimeStampsInLogWithState = true;
};

// The diary's default file name for a moment: "Diary" + YYYYMM + ".txt".
UString DiaryFileName(TDateTime when);

}  // namespace qx
