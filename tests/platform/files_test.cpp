#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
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
    linkTo(dir, "via", "etc");
    struct Case {
        std::string path, expected;
    };
    for (const Case& c :
         {Case{d + "/etc/real.ini", d + "/etc/real.ini"}, Case{d + "/absolute", d + "/etc/real.ini"},
          Case{d + "/relative", d + "/etc/real.ini"}, Case{d + "/chain", d + "/etc/real.ini"},
          Case{d + "/dangling", d + "/etc/new.ini"}, Case{d + "/missing.ini", d + "/missing.ini"},
          // A link in the middle of the path, and ".." after it as the system takes it.
          Case{d + "/via/real.ini", d + "/etc/real.ini"}, Case{d + "/via/../chain", d + "/etc/real.ini"},
          Case{d + "/./etc//new.ini", d + "/etc/new.ini"}}) {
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

namespace {

// Runs a program of the system (setfacl, getfacl) and hands back its output;
// a run that fails fails the test.
std::string systemCommand(const std::vector<std::string>& args)
{
    qx_test::ChildSetup s;
    s.program = args.at(0);
    s.args.assign(args.begin() + 1, args.end());
    s.searchPath = true;
    qx_test::ChildProcess child(s);
    child.Wait();
    EXPECT_EQ(child.ExitCode(), 0) << args.at(0) << ": " << child.ErrText();
    return child.OutText();
}

std::string aclOf(const std::string& file) { return systemCommand({"getfacl", "-cp", file}); }

// Makes a symbolic link as that user (the test runs as root).
void linkAs(const passwd* user, const std::string& target, const std::string& link)
{
    ASSERT_EQ(qx_test::RunInChild({user->pw_uid, user->pw_gid},
                                  [&] { return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1; }),
              0)
        << link;
}

}  // namespace

// In a sticky folder everyone may write (such as /tmp) a link is followed
// only when it is the writer's own or the folder owner's, also where the
// system would follow any link (fs.protected_symlinks off): another user's
// planted link, also one in the middle of the path or of a chain, is
// refused and nothing changes. Elsewhere links are followed as before.
TEST(FileReplacementTest, AnotherUsersLinkInAStickyFolderIsNotFollowed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "links of another user need root";
    // Copies: getpwnam answers in one buffer.
    const passwd nobodyEntry = *::getpwnam("nobody");
    const passwd daemonEntry = *::getpwnam("daemon");
    const passwd* nobody = &nobodyEntry;
    const passwd* daemonUser = &daemonEntry;
    TempDir dir;
    const std::string d = dir.Native();
    const std::string sticky = d + "/tmp", plain = d + "/kozos", owned = d + "/sajat", secret = d + "/titok";
    for (const std::string& folder : {sticky, plain, owned, secret}) std::filesystem::create_directory(folder);
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(plain.c_str(), 0777), 0);
    // A sticky folder of its own that nobody owns.
    ASSERT_EQ(::chmod(owned.c_str(), 01777), 0);
    ASSERT_EQ(::chown(owned.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const std::string target = secret + "/shadow";
    WriteFileBytes(FromUtf8(target), "root's own");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);

    linkAs(nobody, target, sticky + "/x.ini");
    linkAs(daemonUser, target, owned + "/x.ini");  // neither the writer's nor the folder owner's
    linkAs(nobody, secret, sticky + "/mappa");
    ASSERT_EQ(::symlink((sticky + "/x.ini").c_str(), (plain + "/lanc.ini").c_str()), 0);
    for (const std::string& path :
         {sticky + "/x.ini", owned + "/x.ini", sticky + "/mappa/shadow", plain + "/lanc.ini"}) {
        try {
            ReplaceFileBytes(FromUtf8(path), "planted");
            ADD_FAILURE() << "written through " << path;
        } catch (const EInOutError& e) {
            EXPECT_NE(e.Message().find(U("ragadós")), UString::npos) << ToUtf8(e.Message());
        }
        EXPECT_EQ(ReadFileBytes(FromUtf8(target)), "root's own") << path;
    }
    EXPECT_EQ(folderNames(secret), std::vector<std::string>{"shadow"});

    // Followed: root's own link there, the folder owner's link, and any
    // user's link in a folder without the sticky bit.
    struct Case {
        std::string link;
        const passwd* owner;  // nullptr: root
    };
    for (const Case& c :
         {Case{sticky + "/root.ini", nullptr}, Case{owned + "/gazda.ini", nobody}, Case{plain + "/mas.ini", nobody}}) {
        if (c.owner)
            linkAs(c.owner, target, c.link);
        else
            ASSERT_EQ(::symlink(target.c_str(), c.link.c_str()), 0);
        ReplaceFileBytes(FromUtf8(c.link), "through " + c.link);
        EXPECT_EQ(ReadFileBytes(FromUtf8(target)), "through " + c.link);
        EXPECT_TRUE(isLink(c.link));
    }
}

// The replaced file keeps its POSIX ACL and extended attributes: a user
// the ACL lets read still reads, the group the ACL shuts out gains nothing.
TEST(FileReplacementTest, AclAndExtendedAttributesStay)
{
    if (::geteuid() != 0) GTEST_SKIP() << "reading as other users needs root";
    // Copies: getpwnam answers in one buffer.
    const passwd nobodyEntry = *::getpwnam("nobody");
    const passwd daemonEntry = *::getpwnam("daemon");
    const passwd* nobody = &nobodyEntry;
    const passwd* daemonUser = &daemonEntry;
    TempDir dir;
    const std::string d = dir.Native();
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
    const std::string file = d + "/qwin2026.ini";
    WriteFileBytes(FromUtf8(file), "[S]\r\nk=old\r\n");
    ASSERT_EQ(::chown(file.c_str(), 0, 100), 0);  // group "users"
    systemCommand({"setfacl", "-m", "u::rw-,g::---,u:nobody:r--,o::---", file});
    ASSERT_EQ(::setxattr(file.c_str(), "user.forras", "telepito", 8, 0), 0);
    const std::string aclBefore = aclOf(file);
    ASSERT_NE(aclBefore.find("user:nobody:r--"), std::string::npos) << aclBefore;

    ReplaceFileBytes(FromUtf8(file), "[S]\r\nk=new\r\n");
    EXPECT_EQ(ReadFileBytes(FromUtf8(file)), "[S]\r\nk=new\r\n");
    EXPECT_EQ(aclOf(file), aclBefore);
    char value[32] = {};
    EXPECT_EQ(::getxattr(file.c_str(), "user.forras", value, sizeof value), 8);
    EXPECT_STREQ(value, "telepito");
    auto canRead = [&](uid_t uid, gid_t gid) {
        return qx_test::RunInChild({uid, gid}, [&] {
            const int fd = ::open(file.c_str(), O_RDONLY);
            return fd >= 0 ? 0 : 1;
        });
    };
    EXPECT_EQ(canRead(nobody->pw_uid, nobody->pw_gid), 0) << "nobody lost the right the ACL gave";
    EXPECT_EQ(canRead(daemonUser->pw_uid, 100), 1) << "the group gained a right";

    // A new file in a folder with a default ACL gets what the folder gives.
    systemCommand({"setfacl", "-d", "-m", "u:nobody:r--", d});
    const std::string made = d + "/uj.ini";
    {
        TFileReplacement out(FromUtf8(made), 0640);
        out.Commit();
    }
    EXPECT_NE(aclOf(made).find("user:nobody:r--"), std::string::npos) << aclOf(made);
    // An old file without an ACL there gets none of the folder's default.
    const std::string plainFile = d + "/plain.txt";
    WriteFileBytes(FromUtf8(plainFile), "");
    systemCommand({"setfacl", "-b", plainFile});
    ASSERT_EQ(::chmod(plainFile.c_str(), 0600), 0);
    ReplaceFileBytes(FromUtf8(plainFile), "x");
    EXPECT_EQ(aclOf(plainFile).find("nobody"), std::string::npos) << aclOf(plainFile);
    EXPECT_EQ(canRead(nobody->pw_uid, nobody->pw_gid), 0);
}

// An attribute the writer may not set (a file capability, for a user
// without that right) cannot be kept: refused, the file stays as it was.
TEST(FileReplacementTest, AnAttributeThatCannotBeKeptIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempDir dir;
    const std::string d = dir.Native();
    ASSERT_EQ(::chown(d.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const std::string file = d + "/eszkoz";
    WriteFileBytes(FromUtf8(file), "old");
    ASSERT_EQ(::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // Version 2 of the capability record: CAP_NET_BIND_SERVICE permitted.
    const std::uint32_t capability[5] = {0x02000000u, 1u << 10, 0, 0, 0};
    ASSERT_EQ(::setxattr(file.c_str(), "security.capability", capability, sizeof capability, 0), 0);
    const int code = qx_test::RunInChild({nobody->pw_uid, nobody->pw_gid}, [&] {
        try {
            ReplaceFileBytes(FromUtf8(file), "new");
        } catch (const EInOutError& e) {
            return e.Message().find(FromUtf8("security.capability")) != UString::npos ? 0 : 4;
        }
        return 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFileBytes(FromUtf8(file)), "old");
    EXPECT_EQ(::getxattr(file.c_str(), "security.capability", nullptr, 0), static_cast<ssize_t>(sizeof capability));
    EXPECT_EQ(folderNames(d), std::vector<std::string>{"eszkoz"});
}

// A write the file cannot hold exactly changes nothing: a control
// character, or a letter outside code page 1250 in a file without a
// byte-order mark; the file keeps its line ends.
TEST(IniFileTest, WritesOnlyWhatTheFileHoldsInItsOwnLineEnds)
{
    TempDir dir;
    const UString path = dir.Path(u"q.ini");
    WriteFileBytes(path, "[S]\nk=v\n");
    IniFile ini(path);
    EXPECT_EQ(ini.FirstUnwritableChar(U("Őrség")), UString::npos);
    EXPECT_EQ(ini.FirstUnwritableChar(U("/Åsa")), 1u);
    EXPECT_EQ(ini.FirstUnwritableChar(UString(u"a\0b", 3)), 1u);
    EXPECT_THROW(ini.WriteString(u"S", u"k", U("Åsa")), Exception);
    EXPECT_THROW(ini.WriteString(u"S", u"k", u"a\tb"), Exception);
    EXPECT_FALSE(ini.Modified());
    ini.WriteString(u"S", u"k", U("Ősz"));
    ini.UpdateFile();
    EXPECT_EQ(ReadFileBytes(path), "[S]\nk=\xD5sz\n");

    WriteFileBytes(path, "\xEF\xBB\xBF[S]\r\nk=v\r\n");
    IniFile utf8(path);
    EXPECT_EQ(utf8.FirstUnwritableChar(U("/Åsa")), UString::npos);
    EXPECT_EQ(utf8.FirstUnwritableChar(u"a\x7F"), 1u);
    utf8.WriteString(u"S", u"k", U("Åsa"));
    utf8.UpdateFile();
    EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF[S]\r\nk=\xC3\x85sa\r\n");
}

// A folder its user may enter and write but not list still takes the
// replacement (the folder is held without reading it).
TEST(FileReplacementTest, AFolderThatCannotBeListedWillDo)
{
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    const passwd nobody = *::getpwnam("nobody");
    TempDir dir;
    const std::string d = dir.Native();
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
    const std::string folder = d + "/rejtett";
    std::filesystem::create_directory(folder);
    const std::string file = folder + "/adat.csv";
    WriteFileBytes(FromUtf8(file), "old");
    ASSERT_EQ(::chown(file.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    ASSERT_EQ(::chown(folder.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
    EXPECT_EQ(qx_test::RunInChild({nobody.pw_uid, nobody.pw_gid},
                                  [&] {
                                      ReplaceFileBytes(FromUtf8(file), "new");
                                      return 0;
                                  }),
              0);
    EXPECT_EQ(ReadFileBytes(FromUtf8(file)), "new");
}
