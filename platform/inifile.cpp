#include "platform/inifile.h"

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
    fSections.clear();
    fEntries.clear();
    std::string bytes;
    try {
        if (!FileExists(fFileName)) return;
        bytes = ReadFileBytes(fFileName);
    } catch (const Exception&) {
        return;
    }
    fLines = DecodeIniLines(bytes);
    UString section;
    bool inSection = false;
    for (const UString& raw : fLines) {
        UString line = Trim(raw);
        if (line.empty() || line[0] == u';') continue;
        if (line[0] == u'[') {
            std::size_t close = line.find(u']');
            section = Trim(line.substr(1, close == UString::npos ? UString::npos : close - 1));
            inSection = true;
            fSections.push_back(section);
            continue;
        }
        if (!inSection) continue;
        std::size_t eq = line.find(u'=');
        if (eq == UString::npos) continue;
        UString value = Trim(line.substr(eq + 1));
        // Values in matching quotes lose them, as the profile functions do.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        fEntries.push_back({section, Trim(line.substr(0, eq)), value});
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
        if (SameText(s, section)) return true;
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
        if (out.IndexOf(s) < 0) out.Add(s);
    return out;
}

StringList IniFile::ReadSection(UStringView section) const
{
    StringList out;
    for (const auto& e : fEntries)
        if (SameText(e.section, section) && out.IndexOf(e.key) < 0) out.Add(e.key);
    return out;
}

}  // namespace qx
