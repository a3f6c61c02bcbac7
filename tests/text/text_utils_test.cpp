/*
 * Checks the text helpers of text/text_utils.h, plus a few file, command-line and date helpers,
 * against fixed cases, mostly tables of input and expected output walked in a loop. The cases show
 * that positions taken and returned are 1-based, with 0 meaning "none found", while list indexes
 * are 0-based with -1 for "missing". Each table loop streams its input into the failure message so
 * that a failing row can be told apart. The command-line test changes process-wide arguments and
 * resets them at its end, and the file test writes only inside a TempDir that is removed
 * afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/datetime.h"
#include "platform/files.h"
#include "test_support/temp_dir.h"
#include "text/text_utils.h"

using namespace qx;

namespace {

// Gives UTF-8 text for the failure messages streamed after the expectations.
std::string u8(UStringView s) { return ToUtf8(s); }

// Lets an expected StringList be written inline, so that whole lists can be compared with
// EXPECT_EQ.
StringList listOf(std::initializer_list<UString> items) { return StringList(items); }

}  // namespace

TEST(CharTests, Classification)
{
    // Only ASCII letters and digits pass: the underscore, blank, dash, accented letters and the
    // Arabic-Indic zero all fail.
    for (UChar c : UString(u"09AZazXYZxyz")) EXPECT_TRUE(IsAsciiAlphaNum(c)) << char(c);
    for (UChar c : U("_ -Áé\u0660")) EXPECT_FALSE(IsAsciiAlphaNum(c)) << int(c);

    // Tab, LF, VT, FF, CR and space are white; other control codes and the no-break space 0xA0 are
    // not.
    for (UChar c : UString(u"\t\n\v\f\r ")) EXPECT_TRUE(IsWhiteChar(c)) << int(c);
    for (UChar c : UString(u"\x1f\x0e\xa0x")) EXPECT_FALSE(IsWhiteChar(c)) << int(c);

    struct {
        const char16_t* text;
        bool number;
    } numbers[] = {{u"", false},    {u"123", true},  {u"-1.5", true}, {u"+1,5", true},
                   {u"1 2", false}, {u"1e5", false}, {u".", true},    {u"\u0661", false}};
    // A sign, digits and one '.' or ',' make a number, even "." alone; empty text, an inner blank,
    // an exponent and non-ASCII digits do not.
    for (const auto& c : numbers) EXPECT_EQ(IsNumberText(c.text), c.number) << u8(c.text);

    // Positions are 1-based: 1 is the first character and 3 the last of "abc". Position 0, any
    // position past the end, and any position in empty text give a space.
    EXPECT_EQ(CharAtOrSpace(u"abc", 1), u'a');
    EXPECT_EQ(CharAtOrSpace(u"abc", 3), u'c');
    EXPECT_EQ(CharAtOrSpace(u"abc", 0), u' ');
    EXPECT_EQ(CharAtOrSpace(u"abc", 4), u' ');
    EXPECT_EQ(CharAtOrSpace(u"", 1), u' ');
}

TEST(CharTests, TextToBool)
{
    struct {
        UString text;
        bool strict;
        bool result;
    } cases[] = {
        {u"true", true, true},   {u"True", true, false},
        {u"TRUE", true, false},  {u"1", true, false},
        {u"true ", true, false}, {u"", false, false},
        {u"Nem", false, false},  {u"nem", false, false},
        {u"Igen", false, true},  {u"0", false, false},
        {u"F", false, false},    {u"false", false, false},
        {u" x", false, false},   {UString(1, u'\0') + u"x", false, false},
        {u"1", false, true},     {u"yes", false, true},
        {u"True", false, true},  {u"\tx", false, true},
    };
    // In strict mode only the exact lowercase "true" is true. In loose mode the cases decide by
    // the first character: empty text, or text starting with N, n, 0, F, f, a space or a NUL, is
    // false, and anything else is true, even text starting with a tab.
    for (const auto& c : cases) EXPECT_EQ(TextToBool(c.text, c.strict), c.result) << u8(c.text) << c.strict;
}

TEST(Filtering, FilterCharsByTextAndSet)
{
    // The result keeps the text's order and repeats; the second argument only lists the allowed
    // characters.
    EXPECT_EQ(FilterChars(u"a1b2c3", u"123"), u"123");
    EXPECT_EQ(FilterChars(U("Őa-Ő"), U("Ő-")), U("Ő-Ő"));
    EXPECT_EQ(FilterChars(u"a1b2c3", MakeCharSet("abc")), u"abc");
    // A set holds 8-bit codes only: characters above 255 never pass.
    EXPECT_EQ(FilterChars(u"\u0161\u0061", MakeCharSet("\x61")), u"a");
    EXPECT_EQ(FilterChars(u"a1b2c3", TFilterParam::Empty()), u"");
    EXPECT_EQ(FilterChars(u"", u"abc"), u"");
    // KeepDigits must give the same result as filtering by the ten ASCII digits.
    EXPECT_EQ(FilterChars(u"x9y8", u"0123456789"), KeepDigits(u"x9y8"));
}

TEST(Filtering, DigitsOfLongTextAreAllKept)
{
    UString text, digits;
    for (int i = 0; i < 300; ++i) {
        // Every third character (i % 3 == 0) is the digit '0' + i % 10, and the others are 'Ő' or
        // a space. The kept digits run "0369258147" and repeat, 100 of them in all.
        UChar c = (i % 3 == 0) ? static_cast<UChar>(u'0' + i % 10) : static_cast<UChar>(U("xŐ ")[i % 3]);
        text.push_back(c);
        if (i % 3 == 0) digits.push_back(c);
    }
    ASSERT_EQ(text.size(), 300u);
    EXPECT_EQ(KeepDigits(text), digits);
    EXPECT_EQ(ExtractDigits(text), digits);
    // A whole line's digits are glued together.
    EXPECT_EQ(KeepDigits(U("Január 512,- 498 Ft")), u"512498");
    // Only ASCII digits are kept, so the Arabic-Indic one and two vanish.
    EXPECT_EQ(KeepDigits(u"\u0661\u0662"), u"");
}

TEST(Filtering, KeepRemoveAndQuotes)
{
    // The first argument is the character set and the second the text: keeping "ab" from "abcabc"
    // gives "abab".
    EXPECT_EQ(KeepChars(u"ab", u"abcabc"), u"abab");
    EXPECT_EQ(RemoveChars(u"ab", u"abcabc"), u"cc");
    EXPECT_EQ(RemoveChars(u"", u"abc"), u"abc");
    EXPECT_EQ(KeepChars(u"", u"abc"), u"");
    // Straight quotes and the right double quote U+201D are removed, but the left one U+201C
    // stays.
    EXPECT_EQ(RemoveQuoteChars(u"\"a'b\u201Dc\u201C"), u"abc\u201C");
    EXPECT_EQ(CountChar(u'a', u"banana"), 3u);
    EXPECT_EQ(CountChar(u'x', u""), 0u);
}

TEST(Filtering, TrimUpper)
{
    // Every character at or below 32, controls included, is trimmed from both ends, and accented
    // Hungarian letters are uppercased too.
    EXPECT_EQ(TrimUpper(U("\t  árvíztűrő gép \r\n")), U("ÁRVÍZTŰRŐ GÉP"));
    EXPECT_EQ(TrimUpper(u"\x01\x1f"), u"");
    EXPECT_EQ(TrimUpper(u"a\u00A0"), u"A\u00A0");  // no-break space is above 32
}

TEST(Filtering, MakeSafeName)
{
    struct {
        const char* text;
        bool keepAccents;
        const char* result;
    } cases[] = {
        {"Árvíz-tűrő gép.txt", true, "Árvíz_tűrő gép.txt"},
        {"a/b\\c:d*e?ß", true, "abcde"},
        {"Árvíz-tűrő gép.txt", false, "arviz_turo_gep.txt"},
        {"ŐSZ 2026/03", false, "osz_202603"},
        {"Ä Č", false, "_"},
        {"", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(u8(MakeSafeName(U(c.text), c.keepAccents)), c.result) << c.text;
}

TEST(Splitting, SplitAtFirst)
{
    struct {
        const char16_t* text;
        const char16_t* sep;
        const char16_t* before;
        const char16_t* after;
    } cases[] = {
        {u"a=b=c", u"=", u"a", u"b=c"}, {u"abc", u"=", u"abc", u""},  {u"=x", u"=", u"", u"x"},
        {u"x=", u"=", u"x", u""},       {u"a::b", u"::", u"a", u"b"}, {u"abc", u"", u"abc", u""},
    };
    for (const auto& c : cases) {
        // Both outputs start as "junk" to prove that every case overwrites both. A missing
        // separator, or an empty one, puts the whole text in `before`.
        UString before = u"junk", after = u"junk";
        SplitAtFirst(c.text, c.sep, before, after);
        EXPECT_EQ(before, c.before) << u8(c.text);
        EXPECT_EQ(after, c.after) << u8(c.text);
    }
    // The input may be one of the outputs.
    UString s = u"k=v", after;
    // Here `s` is both the input and the `before` output, and it must still split correctly.
    SplitAtFirst(s, u"=", s, after);
    EXPECT_EQ(s, u"k");
    EXPECT_EQ(after, u"v");
}

TEST(Splitting, RangesAndPadding)
{
    // The range is inclusive and 1-based: (2, 4) of "abcdef" is "bcd". A `to` below `from` gives
    // empty text, a `to` past the end is clipped, and `from` 0 acts as 1.
    EXPECT_EQ(CopyFromTo(u"abcdef", 2, 4), u"bcd");
    EXPECT_EQ(CopyFromTo(u"abcdef", 4, 4), u"d");
    EXPECT_EQ(CopyFromTo(u"abcdef", 4, 3), u"");
    EXPECT_EQ(CopyFromTo(u"abcdef", 5, 99), u"ef");
    EXPECT_EQ(CopyFromTo(u"abcdef", 0, 2), u"ab");

    // true pads on the left and false on the right; text already at or over the width, or a
    // negative width, comes back unchanged.
    EXPECT_EQ(PadText(u'0', u"42", 5, true), u"00042");
    EXPECT_EQ(PadText(u'.', u"42", 5, false), u"42...");
    EXPECT_EQ(PadText(u'0', u"123456", 5, true), u"123456");
    EXPECT_EQ(PadText(u'0', u"", 0, true), u"");
    EXPECT_EQ(PadText(u'0', u"ab", -1, true), u"ab");

    struct {
        const char16_t* text;
        long long from, to;
        bool keepWhite;
        const char16_t* result;
    } blanks[] = {
        {u"abcdef", 2, 4, false, u"a   ef"},      {u"abcdef", -3, 2, false, u"  cdef"},
        {u"abcdef", 5, 99, false, u"abcd  "},     {u"abcdef", 3, 0, false, u"abcdef"},
        {u"abcdef", 4, 3, false, u"abcdef"},      {u"abcdef", 7, 9, false, u"abcdef"},
        {u"a\tb\r\nc", 1, 6, true, u" \t \r\n "}, {u"a\tb\r\nc", 1, 6, false, u"      "},
    };
    // The inclusive range is clipped to the text: (-3, 2) blanks positions 1..2 and (5, 99) blanks
    // 5..6. A `to` of 0, a `to` below `from`, or a start past the end leaves the text alone.
    // keepWhite spares tab, CR and LF.
    for (const auto& c : blanks)
        EXPECT_EQ(BlankRange(c.text, c.from, c.to, c.keepWhite), c.result) << u8(c.text) << c.from << c.to;
}

TEST(Splitting, AffixRemoval)
{
    // Every trailing repeat is removed without regard to case: both "ab" and "AB" go from "xABab".
    // A partial "a" left at the end stops nothing and removes nothing.
    EXPECT_EQ(RemoveTrailing(u"ab", u"xABab"), u"x");
    EXPECT_EQ(RemoveTrailing(u"ab", u"abab"), u"");
    EXPECT_EQ(RemoveTrailing(u"", u"xab"), u"xab");
    EXPECT_EQ(RemoveTrailing(u"ab", u"xaba"), u"xaba");
    EXPECT_EQ(RemoveTrailing(U("ő"), U("xŐő")), u"x");
    // Leading occurrences are compared with case, trailing ones without.
    EXPECT_EQ(RemoveLeadingAndTrailing(u"ab", u"ababxAB"), u"x");
    EXPECT_EQ(RemoveLeadingAndTrailing(u"ab", u"ABxab"), u"ABx");
    // Repeated leading quotes go as well as the trailing one.
    EXPECT_EQ(RemoveLeadingAndTrailing(u"\"", u"\"\"q\""), u"q");
    EXPECT_EQ(RemoveLeadingAndTrailing(u"", u"abx"), u"abx");
}

TEST(Splitting, SpacesAndWhite)
{
    // Only runs of spaces shrink to one space; the tab between them stays.
    EXPECT_EQ(CollapseSpaces(u"  a   b \t c  "), u" a b \t c ");
    // Without collapsing, each white character becomes one space, so "\r\n" becomes two; with
    // true, runs of white shrink to one.
    EXPECT_EQ(WhiteToSpace(u"a\tb\r\nc\v\fd", false), u"a b  c  d");
    EXPECT_EQ(WhiteToSpace(u"a\t b\r\n c", true), u"a b c");
    EXPECT_EQ(WhiteToSpace(u"", true), u"");
}

TEST(Splitting, SplitToList)
{
    struct {
        const char16_t* text;
        const char16_t* sep;
        bool trim, upper, dropEmpty;
        std::vector<UString> parts;
    } cases[] = {
        {u"a,b,c", u",", false, false, false, {u"a", u"b", u"c"}},
        {u" a , ,b ", u",", false, false, false, {u" a ", u" ", u"b "}},
        {u" a , ,b ", u",", true, false, false, {u"a", u"", u"b"}},
        {u" a , ,b ", u",", false, false, true, {u" a ", u"b "}},
        {u" a , ,b ", u",", true, true, true, {u"A", u"B"}},
        {u"a,b,", u",", false, false, false, {u"a", u"b", u""}},
        {u"a,b\r\nc\nd\re", u",", false, false, false, {u"a", u"b", u"c", u"d", u"e"}},
        {u"x\r\ny\r\n", u",", false, false, false, {u"x", u"y"}},
        {u"x\r\n\r\ny", u",", false, false, false, {u"x", u"", u"y"}},
        {u"aANDbandc", u"AND", false, false, false, {u"a", u"bandc"}},
        {u"a b", u"", false, false, false, {u"a b"}},
        {u"", u",", false, false, false, {}},
    };
    for (const auto& c : cases) {
        // The list starts with "old" to prove that SplitToList replaces the contents rather than
        // appending.
        StringList list{u"old"};
        // The cases show that line breaks (CRLF, LF, CR) always split as well as the separator. A
        // final line break adds no empty item but a final comma does, and a blank line between
        // lines gives one. The separator is matched with case, an empty separator never splits,
        // and dropEmpty drops the all-blank " " part even without trimming.
        SplitToList(c.text, list, c.sep, c.trim, c.upper, c.dropEmpty);
        EXPECT_EQ(list.Items(), c.parts) << u8(c.text) << " " << c.trim << c.upper << c.dropEmpty;
    }
}

TEST(Splitting, JoinAndTrimLists)
{
    EXPECT_EQ(JoinList(listOf({u"a", u"b", u"c"}), u", ", false), u"a, b, c");
    // With quoting, each item is wrapped in apostrophes and inner apostrophes are doubled. An
    // empty list then gives "''" rather than empty text.
    EXPECT_EQ(JoinList(listOf({u"a", u"O'Hara"}), u",", true), u"'a','O''Hara'");
    EXPECT_EQ(JoinList(StringList(), u",", true), u"''");
    EXPECT_EQ(JoinList(StringList(), u",", false), u"");
    EXPECT_EQ(JoinList(listOf({u""}), u",", true), u"''");

    StringList l = listOf({u"  a ", u"\tb\r", u"c", u"   "});
    TrimEachLine(l);
    // An all-blank line stays as an empty item, so the count is kept.
    EXPECT_EQ(l, listOf({u"a", u"b", u"c", u""}));
}

TEST(Splitting, NameValueLists)
{
    StringList l = listOf({u" host = x", u"user", U("Név=Őz"), u"path=a=b"});
    UString norm, value = u"junk";
    // Both sides are trimmed and uppercased before comparing, and the 0-based index of the match
    // is returned; `norm` receives the normalized search text. Accented letters fold too, so "
    // név=őz" finds "Név=Őz".
    EXPECT_EQ(IndexOfNormalized(l, u"USER ", &norm), 1);
    EXPECT_EQ(norm, u"USER");
    EXPECT_EQ(IndexOfNormalized(l, u"nope", &norm), -1);
    EXPECT_EQ(IndexOfNormalized(l, U(" név=őz")), 2);

    // Names are trimmed and compared without case. The value is everything after the first '=',
    // untrimmed, so " host = x" gives " x" and "path=a=b" gives "a=b".
    EXPECT_EQ(IndexOfName(l, u"HOST", value), 0);
    EXPECT_EQ(value, u" x");
    EXPECT_EQ(IndexOfName(l, U("NÉV"), value), 2);
    EXPECT_EQ(value, U("Őz"));
    EXPECT_EQ(IndexOfName(l, u"path", value), 3);
    EXPECT_EQ(value, u"a=b");
    // An entry without '=' is its own name, with an empty value.
    EXPECT_EQ(IndexOfName(l, u"user", value), 1);
    EXPECT_EQ(value, u"");
    EXPECT_EQ(IndexOfName(l, u"missing", value), -1);

    // An existing entry is replaced whole, spelled with the new name; an unknown name is appended
    // at the end.
    SetNameValue(l, u"Host", u"y");
    EXPECT_EQ(l[0], u"Host=y");
    SetNameValue(l, u"port", u"3050");
    EXPECT_EQ(l.Count(), 5);
    EXPECT_EQ(l[4], u"port=3050");
}

TEST(Files, SaveTextToFileUtf8)
{
    TempDir dir;
    const UString file = dir.Path(u"out.txt");
    // Every line break (LF, CRLF or CR) is written as CRLF, and ő as its two UTF-8 bytes.
    EXPECT_TRUE(SaveTextToFileUtf8(U("a\nő\r\nc\rd"), file, false));
    EXPECT_EQ(ReadFileBytes(file), "a\r\n\xC5\x91\r\nc\r\nd");
    // The second call replaces the file rather than appending to it, and true puts the UTF-8 byte
    // order mark first.
    EXPECT_TRUE(SaveTextToFileUtf8(u"x\n", file, true));
    EXPECT_EQ(ReadFileBytes(file), "\xEF\xBB\xBFx\r\n");
    // A missing folder throws EInOutError rather than returning false.
    EXPECT_THROW(SaveTextToFileUtf8(u"x", dir.Path(u"no/such/dir.txt"), false), EInOutError);
}

TEST(Searching, LastPositions)
{
    // The result is the 1-based start of the last occurrence, and overlapping ones count: "aa" in
    // "aaa" is at 2.
    EXPECT_EQ(LastPos(u"ab", u"abxab"), 4u);
    EXPECT_EQ(LastPos(u"ab", u"xyz"), 0u);
    EXPECT_EQ(LastPos(u"", u"abc"), 0u);
    EXPECT_EQ(LastPos(u"aa", u"aaa"), 2u);
    // Only occurrences ending within the first n characters count: with n = 4 the "ab" at 4..5
    // does not fit, so the answer is 1. With n = 1 even the first one does not fit, so it is 0.
    EXPECT_EQ(LastPosWithin(u"ab", u"abxab", 4), 1u);
    EXPECT_EQ(LastPosWithin(u"ab", u"abxab", 5), 4u);
    EXPECT_EQ(LastPosWithin(u"ab", u"abxab", 99), 4u);
    EXPECT_EQ(LastPosWithin(u"ab", u"abxab", 1), 0u);
    EXPECT_EQ(LastPosWithin(u"ab", u"abxab", 0), 0u);
}

TEST(Searching, WhitePositions)
{
    const UString s = u"ab  c\td";  // white at 3, 4, 6
    struct {
        long long pos;
        bool backwards;
        std::size_t nearestWhite, skipWhite;
    } cases[] = {
        {1, false, 3, 1}, {3, false, 3, 5}, {5, false, 6, 5}, {7, false, 0, 7}, {8, false, 0, 0}, {0, false, 3, 1},
        {7, true, 6, 7},  {4, true, 4, 2},  {2, true, 0, 2},  {99, true, 6, 7}, {0, true, 0, 0},  {6, true, 6, 5},
    };
    // Forwards, NearestWhitePos gives the first white at or after pos and SkipWhite the first
    // non-white at or after it; backwards, the last at or before. Position 0 forwards acts as 1,
    // and 8 is past the end, giving 0. Backwards, 99 is clipped to the last position 7, and 0
    // gives 0.
    for (const auto& c : cases) {
        EXPECT_EQ(NearestWhitePos(s, c.pos, c.backwards), c.nearestWhite) << c.pos << c.backwards;
        EXPECT_EQ(SkipWhite(s, c.pos, c.backwards), c.skipWhite) << c.pos << c.backwards;
    }
    // Text that is all white has no non-white to land on in either direction.
    EXPECT_EQ(SkipWhite(u" \t\r\n", 1, false), 0u);
    EXPECT_EQ(SkipWhite(u" \t\r\n", 4, true), 0u);
}

TEST(Searching, MatchingClosePos)
{
    // pos points at the opening bracket, and inner pairs are counted: from the '(' at 2, the ')'
    // at 6 closes the inner pair and the one at 8 is the match.
    EXPECT_EQ(MatchingClosePos(u"f(a(b)c)", 2, u'(', u')'), 8u);
    EXPECT_EQ(MatchingClosePos(u"f(a(b)c)", 4, u'(', u')'), 6u);
    // An opening bracket left unclosed, or a start on a closing bracket, gives 0.
    EXPECT_EQ(MatchingClosePos(u"f(a(b)c", 2, u'(', u')'), 0u);
    EXPECT_EQ(MatchingClosePos(u"[x[y]]z]", 1, u'[', u']'), 6u);
    EXPECT_EQ(MatchingClosePos(u"()", 2, u'(', u')'), 0u);
}

TEST(Searching, EarliestOf)
{
    std::size_t pos = 0;
    UString found;
    // Matching ignores case, but `found` returns the candidate as listed. "FROM" sits at 10 and
    // "where" at 17.
    EXPECT_TRUE(EarliestOf(u"select a FROM t where x", {u"where", u"from"}, 1, pos, found));
    EXPECT_EQ(pos, 10u);
    EXPECT_EQ(found, u"from");
    // From an offset past the first hit.
    EXPECT_TRUE(EarliestOf(u"select a FROM t where x", {u"where", u"from"}, 11, pos, found));
    EXPECT_EQ(pos, 17u);
    EXPECT_EQ(found, u"where");
    // Equal positions: the first candidate in the list wins.
    StringList cands = listOf({u"ORDER", u"ORD", u"OR"});
    EXPECT_TRUE(EarliestOf(u"x order by", cands, 1, pos, found));
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(found, u"ORDER");
    // An empty candidate never matches, and "a" at 1 lies before the start at 2.
    EXPECT_FALSE(EarliestOf(u"abc", {u"x", u""}, 1, pos, found));
    EXPECT_FALSE(EarliestOf(u"abc", {u"a"}, 2, pos, found));
}

TEST(Searching, FindWordInList)
{
    struct {
        std::vector<UString> words;
        const char16_t* text;
        long long start;
        int options;
        std::size_t pos;
        const char16_t* found;
    } cases[] = {
        {{u"AND", u"OR"}, u"a AND b OR c", 1, 2 | 4, 3, u"AND"},
        {{u"AND", u"OR"}, u"a AND b OR c", 12, 1 | 2 | 4, 9, u"OR"},
        // Case matters without option 2.
        {{u"AND", u"OR"}, u"a and b OR c", 1, 4, 9, u"OR"},
        {{u"and"}, u"a AND b", 1, 2, 3, u"and"},
        // White boundaries: "ORDER" holds "OR", which does not count.
        {{u"OR"}, u"ORDER x OR y", 1, 4, 9, u"OR"},
        {{u"OR"}, u"ORDER x OR y", 1, 0, 1, u"OR"},
        // Boundaries at the ends of the text pass.
        {{u"OR"}, u"OR", 1, 4, 1, u"OR"},
        // Operator boundaries: "(" passes with 8, "," needs 16.
        {{u"SELECT"}, u"(SELECT 1)", 1, 4, 0, u""},
        {{u"SELECT"}, u"(SELECT 1)", 1, 8, 2, u"SELECT"},
        {{u"X"}, u"a,X,b", 1, 8, 0, u""},
        {{u"X"}, u"a,X,b", 1, 16, 3, u"X"},
        // Only the highest boundary bit decides.
        {{u"X"}, u"a,X,b", 1, 4 | 16, 3, u"X"},
        {{u"X"}, u"a+X b", 1, 4 | 8, 3, u"X"},
        // Start positions: forwards at or after, backwards wholly within.
        {{u"ab"}, u"ab ab", 2, 4, 4, u"ab"},
        {{u"ab"}, u"ab ab", 4, 1 | 4, 1, u"ab"},
        {{u"ab"}, u"ab ab", 5, 1 | 4, 4, u"ab"},
        {{u"ab"}, u"ab ab", 0, 1, 0, u""},
        // Backwards, a failing occurrence makes way for one wholly before it.
        {{u"aa"}, u"aa aaa", 6, 1 | 4, 1, u"aa"},
        // Tie at one position: the earlier candidate wins.
        {{u"OR", u"ORDER"}, u"x ORDER", 1, 0, 3, u"OR"},
        {{u"OR", u"ORDER"}, u"x ORDER", 1, 4, 3, u"ORDER"},
        {{u""}, u"abc", 1, 0, 0, u""},
    };
    for (const auto& c : cases) {
        StringList list;
        for (const auto& w : c.words) list.Add(w);
        UString found = u"junk";
        // The cases show these option bits: 1 searches backwards, 2 ignores case, 4 requires white
        // or a text end around the word, and 8 and 16 widen that to more operator characters.
        // `found` is the list's spelling. Backwards, a match must end at or before start, so from
        // 4 the "ab" at 4..5 is passed over.
        std::size_t pos = FindWordInList(list, c.text, c.start, c.options, found);
        EXPECT_EQ(pos, c.pos) << u8(c.text) << " start " << c.start << " options " << c.options;
        // `found` is checked only on a hit.
        if (c.pos) {
            EXPECT_EQ(found, c.found) << u8(c.text);
        }
        UString found2;
        // FindWordOf takes options before start, and must agree with FindWordInList on every case.
        EXPECT_EQ(FindWordOf(std::span<const UString>(c.words), c.text, c.options, c.start, found2), c.pos);
    }
    UString found;
    // Options 4 and start 1: "c" at 3 comes before "b" at 5 in the text, although "b" is listed
    // first.
    EXPECT_EQ(FindWordOf({u"b", u"c"}, u"a c b", 4, 1, found), 3u);
    EXPECT_EQ(found, u"c");
}

TEST(Searching, RegularExpressions)
{
    struct {
        const char16_t* pattern;
        UString text;
        long long start;
        std::size_t pos;
    } cases[] = {
        {u"select\\s+", u"x SELECT  a", 1, 3},
        {u"from", u"from a from b", 2, 8},
        {u"\\bx\\b", u"xx x", 1, 4},
        {u"^abc", u"abc", 2, 0},
        {u"z", u"abc", 1, 0},
        {u"\u0151", U("xŐ"), 1, 2},  // Unicode letters match without case
        {u"\\d", u"abc", 99, 0},
        {u"a", UString(u"\xD800") + u"a", 1, 2},  // an unpaired surrogate does not stop the search
    };
    // Matching ignores case and starts at the 1-based start. "^abc" fails from 2 because the
    // anchor holds only at the text start, and a start past the end finds nothing.
    for (const auto& c : cases)
        EXPECT_EQ(RegExPosFrom(c.pattern, c.text, c.start), c.pos) << u8(c.pattern) << " in " << u8(c.text);
    // RegExPos searches from the first character.
    EXPECT_EQ(RegExPos(u"b+", u"aabbb"), 3u);
    // A pattern that cannot be compiled throws Exception instead of returning 0.
    EXPECT_THROW(RegExPos(u"(unclosed", u"x"), Exception);

    // More patterns than the cache holds still give the same answers.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 40; ++i) {
            UString digits = IntToStr(i);
            // "x0y" finds "X0Y" at 3. Running 40 distinct patterns twice makes later answers come
            // from patterns compiled again, not only from first use.
            EXPECT_EQ(RegExPos(u"x" + digits + u"y", u"..X" + digits + u"Y"), 3u) << i;
        }

    // The cases show that the answer is where the second pattern matches after a match of the
    // first one: "where" at 3 comes before "FROM" at 11, so "WHERE" at 18 is returned. If either
    // pattern has no match, the answer is 0.
    EXPECT_EQ(PosAfterRegEx(u"from\\s", u"where", u"a where b FROM t WHERE x", 1), 18u);
    EXPECT_EQ(PosAfterRegEx(u"join", u"where", u"a where b FROM t", 1), 0u);
    EXPECT_EQ(PosAfterRegEx(u"from", u"zzz", u"from t", 1), 0u);
}

TEST(CommandLine, FindParamValue)
{
    static char arg0[] = "prog", arg1[] = " dbname = 'x.fdb'", arg2[] = "MODE=\"fast\"=1", arg3[] = "plain";
    static char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
    SetCommandLine(4, argv);
    UString value;
    // Search names are trimmed and compared without case, and quote characters vanish from the
    // value, so "\"fast\"=1" gives fast=1. An argument without '=' never matches.
    EXPECT_FALSE(FindParamValue(u"dbname", value));  // blanks before the '=' are part of the name
    EXPECT_TRUE(FindParamValue(u" Mode ", value));
    EXPECT_EQ(value, u"fast=1");
    EXPECT_FALSE(FindParamValue(u"plain", value));
    EXPECT_EQ(ParamValueOrDefault(u"mode", u"d"), u"fast=1");
    EXPECT_EQ(ParamValueOrDefault(u"user", u"d"), u"d");

    static char b1[] = "DBNAME='x y.fdb'";
    static char* argv2[] = {arg0, b1, nullptr};
    SetCommandLine(2, argv2);
    EXPECT_EQ(ParamValueOrDefault(u"dbname", u""), u"x y.fdb");
    // Resets the arguments set above.
    SetCommandLine(0, nullptr);
}

TEST(Dates, DigitsToDateTime)
{
    struct {
        const char* text;
        int y, mo, d, h, mi, s, ms;
    } cases[] = {
        {"2026.03.15", 2026, 3, 15, 0, 0, 0, 0},
        {"20260315", 2026, 3, 15, 0, 0, 0, 0},
        {"2026-03-15 13:45:07.250", 2026, 3, 15, 13, 45, 7, 250},
        {"2024.02.29 23", 2024, 2, 29, 23, 0, 0, 0},
        {"2026.03.15 1", 2026, 3, 15, 1, 0, 0, 0},
        {"2026.03.15 12:30:15.1234", 2026, 3, 15, 12, 30, 15, 123},
    };
    for (const auto& c : cases) {
        // Only the digits count: eight make the date, and any after them fill hours, minutes,
        // seconds and milliseconds in turn. A single trailing digit is a whole hour, and
        // milliseconds past three digits are dropped (1234 gives 123).
        TDateTime dt = DigitsToDateTime(U(c.text));
        int y, mo, d, h, mi, s, ms;
        DecodeDate(dt, y, mo, d);
        DecodeTime(dt, h, mi, s, ms);
        EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s, ms}), (std::vector<int>{c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms}))
            << c.text;
    }

    try {
        DigitsToDateTime(u"2026.3.1");
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        // The message starts with the digits read, here "202631", because a one-digit month and
        // day shift the digits and leave no valid date.
        EXPECT_EQ(e.Message(), U("202631 : Nem érvényes dátum."));
    }
    try {
        DigitsToDateTime(u"");
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), U(" : Nem érvényes dátum."));
    }
    // Month 13, 29 February of a non-leap year and hour 25 are all rejected.
    EXPECT_THROW(DigitsToDateTime(u"2026.13.01"), EConvertError);
    EXPECT_THROW(DigitsToDateTime(u"2025.02.29"), EConvertError);
    EXPECT_THROW(DigitsToDateTime(u"2026.03.15 25:00"), EConvertError);
}
