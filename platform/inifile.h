// INI (profile) files: sections and "key=value" lines.
//
// Section and key names compare without regard to letter case and the first
// match wins. Files are 8-bit code page 1250, or UTF-16LE when they start
// with its byte-order mark. A missing or unreadable file reads as empty.
#pragma once

#include <vector>

#include "platform/stringlist.h"
#include "platform/ustring.h"

namespace qx {

class IniFile {
public:
    explicit IniFile(UString fileName);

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

    // Lines of the file as read (without line ends), for writers.
    const std::vector<UString>& Lines() const { return fLines; }

private:
    struct Entry {
        UString section;
        UString key;
        UString value;
    };
    UString fFileName;
    std::vector<UString> fLines;
    std::vector<UString> fSections;
    std::vector<Entry> fEntries;
    const Entry* find(UStringView section, UStringView key) const;
};

// Splits file content into lines: decodes UTF-16LE with a byte-order mark,
// UTF-8 with a byte-order mark, else code page 1250.
std::vector<UString> DecodeIniLines(const std::string& bytes);

}  // namespace qx
