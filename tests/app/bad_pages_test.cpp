// Pages that once gave wrong prices: cells without a price, markup and
// comments inside a price, rows that do not fit the header, implausible
// prices, other character sets, a layout the line count misjudges, and
// cells that once took quadratic time.
#include <gtest/gtest.h>

#include "app/page_charset.h"
#include "app/price_table.h"
#include "platform/httpclient/streams.h"
#include "price_pages.h"
#include "test_support/temp_dir.h"

namespace qx {
namespace {

using namespace qx::testing;

// Fixture for one page per call: a fresh temporary directory made the current directory, an
// application whose window layer is a ScriptedUser, and the main form that Parse drives.
class BadPageTest : public ::testing::Test {
protected:
    // The initializers run in the order the fields are declared (dir, cwd, app, frm), not the
    // order written here: dir must exist before cwd switches into it, and app before frm binds to
    // it.
    BadPageTest() : cwd(dir.Native()), app(std::make_unique<ScriptedUser>()), frm(app)
    {
        // Every page Parse writes goes to this one path, so each case overwrites the previous
        // case's file before Feldolgoz reads it.
        frm.TempFile = dir.Path(u"2026_03_15.html");
    }
    // Runs the form's processing on a single page and returns the month grid it filled; an empty
    // contentType is how the cases below say that no header declared a character set.
    THaviArak Parse(const std::string& page, const std::string& contentType = "")
    {
        // The form is reused across all cases of a test, so the grid is cleared first; otherwise
        // prices from an earlier case would survive wherever the new page leaves a cell empty.
        frm.haviarak = {};
        frm.fOldalContentType = FromUtf8(contentType);
        WriteFileBytes(frm.TempFile, page);
        frm.Feldolgoz();
        // Checked after every parse, whatever the page: no file named WorkFileName may be left in
        // the directory.
        EXPECT_FALSE(FileExists(dir.Path(WorkFileName)));
        return frm.haviarak;
    }
    // Reads what the last Parse reported as left out, converted to UTF-8 so it compares directly
    // with the std::string expectations of the cases.
    std::vector<std::string> Skipped() const
    {
        std::vector<std::string> out;
        for (const auto& s : frm.fKihagyottArak) out.push_back(ToUtf8(s));
        return out;
    }

