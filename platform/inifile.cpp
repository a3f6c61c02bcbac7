/*
 * Reads a profile file into lines, decoded by its byte-order mark, and keeps an index of section
 * headers and key lines that parse rebuilds after every change. Reads search that index by
 * case-insensitive name, first match first. Writes validate their input, edit the lines in memory
 * and re-parse. UpdateFile encodes the lines in the encoding the file was read in and replaces the
 * file whole. In Update mode the constructor takes the writers' lock before the first Reload, and
 * the lock lasts until the object dies.
 */
#include "platform/inifile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "platform/files.h"

namespace qx {

namespace {

UString decodeIniText(const std::string& bytes)
{
    UString text;
    // Each pair of bytes after the mark is one unit, low byte first, so FF FE 41 00 gives "A"; an
    // odd last byte is dropped.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        text.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<UChar>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8));
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text = FromUtf8(std::string_view(bytes).substr(3));
    } else {
        text = FromCp1250(bytes);
    }
    return text;
}

std::vector<UString> splitIniLines(const UString& text)
{
    StringList list;
    list.SetText(text);
    return list.Items();
}

}  // namespace

std::vector<UString> DecodeIniLines(const std::string& bytes) { return splitIniLines(decodeIniText(bytes)); }

// The exclusive lock of a file's writers: flock on "<target>.lock". The
// holder removes the lock file before it lets go, so nothing is left beside
// the settings file; a writer that got the lock of a file removed meanwhile
// (the name no longer leads to what it locked) starts over with the new one.
class IniFile::Lock {
public:
    explicit Lock(UStringView fileName) : fPath(ToUtf8(ResolveLinkTarget(fileName)) + ".lock")
    {
        for (;;) {
            // O_NOFOLLOW makes the open fail when the lock name itself is a symbolic link; the
            // target's own links were already followed by ResolveLinkTarget.
            fFd = ::open(fPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fFd < 0) throw EInOutError(SystemErrorMessage(errno, FromUtf8(fPath)));
            // Blocks until no other writer holds the lock; a signal interrupting the wait retries
            // it instead of failing.
            while (::flock(fFd, LOCK_EX) != 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                ::close(fFd);
                throw EInOutError(SystemErrorMessage(err, FromUtf8(fPath)));
            }
            struct stat held {
            }, named{};
            // Another holder unlinks the file before unlocking, so after the wait the name may
            // lead to a new file or to none. The lock counts only when descriptor and name still
            // share device and inode; otherwise the descriptor is closed and the loop reopens.
            if (::fstat(fFd, &held) == 0 && ::lstat(fPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino)
                return;
            ::close(fFd);
        }
    }
    // The name is removed while the lock is still held. Closing first would let a waiter lock this
    // file and then lose it to the unlink while a third writer locks a new file under the same
    // name.
    ~Lock()
    {
        ::unlink(fPath.c_str());
        ::close(fFd);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    std::string fPath;
    int fFd = -1;
};

IniFile::IniFile(UString fileName, IniFileAccess access) : fFileName(std::move(fileName)), fAccess(access)
{
    // Locked before Reload, so the content read is the one this writer's UpdateFile later
    // replaces.
    if (access == IniFileAccess::Update) fLock = std::make_unique<Lock>(fFileName);
    Reload();
}

IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

void IniFile::Reload()
{
    fLines.clear();
    fEncoding = Encoding::Cp1250;
    fModified = false;
    std::string bytes;
    try {
        if (FileExists(fFileName)) bytes = ReadFileBytes(fFileName);
    } catch (const Exception&) {
        // In Update mode a read failure raises, since writing back empty lines would erase the
        // file; in Read mode it reads as empty.
        if (fAccess == IniFileAccess::Update) throw;
        bytes.clear();
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        fEncoding = Encoding::Utf16Le;
    else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        fEncoding = Encoding::Utf8;
    fLineEnd = u"\r\n";
    if (!bytes.empty()) {
        const UString text = decodeIniText(bytes);
        // The file's own line ends are kept: those of its first line (a
        // file under /etc has LF, one from Windows CR LF).
        const std::size_t lf = text.find(u'\n');
        // Only the first line break decides: "a\nb\r\nc" gets LF, "a\r\nb" keeps CR LF, and text
        // without any LF keeps the CR LF default.
        if (lf != UString::npos && (lf == 0 || text[lf - 1] != u'\r')) fLineEnd = u"\n";
        fLines = splitIniLines(text);
    }
    parse();
}

void IniFile::parse()
{
    fSections.clear();
    fEntries.clear();
    UString section;
    std::size_t sectionLine = 0;
    bool inSection = false;
    for (std::size_t i = 0; i < fLines.size(); ++i) {
        UString line = Trim(fLines[i]);
        // Blank lines and lines starting with ";" after trimming are comments and never become
        // entries.
        if (line.empty() || line[0] == u';') continue;
        if (line[0] == u'[') {
            std::size_t close = line.find(u']');
            // A header without "]" takes the rest of the line; "[ Main ]x" gives section "Main"
            // and ignores what follows "]".
            section = Trim(line.substr(1, close == UString::npos ? UString::npos : close - 1));
            inSection = true;
            sectionLine = i;
            // Duplicate headers each get their own Section; keys remember the header they follow,
            // so WriteString can add to the right block.
            fSections.push_back({section, i});
            continue;
        }
        // Key lines before the first header, and lines without "=", stay in fLines but are never
        // indexed.
        if (!inSection) continue;
        std::size_t eq = line.find(u'=');
        if (eq == UString::npos) continue;
        UString value = Trim(line.substr(eq + 1));
        // Values in matching quotes lose them, as the profile functions do.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        fEntries.push_back({section, Trim(line.substr(0, eq)), value, i, sectionLine});
    }
}

const IniFile::Entry* IniFile::find(UStringView section, UStringView key) const
{
    // A linear scan in file order: a key repeated later, in its own block or in a later block of
    // the same section, is shadowed by the first.
    for (const auto& e : fEntries)
        if (SameText(e.section, section) && SameText(e.key, key)) return &e;
    return nullptr;
}

bool IniFile::SectionExists(UStringView section) const
{
    for (const auto& s : fSections)
        if (SameText(s.name, section)) return true;
    return false;
}

bool IniFile::ValueExists(UStringView section, UStringView key) const { return find(section, key) != nullptr; }

UString IniFile::ReadString(UStringView section, UStringView key, UStringView def) const
{
    const Entry* e = find(section, key);
    return e ? e->value : UString(def);
}

int IniFile::ReadInteger(UStringView section, UStringView key, int def) const
{
    const Entry* e = find(section, key);
    if (!e) return def;
    int v = 0;
    // A value that TryStrToInt does not take as a number yields the default, not 0.
    return TryStrToInt(e->value, v) ? v : def;
}

bool IniFile::ReadBool(UStringView section, UStringView key, bool def) const
{
    // A stored "2" reads true; "yes" is not a number and gives the default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

StringList IniFile::ReadSections() const
{
    StringList out;
    for (const auto& s : fSections)
        if (out.IndexOf(s.name) < 0) out.Add(s.name);
    return out;
}

StringList IniFile::ReadSection(UStringView section) const
{
    StringList out;
    for (const auto& e : fEntries)
        if (SameText(e.section, section) && out.IndexOf(e.key) < 0) out.Add(e.key);
    return out;
}

namespace {

// The key under which names that SameText finds equal meet.
UString foldedName(UStringView name)
{
    UString out(name);
    for (UChar& c : out)
        c = c < 0x80 ? (c >= u'A' && c <= u'Z' ? static_cast<UChar>(c + 32) : c)
                     : static_cast<UChar>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    return out;
}

}  // namespace

std::vector<IniSectionValues> IniFile::ReadAll() const
{
    std::vector<IniSectionValues> out;
    std::unordered_map<UString, std::size_t> sectionIndex;
    // Sections merge by folded name, keeping the first spelling, so "[A]" and a later "[a]" give
    // one item holding the keys of both.
    for (const auto& s : fSections)
        if (sectionIndex.emplace(foldedName(s.name), out.size()).second) out.push_back({s.name, {}});
    std::vector<std::unordered_set<UString>> seen(out.size());
    for (const auto& e : fEntries) {
        // at() always finds the section, because parse gives every entry the name of a header it
        // also put into fSections.
        const std::size_t at = sectionIndex.at(foldedName(e.section));
        // Only the first value of a key per merged section is kept, matching what find returns.
        if (seen[at].insert(foldedName(e.key)).second) out[at].values.emplace_back(e.key, e.value);
    }
    return out;
}

// ---- writing ----------------------------------------------------------------

namespace {

bool hasLineBreak(UStringView s) { return s.find(u'\r') != UStringView::npos || s.find(u'\n') != UStringView::npos; }

void checkWritable(UStringView section, UStringView key, UStringView value)
{
    // A line break would split the line and "]" would end the header early. An "=" in a key would
    // move the split on re-reading, and a key starting with "[" or ";" would read back as a header
    // or a comment.
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        throw Exception(u"IniFile > a line break cannot be written");
    if (Trim(section).empty() || section.find(u']') != UStringView::npos)
        throw Exception(u"IniFile > invalid section name: " + UString(section));
    UString k = Trim(key);
    if (k.empty() || k.find(u'=') != UString::npos || k[0] == u'[' || k[0] == u';')
        throw Exception(u"IniFile > invalid key name: " + UString(key));
}

}  // namespace

std::size_t IniFile::FirstUnwritableChar(UStringView text) const
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const UChar c = text[i];
        // Control characters: a NUL would make the file binary.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return i;
        // Files with a byte-order mark take any Unicode text; only a surrogate without its partner
        // is refused.
        if (fEncoding != Encoding::Cp1250) {
            // A surrogate only as a whole pair.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                ++i;
            else if (c >= 0xD800 && c <= 0xDFFF)
                return i;
            continue;
        }
        // A unit is writable when it survives a round trip through code page 1250; U+4E2D comes
        // back changed, so its index is returned.
        if (FromCp1250(ToCp1250(text.substr(i, 1))) != text.substr(i, 1)) return i;
    }
    return UString::npos;
}

void IniFile::WriteString(UStringView section, UStringView key, UStringView value)
{
    checkWritable(section, key, value);
    // All checks run before any line changes, so a refused write leaves the object as it was.
    for (UStringView part : {section, key, value})
        if (FirstUnwritableChar(part) != UString::npos)
            throw Exception(u"IniFile > a character the file cannot hold: " + UString(part));
    UString sec = Trim(section);
    UString k = Trim(key);
    if (const Entry* e = find(sec, k)) {
        // The key keeps its line and its spelling.
        fLines[e->line] = e->key + u"=" + UString(value);
    } else {
        const Section* found = nullptr;
        for (const auto& s : fSections)
            if (SameText(s.name, sec)) {
                found = &s;
                break;
            }
        if (found) {
            // After the section's last key (or its header when it has none).
            std::size_t at = found->line;
            for (const auto& e : fEntries)
                if (e.sectionLine == found->line && e.line > at) at = e.line;
            fLines.insert(fLines.begin() + static_cast<long>(at + 1), k + u"=" + UString(value));
        } else {
            fLines.push_back(u"[" + sec + u"]");
            fLines.push_back(k + u"=" + UString(value));
        }
    }
    // Inserted lines shift the indices of all later entries, so the index is rebuilt.
    parse();
    fModified = true;
}

void IniFile::WriteInteger(UStringView section, UStringView key, int value)
{
    WriteString(section, key, IntToStr(value));
}

void IniFile::WriteBool(UStringView section, UStringView key, bool value)
{
    WriteString(section, key, value ? u"1" : u"0");
}

bool IniFile::DeleteKey(UStringView section, UStringView key)
{
    const Entry* e = find(section, key);
    if (!e) return false;
    // Only the first match goes; a second line of the same key in that section then becomes the
    // one read.
    fLines.erase(fLines.begin() + static_cast<long>(e->line));
    parse();
    fModified = true;
    return true;
}

void IniFile::UpdateFile()
{
    UString text;
    // Every line, the last too, ends with the file's line end.
    for (const auto& l : fLines) text += l + fLineEnd;
    std::string bytes;
    switch (fEncoding) {
    case Encoding::Utf16Le:
        // The mark is written again so the file re-reads as UTF-16LE; each unit goes low byte
        // first.
        bytes = "\xFF\xFE";
        for (UChar c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        break;
    case Encoding::Utf8: bytes = "\xEF\xBB\xBF" + ToUtf8(text); break;
    case Encoding::Cp1250: bytes = ToCp1250(text); break;
    }

    // Beside the real file (through a symbolic link to its target), owner,
    // group and mode kept; a failure never leaves half a file.
    TFileReplacement out(fFileName, 0640);
    out.Write(bytes);
    out.Commit();
    // Cleared only after Commit returns, so a failed write keeps the changes marked as pending.
    fModified = false;
}

}  // namespace qx
