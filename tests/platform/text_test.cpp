/*
 * Tests the qx platform helpers on fixed inputs, each test building its values and comparing them
 * with the expected results. The helpers covered are 1-based string slicing and search, code page
 * 1250 and UTF-8 conversion, case-insensitive text functions, and integer parsing. Also covered
 * are line lists, the IgnoreErrors work-and-undo wrapper, and text cleaning for logs. The rest
 * checks day-number dates, date and float formatting, and parsing under a TFormatSettings.
 */
#include <gtest/gtest.h>

#include "platform/datetime.h"
#include "platform/error_handling.h"
#include "platform/files.h"
#include "platform/stringlist.h"
#include "platform/ustring.h"

using namespace qx;

TEST(UString, CopyIsLenient)
{
    // Copy is 1-based: from position 2 of "abcdef", 3 characters give "bcd".
    EXPECT_EQ(Copy(u"abcdef", 2, 3), u"bcd");
    EXPECT_EQ(Copy(u"abcdef", 5, 100), u"ef");
    EXPECT_EQ(Copy(u"abcdef", 7, 1), u"");
    // A start below 1 still uses up the count: start 0 with count 2 covers positions 0 and 1, and
    // only 1 exists, so "a".
    EXPECT_EQ(Copy(u"abcdef", 0, 2), u"a");
    EXPECT_EQ(Copy(u"abcdef", -5, 2), u"");
    EXPECT_EQ(Copy(u"abc", 2, -1), u"");
    // Pos answers a 1-based index or 0 when nothing is found; with offset 4 the search skips the
    // first "cd" and finds the one at 5.
    EXPECT_EQ(Pos(u"cd", u"abcdcd"), 3u);
    EXPECT_EQ(Pos(u"cd", u"abcdcd", 4), 5u);
    EXPECT_EQ(Pos(u"cd", u"abcdcd", 99), 0u);
    EXPECT_EQ(Pos(u"", u"abc"), 0u);
    // Reading past the end answers NUL instead of throwing.
    EXPECT_EQ(CharAt(u"abc", 4), u'\0');
}

TEST(UString, EncodingsRoundTrip)
{
    UString hu = U("Árvíztűrő tükörfúrógép ŐŰőű");
    EXPECT_EQ(FromUtf8(ToUtf8(hu)), hu);
    EXPECT_EQ(FromCp1250(ToCp1250(hu)), hu);
    // 0xD0 is U+0110 in code page 1250; undefined bytes keep their value.
    EXPECT_EQ(FromCp1250("\xD0"), u"\u0110");
    // 0x81 has no character in code page 1250, so it maps to U+0081 and back to the same byte.
    EXPECT_EQ(FromCp1250("\x81"), u"\u0081");
    EXPECT_EQ(ToCp1250(u"\u0081\u20AC"), "\x81\x80");
    // A character with no byte in code page 1250 becomes '?'.
    EXPECT_EQ(ToCp1250(u"\u4E2D"), "?");
}

TEST(UString, CaseAndTrim)
{
    EXPECT_EQ(UpperCase(U("árvíztűrő")), U("ÁRVÍZTŰRŐ"));
    EXPECT_EQ(LowerCase(U("ŐSZ")), U("ősz"));
    EXPECT_TRUE(SameText(U("Gázolaj"), U("GÁZOLAJ")));
    // PosText ignores case: "or" starts at position 9 of "a and b or c".
    EXPECT_EQ(PosText(u"OR", u"a and b or c"), 9u);
    // Trim also drops control characters below the space, such as 0x1F.
    EXPECT_EQ(Trim(u"\t\r\n x \x1f"), u"x");
    // The replacement ignores case, so both "X" and "x" are replaced.
    EXPECT_EQ(StringReplaceAllText(u"aXbxc", u"x", u"--"), u"a--b--c");
}

