/*
 * Reads the user's registry from one INI file, a section per key path. Each call builds the path
 * and opens the file anew, so nothing is cached between calls.
 */
#include "platform/registry.h"

#include <cstdlib>

#include "platform/inifile.h"

namespace qx {

// A non-empty XDG_CONFIG_HOME wins; otherwise HOME plus /.config is used, or /.config at the root
// when HOME is unset.
UString RegistryFileName()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    UString base;
    if (xdg && *xdg) {
        base = FromUtf8(xdg);
    } else {
        const char* home = std::getenv("HOME");
        base = FromUtf8(home ? home : "") + u"/.config";
    }
    return base + u"/Quorvex/registry.ini";
}

bool RegKeyExists(UStringView keyPath) { return IniFile(RegistryFileName()).SectionExists(keyPath); }

bool RegReadString(UStringView keyPath, UStringView name, UString& value)
{
    IniFile ini(RegistryFileName());
    if (!ini.ValueExists(keyPath, name)) return false;
    value = ini.ReadString(keyPath, name, u"");
    return true;
}

bool RegReadBool(UStringView keyPath, UStringView name, bool& value)
{
    IniFile ini(RegistryFileName());
    if (!ini.ValueExists(keyPath, name)) return false;
    // Takes a whole number (nonzero is true) or true/false in any case, blanks around it ignored;
    // other text answers false and leaves value unchanged.
    UString s = Trim(ini.ReadString(keyPath, name, u""));
    int v = 0;
    if (TryStrToInt(s, v))
        value = v != 0;
    else if (SameText(s, u"true"))
        value = true;
    else if (SameText(s, u"false"))
        value = false;
    else
        return false;
    return true;
}

}  // namespace qx
