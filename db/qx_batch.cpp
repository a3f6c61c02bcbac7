/*
 * Runs a statement once per row of a delimited text file, and hands the rows of a query's result
 * to an output object. batchinput primes a TQXInputDelimitedFile with the statement's parameters
 * and their described types, scales and hidden types. It then alternates ReadParameters and
 * ExecQuery until no row is left. The reader takes bytes through a one-byte look-ahead and splits
 * them into columns and rows by a per-byte class table. FillParam turns each column into a
 * parameter value, rewriting decimal commas and dotted dates into the server's forms, or reads a
 * file named by the column from a confined blob folder.
 */
#include "db/qx_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "db/qx_field_helpers.h"
#include "db/qx_sql.h"
#include "platform/error_handling.h"
#include "platform/files.h"

namespace qx {

// ---- the statement's batch operations -------------------------------------------------------

int TqxSQL::batchinput(TQXInputDelimitedFile& InputObject)
{
    // The reader writes straight into the statement's own parameter list, so each ReadParameters
    // fills what the next ExecQuery binds.
    InputObject.FParams = &Params();
    // Every row fills the parameters by the statement's own description,
    // whatever the previous row held.
    InputObject.FParamTypes = DescribedParamTypes(&InputObject.FParamScales);
    // An empty column takes the rule of the parameter's real type, also
    // where the session's binding sends that type as another.
    InputObject.FParamHidden = HiddenTypes().params;
    // A type described as ftUnknown leaves the parameter's type untouched; FillParam then falls
    // back to that same type.
    for (int i = 0; i < Params().Count(); ++i) {
        const TFieldType t = InputObject.FParamTypes[static_cast<std::size_t>(i)];
        if (t != ftUnknown) Params()[i].SetDataType(t);
    }
    // ReadyFile reopens the file from its start and resets the line counters, so every call of
    // batchinput reads the whole file again.
    InputObject.ReadyFile();
    int runs = 0;
    // The result counts the rows run. An exception from reading a row or from ExecQuery propagates
    // instead, and LineNumber names the row it came from.
    while (InputObject.ReadParameters()) {
        ExecQuery();
        ++runs;
    }
    return runs;
}

void TqxSQL::BatchOutput(TQXBatchOutput& OutputObject)
{
    // The query runs before ReadyFile, so a failing statement raises before the output object is
    // prepared.
    ExecQuery();
    try {
        OutputObject.FColumns = this;
        OutputObject.ReadyFile();
        First();
        while (!Eof() && OutputObject.WriteColumns()) Next();
    } catch (...) {
        // On any failure the cursor is closed with its own error ignored, and the first exception
        // is rethrown unchanged.
        IgnoreErrors("the output failed already; its error is the one raised", [&] { Close(); });
        throw;
    }
    Close();
}

// ---- delimited input file ------------------------------------------------------------------------

TQXInputDelimitedFile::~TQXInputDelimitedFile() { CloseFile(); }

void TQXInputDelimitedFile::CloseFile() { FFile.reset(); }

void TQXInputDelimitedFile::SetFileName(const UString& name)
{
    // The same name keeps the open file and its read position.
    if (name == FFilename) return;
    CloseFile();
    FFilename = name;
}

void TQXInputDelimitedFile::ReadyFile()
{
    // The defaults are a tab between columns and CR LF between rows.
    if (FColDelimiter.empty()) FColDelimiter = u"\t";
    if (FRowDelimiter.empty()) FRowDelimiter = u"\r\n";
    // Delimiters are matched as bytes in the file's encoding, so a multi-byte UTF-8 delimiter puts
    // each of its bytes into the class table.
    fColBytes = FUtf8 ? ToUtf8(FColDelimiter) : ToCp1250(FColDelimiter);
    fRowBytes = FUtf8 ? ToUtf8(FRowDelimiter) : ToCp1250(FRowDelimiter);
    fByteClass.fill(0);
    // Each delimiter byte is classified on its own. With the default CR LF, a lone CR or a lone LF
    // also ends a row.
    for (const char c : fRowBytes) fByteClass[static_cast<unsigned char>(c)] = 2;
    for (const char c : fColBytes) fByteClass[static_cast<unsigned char>(c)] = 1;  // a column delimiter wins
    // All read state is reset here, so one object can read a file again from the start.
    FLookAhead = -1;
    FEOF = false;
    fLine = 1;
    fRowLine = 0;
    CloseFile();
    FFile.reset(std::fopen(ToUtf8(FFilename).c_str(), "rb"));
    if (!FFile) throw EInOutError(SystemErrorMessage(errno, FFilename));
    if (FUtf8) {
        // A byte-order mark (a spreadsheet's UTF-8) is no part of the data.
        static const unsigned char bom[] = {0xEF, 0xBB, 0xBF};
        std::size_t n = 0;
        int c = 0;
        while (n < sizeof bom && (c = getc_unlocked(FFile.get())) == bom[n]) ++n;
        // There are three outcomes. A full mark is dropped. If the first byte did not match, that
        // byte is kept in FLookAhead. A partial match, such as EF followed by 41, rewinds to the
        // start so the matched bytes are read as data.
        if (n < sizeof bom) {
            if (n == 0 && c != EOF)
                FLookAhead = c;
            else if (n > 0 && std::fseek(FFile.get(), 0, SEEK_SET) != 0)
                throw EInOutError(SystemErrorMessage(errno, FFilename));
        }
    }
    // Title columns are read and dropped up to the first row delimiter. Outcome 0 means the file
    // held nothing beyond the titles, so ReadParameters then reports no row.
    if (FSkipTitles) {
        int outcome = 1;
        while (outcome == 1) GetColumn(outcome);
        if (outcome == 0) FEOF = true;
    }
}

int TQXInputDelimitedFile::NextByte()
{
    // FLookAhead holds one byte pushed back by the mark check in ReadyFile or by the CR test in
    // ReadColumn.
    if (FLookAhead >= 0) {
        const int c = FLookAhead;
        FLookAhead = -1;
        return c;
    }
    // With no open file this reports end of file rather than failing.
    return FFile ? getc_unlocked(FFile.get()) : EOF;
}

std::string TQXInputDelimitedFile::GetColumn(int& outcome)
{
    std::string column;
    ReadColumn(column, outcome);
    return column;
}

void TQXInputDelimitedFile::ReadColumn(std::string& column, int& outcome)
{
    column.clear();
    fColumnQuoted = false;
    // The column's start line is recorded so that an error in a quoted column spanning several
    // lines names the line where it began.
    fColumnLine = fLine;
    bool first = true;
    for (;;) {
        int c = NextByte();
        // At end of file the bytes already read stay in the column. A last line without a row
        // delimiter therefore still yields its final column, with outcome 0.
        if (c == EOF) {
            outcome = 0;
            return;
        }
        // Only a quote as the very first byte opens a quoted stretch; a quote anywhere else is
        // plain data.
        if (FQuotedColumns && first && c == '"') {
            fColumnQuoted = true;
            // A quoted stretch: up to the quote that is not doubled.
            for (;;) {
                c = NextByte();
                if (c == EOF) {
                    outcome = 0;
                    return;
                }
                // A doubled quote stands for one quote. Any other byte closes the stretch and is
                // handled below as ordinary input: with a tab delimiter, "a""b" followed by a tab
                // gives a"b, and the tab then ends the column.
                if (c == '"') {
                    c = NextByte();
                    if (c != '"') break;
                } else if (c == '\n') {
                    ++fLine;
                }
                column.push_back(static_cast<char>(c));
            }
            if (c == EOF) {
                outcome = 0;
                return;
            }
        }
        first = false;
        const char ch = static_cast<char>(c);
        const unsigned char kind = fByteClass[static_cast<unsigned char>(c)];
        // Data bytes after a closing quote are appended too, so "ab"cd reads as abcd.
        if (kind == 0) {
            column.push_back(ch);
            continue;
        }
        outcome = kind;
        // A CR that ends a column or row swallows a directly following LF when the matched
        // delimiter contains LF. CR LF is then one delimiter, not a row end followed by an empty
        // line. Any other byte is pushed back.
        if (ch == '\r' && (kind == 1 ? fColBytes : fRowBytes).find('\n') != std::string::npos) {
            const int n = NextByte();
            if (n != '\n' && n != EOF) FLookAhead = n;
        }
        // fLine advances once per row delimiter, so CR LF counts as a single line.
        if (outcome == 2) ++fLine;
        return;
    }
}

namespace {

// These are the types whose value FillParam can load from a file in the blob folder.
bool IsMemoOrBlob(TFieldType t)
{
    switch (t) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo: return true;
    default: return false;
    }
}

// These are the text kinds of large objects; FillParam decodes their file content as code page
// 1250 text.
bool IsMemo(TFieldType t) { return t == ftMemo || t == ftFmtMemo || t == ftWideMemo || t == ftOraClob; }

bool IsStringParam(TFieldType t)
{
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftFixedWideChar;
}

bool IsDigit(UChar c) { return c >= u'0' && c <= u'9'; }

// Reads `count` (1 to max) digits at `pos`.
bool Digits(const UString& s, std::size_t& pos, std::size_t min, std::size_t max, UString& out)
{
    // The function consumes up to max digits and fails when fewer than min were found. For
    // example, "2026x" with min 4 and max 4 gives "2026" and leaves pos at the x. pos advances
    // even on failure, and callers then fall back to the original text.
    std::size_t n = 0;
    out.clear();
    while (pos < s.size() && n < max && IsDigit(s[pos])) out += s[pos++], ++n;
    return n >= min;
}

// A time "hh:mm[:ss[,ffff]]" at `pos` up to the end, as the server reads it.
bool HungarianTime(const UString& s, std::size_t pos, UString& out)
{
    UString h, m, sec, frac;
    // Hours take one or two digits and minutes exactly two, so "9:05" passes and "9:5" fails.
    if (!Digits(s, pos, 1, 2, h) || pos >= s.size() || s[pos++] != u':' || !Digits(s, pos, 2, 2, m)) return false;
    out = h + u":" + m;
    if (pos < s.size() && s[pos] == u':') {
        ++pos;
        if (!Digits(s, pos, 2, 2, sec)) return false;
        out += u":" + sec;
        // The fraction separator, comma or point, is written as a point, and the fraction takes
        // one to four digits: "12:30:15,5" becomes "12:30:15.5".
        if (pos < s.size() && (s[pos] == u',' || s[pos] == u'.')) {
            ++pos;
            if (!Digits(s, pos, 1, 4, frac)) return false;
            out += u"." + frac;
        }
    }
    // Anything left after the time rejects the whole text.
    return pos == s.size();
}

}  // namespace