TEST(UString, Integers)
{
    struct Case {
        const char16_t* text;
        bool ok;
        long long value;
    } cases[] = {{u"12", true, 12},
                 {u"-7", true, -7},
                 {u"+3", true, 3},
                 {u"$1F", true, 31},
                 {u"0x1F", true, 31},
                 {u"", false, 0},
                 {u" 1", false, 0},
                 {u"1a", false, 0},
                 {u"-", false, 0},
                 {u"9223372036854775807", true, 9223372036854775807LL},
                 {u"9223372036854775808", false, 0}};
    // The cases accept "$" and "0x" hex prefixes and reject a leading blank, trailing letters and
    // a lone sign; 2^63 is one past the int64 maximum and fails.
    for (const auto& c : cases) {
        long long v = 0;
        EXPECT_EQ(TryStrToInt64(c.text, v), c.ok) << ToUtf8(c.text);
        if (c.ok) {
            EXPECT_EQ(v, c.value) << ToUtf8(c.text);
        }
    }
    EXPECT_THROW(StrToInt(u"x"), EConvertError);
    // 99999999999 is beyond the int range, so the default 5 is returned.
    EXPECT_EQ(StrToIntDef(u"99999999999", 5), 5);
}

TEST(StringListTest, TextAndValues)
{
    StringList l;
    // CR LF, LF and a lone CR all end a line, and a final break adds no empty line, so there are 4
    // lines; Text ends every line with CR LF.
    l.SetText(u"a=1\r\nb=2\nc\rd\r\n");
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(l.Text(), u"a=1\r\nb=2\r\nc\r\nd\r\n");
    EXPECT_EQ(l.Values(u"B"), u"2");
    l.SetValue(u"a", u"9");
    EXPECT_EQ(l[0], u"a=9");
    // The const index operator answers an empty string for an index out of range.
    EXPECT_EQ(std::as_const(l)[99], u"");
}

TEST(ErrorHandling, IgnoreErrorsTellsWhetherTheWorkRanAndUndoesAFailedOne)
{
    std::vector<int> steps;
    // The work succeeds, so true is returned and the undo never runs (no 9 in steps).
    EXPECT_TRUE(IgnoreErrors(
        "test", [&] { steps.push_back(1); }, [&] { steps.push_back(9); }));
    EXPECT_FALSE(IgnoreErrors(
        "test",
        [&] {
            steps.push_back(2);
            throw Exception(u"hiba");
        },
        [&] {
            steps.push_back(3);
            throw 42;  // the undo's own error is dropped as well
        }));
    // Without an undo a failing work still just returns false.
    EXPECT_FALSE(IgnoreErrors("test", [] { throw 1; }));
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
}

TEST(StringListTest, NonEmptyLinesDropOnlyEmptyLines)
{
    const std::vector<UString> expected{u"a", u" ", u"b", u"c"};
    // A line holding only a blank is kept; only truly empty lines go.
    EXPECT_EQ(NonEmptyLines(u"\r\na\r\n\r\n \nb\r\rc\r\n"), expected);
    EXPECT_TRUE(NonEmptyLines(u"\r\n\n").empty());
}

TEST(StringListTest, ValuesFromOutsideStartNoLineAndNoPriority)
{
    // CR and LF each become a blank ("Benzin" then two blanks), as do the tab, U+0085 and U+2028;
    // the escape character is dropped.
    EXPECT_EQ(PrintableText(u"Benzin\r\n<2>x\ty\u0085z\u2028w\x1b[0m"), u"Benzin  <2>x y z w [0m");
    EXPECT_EQ(PrintableText(U("Dízel 95")), U("Dízel 95"));
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"<3>hamis", u" <3>hamis"},
        {u"a\n<12>b\n<c>", u"a\n <12>b\n<c>"},
        {u"x <3> y", u"x <3> y"},
        {u"<>", u"<>"},
        {u"<3", u"<3"},
        {u"\r<5>z", u"\r <5>z"},
    };
    // A blank goes before "<digits>" only at the start of a line, whether after LF or CR; "<c>",
    // "<>", an unclosed "<3" and mid-line ones stay.
    for (const auto& [in, out] : cases) EXPECT_EQ(JournalSafeText(in), out) << ToUtf8(in);
}

TEST(DateTime, DayNumbers)
{
    // Day 0 is 1899-12-30, and 2026-01-01 is day 46023.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2026, 1, 1), 46023.0);
    int y, m, d;
    // The time fraction .75 does not move the date.
    DecodeDate(46023.75, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20260101);
    DecodeDate(EncodeDate(2028, 2, 29), y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20280229);
    EXPECT_THROW(EncodeDate(2026, 2, 29), EConvertError);
    // DayOfWeek counts Sunday as 1.
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 13)), 1);  // a Sunday
}

