#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <vector>

#include "platform/files.h"
#include "platform/inifile.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

using namespace qx;

TEST(TextFiles, LineRulesOfTheReader)
{
    TempDir dir;
    UString path = dir.Path(u"lines.txt");
    // CR LF, LF, a lone CR whose rest is skipped up to the next LF, no final end.
    WriteFileBytes(path, "one\r\ntwo\nthree\rskipped\nfour");
    AnsiTextReader reader(path);
    std::vector<UString> lines;
    UString line;
    while (reader.ReadLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<UString>{u"one", u"two", u"three", u"four"}));
    EXPECT_EQ(CountTextFileLines(path), 4);
    EXPECT_EQ(CountTextFileLines(dir.Path(u"missing.txt")), 0);
}

TEST(TextFiles, WriterUsesCrLfAndCodePage1250)
{
    TempDir dir;
    UString path = dir.Path(u"out.txt");
    {
        AnsiTextWriter w(path);
        w.WriteLine(U("Gázolaj"));
        w.WriteLine(u"");
        w.Close();
    }
    EXPECT_EQ(ReadFileBytes(path), "G\xE1zolaj\r\n\r\n");
    EXPECT_THROW(AnsiTextWriter(dir.Path(u"no/such/dir/x.txt")), EInOutError);
    EXPECT_THROW(AnsiTextReader(dir.Path(u"missing.txt")), EInOutError);
}

TEST(Paths, Parts)
{
    EXPECT_EQ(ExtractFilePath(u"/a/b/c.ini"), u"/a/b/");
    EXPECT_EQ(ExtractFileName(u"/a/b/c.ini"), u"c.ini");
    EXPECT_EQ(ChangeFileExt(u"/a/b.c/d.exe", u".log"), u"/a/b.c/d.log");
    EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a"), u"/a/");
    TempDir dir;
    WriteFileBytes(dir.Path(u"QWIN2026.INI"), "");
    EXPECT_EQ(ResolveFileNameCase(dir.Path(u"qwin2026.ini")), dir.Path(u"QWIN2026.INI"));
    EXPECT_EQ(ResolveFileNameCase(dir.Path(u"other.ini")), dir.Path(u"other.ini"));
}