// The server reads numbers with a decimal point and dates year first with
// "-"; the suite writes a decimal comma and dates as "2026.03.15." (the
// export of qwin-data among others). A column text in the suite's form is
// given to the server in its own; any other text goes unchanged.
UString ServerFormOfColumnText(TFieldType type, UString text)
{
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
    case ftBCD:
    case ftFMTBcd:
    case ftFloat:
    case ftSingle:
    case ftCurrency: {
        const UString t = Trim(text);
        const std::size_t comma = t.find(u',');
        // Only a single comma with no point is converted. "1234,5" becomes "1234.5", while
        // "1.234,5" and "1,2,3" go to the server unchanged.
        if (comma == UString::npos || t.find(u',', comma + 1) != UString::npos || t.find(u'.') != UString::npos)
            return text;
        UString r = t;
        r[comma] = u'.';
        return r;
    }
    case ftDate:
    case ftDateTime:
    case ftTimeStamp: {
        const UString t = Trim(text);
        std::size_t pos = 0;
        UString y, m, d;
        // The year needs exactly four digits, and the month and day one or two. Digits are copied
        // without padding, so "2026.3.5." becomes "2026-3-5".
        if (!Digits(t, pos, 4, 4, y) || pos >= t.size() || t[pos++] != u'.' || !Digits(t, pos, 1, 2, m) ||
            pos >= t.size() || t[pos++] != u'.' || !Digits(t, pos, 1, 2, d))
            return text;
        if (pos < t.size() && t[pos] == u'.') ++pos;
        UString r = y + u"-" + m + u"-" + d;
        if (pos == t.size()) return r;
        // A time must follow at least one blank; "2026.03.15.12:00" is left unchanged.
        if (t[pos] != u' ') return text;
        while (pos < t.size() && t[pos] == u' ') ++pos;
        UString time;
        if (!HungarianTime(t, pos, time)) return text;
        return r + u" " + time;
    }
    case ftTime: {
        const UString t = Trim(text);
        UString time;
        return HungarianTime(t, 0, time) ? time : text;
    }
    default: return text;
    }
}

