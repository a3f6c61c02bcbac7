#include "platform/inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/files.h"

namespace qx {

std::vector<UString> DecodeIniLines(const std::string& bytes)
{
    UString text;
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
    StringList list;
    list.SetText(text);
    return list.Items();
}

IniFile::IniFile(UString fileName) : fFileName(std::move(fileName)) { Reload(); }

void IniFile::Reload()
{
    fLines.clear();
    fEncoding = Encoding::Cp1250;
    fModified = false;
    std::string bytes;
    try {
        if (FileExists(fFileName)) bytes = ReadFileBytes(fFileName);
    } catch (const Exception&) {
        bytes.clear();
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        fEncoding = Encoding::Utf16Le;
    else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        fEncoding = Encoding::Utf8;
    if (!bytes.empty()) fLines = DecodeIniLines(bytes);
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
        if (line.empty() || line[0] == u';') continue;
        if (line[0] == u'[') {
            std::size_t close = line.find(u']');
            section = Trim(line.substr(1, close == UString::npos ? UString::npos : close - 1));
            inSection = true;
            sectionLine = i;
            fSections.push_back({section, i});
            continue;
        }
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
    return TryStrToInt(e->value, v) ? v : def;
}

bool IniFile::ReadBool(UStringView section, UStringView key, bool def) const
{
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

// ---- writing ----------------------------------------------------------------

namespace {

bool hasLineBreak(UStringView s) { return s.find(u'\r') != UStringView::npos || s.find(u'\n') != UStringView::npos; }

void checkWritable(UStringView section, UStringView key, UStringView value)
{
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        throw Exception(u"IniFile > a line break cannot be written");
    if (Trim(section).empty() || section.find(u']') != UStringView::npos)
        throw Exception(u"IniFile > invalid section name: " + UString(section));
    UString k = Trim(key);
    if (k.empty() || k.find(u'=') != UString::npos || k[0] == u'[' || k[0] == u';')
        throw Exception(u"IniFile > invalid key name: " + UString(key));
}

std::string nativePath(UStringView path) { return ToUtf8(path); }

void writeAll(int fd, const std::string& bytes, UStringView path)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EInOutError(SystemErrorMessage(errno, path));
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void IniFile::WriteString(UStringView section, UStringView key, UStringView value)
{
    checkWritable(section, key, value);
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
    fLines.erase(fLines.begin() + static_cast<long>(e->line));
    parse();
    fModified = true;
    return true;
}

void IniFile::UpdateFile()
{
    UString text;
    for (const auto& l : fLines) text += l + u"\r\n";
    std::string bytes;
    switch (fEncoding) {
    case Encoding::Utf16Le:
        bytes = "\xFF\xFE";
        for (UChar c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        break;
    case Encoding::Utf8:
        bytes = "\xEF\xBB\xBF" + ToUtf8(text);
        break;
    case Encoding::Cp1250:
        bytes = ToCp1250(text);
        break;
    }

    // Write beside the real file (through a symbolic link to its target),
    // sync, then rename over it: a failure never leaves half a file.
    std::string target = nativePath(ResolveLinkTarget(fFileName));
    struct stat st {};
    bool exists = ::stat(target.c_str(), &st) == 0;
    // A file the user may not write stays as it is (the rename would
    // otherwise replace it).
    if (exists && ::access(target.c_str(), W_OK) != 0) throw EInOutError(SystemErrorMessage(errno, fFileName));
    mode_t mode = exists ? (st.st_mode & 07777) : 0640;
    std::string tmp = target + ".tmp-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) throw EInOutError(SystemErrorMessage(errno, fFileName));
    try {
        if (::fchmod(fd, mode) != 0) throw EInOutError(SystemErrorMessage(errno, fFileName));
        if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
            // Keep the owner and group where the process may (it may not
            // when it does not own the file; the mode is kept anyway).
            if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            }
        }
        writeAll(fd, bytes, fFileName);
        if (::fsync(fd) != 0) throw EInOutError(SystemErrorMessage(errno, fFileName));
        if (::close(fd) != 0) {
            fd = -1;
            throw EInOutError(SystemErrorMessage(errno, fFileName));
        }
        fd = -1;
        if (::rename(tmp.c_str(), target.c_str()) != 0) throw EInOutError(SystemErrorMessage(errno, fFileName));
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    std::string dir = target.substr(0, target.rfind('/') == std::string::npos ? 0 : target.rfind('/'));
    if (dir.empty()) dir = target.rfind('/') == 0 ? "/" : ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    fModified = false;
}

}  // namespace qx