TEST(IniFileTest, SectionsKeysAndEncodings)
{
    TempDir dir;
    UString path = dir.Path(u"a.ini");
    WriteFileBytes(path, "[Main]\r\nName=G\xE1z\r\nname=second\r\nNum=$1F\r\nBad=x\r\n[main]\r\nOther=1\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString(u"MAIN", u"NAME", u""), U("Gáz"));
    EXPECT_EQ(ini.ReadInteger(u"main", u"num", 0), 31);
    EXPECT_EQ(ini.ReadInteger(u"main", u"bad", 7), 7);
    EXPECT_TRUE(ini.ReadBool(u"main", u"other", false));
    EXPECT_EQ(ini.ReadString(u"none", u"x", u"def"), u"def");
    // UTF-16LE with a byte-order mark.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("[S]\r\nK=v\r\n")) utf16 += c, utf16 += '\0';
    WriteFileBytes(path, utf16);
    EXPECT_EQ(IniFile(path).ReadString(u"s", u"k", u""), u"v");
    EXPECT_EQ(IniFile(dir.Path(u"missing.ini")).ReadString(u"s", u"k", u"d"), u"d");
}

namespace {

std::string linkTo(const TempDir& dir, const std::string& name, const std::string& target)
{
    std::string link = dir.Native() + "/" + name;
    if (::symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink failed");
    return link;
}

bool isLink(const std::string& path) { return std::filesystem::is_symlink(path); }

}  // namespace

TEST(Paths, ResolveLinkTargetFollowsTheLinksAtTheEnd)
{
    TempDir dir;
    const std::string d = dir.Native();
    std::filesystem::create_directory(d + "/etc");
    WriteFileBytes(FromUtf8(d + "/etc/real.ini"), "");
    linkTo(dir, "absolute", d + "/etc/real.ini");
    linkTo(dir, "relative", "etc/real.ini");
    linkTo(dir, "chain", "relative");
    linkTo(dir, "dangling", d + "/etc/new.ini");
    struct Case {
        std::string path, expected;
    };
    for (const Case& c : {Case{d + "/etc/real.ini", d + "/etc/real.ini"}, Case{d + "/absolute", d + "/etc/real.ini"},
                          Case{d + "/relative", d + "/etc/real.ini"}, Case{d + "/chain", d + "/etc/real.ini"},
                          Case{d + "/dangling", d + "/etc/new.ini"}, Case{d + "/missing.ini", d + "/missing.ini"}}) {
        EXPECT_EQ(ResolveLinkTarget(FromUtf8(c.path)), FromUtf8(c.expected)) << c.path;
    }
    linkTo(dir, "loop1", "loop2");
    linkTo(dir, "loop2", "loop1");
    EXPECT_THROW(ResolveLinkTarget(FromUtf8(d + "/loop1")), EInOutError);
}

// The settings file beside a program is often a link to the installation's
// copy under /etc: a write replaces the target and leaves the link, also
// when the target is not there yet.
TEST(IniFileTest, WritingThroughALinkReplacesItsTarget)
{
    TempDir dir;
    const std::string d = dir.Native();
    std::filesystem::create_directory(d + "/etc");
    const std::string target = d + "/etc/qwin2026.ini";
    WriteFileBytes(FromUtf8(target), "[Local InterBase]\r\nPath=/old\r\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = linkTo(dir, "qwin2026.ini", "etc/qwin2026.ini");
    {
        IniFile ini(FromUtf8(link));
        ini.WriteString(u"Local InterBase", u"Path", u"/new");
        ini.UpdateFile();
    }
    EXPECT_TRUE(isLink(link));
    EXPECT_EQ(IniFile(FromUtf8(target)).ReadString(u"Local InterBase", u"Path", u""), u"/new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string dangling = linkTo(dir, "qwin2027.ini", d + "/etc/qwin2027.ini");
    {
        IniFile ini(FromUtf8(dangling));
        ini.WriteString(u"Local InterBase", u"Embedded", u"1");
        ini.UpdateFile();
    }
    EXPECT_TRUE(isLink(dangling));
    EXPECT_EQ(IniFile(FromUtf8(d + "/etc/qwin2027.ini")).ReadString(u"Local InterBase", u"Embedded", u""), u"1");
    // Nothing else was left in either folder (no temporary file).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d + "/etc"), std::filesystem::directory_iterator()), 2);
}

namespace {

std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Written in parts (also straight to the descriptor) and committed: the
// content arrives whole; not committed: the file stays and nothing is left.
TEST(FileReplacementTest, CommitOrNothing)
{
    TempDir dir;
    const std::string file = dir.Native() + "/export.csv";
    WriteFileBytes(FromUtf8(file), "old\r\n");
    {
        TFileReplacement out(FromUtf8(file));
        out.Write("ID;NEV\r\n");
        ASSERT_EQ(::write(out.Fd(), "1;a\r\n", 5), 5);
        EXPECT_EQ(ReadFileBytes(FromUtf8(file)), "old\r\n");
        out.Commit();
        EXPECT_EQ(out.Fd(), -1);
    }
    EXPECT_EQ(ReadFileBytes(FromUtf8(file)), "ID;NEV\r\n1;a\r\n");
    {
        TFileReplacement out(FromUtf8(file));
        out.Write("half");
    }
    EXPECT_EQ(ReadFileBytes(FromUtf8(file)), "ID;NEV\r\n1;a\r\n");
    EXPECT_EQ(folderNames(dir.Native()), std::vector<std::string>{"export.csv"});

    // A new file gets the mode asked for.
    const std::string made = dir.Native() + "/new.ini";
    {
        TFileReplacement out(FromUtf8(made), 0640);
        out.Commit();
    }
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A folder, a pipe or a link to one is no file to replace: refused, left as
// it was, nothing left beside it.
TEST(FileReplacementTest, OnlyARegularFileIsReplaced)
{
    TempDir dir;
    const std::string d = dir.Native();
    std::filesystem::create_directory(d + "/mappa");
    ASSERT_EQ(::mkfifo((d + "/cso").c_str(), 0600), 0);
    linkTo(dir, "link", d + "/cso");
    for (const char* name : {"mappa", "cso", "link"}) {
        EXPECT_THROW(ReplaceFileBytes(FromUtf8(d + "/" + name), "x"), EInOutError) << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(d + "/mappa"));
    EXPECT_TRUE(std::filesystem::is_fifo(d + "/cso"));
    EXPECT_TRUE(isLink(d + "/link"));
    EXPECT_EQ(folderNames(d), (std::vector<std::string>{"cso", "link", "mappa"}));
}

// Through a link to a file of another user with mode 0640: the link stays,
// the target gets the content and keeps its owner, group and mode.
TEST(FileReplacementTest, ThroughALinkOwnerGroupAndModeStay)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempDir dir;
    const std::string d = dir.Native();
    std::filesystem::create_directory(d + "/cel");
    const std::string target = d + "/cel/adat.csv";
    WriteFileBytes(FromUtf8(target), "old");
    ASSERT_EQ(::chown(target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = linkTo(dir, "adat.csv", "cel/adat.csv");
    ReplaceFileBytes(FromUtf8(link), "new");
    EXPECT_TRUE(isLink(link));
    EXPECT_EQ(ReadFileBytes(FromUtf8(target)), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, nobody->pw_gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folderNames(d + "/cel"), std::vector<std::string>{"adat.csv"});
}

// A user who may write another user's file but cannot give a new file to
// that owner: refused, the file keeps its owner and content.
TEST(FileReplacementTest, AnOwnerThatCannotBeKeptIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempDir dir;
    const std::string d = dir.Native();
    ASSERT_EQ(::chmod(d.c_str(), 0777), 0);
    const std::string file = d + "/kozos.txt";
    WriteFileBytes(FromUtf8(file), "root's");
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    const int code = qx_test::RunInChild({nobody->pw_uid, nobody->pw_gid}, [&] {
        try {
            ReplaceFileBytes(FromUtf8(file), "nobody's");
        } catch (const EInOutError& e) {
            return e.Message().find(FromUtf8("tulajdonosa")) != UString::npos ? 0 : 4;
        }
        return 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFileBytes(FromUtf8(file)), "root's");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(folderNames(d), std::vector<std::string>{"kozos.txt"});
}