namespace {

// A file name from the data may only name a file inside the blob folder.
void CheckBlobName(const UString& name)
{
    // Refused outright are an empty name, a leading slash or backslash, and a colon at index 1,
    // which is a drive letter.
    bool bad = name.empty() || name.front() == u'/' || name.front() == u'\\' || (name.size() >= 2 && name[1] == u':');
    std::size_t start = 0;
    // Every segment between slashes or backslashes is tested, including the empty one after a
    // trailing separator. Only a segment that is exactly ".." is refused; "..a" passes.
    while (!bad && start <= name.size()) {
        std::size_t end = name.find_first_of(u"/\\", start);
        if (end == UString::npos) end = name.size();
        if (name.compare(start, end - start, u"..") == 0) bad = true;
        start = end + 1;
    }
    if (bad) throw EInOutError(u"ReadBlobFromFolder: file name refused (absolute or with \"..\"): " + name);
}

}  // namespace

std::string ReadBlobInsideFolder(const UString& folder, std::string& resolvedFolder, const UString& name)
{
    CheckBlobName(name);
    // The caller keeps this cache; the input file clears it whenever BlobFolder changes.
    if (resolvedFolder.empty()) {
        char* real = ::realpath(ToUtf8(folder).c_str(), nullptr);
        if (!real) throw EInOutError(u"ReadBlobFromFolder: " + SystemErrorMessage(errno, folder));
        resolvedFolder = real;
        std::free(real);
        // The trailing slash stops the prefix test below from accepting a sibling folder, such as
        // "/data/blobs2" for "/data/blobs".
        if (resolvedFolder.back() != '/') resolvedFolder += '/';
    }
    const UString path = FromUtf8(resolvedFolder) + name;
    // realpath follows every link in the built path and fails on a missing file.
    char* real = ::realpath(ToUtf8(path).c_str(), nullptr);
    if (!real) throw EInOutError(u"ReadBlobFromFolder: " + SystemErrorMessage(errno, path));
    const std::string file = real;
    std::free(real);
    if (file.compare(0, resolvedFolder.size(), resolvedFolder) != 0)
        throw EInOutError(u"ReadBlobFromFolder: the file leads out of the blob folder through a link: " + name +
                          u" -> " + FromUtf8(file));
    // Opened without following a link that was put in its place since.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw EInOutError(u"ReadBlobFromFolder: " + SystemErrorMessage(errno, path));
    struct stat st {};
    // The type is checked on the open descriptor, so the file checked is the one that is read;
    // directories, devices and pipes are refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EInOutError(u"ReadBlobFromFolder: not a regular file: " + name);
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried rather than failing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw EInOutError(u"ReadBlobFromFolder: " + SystemErrorMessage(err, path));
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

UString TQXInputDelimitedFile::DecodeColumn(const std::string& column) const
{
    // Without UTF-8 the column is decoded as code page 1250, which takes any byte.
    if (!FUtf8) return FromCp1250(column);
    const std::size_t bad = Utf8ErrorOffset(column);
    if (bad != std::string_view::npos) {
        char hex[8];
        // The message shows the first invalid byte in hex and the valid text before it.
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(column[bad]));
        throw EInOutError(u"the text is not UTF-8 (byte " + FromUtf8(hex) + u" after \"" +
                          FromUtf8(column.substr(0, bad)) +
                          u"\"); a file saved by a Windows program is read with --encoding WIN1250");
    }
    return FromUtf8(column);
}

