// qwin-settings: shows, reads and writes an installation settings file, and
// derives the Firebird 4.0 password for a server account.
//
//   qwin-settings show FILE
//   qwin-settings get FILE SECTION KEY
//   qwin-settings set FILE SECTION KEY VALUE     (VALUE "-": read from standard input)
//   qwin-settings fb40-password                  (password on standard input)
//   qwin-settings --help | --version
//
// Credential keys are stored protected, with the built-in values of FILE
// itself (its "[BuiltIn]" section), so that the program beside FILE reads
// them back. Secrets (credentials and the secret "[BuiltIn]" values) are
// shown as "*****" and are set only from standard input ("-"), never from
// the command line. Errors go to standard error with exit code 2, and
// nothing is written then.
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "platform/inifile.h"
#include "settings/builtin_values.h"
#include "settings/command_info.h"
#include "settings/firebird_server_type.h"
#include "settings/qwin_settings.h"
#include "settings/value_protection.h"

using namespace qx;

namespace {

constexpr int kError = 2;

class UsageError : public Exception {
public:
    using Exception::Exception;
};

void out(UStringView text) { std::cout << ToUtf8(text) << '\n'; }

int fail(UStringView message)
{
    std::cerr << "qwin-settings: " << ToUtf8(message) << '\n';
    return kError;
}

// All of standard input without its final line break.
UString readStdin()
{
    std::string data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (!data.empty() && data.back() == '\n') data.pop_back();
    if (!data.empty() && data.back() == '\r') data.pop_back();
    return FromUtf8(data);
}

// The settings file named, readable; anything else is reported as such.
UString existingFile(UStringView arg)
{
    UString fn = ResolveFileNameCase(arg);
    RequireReadableSettingsFile(fn);
    return fn;
}

// Text lines hold no control characters but TAB (line ends are gone).
bool holdsBinaryContent(const IniFile& ini)
{
    for (const UString& line : ini.Lines())
        for (UChar c : line)
            if (c < 0x20 && c != u'\t') return true;
    return false;
}

// Credentials anywhere, and the secret values of "[BuiltIn]".
bool isSecret(UStringView section, UStringView key)
{
    return IsCredentialKey(key) || (SameText(Trim(section), BuiltInSection) && IsSecretBuiltInKey(key));
}

int show(UStringView file)
{
    IniFile ini(existingFile(file));
    std::string text;
    for (const IniSectionValues& section : ini.ReadAll()) {
        text += ToUtf8(u"[" + section.name + u"]") + '\n';
        for (const auto& [key, value] : section.values)
            text += ToUtf8(key + u"=" + (isSecret(section.name, key) ? UString(u"*****") : value)) + '\n';
    }
    std::cout << text;
    return 0;
}

int get(UStringView file, UStringView section, UStringView key)
{
    IniFile ini(existingFile(file));
    if (!ini.SectionExists(section)) throw UsageError(u"no such section: " + UString(section));
    if (!ini.ValueExists(section, key)) throw UsageError(u"no such key: " + UString(key));
    UString value = ini.ReadString(section, key, u"");
    out(IsCredentialKey(key) ? UnprotectSettingText(value, TBuiltInValues(ini)) : value);
    return 0;
}

int set(UStringView file, UStringView section, UStringView key, UString value)
{
    if (SameText(Trim(key), u"fbprior")) GetQuorvexFirebirdVersionByStr(value);  // refuses other texts
    const UString fn = ResolveFileNameCase(file);
    // A new file is made; an existing one must be a settings file this
    // process can read, or its content would be lost.
    struct stat st {};
    if (::stat(ToUtf8(fn).c_str(), &st) == 0) RequireReadableSettingsFile(fn);
    // Locked from the reading to the writing: set run twice at once keeps both keys.
    IniFile ini(fn, IniFileAccess::Update);
    if (holdsBinaryContent(ini))
        throw UsageError(U("nem szöveges beállítási fájl (bináris tartalom), nem módosítható: ") + fn);
    if (IsCredentialKey(key)) value = ProtectCredentialForIni(value, TBuiltInValues(ini));
    ini.WriteString(section, key, value);
    ini.UpdateFile();
    return 0;
}

constexpr const char* kUsage =
    "usage: qwin-settings show FILE\n"
    "       qwin-settings get FILE SECTION KEY\n"
    "       qwin-settings set FILE SECTION KEY VALUE   (VALUE - reads standard input; secrets only so)\n"
    "       qwin-settings fb40-password                (password on standard input)\n"
    "       qwin-settings --help | --version\n";

int usage()
{
    std::cerr << kUsage;
    return kError;
}

}  // namespace

int main(int argc, char** argv)
{
    if (AnswerHelpOrVersion(argc, argv, "qwin-settings", kUsage, TCommandLanguage::English)) return 0;
    SetCommandLine(argc, argv);
    const int n = ParamCount();
    const UString cmd = ParamStr(1);
    try {
        if (cmd == u"show" && n == 2) return show(ParamStr(2));
        if (cmd == u"get" && n == 4) return get(ParamStr(2), ParamStr(3), ParamStr(4));
        if (cmd == u"set" && n == 5) {
            UString value = ParamStr(5);
            if (value == u"-")
                value = readStdin();
            else if (isSecret(ParamStr(3), ParamStr(4))) {
                ScrubArgument(5);
                throw UsageError(u"the value of " + ParamStr(4) + u" is secret: give - and pass it on standard input");
            }
            return set(ParamStr(2), ParamStr(3), ParamStr(4), value);
        }
        if (cmd == u"fb40-password" && n == 1) {
            out(DeriveFb40Password(readStdin()));
            return 0;
        }
        return usage();
    } catch (const Exception& e) {
        return fail(e.Message());
    } catch (const std::exception& e) {
        return fail(FromUtf8(e.what()));
    }
}
