#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/inifile.h"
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
