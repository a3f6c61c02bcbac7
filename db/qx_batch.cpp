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

void TQXInputDelimitedFile::CloseFile()
{
    if (FFile) std::fclose(FFile);
    FFile = nullptr;
}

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
    fColBytes = ToCp1250(FColDelimiter);
    fRowBytes = ToCp1250(FRowDelimiter);
    fByteClass.fill(0);
    for (const char c : fRowBytes) fByteClass[static_cast<unsigned char>(c)] = 2;
    for (const char c : fColBytes) fByteClass[static_cast<unsigned char>(c)] = 1;  // a column delimiter wins
    FLookAhead = -1;
    FEOF = false;
    fLine = 1;
    fRowLine = 0;
    CloseFile();
    FFile = std::fopen(ToUtf8(FFilename).c_str(), "rb");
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
    return FFile ? getc_unlocked(FFile) : EOF;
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
    for (;;) {
        const int c = NextByte();
        if (c == EOF) {
            outcome = 0;
            return;
        }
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

// A file name from the data may only name a file inside the blob folder.
void CheckBlobName(const UString& name)
{
    bool bad = name.empty() || name.front() == u'/' || name.front() == u'\\' ||
               (name.size() >= 2 && name[1] == u':');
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

void TQXInputDelimitedFile::FillParam(TFbParam& p, const std::string& column)
{
    if (column.empty()) {
        if (FReadBlanksAsNull)
            p.Clear();
        else if (IsStringParam(p.DataType()))
            setParamAsString(p, u"");
        else
            p.Clear();
        return;
    }
    UString text = FromCp1250(column);
    if (FReadBlobFromFolder && IsMemoOrBlob(p.DataType())) {
        std::string bytes = ReadBlobInsideFolder(FBlobFolder, fBlobRealFolder, text);
        if (IsMemo(p.DataType()))
            p.SetAsMemo(FromCp1250(bytes));
        else
            p.SetAsBlob(std::move(bytes));
        return;
    }
    p.SetValue(Variant(std::move(text)));
}

bool TQXInputDelimitedFile::ReadParameters()
{
    if (FEOF || !FFile) return false;
    const int count = FParams ? FParams->Count() : 0;
    for (;;) {
        const int line = fLine;
        fRowLine = line;  // a column that fails names its own line
        int outcome = 1;
        int index = 0;
        bool anyByte = false;
        std::string& column = fColumn;
        while (outcome == 1) {
            ReadColumn(column, outcome);
            if (outcome == 0) FEOF = true;
            if (outcome == 1 || !column.empty()) anyByte = true;
            if (!anyByte && outcome != 1) break;  // a line without bytes
            if (index < count) FillParam((*FParams)[index], column);
            ++index;
        }
        if (!anyByte) {
            if (FEOF) return false;
            continue;  // no row: read the next line
        }
        // Columns missing from a short row count as empty columns.
        for (; index < count; ++index) FillParam((*FParams)[index], std::string());
        fRowLine = line;
        return true;
    }
}

}  // namespace qx
