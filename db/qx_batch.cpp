#include "db/qx_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "db/qx_field_helpers.h"
#include "db/qx_sql.h"
#include "platform/error_handling.h"
#include "platform/files.h"

namespace qx {

// ---- the statement's batch operations -------------------------------------------------------

int TqxSQL::batchinput(TQXInputDelimitedFile& InputObject)
{
    InputObject.FParams = &Params();
    // Every row fills the parameters by the statement's own description,
    // whatever the previous row held.
    InputObject.FParamTypes = DescribedParamTypes();
    for (int i = 0; i < Params().Count(); ++i) {
        const TFieldType t = InputObject.FParamTypes[static_cast<std::size_t>(i)];
        if (t != ftUnknown) Params()[i].SetDataType(t);
    }
    InputObject.ReadyFile();
    int runs = 0;
    while (InputObject.ReadParameters()) {
        ExecQuery();
        ++runs;
    }
    return runs;
}

void TqxSQL::BatchOutput(TQXBatchOutput& OutputObject)
{
    ExecQuery();
    try {
        OutputObject.FColumns = this;
        OutputObject.ReadyFile();
        First();
        while (!Eof() && OutputObject.WriteColumns()) Next();
    } catch (...) {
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
    if (name == FFilename) return;
    CloseFile();
    FFilename = name;
}

void TQXInputDelimitedFile::ReadyFile()
{
    if (FColDelimiter.empty()) FColDelimiter = u"\t";
    if (FRowDelimiter.empty()) FRowDelimiter = u"\r\n";
    fColBytes = FUtf8 ? ToUtf8(FColDelimiter) : ToCp1250(FColDelimiter);
    fRowBytes = FUtf8 ? ToUtf8(FRowDelimiter) : ToCp1250(FRowDelimiter);
    fByteClass.fill(0);
    for (const char c : fRowBytes) fByteClass[static_cast<unsigned char>(c)] = 2;
    for (const char c : fColBytes) fByteClass[static_cast<unsigned char>(c)] = 1;  // a column delimiter wins
    FLookAhead = -1;
    FEOF = false;
    fLine = 1;
    fRowLine = 0;
    CloseFile();
    FFile.reset(std::fopen(ToUtf8(FFilename).c_str(), "rb"));
    if (!FFile) throw EInOutError(SystemErrorMessage(errno, FFilename));
    if (FSkipTitles) {
        int outcome = 1;
        while (outcome == 1) GetColumn(outcome);
        if (outcome == 0) FEOF = true;
    }
}

int TQXInputDelimitedFile::NextByte()
{
    if (FLookAhead >= 0) {
        const int c = FLookAhead;
        FLookAhead = -1;
        return c;
    }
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
    bool first = true;
    for (;;) {
        int c = NextByte();
        if (c == EOF) {
            outcome = 0;
            return;
        }
        if (FQuotedColumns && first && c == '"') {
            // A quoted stretch: up to the quote that is not doubled.
            for (;;) {
                c = NextByte();
                if (c == EOF) {
                    outcome = 0;
                    return;
                }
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
        if (kind == 0) {
            column.push_back(ch);
            continue;
        }
        outcome = kind;
        if (ch == '\r' && (kind == 1 ? fColBytes : fRowBytes).find('\n') != std::string::npos) {
            const int n = NextByte();
            if (n != '\n' && n != EOF) FLookAhead = n;
        }
        if (outcome == 2) ++fLine;
        return;
    }
}

namespace {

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

bool IsMemo(TFieldType t) { return t == ftMemo || t == ftFmtMemo || t == ftWideMemo || t == ftOraClob; }

bool IsStringParam(TFieldType t)
{
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftFixedWideChar;
}

bool IsDigit(UChar c) { return c >= u'0' && c <= u'9'; }

// Reads `count` (1 to max) digits at `pos`.
bool Digits(const UString& s, std::size_t& pos, std::size_t min, std::size_t max, UString& out)
{
    std::size_t n = 0;
    out.clear();
    while (pos < s.size() && n < max && IsDigit(s[pos])) out += s[pos++], ++n;
    return n >= min;
}

// A time "hh:mm[:ss[,ffff]]" at `pos` up to the end, as the server reads it.
bool HungarianTime(const UString& s, std::size_t pos, UString& out)
{
    UString h, m, sec, frac;
    if (!Digits(s, pos, 1, 2, h) || pos >= s.size() || s[pos++] != u':' || !Digits(s, pos, 2, 2, m)) return false;
    out = h + u":" + m;
    if (pos < s.size() && s[pos] == u':') {
        ++pos;
        if (!Digits(s, pos, 2, 2, sec)) return false;
        out += u":" + sec;
        if (pos < s.size() && (s[pos] == u',' || s[pos] == u'.')) {
            ++pos;
            if (!Digits(s, pos, 1, 4, frac)) return false;
            out += u"." + frac;
        }
    }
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
        if (!Digits(t, pos, 4, 4, y) || pos >= t.size() || t[pos++] != u'.' || !Digits(t, pos, 1, 2, m) ||
            pos >= t.size() || t[pos++] != u'.' || !Digits(t, pos, 1, 2, d))
            return text;
        if (pos < t.size() && t[pos] == u'.') ++pos;
        UString r = y + u"-" + m + u"-" + d;
        if (pos == t.size()) return r;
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
    bool bad = name.empty() || name.front() == u'/' || name.front() == u'\\' || (name.size() >= 2 && name[1] == u':');
    std::size_t start = 0;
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
    if (resolvedFolder.empty()) {
        char* real = ::realpath(ToUtf8(folder).c_str(), nullptr);
        if (!real) throw EInOutError(u"ReadBlobFromFolder: " + SystemErrorMessage(errno, folder));
        resolvedFolder = real;
        std::free(real);
        if (resolvedFolder.back() != '/') resolvedFolder += '/';
    }
    const UString path = FromUtf8(resolvedFolder) + name;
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
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EInOutError(u"ReadBlobFromFolder: not a regular file: " + name);
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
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

void TQXInputDelimitedFile::FillParam(int index, const std::string& column)
{
    TFbParam& p = (*FParams)[index];
    const std::size_t i = static_cast<std::size_t>(index);
    const TFieldType type = i < FParamTypes.size() && FParamTypes[i] != ftUnknown ? FParamTypes[i] : p.DataType();
    if (column.empty()) {
        if (FReadBlanksAsNull)
            p.Clear();
        else if (IsStringParam(type))
            setParamAsString(p, u"");
        else
            p.Clear();
        return;
    }
    UString text = FUtf8 ? FromUtf8(column) : FromCp1250(column);
    if (FReadBlobFromFolder && IsMemoOrBlob(type)) {
        std::string bytes = ReadBlobInsideFolder(FBlobFolder, fBlobRealFolder, text);
        if (IsMemo(type))
            p.SetAsMemo(FromCp1250(bytes));
        else
            p.SetAsBlob(std::move(bytes));
        return;
    }
    if (IsStringParam(type)) {
        setParamAsString(p, text);
        return;
    }
    p.SetValue(Variant(ServerFormOfColumnText(type, std::move(text))));
}

bool TQXInputDelimitedFile::ReadParameters()
{
    if (FEOF || !FFile) return false;
    const int count = FParams ? FParams->Count() : 0;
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
            if (outcome == 1 || !column.empty()) anyByte = true;
            if (!anyByte && outcome != 1) break;  // a line without bytes
            if (index < count) FillParam(index, column);
            ++index;
        }
        if (!anyByte) {
            if (FEOF) return false;
            continue;  // no row: read the next line
        }
        // Columns missing from a short row count as empty columns.
        for (; index < count; ++index) FillParam(index, std::string());
        fRowLine = line;
        return true;
    }
}

}  // namespace qx