    TempDir dir;
    CurrentDirGuard cwd;
    TApplication app;
    TMainFrm frm;
};

using Row = std::array<float, 6>;

// Months are 1-based: {3, row} fills index 2, and every month not listed stays a row of zeros, the
// same as THaviArak{}.
THaviArak GridOf(std::initializer_list<std::pair<int, Row>> rows)
{
    THaviArak g{};
    for (const auto& [month, row] : rows) g[static_cast<std::size_t>(month - 1)] = row;
    return g;
}

TEST_F(BadPageTest, ClassicTablesAreReadColumnByColumn)
{
    struct Case {
        const char* what;
        TableShape shape;
        THaviArak grid;
        std::vector<std::string> skipped;
    };
    // In every case the four price cells after the month land in grid indices 0, 3, 2 and 5, and
    // the last cell is never stored: 645, 656, 696, 850 give {645, 0, 696, 656, 0, 0}. The
    // September row's 99999 sits in that last cell, so it appears in no report.
    const Case cases[] = {
        {"a dash holds no price and keeps its column",
         Classic({{"<p>március</p>", "<p>645</p>", "<p>656</p>", "<p>696</p>", "<p>-</p>", "<p>850</p>"}}),
         GridOf({{3, {645, 0, 696, 656, 0, 0}}}),
         {}},
        {"a blank and a digit-less cell hold none either",
         Classic({{"<p>március</p>", "<p>&nbsp;</p>", "<p>656</p>", "", "<p>n.a.</p>", "<p>850</p>"}}),
         GridOf({{3, {0, 0, 0, 656, 0, 0}}}),
         {}},
        {"a January of dashes does not take the December of the year before",
         Classic(
             {{"<p>január</p>", "<p>-</p>", "<p>-</p>", "<p>-</p>", "<p>-</p>", "<p>-</p>"},
              {"<p>december <br>(2025)</p>", "<p>587</p>", "<p>594</p>", "<p>639</p>", "<p>335</p>", "<p>807</p>"}}),
         THaviArak{},
         {}},
        {"markup, entities and comments inside a price",
         Classic({{"<p>április</p>", "<p>6<b>3</b>&#49;</p>", "<p>64<!-- 999 -->5</p>", "<p>645,90</p>",
                   "<p>1&nbsp;234</p>", "<p>810</p>"}}),
         GridOf({{4, {631, 0, 645.9f, 645, 0, 1234}}}),
         {}},
        {"a cell with more than a number holds no price and is reported",
         Classic({{"<p>május</p>", "<p>619 Ft</p>", "<p>62 8</p>", "<p>671.</p>", "<p>(390)</p>", "<p>810</p>"}}),
         THaviArak{},
         {"május, benzin: 619 Ft (nem értelmezhető ár)", "május, gázolaj: 62 8 (nem értelmezhető ár)",
          "május, keverék: 671. (nem értelmezhető ár)", "május, LPG: (390) (nem értelmezhető ár)"}},
        {"a row with an extra cell in it is left out",
         Classic({{"<p>június</p>", "<p></p>", "<p>601</p>", "<p>610</p>", "<p>653</p>", "<p>383</p>", "<p>800</p>"},
                  {"<p>július</p>", "<p>599</p>", "<p>593</p>", "<p>651</p>", "<p>366</p>", "<p>790</p>"}}),
         GridOf({{7, {599, 0, 651, 593, 0, 366}}}),
         {"június: a sor cellái nem illeszkednek a táblázat fejlécéhez"}},
        {"a row short of a cell is left out",
         Classic({{"<p>június</p>", "<p>601</p>", "<p>610</p>", "<p>653</p>", "<p>383</p>"}}),
         THaviArak{},
         {"június: a sor cellái nem illeszkednek a táblázat fejlécéhez"}},
        {"empty cells past the header's are read by the header",
         Classic({{"<p>augusztus</p>", "<p>603</p>", "<p>607</p>", "<p>655</p>", "<p>355</p>", "<p>790</p>",
                   "<p>&nbsp;</p>", ""}}),
         GridOf({{8, {603, 0, 655, 607, 0, 355}}}),
         {}},
        {"prices out of 1 to 10 000 Ft/l are left out",
         Classic({{"<p>szeptember</p>", "<p>12345678901234567</p>", "<p>0</p>", "<p>10 000</p>", "<p>10000,5</p>",
                   "<p>99999</p>"},
                  {"<p>október</p>", "<p>1</p>", "<p>0,5</p>", "<p>" + std::string(400, '9') + "</p>", "<p>341</p>",
                   "<p>790</p>"}}),
         GridOf({{9, {0, 0, 10000, 0, 0, 0}}, {10, {1, 0, 0, 0, 0, 341}}}),
         {"szeptember, benzin: 12345678901234567 (nem 1 és 10 000 Ft/l közötti ár)",
          "szeptember, gázolaj: 0 (nem 1 és 10 000 Ft/l közötti ár)",
          "szeptember, LPG: 10000,5 (nem 1 és 10 000 Ft/l közötti ár)",
          "október, gázolaj: 0,5 (nem 1 és 10 000 Ft/l közötti ár)",
          "október, keverék: " + std::string(400, '9') + " (nem 1 és 10 000 Ft/l közötti ár)"}},
    };
    // Each shape is rendered in both layouts, and each must give the same grid and the same skip
    // list; the message names the case and the layout.
    for (const auto& c : cases) {
        for (Layout layout : {Layout::Styled, Layout::Script}) {
            const char* name = layout == Layout::Styled ? "older layout" : "newer layout";
            EXPECT_EQ(Parse(PageOf(c.shape, layout)), c.grid) << c.what << ", " << name;
            EXPECT_EQ(Skipped(), c.skipped) << c.what << ", " << name;
        }
    }
}

// With no header, prices are taken line by line. An unreadable line such as "512 Ft" is neither
// counted nor reported, whereas an out-of-range price keeps its slot: in the March case 696 still
// lands in index 2 and index 3 stays 0.
TEST_F(BadPageTest, HeaderlessTablesReadThePriceOfTheVisibleText)
{
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        THaviArak grid;
        std::vector<std::string> skipped;
    };
    const Case cases[] = {
        {"markup, entities, comments and a decimal comma",
         {"<p>január</p>", "<p>6<b>3</b>&#51;</p>", "<p>631<!-- 999 --></p>", "<p>645,90</p>", "<p>1 234</p>"},
         GridOf({{1, {633, 0, 645.9f, 631, 0, 1234}}}),
         {}},
        {"a line with more than a number is no price line",
         {"<p>február</p>", "<p>512 Ft</p>", "<p>638</p>", "<p>12 34</p>", "<p>658</p>", "<p>689</p>", "<p>399</p>"},
         GridOf({{2, {638, 0, 689, 658, 0, 399}}}),
         {}},
        {"an implausible price keeps its place and is left out",
         {"<p>március</p>", "<p>645</p>", "<p>12345678901234567</p>", "<p>696</p>", "<p>396</p>"},
         GridOf({{3, {645, 0, 696, 0, 0, 396}}}),
         {"március, gázolaj: 12345678901234567 (nem 1 és 10 000 Ft/l közötti ár)"}},
    };
    // StyledPage pads each table to 60 lines, so these pages are judged as the older layout.
    for (const auto& c : cases) {
        EXPECT_EQ(Parse(StyledPage(c.lines)), c.grid) << c.what;
        EXPECT_EQ(Skipped(), c.skipped) << c.what;
    }
}

// Each case is classified as one of four kinds, and the value is compared only for Price. Both
// ends of 1 to 10 000 are inclusive, so "1" and "10000" pass while "0,99" and "10000,01" do not. A
// space must be followed by exactly three digits. Text without any digit is None; digits that do
// not form a number are Unreadable.
TEST(CellPrice, OnlyANumberIsAPrice)
{
    struct Case {
        const char* text;
        TCellPrice::Kind kind;
        float value;
    };
    const Case cases[] = {
        {"633", TCellPrice::Price, 633},
        {"645,90", TCellPrice::Price, 645.9f},
        {"645.5", TCellPrice::Price, 645.5f},
        {"1 234", TCellPrice::Price, 1234},
        {"1 234,5", TCellPrice::Price, 1234.5f},
        {"0633", TCellPrice::Price, 633},
        {"1", TCellPrice::Price, 1},
        {"10000", TCellPrice::Price, 10000},
        {"", TCellPrice::None, 0},
        {"-", TCellPrice::None, 0},
        {"n.a.", TCellPrice::None, 0},
        // Digits that are no price: reported, not silently dropped.
        {"512 Ft", TCellPrice::Unreadable, 0},
        {"12 34", TCellPrice::Unreadable, 0},
        {"1234 567", TCellPrice::Unreadable, 0},
        {"1 2345", TCellPrice::Unreadable, 0},
        {"645,", TCellPrice::Unreadable, 0},
        {",5", TCellPrice::Unreadable, 0},
        {"6,4,5", TCellPrice::Unreadable, 0},
        {"-645", TCellPrice::Unreadable, 0},
        {"0", TCellPrice::OutOfRange, 0},
        {"0,99", TCellPrice::OutOfRange, 0},
        {"10000,01", TCellPrice::OutOfRange, 0},
        {"12345678901234567", TCellPrice::OutOfRange, 0},
    };
    for (const auto& c : cases) {
        const TCellPrice p = ReadCellPrice(U(c.text));
        EXPECT_EQ(p.kind, c.kind) << c.text;
        if (c.kind == TCellPrice::Price) {
            EXPECT_EQ(p.value, c.value) << c.text;
        }
    }
}

// All variants come from a single UTF-8 sample, so each one must yield SampleGrid. The assert
// makes sure the Windows-1250 bytes really do break UTF-8, so the first case tests bytes that
// contradict their declaration.
TEST_F(BadPageTest, PagesInOtherCharacterSetsGiveTheirGrid)
{
    const std::string utf8 = DataFile("classic_2026_new.html");
    ASSERT_NE(utf8.find("<meta charset=\"utf-8\">"), std::string::npos) << "the sample declares utf-8";
    const std::string cp1250 = ToCp1250(FromUtf8(utf8));
    ASSERT_FALSE(IsValidUtf8(cp1250));
    const std::string cp852 = EncodeText(FromUtf8(utf8), "ibm852");
    std::string cp852Meta = cp852;
    // 15 is the length of charset="utf-8", so the whole attribute is replaced and the meta tag
    // alone declares the code page.
    cp852Meta.replace(cp852Meta.find("charset=\"utf-8\""), 15, "charset=\"ibm852\"");
    struct Case {
        const char* what;
        std::string page;
        std::string contentType;
    };
    const Case cases[] = {
        {"Windows-1250 bytes under a utf-8 declaration", cp1250, "text/html; charset=utf-8"},
        {"Windows-1250 bytes without a declaration", cp1250, ""},
        {"a code page the header declares", cp852, "text/html; charset=IBM852"},
        {"a code page a meta tag declares", cp852Meta, "text/html"},
        {"an unknown declared code page falls back to Windows-1250", cp1250, "text/html; charset=x-nincs-ilyen"},
    };
    // An undeclared, wrongly declared or unknown character set must still decode to the same
    // prices as the properly declared ones.
    for (const auto& c : cases) EXPECT_EQ(Parse(c.page, c.contentType), SampleGrid()) << c.what;
}

// Overlong forms, surrogates, code points above U+10FFFF and cut-off sequences are all invalid. An
// empty string counts as valid UTF-8.
TEST(PageCharset, Utf8IsRecognisedStrictly)
{
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"\xC3\x93lmozatlan", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xD3lmozatlan", false},
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xC3", false},              // cut off
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
    // Given no declared character set, a page that is not valid UTF-8 is recoded, so the lone lead
    // byte comes back as the same two-byte sequence as in the valid second case.
    EXPECT_EQ(PageAsUtf8("\xD3lmozatlan", ""), "\xC3\x93lmozatlan");
}

// The layout is judged by which kind of table the page holds, not by its length: the newer layout
// is padded to well over 60 lines, and the older layout's table is given without StyledPage's
// padding.
TEST_F(BadPageTest, LayoutIsTheOneWhoseTableThePageHolds)
{
    // The newer layout's table on a page of many lines, the older layout's
    // on a page of few.
    std::string longScript = PageOf(Shape2026(), Layout::Script);
    for (int i = 0; i < 80; ++i) longScript += "<p>-</p>\n";
    EXPECT_EQ(Parse(longScript), Grid2026()) << "newer layout, many lines";

    std::string shortStyled = "<html>\n";
    for (const auto& l : TableLines(Shape2026())) shortStyled += l + "\n";
    shortStyled += "</html>\n";
    EXPECT_EQ(Parse(shortStyled), Grid2026()) << "older layout, few lines";
}

// 4u << 20 is 4 194 304 ampersands, none followed by a ";", so every one of them stays in the
// visible text and the sizes match exactly.
TEST_F(BadPageTest, CellsFullOfAmpersandsAreReadInLinearTime)
{
    // Each "&" once looked for its ";" to the end of the text: hours for a
    // cell of this size.
    const std::string cell(4u << 20, '&');
    EXPECT_EQ(CellVisibleText(FromUtf8(cell)).size(), cell.size());
    // The same cell also passes through the table parser whole: one row, with the long cell kept
    // at index 1 at full length.
    const TPriceTable t = ParsePriceTable(FromUtf8("<table><tr><td>x</td><td>" + cell + "</td></tr></table>"));
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0][1].size(), cell.size());
}

}  // namespace
}  // namespace qx
