// Pages that carry the price table as text (entity-escaped, JSON-escaped or
// both), hidden text inside price cells, cells with digits that are no
// price, and pages that say they are not there.
#include <gtest/gtest.h>

#include <regex>

#include "app/price_table.h"
#include "price_pages.h"
#include "test_support/temp_dir.h"

namespace qx {
namespace {

using namespace qx::testing;

// Each test runs in a fresh temporary directory that is also the current directory. Members are
// built in declaration order, so dir must come before cwd, which reads dir.Native(), and app must
// come before frm, which is given app. They are destroyed in reverse order, so frm is gone before
// cwd restores the old directory and dir is removed.
class EscapedPageTest : public ::testing::Test {
protected:
    EscapedPageTest() : cwd(dir.Native()), app(std::make_unique<ScriptedUser>()), frm(app)
    {
        // Feldolgoz reads the page from this file, which sits in the temporary directory.
        frm.TempFile = dir.Path(u"2026_03_15.html");
    }
    THaviArak Parse(const std::string& page)
    {
        // Clear the grid first, because a grid left from an earlier Parse in the same test would
        // otherwise show up in this result.
        frm.haviarak = {};
        WriteFileBytes(frm.TempFile, page);
        frm.Feldolgoz();
        // Every parse must delete its work file. The check runs on each call, so each test that
        // uses Parse covers it.
        EXPECT_FALSE(FileExists(dir.Path(WorkFileName)));
        return frm.haviarak;
    }
    std::vector<std::string> Skipped() const
    {
        // The entries of fKihagyottArak are turned into UTF-8 so tests can compare them with plain
        // string literals.
        std::vector<std::string> out;
        for (const auto& s : frm.fKihagyottArak) out.push_back(ToUtf8(s));
        return out;
    }