// What is below a millisecond is cut off, never rounded into the next
// second, day or year; a day number's floating-point error is no time.
TEST(DateTime, NothingIsRoundedAcrossASecond)
{
    struct Case {
        TDateTime dt;
        const char16_t* text;
    } cases[] = {
        // The database's ten-thousandths, as the client decodes them.
        {EncodeDate(2026, 12, 31) + 863999999.0 / 864000000.0, u"2026-12-31 23:59:59.999"},
        {863999999.0 / 864000000.0, u"1899-12-30 23:59:59.999"},
        {EncodeDate(2026, 3, 15) + (12 * 3600 + 5.9999) / 86400.0, u"2026-03-15 12:00:05.999"},
        {EncodeDate(2026, 3, 1) + EncodeTime(7, 5, 9, 42), u"2026-03-01 07:05:09.042"},
        {EncodeDate(2026, 3, 1) + EncodeTime(0, 0, 1, 0), u"2026-03-01 00:00:01.000"},
        {EncodeDate(2027, 1, 1) - 1e-12, u"2027-01-01 00:00:00.000"},
    };
    // 5.9999 seconds prints as 05.999, but 1e-12 before 2027 is taken as midnight, not as
    // 23:59:59.999.
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", c.dt), c.text);
    int h, n, s, ms;
    // 863999999/864000000 of a day is 23:59:59.9999, which decodes to 999 ms.
    DecodeTime(863999999.0 / 864000000.0, h, n, s, ms);
    EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 235959999);
}

TEST(DateTime, FormatAndParseWithSettings)
{
    TFormatSettings fs;
    fs.DateSeparator = u'.';
    fs.ShortDateFormat = u"yyyy.MM.dd";
    TDateTime dt = EncodeDate(2026, 3, 1) + EncodeTime(7, 5, 9, 42);
    EXPECT_EQ(FormatDateTime(fs.ShortDateFormat, dt, fs), u"2026.03.01");
    EXPECT_EQ(FormatDateTime(u"yyyy.mm.dd hh:nn:ss.zzz", dt, fs), u"2026.03.01 07:05:09.042");
    // "mm" after "hh" means minutes, so 07:05.
    EXPECT_EQ(FormatDateTime(u"hh:mm", dt, fs), u"07:05");
    // The format letters ignore case.
    EXPECT_EQ(FormatDateTime(u"YYYY_MM_DD", dt, fs), u"2026_03_01");
    EXPECT_EQ(StrToDate(u"2026.03.01", fs), EncodeDate(2026, 3, 1));
    EXPECT_THROW(StrToDate(u"2026.13.01", fs), EConvertError);
    EXPECT_THROW(StrToDate(u"abc", fs), EConvertError);
}

TEST(Numbers, FormatFloatPatterns)
{
    TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    fs.ThousandSeparator = u' ';
    struct Case {
        const char16_t* pattern;
        double value;
        const char16_t* text;
    } cases[] = {{u"###.00", 512, u"512.00"},
                 {u"###.00", 512.3f, u"512.30"},
                 {u"###.00", 0.5, u".50"},
                 {u"###.00", 0, u".00"},
                 {u"0.00", 27, u"27.00"},
                 {u"0.00", 27.5, u"27.50"},
                 {u"#,##0", 1234567, u"1 234 567"},
                 {u"0.00", -3.14159, u"-3.14"},
                 {u"0", 2.5, u"3"},
                 {u"0.00", 0.125, u"0.13"},
                 {u"0.0", 9.96, u"10.0"}};
    // "#" drops a zero integer part (0.5 gives ".50"); halves round up (0.125 gives "0.13"), and
    // 9.96 carries to "10.0".
    for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.value, fs), c.text) << ToUtf8(c.pattern);
    fs.DecimalSeparator = u',';
    EXPECT_EQ(FormatFloat(u"0.00", 27.5, fs), u"27,50");
    EXPECT_EQ(StrToFloat(u"512,5", fs), 512.5);
    // With a decimal comma, a dot in the text is refused.
    EXPECT_THROW(StrToFloat(u"512.5", fs), EConvertError);
    EXPECT_EQ(FloatToStr(512.25, fs), u"512,25");
}
