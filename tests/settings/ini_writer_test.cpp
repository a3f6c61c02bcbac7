/*
 * Tests that IniFile edits an existing file in place. Section and key names match without letter
 * case, a new key goes after the last key of its section, and a new section goes at the end of the
 * file. UpdateFile keeps the file's mode and its UTF-16 form. Values and names that would break
 * the line structure are refused before anything is written. ModeOf gives the permission bits that
 * the tests compare.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/inifile.h"
#include "test_support/temp_dir.h"

using namespace qx;

namespace {

mode_t ModeOf(const UString& path)
{
    struct stat st {};
    ::stat(ToUtf8(path).c_str(), &st);
    // The 0777 mask drops the file-type bits, so the result compares with plain octal modes such
    // as 0604.
    return st.st_mode & 0777;
}

}  // namespace

TEST(IniWriterTest, KeepsOrderAndAppendsAtSectionEnd)
{
    TempDir dir;
    UString fn = dir.Path(u"q.ini");
    WriteFileBytes(fn, "; note\r\n[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
    ::chmod(ToUtf8(fn).c_str(), 0604);
    IniFile ini(fn);
    // Section "a" and key "Y" match the existing [A] and y, so y=2 is replaced in place and the
    // file's own spelling of the names stays.
    ini.WriteString(u"a", u"Y", U("érték"));
    // The new key goes after y, the last key of [A], and before the blank line that separates [A]
    // from [B].
    ini.WriteString(u"A", u"new", u"n");
    // Section C does not exist yet, so it is appended after the last line of the file, following
    // flag=1 at the end of [B].
    ini.WriteInteger(u"C", u"Count", -5);
    ini.WriteBool(u"B", u"flag", true);
    EXPECT_TRUE(ini.Modified());
    ini.UpdateFile();
    EXPECT_EQ(ReadFileBytes(fn),
              "; note\r\n[A]\r\nx=1\r\ny=\xE9rt\xE9k\r\nnew=n\r\n\r\n[B]\r\nz=3\r\nflag=1\r\n[C]\r\nCount=-5\r\n");
    // The mode set before writing (0604) survives UpdateFile, unlike the 0640 that a new file
    // gets.
    EXPECT_EQ(ModeOf(fn), 0604u);
    IniFile again(fn);
    EXPECT_EQ(again.ReadString(u"A", u"y", u""), U("érték"));
    EXPECT_EQ(again.ReadInteger(u"c", u"count", 0), -5);
    EXPECT_TRUE(again.ReadBool(u"B", u"FLAG", false));
    // The first delete finds x in [A] through the other letter case; the second returns false
    // because the key is already gone.
    EXPECT_TRUE(again.DeleteKey(u"a", u"x"));
    EXPECT_FALSE(again.DeleteKey(u"a", u"x"));
}

TEST(IniWriterTest, NewFileIsOwnerAndGroupOnlyAndUtf16Stays)
{
    TempDir dir;
    UString fn = dir.Path(u"new.ini");
    IniFile ini(fn);
    ini.WriteString(u"S", u"k", u"v");
    ini.UpdateFile();
    EXPECT_EQ(ReadFileBytes(fn), "[S]\r\nk=v\r\n");
    // A file that did not exist is created with CR LF line ends and mode 0640.
    EXPECT_EQ(ModeOf(fn), 0640u);

    UString wide = dir.Path(u"wide.ini");
    // The length is given because the literal holds NUL bytes; the file is UTF-16 with a
    // byte-order mark, and the new line is written in the same two-byte form, so U+0151 becomes
    // the bytes 0x51 0x01.
    WriteFileBytes(wide, std::string("\xFF\xFE[\0S\0]\0\r\0\n\0", 12));
    IniFile w(wide);
    w.WriteString(u"S", u"k", u"\u0151");
    w.UpdateFile();
    EXPECT_EQ(ReadFileBytes(wide), std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\x51\x01\r\0\n\0", 22));
}

TEST(IniWriterTest, LineBreaksAndBadNamesAreRefused)
{
    TempDir dir;
    IniFile ini(dir.Path(u"x.ini"));
    // Each of these throws: a line break in the value, "=" in the key, "]" in the section name,
    // and an empty section name. Nothing is marked modified and no file is created.
    EXPECT_THROW(ini.WriteString(u"S", u"k", u"a\r\n[Evil]"), Exception);
    EXPECT_THROW(ini.WriteString(u"S", u"k=v", u"a"), Exception);
    EXPECT_THROW(ini.WriteString(u"S]", u"k", u"a"), Exception);
    EXPECT_THROW(ini.WriteString(u"", u"k", u"a"), Exception);
    EXPECT_FALSE(ini.Modified());
    EXPECT_FALSE(FileExists(dir.Path(u"x.ini")));

    if (::geteuid() != 0) {  // the superuser may write any file
        UString ro = dir.Path(u"ro.ini");
        WriteFileBytes(ro, "[S]\r\nk=v\r\n");
        ::chmod(ToUtf8(ro).c_str(), 0444);
        IniFile r(ro);
        r.WriteString(u"S", u"k", u"changed");
        // Writing to a read-only file throws EInOutError, and the file keeps its old bytes.
        EXPECT_THROW(r.UpdateFile(), EInOutError);
        EXPECT_EQ(ReadFileBytes(ro), "[S]\r\nk=v\r\n");
    }
}