namespace {

bool IsFloatParam(TFieldType t) { return t == ftFloat || t == ftSingle || t == ftCurrency || t == ftExtended; }

bool IsExactNumberParam(TFieldType t)
{
    return t == ftSmallint || t == ftInteger || t == ftLargeint || t == ftBCD || t == ftFMTBcd;
}

// The digits after the point of a plain number ("-12.3400": 2), trailing
// zeros not counted; -1 for a text that is no plain number.
int Decimals(const UString& number)
{
    // The sign is optional. "12" gives 0, "3." gives 0, ".5" gives 1, while "-" and "1e5" give -1.
    std::size_t i = number.empty() || (number[0] != u'-' && number[0] != u'+') ? 0 : 1;
    const std::size_t start = i;
    while (i < number.size() && IsDigit(number[i])) ++i;
    if (i == number.size()) return i > start ? 0 : -1;
    if (number[i] != u'.') return -1;
    const std::size_t point = i++;
    std::size_t last = point;
    for (; i < number.size(); ++i) {
        if (!IsDigit(number[i])) return -1;
        if (number[i] != u'0') last = i;
    }
    return static_cast<int>(last - point);
}

}  // namespace

UString ServerFormOfZonedText(TFbQuery::THiddenType kind, const UString& text)
{
    // A time with a zone is converted as a time; every other kind is converted as a time stamp.
    const TFieldType type = kind == TFbQuery::THiddenType::kTimeWithZone ? ftTime : ftTimeStamp;
    const UString t = Trim(text);
    // The zone is what follows the last blank when it is no part of the
    // time: an offset (+02:00) or a zone name (Europe/Budapest, UTC).
    const std::size_t blank = t.rfind(u' ');
    // The zone is kept with its leading blank. "2026.10.25. 02:30" has a digit after its last
    // blank, so it is converted as a whole.
    if (blank != UString::npos && blank + 1 < t.size()) {
        const UChar c = t[blank + 1];
        if (c == u'+' || c == u'-' || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            return ServerFormOfColumnText(type, t.substr(0, blank)) + t.substr(blank);
    }
    return ServerFormOfColumnText(type, t);
}

void TQXInputDelimitedFile::FillParam(int index, const std::string& column)
{
    using Hidden = TFbQuery::THiddenType;
    TFbParam& p = (*FParams)[index];
    const std::size_t i = static_cast<std::size_t>(index);
    // The described type is used when it is present and known; otherwise the parameter's current
    // type applies.
    const TFieldType type = i < FParamTypes.size() && FParamTypes[i] != ftUnknown ? FParamTypes[i] : p.DataType();
    const Hidden hidden = i < FParamHidden.size() ? FParamHidden[i] : Hidden::kNone;
    // A text in the statement's own terms: the binding may send a number or
    // a time as text too.
    const bool isText = hidden == Hidden::kNone && (IsStringParam(type) || IsMemo(type));
    if (column.empty()) {
        // The export writes a null as an empty column and an empty text as "".
        const bool emptyText = !FReadBlanksAsNull && (!FExportTexts || fColumnQuoted);
        if (emptyText && hidden == Hidden::kNone && IsStringParam(type))
            setParamAsString(p, u"");
        else if (emptyText && FExportTexts && isText)
            p.SetAsMemo(u"");
        else
            p.Clear();
        return;
    }
    UString text = DecodeColumn(column);
    // The column holds a file name, not the value. A memo file's content is decoded as code page
    // 1250 even in a UTF-8 file.
    if (FReadBlobFromFolder && IsMemoOrBlob(type)) {
        std::string bytes = ReadBlobInsideFolder(FBlobFolder, fBlobRealFolder, text);
        if (IsMemo(type))
            p.SetAsMemo(FromCp1250(bytes));
        else
            p.SetAsBlob(std::move(bytes));
        return;
    }
    if (isText) {
        // Only one leading apostrophe is removed, so "''x" becomes "'x".
        if (FExportTexts && text[0] == u'\'') text.erase(0, 1);
        if (IsStringParam(type))
            setParamAsString(p, text);
        else
            p.SetValue(Variant(std::move(text)));
        return;
    }
    if (hidden == Hidden::kTimeWithZone || hidden == Hidden::kTimestampWithZone) {
        p.SetValue(Variant(ServerFormOfZonedText(hidden, text)));
        return;
    }
    // A hidden DECFLOAT is converted by numeric rules, so "1,5" becomes "1.5" even though the
    // binding sends the value as text.
    text = ServerFormOfColumnText(hidden == Hidden::kDecFloat ? ftFMTBcd : type, std::move(text));
    if (IsFloatParam(type)) {
        // Read here: the shortest text of a double (the export's) gives
        // back exactly that double, which the server's own reading of a
        // text does not promise.
        const std::string digits = ToUtf8(Trim(text));
        double d = 0;
        // from_chars rejects a leading '+', so the sign is skipped. Text that does not parse
        // completely falls through and reaches the server unchanged.
        const char* first = digits.data() + (!digits.empty() && digits[0] == '+');
        const auto r = std::from_chars(first, digits.data() + digits.size(), d);
        if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) {
            p.SetValue(Variant(d));
            return;
        }
    } else if (FStrict && IsExactNumberParam(type) && i < FParamScales.size()) {
        const int decimals = Decimals(Trim(text));
        // With scale 2, "3.145" has 3 decimals and fails, while "3.1400" counts as 2 and passes.
        if (decimals > FParamScales[i])
            throw EInOutError(u"the number " + Trim(text) + u" has more decimals than the column's " +
                              IntToStr(FParamScales[i]) + u" (it would be rounded)");
    }
    p.SetValue(Variant(std::move(text)));
}

