// qwin-settings: shows, reads and writes an installation settings file, and
// derives the Firebird 4.0 password for a server account.
//
//   qwin-settings show FILE
//   qwin-settings get [--reveal] FILE SECTION KEY
//   qwin-settings set FILE SECTION KEY VALUE     (VALUE "-": read from standard input)
//   qwin-settings fb40-password                  (password on standard input)
//   qwin-settings --help | --version
//
// Credential keys are stored protected, with the built-in values of FILE
// itself (its "[BuiltIn]" section), so that the program beside FILE reads
// them back. Secrets (credentials and the secret "[BuiltIn]" values) are
// shown as "*****", `get` answers them only with --reveal, and they are set
// only from standard input ("-"), never from the command line; at a
// terminal "-" asks for one line, a secret without echo. A value the file
// cannot hold (a control character; in a file without a byte-order mark a
// letter outside code page 1250; in a credential, which the suite protects
// through that code page, such a letter in any file) is refused. The file
// keeps its encoding and line ends. Errors go to standard error with exit
// code 2, and nothing is written then. The start is the one of every
// administrator command (admin/admin_command.h); FILE, SECTION, KEY and
// VALUE are taken as given, so this command reads none of the shared
// options.
#include <sys/stat.h>

#include <cstdio>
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

int get(UStringView file, UStringView section, UStringView key, bool reveal)
{
    IniFile ini(existingFile(file));
    if (!ini.SectionExists(section)) throw UsageError(u"no such section: " + UString(section));
    if (!ini.ValueExists(section, key)) throw UsageError(u"no such key: " + UString(key));
    if (isSecret(section, key) && !reveal)
        throw UsageError(U("a(z) ") + UString(key) +
                         U(" értéke titkos; csak a --reveal kapcsolóval jelenik meg: qwin-settings get --reveal FILE "
                           "SECTION KEY"));
    UString value = ini.ReadString(section, key, u"");
    out(IsCredentialKey(key) ? UnprotectSettingText(value, TBuiltInValues(ini)) : value);
    return 0;
}

// "U+00C5 (Å)": a character of a message, also one that does not print.
UString describeChar(UStringView text, std::size_t at)
{
    char32_t c = text[at];
    if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF)
        c = 0x10000 + ((c - 0xD800) << 10) + (text[at + 1] - 0xDC00);
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    const bool printable = c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && !(c >= 0xD800 && c <= 0xDFFF);
    return FromUtf8(code) + (printable ? U(" („") + UString(text.substr(at, c > 0xFFFF ? 2 : 1)) + U("”)") : UString());
}

// A text the file (and the suite reading it) cannot take back exactly is
// refused before anything is written. `where`: "a(z) Path értékében".
void requireWritableText(const IniFile& ini, const UString& where, UStringView text, bool credential)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] < 0x20 || (text[i] >= 0x7F && text[i] <= 0x9F))
            throw UsageError(where + U(" vezérlőkarakter van (") + describeChar(text, i) +
                             U("); ilyen nem írható a beállítási fájlba, a fájl nem változott"));
    const UString missing = where + U(" olyan karakter van, amely nincs az 1250-es kódlapban: ");
    if (credential) {
        // Protected through code page 1250, as the suite's programs read it.
        for (std::size_t i = 0; i < text.size(); ++i)
            if (FromCp1250(ToCp1250(text.substr(i, 1))) != text.substr(i, 1))
                throw UsageError(missing + describeChar(text, i) +
                                 U("; a felhasználónevet és a jelszót a programcsomag e kódlapon át védi, ezért ilyen "
                                   "nem tárolható; a fájl nem változott"));
        return;
    }
    if (const std::size_t at = ini.FirstUnwritableChar(text); at != UString::npos)
        throw UsageError(missing + describeChar(text, at) +
                         U("; a beállítási fájl bájtsorrend-jelölő nélküli, 1250-es kódlapú fájl (így olvassák a "
                           "Windows-os programok is), ezért ilyen nem írható bele; a fájl nem változott"));
}

void requireWritable(const IniFile& ini, UStringView section, UStringView key, UStringView value)
{
    requireWritableText(ini, U("a szakasz nevében"), section, false);
    requireWritableText(ini, U("a kulcs nevében"), key, false);
    requireWritableText(ini, U("a(z) ") + UString(key) + U(" értékében"), value, IsCredentialKey(key));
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
    requireWritable(ini, section, key, value);
    if (IsCredentialKey(key)) value = ProtectCredentialForIni(value, TBuiltInValues(ini));
    ini.WriteString(section, key, value);
    ini.UpdateFile();
    return 0;
}

constexpr const char* kUsage =
    "usage: qwin-settings show FILE\n"
    "       qwin-settings get [--reveal] FILE SECTION KEY   (--reveal: also a secret's value)\n"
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
    if (cmd == u"get" && n == 5 && args[1] == u"--reveal") return get(args[2], args[3], args[4], true);
    if (cmd == u"get" && n == 4) return get(args[1], args[2], args[3], false);
    if (cmd == u"set" && n == 5) {
        UString value = args[4];
        if (value == u"-")
            value = ReadAdminInputLine(u"[" + args[2] + u"] " + args[3] + u": ", isSecret(args[2], args[3]));
        else if (isSecret(args[2], args[3])) {
            ScrubArgument(5);  // VALUE, argv[5]
            throw UsageError(u"the value of " + args[3] + u" is secret: give - and pass it on standard input");
        }
        return set(args[1], args[2], args[3], value);
    }
    if (cmd == u"fb40-password" && n == 1) {
        out(DeriveFb40Password(ReadAdminInputLine(U("A tárolt jelszó: "), true)));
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
