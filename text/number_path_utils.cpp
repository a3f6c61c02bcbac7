/*
 * Turns user-entered text into numbers, cleans file names and folder paths, and answers
 * operating-system questions from environment variables, the user-dirs file and the registry
 * layer. The folder lookups form a chain. AppDataFolder and DocumentsFolder first ask
 * ReadRegistryString for a shell-folders value and fall back to ShellFolderPath when that value is
 * empty or names no existing folder. ShellFolderPath tries an absolute environment variable, then
 * the user-dirs file, then a folder under HOME. The result finally goes through NormalizeFolder. A
 * user-dirs file that cannot be read gives empty text rather than an exception.
 */
#include "text/number_path_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/datetime.h"
#include "platform/error_handling.h"
#include "platform/files.h"
#include "platform/inifile.h"
#include "platform/registry.h"

namespace qx {

// ---- numbers ----------------------------------------------------------------

void PadNumber2(int number, bool zeroFill, UString& field)
{
    // Only the digit count decides: 7 gives "07" or " 7", 123 gives "12" (its first two
    // characters, not its last two), and -5 already has two characters and stays "-5".
    UString s = IntToStr(number);
    if (s.size() == 1)
        field = UString(1, zeroFill ? u'0' : u' ') + s;
    else
        field = s.substr(0, 2);
}

void PadNumber4(int number, bool zeroFill, UString& field)
{
    UString s = IntToStr(number);
    // Longer numbers are cut, not rounded: 12345 gives "1234", while 42 with zeroFill gives "0042"
    // and without it "  42".
    if (s.size() >= 4) {
        field = s.substr(0, 4);
        return;
    }
    field = UString(4 - s.size(), zeroFill ? u'0' : u' ') + s;
}

int StrToIntTrim(UStringView s)
{
    UString t = Trim(s);
    // A bare "x" prefix reads hexadecimal like "$".
    std::size_t at = (!t.empty() && (t[0] == u'+' || t[0] == u'-')) ? 1 : 0;
    if (at < t.size() && (t[at] == u'x' || t[at] == u'X')) t[at] = u'$';
    int v = 0;
    // Any text TryStrToInt rejects, the empty text included, yields 0, so callers cannot tell "0"
    // from garbage.
    return TryStrToInt(t, v) ? v : 0;
}

bool TryStrToFloatLoose(UStringView s, double& value)
{
    UString t(s);
    const UChar dec = FormatSettings().DecimalSeparator;
    // Whichever of "." and "," is not the current separator is rewritten into it: with "," as
    // separator "3.5" becomes "3,5". A separator that is neither leaves the text as typed.
    if (dec == u',')
        t = StringReplaceAll(t, u".", u",");
    else if (dec == u'.')
        t = StringReplaceAll(t, u",", u".");
    t = Trim(t);
    double v = 0;
    // `value` is only written on success, so a caller's prior value survives a failed parse.
    if (!TryStrToFloat(t, v)) return false;
    value = v;
    return true;
}

double StrToFloatLoose(UStringView s)
{
    double v = 0;
    // Failure and a genuine zero both return 0; callers that must tell them apart use
    // TryStrToFloatLoose.
    return TryStrToFloatLoose(s, v) ? v : 0;
}

// ---- names and paths --------------------------------------------------------

void FoldAccentsAndStrip(UString& s)
{
    static constexpr UStringView removed = u" -.,;'+&$@%=/\\*?\":\r";
    static constexpr struct {
        UChar from, to;
    } folds[] = {
        {u'\u00E1', u'a'}, {u'\u00C1', u'A'}, {u'\u00E9', u'e'}, {u'\u00C9', u'E'}, {u'\u00ED', u'i'},
        {u'\u00CD', u'I'}, {u'\u00F3', u'o'}, {u'\u00D3', u'O'}, {u'\u00F6', u'o'}, {u'\u00D6', u'O'},
        {u'\u0151', u'o'}, {u'\u0150', u'O'}, {u'\u00FA', u'u'}, {u'\u00DA', u'U'}, {u'\u00FC', u'u'},
        {u'\u00DC', u'U'}, {u'\u0171', u'u'}, {u'\u0170', u'U'}, {u'\u00B5', u'A'}, {u'\u201A', u'e'},
        {u'\u0090', u'E'}, {u'\u02C7', u'i'}, {u'\u02D8', u'o'}, {u'\u0155', u'O'}, {u'\u201D', u'o'},
        {u'\u2122', u'O'}, {u'\u2039', u'o'}, {u'\u0160', u'O'}, {u'\u0141', u'u'}, {u'\u0081', u'u'},
        {u'\u0161', u'U'}, {u'\u00EB', u'U'}, {u'\u0179', u'A'}, {u'\u0164', u'I'}, {u'\u2022', u'O'},
        {u'\u201C', u'o'}, {u'\u00A7', u'O'}, {u'\u2014', u'U'},
    };
    // Characters are dropped first, then each remaining unit is looked up in the pair table and
    // replaced by the first matching entry's target. Units found in neither list pass through
    // unchanged.
    UString out;
    out.reserve(s.size());
    for (UChar c : s) {
        if (removed.find(c) != UStringView::npos) continue;
        for (const auto& f : folds)
            if (f.from == c) {
                c = f.to;
                break;
            }
        out += c;
    }
    s = std::move(out);
}

void AppendSeparatorIfMissing(UString& s, UStringView separator)
{
    if (s.empty()) return;
    // Any "/" in the text overrides the requested separator: "C:\dir" with "\" gets "C:\dir\", but
    // "a/b" with "\" gets "a/b/". Empty text is left empty, so no bare separator is ever produced.
    UStringView sep = s.find(u'/') != UString::npos ? UStringView(u"/") : separator;
    if (!s.ends_with(sep)) s += sep;
}

UString WithSeparator(UStringView s, UStringView separator)
{
    UString out(s);
    AppendSeparatorIfMissing(out, separator);
    return out;
}

UString NormalizeFolder(UStringView s)
{
    UString t = Trim(s);
    if (t.empty()) return t;
    // Only the two-character prefix is replaced; "../x" or a lone "." is kept as written.
    if (t.starts_with(u"./") || t.starts_with(u".\\")) t = ExtractFilePath(ExeName()) + t.substr(2);
    // Either slash counts as an existing ending, so "a/b/" is not given a second delimiter.
    if (t.back() != u'/' && t.back() != u'\\') t += PathDelim;
    return t;
}

bool ForceDeleteFile(UStringView fileName)
{
    if (FileExists(fileName)) {
        std::string p = ToUtf8(fileName);
        struct stat st {};
        // Adding the owner write bit before deleting makes a read-only file deletable. The chmod
        // result is not checked, and a failed stat skips the chmod entirely.
        if (::stat(p.c_str(), &st) == 0) ::chmod(p.c_str(), (st.st_mode & 07777) | S_IWUSR);
        DeleteFile(fileName);
    }
    return true;
}

// ---- operating system -------------------------------------------------------

namespace {

UString envText(const char* name)
{
    // An unset variable and an empty one both give empty text; set values are decoded as UTF-8.
    const char* v = std::getenv(name);
    return v ? FromUtf8(v) : UString();
}

UString homeFolder() { return envText("HOME"); }

// XDG_DOCUMENTS_DIR="$HOME/Documents" in the user-dirs file.
UString documentsFromUserDirs()
{
    // The config folder is XDG_CONFIG_HOME, or HOME/.config when that is unset; with neither there
    // is nothing to read.
    UString config = envText("XDG_CONFIG_HOME");
    if (config.empty() && !homeFolder().empty()) config = homeFolder() + u"/.config";
    if (config.empty()) return UString();
    UString fn = config + u"/user-dirs.dirs";
    if (!FileExists(fn)) return UString();
    std::string bytes;
    // A file that exists but cannot be read is treated like a missing one, so the caller falls
    // through to its next source.
    try {
        bytes = ReadFileBytes(fn);
    } catch (const Exception&) {
        return UString();
    }
    for (const UString& raw : DecodeIniLines(bytes)) {
        UString line = Trim(raw);
        if (!line.starts_with(u"XDG_DOCUMENTS_DIR=")) continue;
        // 18 is the length of "XDG_DOCUMENTS_DIR=", so this takes the value part after trimming.
        UString v = Trim(line.substr(18));
        if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"') v = v.substr(1, v.size() - 2);
        // Only a leading "$HOME" is expanded (5 characters); other variables stay literal.
        if (v.starts_with(u"$HOME")) v = homeFolder() + v.substr(5);
        // A relative or empty value is skipped and the scan moves on, so the first absolute entry
        // in the file wins.
        if (!v.empty() && v[0] == u'/') return v;
    }
    return UString();
}

UString shellFolderFromRegistry(UStringView valueName, int folderId)
{
    UString v;
    ReadRegistryString(TRegistryRoot::CurrentUser,
                       u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", valueName, u"", v);
    v = Trim(v);
    // The registry value is used only when it names an existing folder; otherwise the known folder
    // for `folderId` is used, which may itself be empty.
    if (v.empty() || !DirectoryExists(v)) v = ShellFolderPath(folderId);
    return NormalizeFolder(v);
}

}  // namespace

void ReadRegistryString(TRegistryRoot root, UStringView keyPath, UStringView name, UStringView def, UString& value)
{
    value = UString(def);
    // Any other root leaves `value` at the default without touching the registry layer.
    if (root != TRegistryRoot::CurrentUser) return;
    IgnoreErrors("a value that cannot be read counts as missing: the default stands", [&] {
        UString v;
        // Both the key check and the read must succeed before `def` is replaced; anything thrown
        // inside stays inside IgnoreErrors.
        if (RegKeyExists(keyPath) && RegReadString(keyPath, name, v)) value = v;
    });
}

UString ShellFolderPath(int folderId)
{
    if (folderId == ShellFolderPersonal) {
        UString v = envText("XDG_DOCUMENTS_DIR");
        // A relative XDG_DOCUMENTS_DIR is ignored in favour of the user-dirs file.
        if (v.empty() || v[0] != u'/') v = documentsFromUserDirs();
        // The ~/Documents fallback is used only when HOME is set; otherwise the result is empty.
        if (v.empty() && !homeFolder().empty()) v = homeFolder() + u"/Documents";
        return v;
    }
    if (folderId == ShellFolderAppData) {
        UString v = envText("XDG_DATA_HOME");
        // Like the documents case, a relative XDG_DATA_HOME is discarded and HOME decides.
        if (v.empty() || v[0] != u'/') v = homeFolder().empty() ? UString() : homeFolder() + u"/.local/share";
        return v;
    }
    return UString();
}

UString AppDataFolder() { return shellFolderFromRegistry(u"AppData", ShellFolderAppData); }
UString DocumentsFolder() { return shellFolderFromRegistry(u"Personal", ShellFolderPersonal); }

UString ComputerName()
{
    // The buffer is zero-filled and gethostname is given one byte less, so the name stays
    // terminated even when it is truncated.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return UString();
    UString name = FromUtf8(buf);
    std::size_t dot = name.find(u'.');
    // Only the short host name is kept: "pc1.example.lan" becomes "pc1", and then at most 15
    // characters survive.
    if (dot != UString::npos) name.erase(dot);
    return name.substr(0, 15);
}

UString TempFolder()
{
    UString t = envText("TMPDIR");
    // A relative TMPDIR is rejected just like an unset one.
    if (t.empty() || t[0] != u'/') t = u"/tmp";
    return IncludeTrailingPathDelimiter(t);
}

}  // namespace qx
