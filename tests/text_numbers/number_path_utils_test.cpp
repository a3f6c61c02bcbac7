/*
 * Checks the number, path and system helpers: padded number text, loose integer and float parsing,
 * accent folding, separator handling, folder normalization, forced deletion, known user folders,
 * the temp folder and the computer name. The known-folder and temp-folder tests use EnvGuard to
 * point environment variables at a TempDir, so the expected paths can be built from that folder.
 * The float tests change the shared FormatSettings() decimal separator and restore it at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/datetime.h"
#include "platform/files.h"
#include "test_support/temp_dir.h"
#include "text/number_path_utils.h"

using namespace qx;

namespace {

// Points the per-user configuration, data and home folders into a temporary
// folder for one test.
class EnvGuard {
public:
    // Reads the previous value before setenv overwrites it (overwrite flag 1), so the destructor
    // can put it back.
    EnvGuard(const char* name, const std::string& value) : fName(name)
    {
        const char* old = std::getenv(name);
        if (old) fOld = old, fHad = true;
        ::setenv(name, value.c_str(), 1);
    }
    // Restores the old value, or unsets a variable that was absent, so no test leaves its
    // environment behind for the next one.
    ~EnvGuard()
    {
        if (fHad)
            ::setenv(fName, fOld.c_str(), 1);
        else
            ::unsetenv(fName);
    }

private:
    const char* fName;
    std::string fOld;
    // Tells an absent variable apart from one that was set to an empty string.
    bool fHad = false;
};

}  // namespace

// Width 2 and 4: 12345 keeps its leading digits ("12", "1234"), and zero padding of -5 puts the
// zeros before the sign ("00-5").
TEST(NumberUtilsTest, PaddedNumbers)
{
    struct Case {
        int n;
        bool zero;
        const char16_t* two;
        const char16_t* four;
    } cases[] = {
        {5, false, u" 5", u"   5"},  {5, true, u"05", u"0005"},      {42, false, u"42", u"  42"},
        {123, true, u"12", u"0123"}, {12345, false, u"12", u"1234"}, {-5, true, u"-5", u"00-5"},
    };
    for (const auto& c : cases) {
        UString f;
        // f is reused, so each Pad call is expected to replace its output, not append to it.
        PadNumber2(c.n, c.zero, f);
        EXPECT_EQ(f, c.two) << c.n;
        PadNumber4(c.n, c.zero, f);
        EXPECT_EQ(f, c.four) << c.n;
    }
}

TEST(NumberUtilsTest, IntegersAndLooseFloats)
{
    struct IntCase {
        const char16_t* text;
        int value;
    } ints[] = {{u" 42 ", 42}, {u"-7", -7},  {u"$1F", 31}, {u"0x1F", 31},
                {u"x1f", 31},  {u"X10", 16}, {u"abc", 0},  {u"", 0}};
    // "$", "0x" and a bare "x" or "X" all mark hex ($1F gives 31); text that does not parse, and
    // empty text, give 0.
    for (const auto& c : ints) EXPECT_EQ(StrToIntTrim(c.text), c.value) << ToUtf8(c.text);

    // The separator is saved and restored at the end, because EXPECT failures do not stop the test
    // and FormatSettings() is shared.
    UChar old = FormatSettings().DecimalSeparator;
    FormatSettings().DecimalSeparator = u'.';
    // With '.' as the separator, a comma is still accepted as the decimal mark.
    EXPECT_DOUBLE_EQ(StrToFloatLoose(u"12,5"), 12.5);
    EXPECT_DOUBLE_EQ(StrToFloatLoose(u" 12.5 "), 12.5);
    // Both marks in one string does not parse, so the result is 0.
    EXPECT_EQ(StrToFloatLoose(u"1.234,5"), 0);
    double v = -1;
    EXPECT_FALSE(TryStrToFloatLoose(u"abc", v));
    // A failed parse must leave the output untouched.
    EXPECT_EQ(v, -1);
    FormatSettings().DecimalSeparator = u',';
    EXPECT_TRUE(TryStrToFloatLoose(u"3.25", v));
    EXPECT_DOUBLE_EQ(v, 3.25);
    FormatSettings().DecimalSeparator = old;
}

TEST(PathUtilsTest, FoldAccentsAndSeparators)
{
    // Spaces and the hyphen are removed, and the accented letters fold to plain ASCII.
    UString s = U("Árvíztűrő tükörfúrógép-2");
    FoldAccentsAndStrip(s);
    EXPECT_EQ(s, u"Arvizturotukorfurogep2");
    // Punctuation and CR are dropped while TAB and LF are kept, and each of the two trailing
    // non-ASCII characters folds to a single letter.
    UString m = U("a.b;c\"d\te\nf\rg") + u"\u201D\u0160";
    FoldAccentsAndStrip(m);
    EXPECT_EQ(m, u"abcd\te\nfgoO");

    struct Case {
        const char16_t* in;
        const char16_t* sep;
        const char16_t* out;
    } cases[] = {{u"C:\\DATA", u"\\", u"C:\\DATA\\"},
                 {u"C:\\DATA\\", u"\\", u"C:\\DATA\\"},
                 {u"/opt/q", u"\\", u"/opt/q/"},
                 {u"", u"\\", u""}};
    // A separator is added only when one is missing; "/opt/q" gets "/" rather than the "\\"
    // argument, and empty input stays empty.
    for (const auto& c : cases) EXPECT_EQ(WithSeparator(c.in, c.sep), c.out) << ToUtf8(c.in);
}

TEST(PathUtilsTest, NormalizeFolderAndForceDelete)
{
    // Input that is only whitespace normalizes to empty; otherwise the text is trimmed and a
    // trailing "/" is added.
    EXPECT_EQ(NormalizeFolder(u"   "), u"");
    EXPECT_EQ(NormalizeFolder(u" /var/x "), u"/var/x/");
    // A relative "./" or ".\\" path resolves against the executable's folder.
    EXPECT_EQ(NormalizeFolder(u"./logs"), ExtractFilePath(ExeName()) + u"logs/");
    EXPECT_EQ(NormalizeFolder(u".\\logs"), ExtractFilePath(ExeName()) + u"logs/");

    TempDir dir;
    UString fn = dir.Path(u"ro.txt");
    WriteFileBytes(fn, "x");
    ::chmod(ToUtf8(fn).c_str(), 0400);
    // The file was made read-only with mode 0400, and deletion must still succeed.
    EXPECT_TRUE(ForceDeleteFile(fn));
    EXPECT_FALSE(FileExists(fn));
    // Deleting a file that is already gone still reports success.
    EXPECT_TRUE(ForceDeleteFile(fn));
}

TEST(SystemUtilsTest, KnownFoldersFromRegistryAndXdg)
{
    TempDir dir;
    // HOME and the XDG folders all point into dir, so every expected path starts with dir.Dir().
    EnvGuard home("HOME", dir.Native());
    EnvGuard config("XDG_CONFIG_HOME", dir.Native() + "/cfg");
    EnvGuard data("XDG_DATA_HOME", dir.Native() + "/data");
    ::unsetenv("XDG_DOCUMENTS_DIR");
    // Creates the folder that later receives registry.ini.
    ForceDirectories(dir.Path(u"cfg/Quorvex"));
    // Without a user-dirs file: ~/Documents.
    EXPECT_EQ(DocumentsFolder(), dir.Dir() + u"/Documents/");
    EXPECT_EQ(AppDataFolder(), dir.Dir() + u"/data/");
    // Once user-dirs.dirs exists, its XDG_DOCUMENTS_DIR wins, with $HOME expanded; the "#" comment
    // line is skipped.
    WriteFileBytes(dir.Path(u"cfg/user-dirs.dirs"), "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumentumok\"\n");
    EXPECT_EQ(DocumentsFolder(), dir.Dir() + u"/Dokumentumok/");

    // A registry value naming an existing folder wins; a missing folder does not.
    ForceDirectories(dir.Path(u"docs2"));
    // CRLF lines; the spaces around the Personal value are trimmed, and AppData names a folder
    // that does not exist, so the XDG data folder stays in use.
    WriteFileBytes(dir.Path(u"cfg/Quorvex/registry.ini"),
                   "[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]\r\nPersonal= " +
                       dir.Native() + "/docs2 \r\nAppData=" + dir.Native() + "/nope\r\n");
    EXPECT_EQ(DocumentsFolder(), dir.Dir() + u"/docs2/");
    EXPECT_EQ(AppDataFolder(), dir.Dir() + u"/data/");

    UString v;
    ReadRegistryString(TRegistryRoot::CurrentUser,
                       u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", u"Missing", u"def", v);
    EXPECT_EQ(v, u"def");
    // The ini stands only for the current-user root, so a LocalMachine read gets the default.
    ReadRegistryString(TRegistryRoot::LocalMachine,
                       u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", u"Personal", u"def",
                       v);
    EXPECT_EQ(v, u"def");
    // An unknown folder id gives empty text.
    EXPECT_EQ(ShellFolderPath(99), u"");
}

TEST(SystemUtilsTest, TempFolderAndComputerName)
{
    {
        EnvGuard tmp("TMPDIR", "/var/tmp");
        EXPECT_EQ(TempFolder(), u"/var/tmp/");
    }
    {
        // An empty TMPDIR counts as unset and falls back to /tmp/.
        EnvGuard tmp("TMPDIR", "");
        EXPECT_EQ(TempFolder(), u"/tmp/");
    }
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    UString name = ComputerName();
    EXPECT_FALSE(name.empty());
    // The name must be at most 15 characters, contain no dot, and match the start of the host
    // name.
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(name.find(u'.'), UString::npos);
    EXPECT_TRUE(FromUtf8(host).starts_with(name));
}
