// Monthly price parsing and table extraction on pages written to a
// temporary current directory.
#include <gtest/gtest.h>

#include <map>

#include "app_test_support.h"
#include "test_support/temp_dir.h"

namespace qx {
namespace {

using namespace qx::testing;

// Same fixture order as in the escaped-page tests: dir before cwd and app before frm, torn down in
// reverse.
class PageTest : public ::testing::Test {
protected:
    PageTest() : cwd(dir.Native()), app(std::make_unique<ScriptedUser>()), frm(app)
    {
        frm.TempFile = dir.Path(u"2026_01_15.html");
    }

    // The page is written as raw bytes, so each test controls the encoding and line ends exactly.
    void WritePage(const std::string& bytes) { WriteFileBytes(frm.TempFile, bytes); }
    // This is the intermediate file the extractors write. Every test checks that Feldolgoz leaves
    // none behind.
    UString WorkFile() const { return dir.Path(WorkFileName); }

    TempDir dir;
    CurrentDirGuard cwd;
    TApplication app;
    TMainFrm frm;
};

using Row = std::array<float, 6>;

// Expected rows by month; every other row must be all zero.
void ExpectGrid(const THaviArak& grid, const std::map<int, Row>& rows, const std::string& what)
{
    // Month m is checked at index m - 1. Months missing from `rows` must be all zero. For example,
    // {{2, r}} checks index 1 against r and the other eleven against zeros.
    for (int m = 1; m <= 12; ++m) {
        auto it = rows.find(m);
        Row expected = it == rows.end() ? Row{} : it->second;
        EXPECT_EQ(grid[static_cast<std::size_t>(m - 1)], expected) << what << ", month " << m;
    }
}

// Both sample layouts must give the same SampleGrid.
TEST_F(PageTest, SamplePagesOfBothLayoutsGiveTheirGrid)
{
    for (const char* name : {"classic_2026_old.html", "classic_2026_new.html"}) {
        frm.haviarak = {};
        WritePage(DataFile(name));
        frm.Feldolgoz();
        EXPECT_EQ(frm.haviarak, SampleGrid()) << name;
        EXPECT_FALSE(FileExists(WorkFile())) << name;
    }
}

struct ParseCase {
    const char* what;
    std::vector<std::string> lines;
    std::map<int, Row> rows;
};

TEST_F(PageTest, MonthRowsAreReadLineByLine)
{
    const ParseCase cases[] = {
        {"four paragraphs after a month",
         {"<p>január</p>", "<p>512</p>", "<p>520</p>", "<p>530</p>", "<p>290</p>"},
         {{1, {512, 0, 530, 520, 0, 290}}}},
        {"price lines before any month are ignored",
         {"<p>999</p>", "<p>január</p>", "<p>512</p>", "<p>520</p>", "<p>530</p>", "<p>290</p>"},
         {{1, {512, 0, 530, 520, 0, 290}}}},
        {"a December of the previous year and its prices are skipped",
         {"<p>december <br>(2025)</p>", "<p>1</p>", "<p>2</p>", "<p>3</p>", "<p>4</p>", "<p>január</p>", "<p>512</p>",
          "<p>520</p>", "<p>530</p>", "<p>290</p>"},
         {{1, {512, 0, 530, 520, 0, 290}}}},
        {"a bare December belongs to the imported year",
         {"<p>december</p>", "<p>587</p>", "<p>594</p>", "<p>639</p>", "<p>335</p>"},
         {{12, {587, 0, 639, 594, 0, 335}}}},
        {"a December with other digits is month 12",
         {"<p>december 2026</p>", "<p>587</p>", "<p>594</p>", "<p>639</p>", "<p>335</p>"},
         {{12, {587, 0, 639, 594, 0, 335}}}},
        {"a paragraph without digits does not advance the counter",
         {"<p>március</p>", "<p>-</p>", "<p>512</p>", "<p>520</p>", "<p>&nbsp;</p>", "<p>530</p>", "<p>290</p>"},
         {{3, {512, 0, 530, 520, 0, 290}}}},
        {"cells and paragraphs with attributes are no price lines",
         {"<p>április</p>", "<td>111</td>", "<p class=\"x\">222</p>", "<p>512</p>", "<p>520</p>", "<p>530</p>",
          "<p>290</p>"},
         {{4, {512, 0, 530, 520, 0, 290}}}},
        {"a capitalised month name is no month",
         {"<p>Május</p>", "<p>512</p>", "<p>520</p>", "<p>530</p>", "<p>290</p>"},
         {}},
        {"a price is the visible number of its line",
         {"<p>június</p>", "<p>512 Ft</p>", "<p>512</p>", "   <p>1 234</p>  ", "<p>512,5</p>", "<p>29<b>0</b></p>"},
         {{6, {512, 0, 512.5f, 1234, 0, 290}}}},
        {"the last month name of a line wins",
         {"<p>január február</p>", "<p>1</p>", "<p>2</p>", "<p>3</p>", "<p>4</p>"},
         {{2, {1, 0, 3, 2, 0, 4}}}},
        {"prices after the fourth wait for the next month name",
         {"<p>július</p>", "<p>1</p>", "<p>2</p>", "<p>3</p>", "<p>4</p>", "<p>5</p>", "<p>augusztus</p>", "<p>6</p>",
          "<p>7</p>", "<p>8</p>", "<p>9</p>"},
         {{7, {1, 0, 3, 2, 0, 4}}, {8, {6, 0, 8, 7, 0, 9}}}},
        // A month short of a price keeps its own slots; the next month starts afresh.
        {"a short month lends nothing to the next one",
         {"<p>január</p>", "<p>512</p>", "<p>520</p>", "<p>530</p>", "<p>február</p>", "<p>612</p>", "<p>620</p>",
          "<p>630</p>", "<p>390</p>"},
         {{1, {512, 0, 530, 520, 0, 0}}, {2, {612, 0, 630, 620, 0, 390}}}},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty grid, so rows from the previous case cannot pass its
        // check.
        frm.haviarak = {};
        WritePage(StyledPage(c.lines));
        frm.Feldolgoz();
        ExpectGrid(frm.haviarak, c.rows, c.what);
        EXPECT_FALSE(FileExists(WorkFile())) << c.what;
    }
}

TEST_F(PageTest, WorkFileOfAnEarlierRunIsNeverParsed)
{
    // A work file left from an earlier run holds a full January row. The page has no table, so
    // reading that file would show up as a January row.
    AnsiTextWriter old(WorkFile());
    for (const char* l : {"<p>január</p>", "<p>512</p>", "<p>520</p>", "<p>530</p>", "<p>290</p>"}) old.WriteLine(U(l));
    old.Close();
    WritePage("<html><body><p>Nincs táblázat</p></body></html>\n");
    frm.Feldolgoz();
    ExpectGrid(frm.haviarak, {}, "page without a table");
    EXPECT_FALSE(FileExists(WorkFile()));
}

TEST_F(PageTest, MissingPageLeavesTheGridAlone)
{
    // No page file is written, so Feldolgoz must keep the existing value and create no work file.
    frm.haviarak[0][0] = 1;
    frm.Feldolgoz();
    EXPECT_EQ(frm.haviarak[0][0], 1.0f);
    EXPECT_FALSE(FileExists(WorkFile()));
}

TEST_F(PageTest, DigitsBeyondSinglePrecisionAreLeftOutAndReported)
{
    // A 60-digit number gives no value in the grid and exactly one entry in fKihagyottArak.
    WritePage(StyledPage({"<p>január</p>", "<p>" + std::string(60, '9') + "</p>"}));
    frm.Feldolgoz();
    ExpectGrid(frm.haviarak, {}, "too many digits");
    EXPECT_EQ(frm.fKihagyottArak.size(), 1u);
    EXPECT_FALSE(FileExists(WorkFile()));
}

TEST_F(PageTest, LayoutIsChosenByTheNumberOfLinesWhenTheMarkersDoNotDecide)
{
    // Both layouts' markers: the older layout's table from 50 lines on.
    const std::vector<std::string> table = {"<p>január</p>", "<p>512</p>", "<p>520</p>", "<p>530</p>", "<p>290</p>"};
    // This holds the newer layout's markers. Its inner CRLF adds one line when it replaces a
    // filler line.
    const std::string script = "</script>\r\n<p>lmozatlan</p><p>február</p><p>1</p></tbody>\r\n";
    std::string page = StyledPage(table, 49);
    // 10 is the length of "<p>-</p>\r\n".
    page.replace(page.find("<p>-</p>\r\n"), 10, script);  // one line more
    WritePage(page);
    ASSERT_EQ(CountTextFileLines(frm.TempFile), 50);
    frm.Feldolgoz();
    ExpectGrid(frm.haviarak, {{1, {512, 0, 530, 520, 0, 290}}}, "50 lines");

    frm.haviarak = {};
    // The last filler line and everything after it are cut. At 49 lines the newer layout reads the
    // script line's month, with price 1 in slot 0.
    page = page.substr(0, page.rfind("<p>-</p>\r\n")) + "</body></html>\r\n";
    WritePage(page);
    ASSERT_EQ(CountTextFileLines(frm.TempFile), 49);
    frm.Feldolgoz();
    ExpectGrid(frm.haviarak, {{2, {1, 0, 0, 0, 0, 0}}}, "49 lines");
}

// ---- the older layout -----------------------------------------------------

TEST_F(PageTest, StyledTableIsCopiedByteForByteUpToItsEnd)
{
    // Code page 1250 bytes of every kind pass through unchanged, the UTF-8
    // of the page included.
    std::string odd = "<p>\x81\x83\x88\x90\x98\xA0\xD0\xFF \xC3\x93lmozatlan</p>";
    // The \n line ends come out as CRLF. The indented "  </table>" is copied. The unindented
    // "</table>" line ends the copy and is left out, as are the second table and everything after
    // it.
    std::string page =
        "<html>\n"
        "<table class=\"style9\" style=\"margin-left: auto; margin-right: auto;\">\n" +
        odd +
        "\n  </table>\n<td>x</td>\r\n</table>\n<p>after</p>\n"
        "<table class=\"style9\" style=\"margin-left: auto; margin-right: auto;\">\n<p>second</p>\n</table>\n";
    WritePage(page);
    frm.ExtractStyledTable(frm.TempFile);
    EXPECT_EQ(ReadFileBytes(WorkFile()),
              "<table class=\"style9\" style=\"margin-left: auto; margin-right: auto;\">\r\n" + odd +
                  "\r\n  </table>\r\n<td>x</td>\r\n");
}

TEST_F(PageTest, StyledTableWithoutEndRunsToTheEndOfThePage)
{
    // With no end line, everything up to the end of the file is copied, and the last line also
    // gets CRLF.
    WritePage("<table class=\"style9\" style=\"margin-left: auto; margin-right: auto;\">\n<p>1</p>\n<p>2</p>");
    frm.ExtractStyledTable(frm.TempFile);
    EXPECT_EQ(ReadFileBytes(WorkFile()),
              "<table class=\"style9\" style=\"margin-left: auto; margin-right: auto;\">\r\n<p>1</p>\r\n<p>2</p>\r\n");
}

TEST_F(PageTest, IndentedStyledTableStartIsNotATable)
{
    // The start tag counts only at the very start of a line, so one leading space means nothing is
    // extracted.
    WritePage(" <table class=\"style9\" style=\"margin-left: auto; margin-right: auto;\">\n<p>1</p>\n</table>\n");
    frm.ExtractStyledTable(frm.TempFile);
    EXPECT_FALSE(FileExists(WorkFile()));
}

// ---- the newer layout -----------------------------------------------------

const std::string kCell = "<td style=\"text-align: center;\">";

TEST_F(PageTest, ScriptTableIsSplitIntoCells)
{
    // The output starts at "mozatlan", and the bytes before it on the line are dropped. A line
    // break follows each "</p>" and each kCell. The output stops at the "<" of "</tbody>", so it
    // ends in "</tr><".
    std::string table = "<table><tbody><tr>" + kCell + "<p>\xC3\x93lmozatlan</p></td>" + kCell + "<p>512</p></td>" +
                        kCell + "<p>520</p></td></tr></tbody></table>";
    WritePage(ScriptPage(table));
    frm.ExtractScriptTable(frm.TempFile);
    EXPECT_EQ(ReadFileBytes(WorkFile()),
              "mozatlan</p>\r\n"
              "</td>" +
                  kCell +
                  "\r\n"
                  "<p>512</p>\r\n"
                  "</td>" +
                  kCell +
                  "\r\n"
                  "<p>520</p>\r\n"
                  "</td></tr><\r\n");
}

TEST_F(PageTest, ScriptTableSplitsAtAPageByteD0AndDropsIt)
{
    // The 0xD0 byte breaks the line and is itself removed: "12", then a break, then "34".
    WritePage(
        ScriptPage("<tbody><tr><td>lmozatlan</td><td>12\xD0"
                   "34</td></tbody>"));
    frm.ExtractScriptTable(frm.TempFile);
    EXPECT_EQ(ReadFileBytes(WorkFile()), "mozatlan</td><td>12\r\n34</td><\r\n");
}

TEST_F(PageTest, ScriptTableIgnoresLinesOutsideItsRegion)
{
    struct Case {
        const char* what;
        std::string page;
    };
    // Each page fails one condition: the line comes before the first </script>, the line lacks
    // </tbody>, the line follows a "(function" line, or there is no </script> at all.
    const Case cases[] = {
        {"before the first </script>",
         "<html>\n<p>lmozatlan</p></tbody>\n<script>\n</script>\n<p>nothing</p>\n</html>\n"},
        {"no </tbody> on the line", ScriptPage("<tbody><tr>" + kCell + "<p>lmozatlan</p></td></tr>")},
        {"after (function", "<script>\n</script>\n<script>(function(){})();</script>\n<p>lmozatlan</p></tbody>\n"},
        {"no </script> line at all", "<html>\n<p>lmozatlan</p></tbody>\n</html>\n"},
    };
    for (const auto& c : cases) {
        WritePage(c.page);
        frm.ExtractScriptTable(frm.TempFile);
        EXPECT_FALSE(FileExists(WorkFile())) << c.what;
    }
}

TEST_F(PageTest, ScriptTableOfTheLastMatchingLineWins)
{
    // Both lines match, but only the later one ends up in the work file.
    WritePage("<script>\n</script>\n<p>lmozatlan 1</p></tbody>\n<p>lmozatlan 2</p></tbody>\n");
    frm.ExtractScriptTable(frm.TempFile);
    EXPECT_EQ(ReadFileBytes(WorkFile()), "mozatlan 2</p>\r\n<\r\n");
}

}  // namespace
}  // namespace qx
