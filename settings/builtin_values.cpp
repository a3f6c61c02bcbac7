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
};

const Entry& entry(BuiltIn key)
{
    for (const auto& e : kEntries)
        if (e.key == key) return e;
    throw Exception("unknown built-in value");
}

std::optional<IniFile>& cache()
{
    static std::optional<IniFile> ini;
    return ini;
}

}  // namespace

UString BuiltInKeyName(BuiltIn key) { return entry(key).name; }
UString BuiltInDefault(BuiltIn key) { return entry(key).value; }

UString BuiltInSettingsFile()
{
    EnsureAppVersion();
    return ResolveFileNameCase(ExtractFilePath(ExeName()) + u"qwin" + AppVersion->Progyear + u".ini");
}

UString BuiltInValue(BuiltIn key)
{
    auto& ini = cache();
    if (!ini) ini.emplace(BuiltInSettingsFile());
    return ini->ReadString(u"BuiltIn", BuiltInKeyName(key), BuiltInDefault(key));
}

void ResetBuiltInValues() { cache().reset(); }

}  // namespace qx
