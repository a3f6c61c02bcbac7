// INI (profile) files: sections and "key=value" lines.
//
// Section and key names compare without regard to letter case and the first
// match wins. Files are 8-bit code page 1250, or UTF-16LE when they start
// with its byte-order mark. A missing or unreadable file reads as empty.
//
// Writing changes the lines in memory; UpdateFile() puts them on disk. The
// file keeps its line order, its encoding and its mode; a changed key keeps
// its line, a new key goes after the last key of its section, a new section
// goes to the end. Lines end with CR LF. A file created here is readable and
// writable by its owner and readable by its group only (0640).
//
// A read-modify-write of a file that others may write at the same time opens
// it with IniFileAccess::Update: the object then holds an exclusive advisory
// lock (flock) on a lock file beside the file ("<name>.lock", beside the end
// of its symbolic links) from before the reading until it is destroyed, so
// writers of the same file follow one another and none loses the other's
// change. The lock file is removed when the lock ends.
#pragma once

#include <memory>
#include <vector>

#include "platform/stringlist.h"
#include "platform/ustring.h"

namespace qx {

enum class IniFileAccess {
    Read,    // a missing or unreadable file reads as empty
    Update,  // locked as above; a file that exists but cannot be read raises
             // EInOutError (writing it would lose its content)
};

// One section with its keys and values as ReadSection and ReadString give
// them.
struct IniSectionValues {
    UString name;
    std::vector<std::pair<UString, UString>> values;
};

class IniFile {
public:
    explicit IniFile(UString fileName, IniFileAccess access = IniFileAccess::Read);
    ~IniFile();
    IniFile(IniFile&&) noexcept;
    IniFile& operator=(IniFile&&) noexcept;

    const UString& FileName() const { return fFileName; }
    // Re-reads the file from disk.
    void Reload();

    bool SectionExists(UStringView section) const;
    bool ValueExists(UStringView section, UStringView key) const;
    UString ReadString(UStringView section, UStringView key, UStringView def) const;
    // Decimal with sign, "$1F" or "0x1F"; the default when missing or not a number.
    int ReadInteger(UStringView section, UStringView key, int def) const;
    // Stored as an integer: 0 is false, anything else true.
    bool ReadBool(UStringView section, UStringView key, bool def) const;
    StringList ReadSections() const;
    StringList ReadSection(UStringView section) const;  // key names in file order
    // Every section of ReadSections with the keys of ReadSection and their
    // ReadString values, in one pass over the file.
    std::vector<IniSectionValues> ReadAll() const;

    // Lines of the file as read (without line ends), for writers.
    const std::vector<UString>& Lines() const { return fLines; }

    // Section, key and value must not hold a line break (and the key no
    // "=", the section no "]") nor any character FirstUnwritableChar finds;
    // such a write raises Exception and changes nothing.
    void WriteString(UStringView section, UStringView key, UStringView value);
    // The first character of `text` this file cannot hold: a control
    // character, or in a file without a byte-order mark (code page 1250,
    // as the suite's Windows programs read it) a character outside that
    // code page; npos when there is none.
    std::size_t FirstUnwritableChar(UStringView text) const;
    // True for a file without a byte-order mark: code page 1250.
    bool IsCodePage1250() const { return fEncoding == Encoding::Cp1250; }
    void WriteInteger(UStringView section, UStringView key, int value);
    void WriteBool(UStringView section, UStringView key, bool value);  // "1" / "0"
    // Removes the key's first line; false when it does not exist.
    bool DeleteKey(UStringView section, UStringView key);
    // Writes the lines to disk (through a temporary file in the same folder,
    // synced, then renamed over the file), in the file's encoding and with
    // the line ends of its first line (CR LF for a new file). Raises
    // EInOutError.
    void UpdateFile();
    // True when there are changes that UpdateFile has not written yet.
    bool Modified() const { return fModified; }

private:
    enum class Encoding { Cp1250, Utf16Le, Utf8 };
    struct Entry {
        UString section;
        UString key;
        UString value;
        std::size_t line;         // index in fLines
        std::size_t sectionLine;  // index of its section header
    };
    struct Section {
        UString name;
        std::size_t line;
    };
    class Lock;
    UString fFileName;
    IniFileAccess fAccess = IniFileAccess::Read;
    std::unique_ptr<Lock> fLock;
    std::vector<UString> fLines;
    std::vector<Section> fSections;
    std::vector<Entry> fEntries;
    Encoding fEncoding = Encoding::Cp1250;
    UString fLineEnd = u"\r\n";
    bool fModified = false;
    const Entry* find(UStringView section, UStringView key) const;
    void parse();
};

// Splits file content into lines: decodes UTF-16LE with a byte-order mark,
// UTF-8 with a byte-order mark, else code page 1250.
std::vector<UString> DecodeIniLines(const std::string& bytes);

}  // namespace qx
