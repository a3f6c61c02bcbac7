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
// nothing is written then. The start is the one of every administrator
// command (admin/admin_command.h); FILE, SECTION, KEY and VALUE are taken as
// given, so this command reads none of the shared options.
#include <sys/stat.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/inifile.h"
#include "settings/admin/admin_command.h"
#include "settings/builtin_values.h"
#include "settings/firebird_server_type.h"
#include "settings/qwin_settings.h"
#include "settings/value_protection.h"

using namespace qx;

namespace {

class UsageError : public Exception {
public:
    using Exception::Exception;
};

void out(UStringView text) { std::cout << ToUtf8(text) << '\n'; }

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
    return AdminExitUsage;
}

int run(const TqxAdminCommandLine& commandLine)
{
    const std::vector<UString>& args = commandLine.args;
    const std::size_t n = args.size();
    const UString cmd = n > 0 ? args[0] : UString();
    if (cmd == u"show" && n == 2) return show(args[1]);
    if (cmd == u"get" && n == 4) return get(args[1], args[2], args[3]);
    if (cmd == u"set" && n == 5) {
        UString value = args[4];
        if (value == u"-")
            value = ReadAdminStandardInput();
        else if (isSecret(args[2], args[3])) {
            ScrubArgument(5);  // VALUE, argv[5]
            throw UsageError(u"the value of " + args[3] + u" is secret: give - and pass it on standard input");
        }
        return set(args[1], args[2], args[3], value);
    }
    if (cmd == u"fb40-password" && n == 1) {
        out(DeriveFb40Password(ReadAdminStandardInput()));
        return AdminExitDone;
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv)
{
    // Every error of this command is one of its settings file or its
    // arguments, and nothing is written then: exit 2.
    const TqxAdminCommand command{.name = "qwin-settings",
                                  .usage = kUsage,
                                  .sharedOptions = false,
                                  .failedExitCode = AdminExitUsage};
    return RunAdminCommand(command, argc, argv, run);
}
