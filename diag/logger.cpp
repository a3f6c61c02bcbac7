/*
 * Appends diagnostic lines to text files. The dump file name, the error-dialog handler and the
 * stamp format settings are function-local statics. The dump file name is guarded by a mutex.
 * Every write goes through appendLineToFile, which makes any missing folders, converts the line to
 * code page 1250 and adds CR LF. TqxLogger builds a target from its folder and file name, or from
 * the current month's diary name. It also keeps the time of its last line and an indent depth for
 * state lines.
 */
#include "diag/logger.h"

#include <pwd.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/error_handling.h"
#include "platform/files.h"

namespace qx {

namespace {

std::mutex& dumpMutex()
{
    // Guards dumpSetting, which can be read and set from different threads.
    static std::mutex m;
    return m;
}

UString& dumpSetting()
{
    static UString value;
    return value;
}

TErrorDialogHandler& errorDialogHandler()
{
    static TErrorDialogHandler handler;
    return handler;
}

// Diagnostic stamps do not follow the process's date settings.
const TFormatSettings& stampSettings()
{
    static const TFormatSettings fs;
    return fs;
}

UString homeFolder()
{
    // HOME comes first, then the password database entry, then /tmp.
    const char* home = std::getenv("HOME");
    if (home && *home) return FromUtf8(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return FromUtf8(pw->pw_dir);
    return u"/tmp";
}

// TDateTime counts days, so half a day, 0.5, gives 43200000 ms.
long long toMs(TDateTime dt) { return std::llround(dt * 86400000.0); }

UString plainStamp() { return FormatDateTime(u"yyyy.mm.dd hh:nn:ss", Now(), stampSettings()); }

bool endsWith(UStringView s, UStringView suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

UString DefaultDumpFileName() { return IncludeTrailingPathDelimiter(homeFolder()) + u"QUORVEX.WIN/qxDump.txt"; }

UString DumpFileName()
{
    std::lock_guard lock(dumpMutex());
    // A setting of only blanks also falls back to the default.
    return Trim(dumpSetting()).empty() ? DefaultDumpFileName() : dumpSetting();
}

void SetDumpFileName(UStringView fileName)
{
    std::lock_guard lock(dumpMutex());
    dumpSetting() = UString(fileName);
}

UString DiagTimeStamp(TDateTime when) { return FormatDateTime(u"yyyy.mm.dd hh:nn:ss.zzz", when, stampSettings()); }

bool appendLineToFile(UStringView line, UStringView fileName)
{
    bool written = false;
    IgnoreErrors("logging swallows its own errors; the result tells whether the line was written", [&] {
        UString target = Trim(fileName).empty() ? DumpFileName() : UString(fileName);
        UString folder = ExtractFilePath(target);
        // A folder that neither exists nor can be created drops the line and leaves the result
        // false.
        if (!folder.empty() && !DirectoryExists(folder) && !ForceDirectories(folder)) return;
        std::string bytes = ToCp1250(line);
        bytes += "\r\n";
        AppendFileBytesPrivate(target, bytes);
        // Reached only when the append did not throw.
        written = true;
    });
    return written;
}

bool appendTimedLineIfFileExists(UStringView line, UStringView fileName)
{
    bool written = false;
    IgnoreErrors("logging swallows its own errors; the result tells whether the line was written", [&] {
        UString path = ExtractFilePath(ExeName()) + Trim(fileName);
        // The name is checked before the file, because a blank name would leave only the
        // executable's folder as the path.
        if (Trim(fileName).empty() || !FileExists(path)) return;
        written = appendLineToFile(DiagTimeStamp(Now()) + u"\t" + UString(line), path);
    });
    return written;
}

void SetErrorDialogHandler(TErrorDialogHandler handler) { errorDialogHandler() = std::move(handler); }

UString DiaryFileName(TDateTime when) { return u"Diary" + FormatDateTime(u"yyyymm", when, stampSettings()) + u".txt"; }

// ---- TqxLogger ------------------------------------------------------------

TqxLogger::TqxLogger(UStringView logFolder)
{
    fStateIdent = 1;
    UString folder = Trim(logFolder);
    // A blank folder falls back to the executable's folder and always gets a trailing delimiter.
    if (folder.empty()) folder = ExtractFilePath(ExeName());
    fLogFolder = IncludeTrailingPathDelimiter(folder);
    IgnoreErrors("a log folder that cannot be made loses the lines; the logger is made all the same", [&] {
        if (!DirectoryExists(fLogFolder)) ForceDirectories(fLogFolder);
    });
    fEnableTimeStampsInLogWithState = true;
    fLastLogTimeStamp = Now();
}

TqxLogger::~TqxLogger() = default;

void TqxLogger::log(UStringView str)
{
    IgnoreErrors("logging swallows its own errors; a line that cannot be written is lost", [&] {
        UString name = Trim(fLogOnlyFileName);
        if (name.empty()) name = DiaryFileName(Now());
        // A folder that cannot be created (an empty one included) loses the line.
        if (!fLogFolder.empty() && (DirectoryExists(fLogFolder) || ForceDirectories(fLogFolder)))
            appendLineToFile(str, IncludeTrailingPathDelimiter(fLogFolder) + name);
    });
    // Updated even when the line was lost, so logTimeAndDelay counts from the last attempt.
    fLastLogTimeStamp = Now();
}

void TqxLogger::logTime(UStringView s) { log(plainStamp() + u"\t -> \t" + UString(s)); }

void TqxLogger::logTimeAndDelay(UStringView s)
{
    // The delay runs from the previous log call of any kind: last at 10:00:00.000 and now
    // 10:00:01.250 gives 1250 ms.
    long long delay = toMs(Now()) - toMs(fLastLogTimeStamp);
    log(plainStamp() + u"   (" + IntToStr(delay) + u" ms)\t -> \t" + UString(s));
}

void TqxLogger::logError(UStringView s, bool showForm)
{
    // The error is logged before any dialog, so it is recorded even when the dialog fails.
    logTime(u"error." + UString(s));
    if (!showForm) return;
    UString text = U("Hiba történt a művelet végrehajtása során.\rA hiba bekerült a program naplójába.\r"
                     "A hiba leírása:\r") +
                   UString(s);
    IgnoreErrors("the error is in the log already; a box that cannot be shown must not raise another", [&] {
        if (errorDialogHandler()) {
            errorDialogHandler()(text);
        } else {
            std::string out = ToUtf8(text);
            // The dialog text breaks lines with CR; for standard error these become LF.
            for (char& c : out)
                if (c == '\r') c = '\n';
            std::fprintf(stderr, "%s\n", out.c_str());
        }
    });
}

void TqxLogger::showError(UStringView s) { logError(s, true); }

UString TqxLogger::stateLine(UStringView stateStr, UStringView logStr, bool& isStart)
{
    UString state = AnsiUpperAscii(Trim(stateStr));
    if (endsWith(state, u"_END")) {
        // An "_END" state drops a level before its line is built, so it lines up with its
        // "_START". The depth never goes below 1.
        --fStateIdent;
        if (fStateIdent <= 0) fStateIdent = 1;
    }
    // The depth rises only after the line is written, so a "_START" line itself stays at the outer
    // level. Starting at 1, "A_START" gets one tab, the next line two and "A_END" one.
    isStart = endsWith(state, u"_START");
    UString line = StringOfChar(u'\t', static_cast<std::size_t>(fStateIdent)) + state + u"\t" + UString(logStr);
    if (fEnableTimeStampsInLogWithState) line = DiagTimeStamp(Now()) + u"\t" + line;
    return line;
}

void TqxLogger::logWithState(UStringView stateStr, UStringView logStr)
{
    bool isStart = false;
    UString line = stateLine(stateStr, logStr, isStart);
    log(line);
    if (isStart) ++fStateIdent;
    if (fStateIdent <= 0) fStateIdent = 1;
}

void TqxLogger::logWithStateToFile(UStringView stateStr, UStringView logStr, UStringView fn)
{
    UString file = Trim(fn);
    // A blank file name writes nothing and leaves the indent depth unchanged.
    if (file.empty()) return;
    bool isStart = false;
    UString line = stateLine(stateStr, logStr, isStart);
    appendLineToFile(line, file);
    if (isStart) ++fStateIdent;
    if (fStateIdent <= 0) fStateIdent = 1;
}

void TqxLogger::SetLogFolder(UStringView value)
{
    UString folder = Trim(value);
    // A blank value is ignored; the folder is kept without a trailing delimiter, which log adds.
    if (!folder.empty()) fLogFolder = folder;
}

UString TqxLogger::logOnlyFileName() const
{
    return Trim(fLogOnlyFileName).empty() ? DiaryFileName(Now()) : fLogOnlyFileName;
}

void TqxLogger::SetLogOnlyFileName(UStringView value) { fLogOnlyFileName = Trim(value); }

UString TqxLogger::logFullFileName() const { return IncludeTrailingPathDelimiter(fLogFolder) + logOnlyFileName(); }

void TqxLogger::SetLogFullFileName(UStringView value)
{
    // A value without a folder part leaves fLogFolder empty, and log then drops every line.
    fLogFolder = Trim(ExtractFilePath(value));
    fLogOnlyFileName = Trim(ExtractFileName(value));
}

}  // namespace qx
