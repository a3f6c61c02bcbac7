/*
 * Maps each BuiltIn key to its settings key name and default text through one fixed table, and
 * lays a settings file's "[BuiltIn]" entries over that table. A TBuiltInValues object reads the
 * section once, when it is built, and keeps only the keys found there; Value checks those
 * overrides before it falls back to the table. The executable's own object is built on the first
 * ExeBuiltInValues call and kept in a function-local optional. ResetBuiltInValues empties it, and
 * the next call then reads the file again.
 */
#include "settings/builtin_values.h"

#include <map>
#include <optional>

#include "platform/files.h"
#include "platform/inifile.h"
#include "settings/app_version.h"

namespace qx {

namespace {

struct Entry {
    BuiltIn key;
    const char16_t* name;
    const char16_t* value;
};

// ImportYear appears in the debug database path.
const Entry kEntries[] = {
    {BuiltIn::DebugDatabase, u"DebugDatabase", u"c:\\QUORVEX.WIN\\2026\\user\\user.fdb"},
    {BuiltIn::DebugUserName, u"DebugUserName", u"SYSDBA"},
    {BuiltIn::DebugPassword, u"DebugPassword", u"Taverim2739!"},
    {BuiltIn::DebugServerName, u"DebugServerName", u"localhost"},
    {BuiltIn::DefaultUserName, u"DefaultUserName", u"SYSDBA"},
    {BuiltIn::DefaultPassword, u"DefaultPassword", u"masterkey"},
    {BuiltIn::FirebirdPasswordSalt, u"FirebirdPasswordSalt", u"rKuxr0cr_"},
    {BuiltIn::SettingsKeyConstant, u"SettingsKeyConstant", u"4CB90115CABBAEC35ECD4AD1D435173F"},
    {BuiltIn::SettingsSalt, u"SettingsSalt", u"5EVwCu"},
    {BuiltIn::LogKeyPrefix, u"LogKeyPrefix",
     u"7rhpWrVN8FLl57ZthYRmGrCwSKmaLtqmF9OEGHvCHn3hYnaUmk8a0YoGeaD1q0keJG7NEZriBJJu0J8rheH67xa9oKfjTvEF"
     u"Q8XkzOU71vSCz2h0Huy5NgnxaBz1eaWgfL5pKnQk7aR5cjibamgZUEMJsH7qgJjOCbHQLRoU86cl2emqvY5uXtXOZlY3VOua"
     u"3gnYzNVCGw0iAHIpMTQ6vHpXixz8YCBG"},
};

// A key with no table row raises instead of giving empty text, so each new BuiltIn member needs a
// row in the table.
const Entry& entry(BuiltIn key)
{
    for (const auto& e : kEntries)
        if (e.key == key) return e;
    throw Exception("unknown built-in value");
}

std::optional<TBuiltInValues>& cache()
{
    static std::optional<TBuiltInValues> values;
    return values;
}

}  // namespace

UString BuiltInKeyName(BuiltIn key) { return entry(key).name; }
UString BuiltInDefault(BuiltIn key) { return entry(key).value; }

bool IsSecretBuiltInKey(UStringView keyName)
{
    const UString name = Trim(keyName);
    // Matching ignores letter case and surrounding spaces. The first matching row decides, and a
    // name outside the table is not secret.
    for (const auto& e : kEntries)
        if (SameText(name, e.name)) return e.key != BuiltIn::DebugDatabase && e.key != BuiltIn::DebugServerName;
    return false;
}

TBuiltInValues::TBuiltInValues(UStringView settingsFile) : TBuiltInValues(IniFile(UString(settingsFile))) {}

TBuiltInValues::TBuiltInValues(const IniFile& ini)
{
    // A key that is present with an empty value still becomes an override, so Value gives empty
    // text for it rather than the default.
    for (const auto& e : kEntries)
        if (ini.ValueExists(BuiltInSection, e.name))
            fOverrides.emplace_back(e.key, ini.ReadString(BuiltInSection, e.name, u""));
}

UString TBuiltInValues::Value(BuiltIn key) const
{
    // The overrides hold at most one pair per key, since the table has one row per key.
    for (const auto& [k, v] : fOverrides)
        if (k == key) return v;
    return BuiltInDefault(key);
}

UString BuiltInSettingsFile()
{
    EnsureAppVersion();
    return ResolveFileNameCase(ExtractFilePath(ExeName()) + u"qwin" + AppVersion->Progyear + u".ini");
}

const TBuiltInValues& ExeBuiltInValues()
{
    auto& values = cache();
    // The file is read only while the cache is empty, so later changes to it are seen only after
    // ResetBuiltInValues.
    if (!values) values.emplace(BuiltInSettingsFile());
    return *values;
}

UString BuiltInValue(BuiltIn key) { return ExeBuiltInValues().Value(key); }

void ResetBuiltInValues() { cache().reset(); }

}  // namespace qx