bool TQXInputDelimitedFile::ReadParameters()
{
    if (FEOF || !FFile) return false;
    // Without a parameter list every column goes unused, except under Strict, where the first
    // column already fails.
    const int count = FParams ? FParams->Count() : 0;
    fFailedColumn = fFailedColumnLine = 0;
    for (;;) {
        const int line = fLine;
        fRowLine = line;  // a parameter that cannot be filled names this line
        int outcome = 1;
        int index = 0;
        bool anyByte = false;
        std::string& column = fColumn;
        while (outcome == 1) {
            ReadColumn(column, outcome);
            if (outcome == 0) FEOF = true;
            // A column counts as content when a column delimiter ended it or it holds bytes; a
            // line made only of a row delimiter has neither.
            if (outcome == 1 || !column.empty()) anyByte = true;
            if (!anyByte && outcome != 1) break;  // a line without bytes
            // Columns beyond the parameter count are dropped silently unless Strict is on.
            if (index < count || FStrict) {
                try {
                    if (index >= count)
                        throw EInOutError(u"the line has more columns than the statement's " + IntToStr(count) +
                                          u" parameters");
                    FillParam(index, column);
                } catch (...) {
                    // The failing column's 1-based number and start line are recorded before the
                    // error propagates.
                    fFailedColumn = index + 1;
                    fFailedColumnLine = fColumnLine;
                    throw;
                }
            }
            ++index;
        }
        // A blank line is skipped and the loop reads the next one, with fRowLine moving on to it.
        if (!anyByte) {
            if (FEOF) return false;
            continue;  // no row: read the next line
        }
        // Columns missing from a short row count as empty columns.
        fColumnQuoted = false;
        for (; index < count; ++index) FillParam(index, std::string());
        fRowLine = line;
        return true;
    }
}

}  // namespace qx