    TempDir dir;
    CurrentDirGuard cwd;
    TApplication app;
    TMainFrm frm;
};

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to)
{
    // The search resumes after the text just inserted (at + to.size()), so a `to` that contains
    // `from` is not replaced again. For example, ReplaceAll("<p>x", "<p>", "<p>\n ") gives "<p>\n
    // x", not an endless loop.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The way a page escapes markup for an attribute or a text.
std::string EntityEscaped(const std::string& html)
{
    // Only these four characters are escaped, and '&' is one of them. An entity already in the
    // table is escaped a second time: "&nbsp;" becomes "&amp;nbsp;", and decoding once gives
    // "&nbsp;" back.
    std::string out;
    for (char c : html) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A JSON string's content. `asciiOnly`: every other character as \uXXXX
// (UTF-16), as JSON encoders of single-page applications write it;
// `escapeMarkup`: "<" and ">" as \u003c and \u003e.
std::string JsonEscaped(const std::string& html, bool asciiOnly, bool escapeMarkup)
{
    std::string out;
    char buf[8];
    const UString text = FromUtf8(html);
    for (UChar c : text) {
        if (c == u'"')
            out += "\\\"";
        else if (c == u'\\')
            out += "\\\\";
        else if (c == u'/')
            out += "\\/";
        else if (c == u'\n')
            out += "\\n";
        else if (c == u'\r')
            out += "\\r";
        else if (c == u'\t')
            out += "\\t";
        else if (escapeMarkup && (c == u'<' || c == u'>')) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else if (c >= 0x80 && asciiOnly) {
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += ToUtf8(UString(1, c));
        }
    }
    return out;
}

// The plain table of a page and the page without it.
struct SplitPage {
    // Runs from the opening tag of the first "style9" table through its closing tag.
    std::string table;
    std::string rest;  // the page with "@TABLE@" where the table stood
};
SplitPage Split(const std::string& page)
{
    const std::size_t start = page.find("<table class=\"style9\"");
    // The + 8 is the length of "</table>", so the closing tag stays inside `table`.
    const std::size_t end = page.find("</table>", start) + 8;
    // The marker lets a test put back nothing, the plain table or an escaped copy in the same
    // place.
    return {page.substr(start, end - start), page.substr(0, start) + "@TABLE@" + page.substr(end)};
}

// Where the escaped table is carried.
struct Carrier {
    // `what` labels failure messages, and `make` wraps a table into the markup that carries it.
    const char* what;
    std::string (*make)(const std::string& table);
};
const Carrier Carriers[] = {
    {"entity-escaped in an attribute",
     [](const std::string& t) { return "<div data-content=\"" + EntityEscaped(t) + "\"></div>"; }},
    {"entity-escaped in a text",
     [](const std::string& t) { return "<textarea class=\"source\">" + EntityEscaped(t) + "</textarea>"; }},
    {"JSON-escaped in a script block",
     [](const std::string& t) {
         return "<script type=\"application/json\" id=\"__DATA__\">{\"page\":{\"body\":\"" +
                JsonEscaped(t, true, false) + "\"}}</script>";
     }},
    {"JSON-escaped with \\u003c in a script block",
     [](const std::string& t) {
         return "<script type=\"application/json\">{\"body\":\"" + JsonEscaped(t, false, true) + "\"}</script>";
     }},
    {"JSON-escaped in a single-quoted attribute",
     [](const std::string& t) {
         // A single-quoted attribute lets the JSON's double quotes, written here as \", stand
         // without entities.
         return "<div data-props='{\"body\":\"" + JsonEscaped(t, false, false) + "\"}'></div>";
     }},
    {"JSON-escaped, then entity-escaped in an attribute, \\n around the cell texts",
     [](const std::string& t) {
         // Two layers are applied. "<p>512</p>" becomes "<p>\n 512 \n</p>". JSON then turns each
         // newline into a backslash and n, and "</p>" into "<\/p>". Entity escaping then gives
         // "&lt;p&gt;\n 512 \n&lt;\/p&gt;", with literal backslashes, so both decodings and the
         // trimming of cell texts are needed.
         const std::string spaced = ReplaceAll(ReplaceAll(t, "<p>", "<p>\n "), "</p>", " \n</p>");
         return "<div data-page=\"{&quot;body&quot;:&quot;" + EntityEscaped(JsonEscaped(spaced, false, false)) +
                "&quot;}\"></div>";
     }},
};

// The escaped page in either layout of page around it: the older one
// (many lines), the newer one (few lines after a script block).
std::string Wrapped(const std::string& carrier, Layout layout)
{
    // The newer layout comes from ScriptPage. The older one is built here with CRLF line ends and
    // 30 filler paragraphs on each side of the carrier.
    if (layout == Layout::Script) return ScriptPage(carrier);
    std::string page = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<title>Üzemanyagárak</title>\r\n</head>\r\n<body>\r\n";
    for (int i = 0; i < 30; ++i) page += "<p>-</p>\r\n";
    page += carrier + "\r\n";
    for (int i = 0; i < 30; ++i) page += "<p>-</p>\r\n";
    return page + "</body></html>\r\n";
}

// Each sample's table is cut out and put back through every carrier: once into the page's own hole
// and once alone in each layout. That is 3 samples × 6 carriers × 3 parses.
TEST_F(EscapedPageTest, EscapedTablesGiveTheGridOfThePlainPage)
{
    struct Source {
        const char* name;
        std::string page;
    };
    const Source sources[] = {
        {"2026 page of today's shape", DataFile("nav_2026_plain.html")},
        {"classic 2026 page, newer layout", DataFile("classic_2026_new.html")},
        {"classic 2026 page, older layout", DataFile("classic_2026_old.html")},
    };
    for (const auto& source : sources) {
        const THaviArak plain = Parse(source.page);
        // The plain grid must not be empty; otherwise every equality below would pass even if
        // nothing were read.
        ASSERT_NE(plain, THaviArak{}) << source.name;
        const SplitPage split = Split(source.page);
        // Without its table the page gives nothing: the escaped copy is what
        // is read below.
        ASSERT_EQ(Parse(ReplaceAll(split.rest, "@TABLE@", "")), THaviArak{}) << source.name;
        for (const auto& carrier : Carriers) {
            const std::string escaped = carrier.make(split.table);
            // In the page in place of the plain table...
            EXPECT_EQ(Parse(ReplaceAll(split.rest, "@TABLE@", escaped)), plain) << source.name << ", " << carrier.what;
            // A carried copy must read without reporting a single cell, and the page year must
            // still come out as "2026".
            EXPECT_TRUE(Skipped().empty()) << source.name << ", " << carrier.what;
            EXPECT_EQ(frm.fOldalEv, u"2026") << source.name << ", " << carrier.what;
            // ... and alone in a page of either layout.
            for (Layout layout : {Layout::Styled, Layout::Script}) {
                const char* name = layout == Layout::Styled ? "older layout" : "newer layout";
                EXPECT_EQ(Parse(Wrapped(escaped, layout)), plain)
                    << source.name << ", " << carrier.what << ", " << name;
            }
        }
    }
}

TEST_F(EscapedPageTest, SavedCmsPageGivesTheGridOfThePlainPage)
{
    const std::string cms = DataFile("nav_2026_cms_escaped.html");
    // The saved page must hold no raw "<table" but must hold the table with entities around
    // backslash-escaped quotes. The result can then only come from decoding both layers.
    ASSERT_EQ(cms.find("<table"), std::string::npos);
    ASSERT_NE(cms.find("&lt;table class=\\&quot;style9\\&quot;"), std::string::npos);
    const THaviArak plain = Parse(DataFile("nav_2026_plain.html"));
    ASSERT_NE(plain, THaviArak{});
    EXPECT_EQ(Parse(cms), plain);
    EXPECT_TRUE(Skipped().empty());
}

// Each synthetic shape's lines are joined with "\n" and sent through all six carriers in both
// layouts, which is 36 parses per shape.
TEST_F(EscapedPageTest, EscapedTablesOfTheShapesGiveTheirGrids)
{
    struct Case {
        const char* what;
        TableShape shape;
        THaviArak grid;
    };
    const Case cases[] = {
        {"2026 shape", Shape2026(), Grid2026()},
        {"2022 shape", Shape2022(), Grid2022()},
        {"classic shape", ShapeClassic(), GridClassic()},
    };
    for (const auto& c : cases) {
        std::string table;
        for (const auto& l : TableLines(c.shape)) table += l + "\n";
        for (const auto& carrier : Carriers) {
            for (Layout layout : {Layout::Styled, Layout::Script}) {
                EXPECT_EQ(Parse(Wrapped(carrier.make(table), layout)), c.grid) << c.what << ", " << carrier.what;
            }
        }
    }
}

TEST_F(EscapedPageTest, PlainTableOfTheLayoutWinsOverAnEscapedCopy)
{
    // The escaped copy holds other prices: the page's own table decides.
    const std::string page = DataFile("classic_2026_new.html");
    const SplitPage split = Split(page);
    // The copy gets "111" where the page has "633". If the copy were read, the grid would differ
    // from SampleGrid.
    const std::string other = ReplaceAll(split.table, "633", "111");
    const std::string both =
        ReplaceAll(page, "<div class=\"content\">",
                   "<div data-content=\"" + EntityEscaped(other) + "\"></div><div class=\"content\">");
    // This guards against a missing content div: with no insertion, the test would only parse the
    // plain page.
    ASSERT_NE(both, page);
    EXPECT_EQ(Parse(both), SampleGrid());
}

TEST_F(EscapedPageTest, EscapedTextWithoutAPriceTableGivesNothing)
{
    // None of these holds a readable price table: an entity-escaped table with a month and a
    // number but no style9 class, a tag that only starts with "table", a lone escaped opening tag,
    // and 20000 '&' and 20000 backslashes around "lt;table".
    const std::string cases[] = {
        ScriptPage("<div "
                   "data-x=\"&lt;table&gt;&lt;tr&gt;&lt;td&gt;január&lt;/td&gt;&lt;td&gt;512&lt;/td&gt;&lt;/tr&gt;&lt;/"
                   "table&gt;\"></div>"),
        ScriptPage("<script type=\"application/json\">{\"a\":\"\\u003ctablet\\u003e január 512\"}</script>"),
        ScriptPage("<div data-x=\"&lt;table\"></div>"),
        ScriptPage(std::string(20000, '&') + "lt;table" + std::string(20000, '\\')),
    };
    for (const auto& page : cases) {
        EXPECT_EQ(Parse(page), THaviArak{}) << page.substr(0, 200);
        // No table may be flagged as found for any of these pages.
        EXPECT_FALSE(frm.fArTablazat);
    }
}

TEST(EscapeDecoding, OneLevelOfEntitiesAndJsonStringEscapes)
{
    // Entities are decoded one level only. "&amp;lt;" gives "&lt;", not "<". Named, decimal and
    // hex references work, including one above U+FFFF. The unknown name "&nincs;" and a lone "&"
    // stay as written.
    EXPECT_EQ(DecodeEntitiesOnce(U("&lt;p&gt;&amp;lt;&quot;&#60;&#x3C;&Oacute;&odblac;&#128512;&nincs; &")),
              U("<p>&lt;\"<<Óő\U0001F600&nincs; &"));
    EXPECT_EQ(DecodeJsonEscapes(U("\\\"\\\\n\\/\\n\\t\\u00f3\\u0151\\uD83D\\uDE00\\x \\u12")),
              U("\"\\n/\n\tóő\U0001F600\\x \\u12"));
}

// ---- hidden text and cells that are no price --------------------------------

TEST_F(EscapedPageTest, HiddenTextInACellLeavesTheVisiblePrice)
{
    // Each fragment goes before the digits of two cells. Some fragments hide "</td>" or "</tr>"
    // inside script or style text, which must not end the cell. The upper-case SCRIPT with
    // "</SCRIPT >" checks the case and the space in the end tag.
    const char* hidden[] = {
        "<script>1</script>",
        "<style>1</style>",
        "<noscript>1</noscript>",
        "<template>1</template>",
        "<title>1</title>",
        "<!--1-->",
        "<SCRIPT type=\"text/javascript\">var a = '</td><td>1';</SCRIPT >",
        "<style>p::before { content: \"</tr>1\"; }</style>",
    };
    for (const char* h : hidden) {
        const std::string cell = std::string("<p>") + h + "587</p>";
        const TableShape shape = Classic(
            {{"<p>március</p>", cell, "<p>" + std::string(h) + "656</p>", "<p>696</p>", "<p>396</p>", "<p>800</p>"}});
        for (Layout layout : {Layout::Styled, Layout::Script}) {
            const char* name = layout == Layout::Styled ? "older layout" : "newer layout";
            THaviArak grid{};
            // The row is the third month. The cells 587, 656, 696 and 396 land in slots 0, 3, 2
            // and 5, and 800 appears in no slot.
            grid[2] = {587, 0, 696, 656, 0, 396};
            EXPECT_EQ(Parse(PageOf(shape, layout)), grid) << h << ", " << name;
            EXPECT_TRUE(Skipped().empty()) << h << ", " << name;
        }
        // The cell text read on its own, outside a table, also drops the hidden part.
        EXPECT_EQ(CellVisibleText(FromUtf8(cell)), u"587") << h;
    }
}

TEST_F(EscapedPageTest, CellsWithDigitsThatAreNoPriceAreReported)
{
    const TableShape shape =
        Classic({{"<p>május</p>", "<p>-587</p>", "<p>480,5,5</p>", "<p>1e308</p>", "<p>587.</p>", "<p>800</p>"},
                 {"<p>június</p>", "<p>\xEF\xBC\x95\xEF\xBC\x98\xEF\xBC\x97</p>", "<p>610</p>", "<p>653</p>",
                  "<p>383</p>", "<p>800</p>"},
                 // A row whose cells cannot be read by the header.
                 {"<p>július</p>", "<p>599</p>", "<p>593</p>", "<p>651</p>"},
                 {"<p>augusztus</p>", "<p>603</p>", "<p>-</p>", "<p>n.a.</p>", "<p>355</p>", "<p>790</p>"}});
    THaviArak grid{};
    // The index is the month minus one. The first row, whose four price cells are all unreadable,
    // leaves its index all zero. "-" and "n.a." in the last row are empty cells and are not
    // reported.
    grid[5] = {0, 0, 653, 610, 0, 383};
    grid[7] = {603, 0, 0, 0, 0, 355};
    // Messages follow row and cell order. The row with only four cells is reported once as a whole
    // instead of cell by cell.
    const std::vector<std::string> skipped = {
        "május, benzin: -587 (nem értelmezhető ár)",
        "május, gázolaj: 480,5,5 (nem értelmezhető ár)",
        "május, keverék: 1e308 (nem értelmezhető ár)",
        "május, LPG: 587. (nem értelmezhető ár)",
        "június, benzin: \xEF\xBC\x95\xEF\xBC\x98\xEF\xBC\x97 (nem értelmezhető ár)",
        "július: a sor cellái nem illeszkednek a táblázat fejlécéhez",
    };
    for (Layout layout : {Layout::Styled, Layout::Script}) {
        const char* name = layout == Layout::Styled ? "older layout" : "newer layout";
        EXPECT_EQ(Parse(PageOf(shape, layout)), grid) << name;
        EXPECT_EQ(Skipped(), skipped) << name;
    }
}

TEST(CellPrice, DigitsOfAnyScriptWithoutANumberAreUnreadable)
{
    for (const char* text : {"-587", "480,5,5", "1e308", "587.", "\xEF\xBC\x95\xEF\xBC\x98\xEF\xBC\x97",
                             "\xD9\xA5\xD9\xA8\xD9\xA7", "587 Ft", "(390)", "+587", "5 87"}) {
        // Text with digits that is not a bare number is Unreadable. This covers signs, units,
        // brackets, spaces inside the number, exponents, a trailing point and non-ASCII digits.
        EXPECT_EQ(ReadCellPrice(FromUtf8(text)).kind, TCellPrice::Unreadable) << text;
    }
    // Text with no digit at all, even empty text, is None, so such a cell is simply empty.
    for (const char* text : {"", "-", "n.a.", "Ft"})
        EXPECT_EQ(ReadCellPrice(FromUtf8(text)).kind, TCellPrice::None) << text;
}

// ---- pages that say they are not there --------------------------------------

TEST(NotFoundPage, TheTitleOrTextSaysSo)
{
    const char* notFound[] = {
        "<html><head><title>Az oldal nem található</title></head><body></body></html>",
        "<html><body><h1>Hiba</h1><p>Az Ön által keresett oldal nem található.</p></body></html>",
        "<html><body><p>AZ ÖN ÁLTAL KERESETT OLDAL NEM&nbsp;TALÁLHATÓ</p></body></html>",
        "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>",
        "<html><body><div data-x=\"1\">Page not found</div></body></html>",
        "<script type=\"application/json\">{}</script><p>A keresett oldal nem tal\\u00e1lhat\\u00f3</p>",
    };
    for (const char* page : notFound) EXPECT_TRUE(SaysPageNotFound(FromUtf8(page))) << page;
    // These must not count: a different error title, text without the phrase, the phrase only
    // inside a script, and an empty page.
    const char* otherPages[] = {
        "<html><head><title>500 Internal Server Error</title></head><body>Hiba</body></html>",
        "<html><body><p>nincs ár</p></body></html>",
        "<html><body><script>var s = 'oldal nem található';</script><p>Karbantartás</p></body></html>",
        "",
    };
    for (const char* page : otherPages) EXPECT_FALSE(SaysPageNotFound(FromUtf8(page))) << page;
}

// Copies inside comments or templates, nested ones included, are ignored. Among visible copies,
// this year's is taken whatever the order. When only last year's is visible, no grid is read but
// fOldalEv reports "2025".
TEST_F(EscapedPageTest, OnlyThePagesOwnEscapedTablesCountAndThisYearsIsTaken)
{
    const SplitPage plain = Split(DataFile("classic_2026_new.html"));
    const std::string thisYear = EntityEscaped(plain.table);
    // Last year's copy differs in the year label and in one price, so reading it would not give
    // SampleGrid.
    const std::string lastYear =
        EntityEscaped(ReplaceAll(ReplaceAll(plain.table, "2026.év", "2025.év"), "<p>633</p>", "<p>512</p>"));
    const std::string thisYearJson = "{\"body\":\"" + JsonEscaped(plain.table, false, true) + "\"}";
    struct Case {
        const char* what;
        std::string carried;
        bool grid;         // this year's grid is read
        const char* year;  // the year the page's table names
    };
    const Case cases[] = {
        {"in a comment", "<!-- " + thisYear + " -->", false, ""},
        {"in a template", "<template><div>" + thisYear + "</div></template>", false, ""},
        {"in a template within a template", "<template><template></template><div>" + thisYear + "</div></template>",
         false, ""},
        {"JSON-escaped in a comment", "<!-- " + thisYearJson + " -->", false, ""},
        {"in a text after a comment that holds last year's", "<!-- " + lastYear + " --><div>" + thisYear + "</div>",
         true, "2026"},
        {"last year's before this year's", "<div>" + lastYear + "</div><div>" + thisYear + "</div>", true, "2026"},
        {"in a script's data after last year's in a text",
         "<div>" + lastYear + "</div><script type=\"application/json\">" + thisYearJson + "</script>", true, "2026"},
        {"only last year's in the text, this year's in a template",
         "<template>" + thisYear + "</template><div>" + lastYear + "</div>", false, "2025"},
        {"only last year's", "<div>" + lastYear + "</div>", false, "2025"},
    };
    for (const Case& c : cases) {
        for (Layout layout : {Layout::Styled, Layout::Script}) {
            // SCOPED_TRACE labels every failure inside this loop with the case and layout.
            SCOPED_TRACE(std::string(c.what) + (layout == Layout::Styled ? ", older layout" : ", newer layout"));
            const THaviArak grid = Parse(Wrapped(c.carried, layout));
            EXPECT_EQ(grid, c.grid ? SampleGrid() : THaviArak{});
            EXPECT_EQ(frm.fOldalEv, U(c.year));
        }
    }
}

}  // namespace
}  // namespace qx
