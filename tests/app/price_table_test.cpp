// Reading the authority's price tables by their header: protected and
// market columns, empty cells, the table's year.
#include <gtest/gtest.h>

#include "app/price_table.h"
#include "price_pages.h"
#include "test_support/temp_dir.h"

namespace qx {
namespace {

using namespace qx::testing;

// Fixture for parsing tests. Members are built in declaration order, so dir exists before cwd
// switches into it, and app exists before frm is handed it.
class TableTest : public ::testing::Test {
protected:
    TableTest() : cwd(dir.Native()), app(std::make_unique<ScriptedUser>()), frm(app)
    {
        // The page file gets a fixed dated name inside the temp dir, so what Feldolgoz reads does
        // not depend on the current date.
        frm.TempFile = dir.Path(u"2026_03_15.html");
    }
    // Parse clears the grid first, so a page that yields nothing shows as an all-zero grid rather
    // than as the previous case's values. It then writes the page where Feldolgoz reads it, runs
    // it, and checks that no file named WorkFileName was left in the current directory.
    THaviArak Parse(const std::string& page)
    {
        frm.haviarak = {};
        WriteFileBytes(frm.TempFile, page);
        frm.Feldolgoz();
        EXPECT_FALSE(FileExists(dir.Path(WorkFileName)));
        return frm.haviarak;
    }

    TempDir dir;
    CurrentDirGuard cwd;
    TApplication app;
    TMainFrm frm;
};

// Each shape is rendered in both layouts, and the grid and year read from it must be the same in
// each. Shapes whose header has no year text give an empty fOldalEv while their grid is still
// read.
TEST_F(TableTest, EveryShapeGivesItsGridInBothLayouts)
{
    struct Case {
        const char* what;
        TableShape shape;
        THaviArak grid;
        const char16_t* year;
    };
    // ShapeClassic takes an optional year header cell. Passing a bare month header instead leaves
    // the grid unchanged and only empties the year.
    const Case cases[] = {
        {"2026 shape", Shape2026(), Grid2026(), u"2026"},
        {"2022 shape", Shape2022(), Grid2022(), u""},
        {"classic shape", ShapeClassic(), GridClassic(), u"2026"},
        {"classic shape without a year", ShapeClassic("<p>Hónap</p>"), GridClassic(), u""},
        {"classic columns in another order", ShapeCngFirst(), GridCngFirst(), u"2026"},
    };
    for (const auto& c : cases) {
        for (Layout layout : {Layout::Styled, Layout::Script}) {
            const char* name = layout == Layout::Styled ? "older layout" : "newer layout";
            EXPECT_EQ(Parse(PageOf(c.shape, layout)), c.grid) << c.what << ", " << name;
            EXPECT_EQ(frm.fOldalEv, c.year) << c.what << ", " << name;
        }
    }
}

// A header naming 2025 still sets fOldalEv to 2025, but no prices come back. Both spellings are
// tried, with and without a blank after the dot, in each layout.
TEST_F(TableTest, TableOfAnotherYearGivesNoPrices)
{
    for (Layout layout : {Layout::Styled, Layout::Script}) {
        for (const auto& shape :
             {ShapeClassic("<p><strong>2025.év</strong></p>"), Shape2026("<p><strong>2025. év</strong></p>")}) {
            EXPECT_EQ(Parse(PageOf(shape, layout)), THaviArak{});
            EXPECT_EQ(frm.fOldalEv, u"2025");
        }
    }
}

// Saved sample pages, one per layout, must keep parsing to SampleGrid with the year 2026.
TEST_F(TableTest, SamplePagesStillGiveTheirGrid)
{
    for (const char* name : {"classic_2026_old.html", "classic_2026_new.html"}) {
        EXPECT_EQ(Parse(DataFile(name)), SampleGrid()) << name;
        EXPECT_EQ(frm.fOldalEv, u"2026") << name;
    }
}

TEST_F(TableTest, TableIsReadFromWhereTheLayoutPutsIt)
{
    // A table before the script block of the newer layout is no table.
    std::string one;
    for (const auto& l : TableLines(Shape2026())) one += l;
    WriteFileBytes(frm.TempFile, "<html>\n" + one + "\n<script>\n</script>\n<p>-</p>\n");
    // A table that sits before the script block is found with neither value of the second
    // argument.
    EXPECT_FALSE(ReadPriceTable(frm.TempFile, false).has_value());
    auto table = ReadPriceTable(frm.TempFile, true);
    EXPECT_FALSE(table.has_value());

    // In a script-layout page the header is row 0 of the 5 rows kept. columnSlots maps each column
    // to its slot by header text, and the first and last columns get -1.
    WriteFileBytes(frm.TempFile, PageOf(Shape2026(), Layout::Script));
    table = ReadPriceTable(frm.TempFile, false);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->headerRow, 0);
    EXPECT_EQ(table->rows.size(), 5u);
    EXPECT_EQ(table->columnSlots, (std::vector<int>{-1, slotBenzin, slotBenzinPiaci, slotGazolaj, slotGazolajPiaci,
                                                    slotKeverek, slotLpg, -1}));
    // Cells keep their visible text, not numbers. rows[2] is the second row after the header, and
    // column 2 is the market benzin column.
    EXPECT_EQ(table->rows[2][2], u"642");
}

// Matching ignores case, as the lowercase and all-caps headers show. "piaci" picks the market
// slot, while "védett ár", "hatósági árszabás" or no qualifier picks the protected one. Headers
// naming no slotted fuel give -1.
TEST(PriceTableText, HeaderTextsNameTheirSlots)
{
    struct Case {
        const char* text;
        int slot;
    };
    const Case cases[] = {
        {"Ólmozatlan motorbenzin ESZ-95 (védett ár) (Ft/l)", slotBenzin},
        {"Ólmozatlan motorbenzin ESZ-95 (hatósági árszabás) (Ft/l)", slotBenzin},
        {"Ólmozatlan motorbenzin ESZ-95 (Ft/l)", slotBenzin},
        {"ólmozatlan motorbenzin esz-95 (PIACI árszabás)", slotBenzinPiaci},
        {"Gázolaj (védett ár) (Ft/l)", slotGazolaj},
        {"GÁZOLAJ (Ft/l)", slotGazolaj},
        {"Gázolaj (piaci árszabás) (Ft/l)", slotGazolajPiaci},
        {"Keverék (Ft/l)", slotKeverek},
        {"LPG autógáz (Ft/l)", slotLpg},
        {"CNG autógáz (Ft/kg)", -1},
        {"2026.év", -1},
        {"Hónap", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(HeaderColumnSlot(U(c.text)), c.slot) << c.text;
}

// Tags are removed without adding blanks, but <br> in any case becomes a blank. Named, decimal and
// hex entities are decoded, and &nbsp; counts as a blank. Runs of blanks and line breaks fold into
// one and the ends are trimmed, so a cell holding only &nbsp; gives "".
TEST(PriceTableText, VisibleTextDropsMarkupAndFoldsBlanks)
{
    struct Case {
        const char* html;
        const char* text;
    };
    const Case cases[] = {
        {"<p><strong><em>Ólmozatlan <br>motorbenzin <br>ESZ-95  <br>(Ft/l)</em></strong></p>",
         "Ólmozatlan motorbenzin ESZ-95 (Ft/l)"},
        {"<p>CNG<br>autógáz<BR/>(Ft/kg)</p>", "CNG autógáz (Ft/kg)"},
        {"(véd<span style=\"x\">ett</span>&nbsp;ár)", "(védett ár)"},
        {"\n  642 \r\n", "642"},
        {"&#45; &amp; &#x41;", "- & A"},
        {"<p>&nbsp;</p>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CellVisibleText(U(c.html)), U(c.text)) << c.html;
}

// The year is the digits before a dot followed by "év" in either case, with blanks allowed on
// either side of the dot. Without the dot, or without digits, the result is "".
TEST(PriceTableText, YearIsTheNumberBeforeEv)
{
    struct Case {
        const char* text;
        const char* year;
    };
    const Case cases[] = {
        {"2026.év", "2026"}, {"2025. év", "2025"}, {"Az 2024 .ÉV árai", "2024"},
        {"2026 év", ""},     {"Hónap", ""},        {".év", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(YearBeforeEv(U(c.text)), U(c.year)) << c.text;
}

// Zero in before, after or stored means that value is not there. The cases show the following. Out
// of the band gives OutsideBand first. Far from every given neighbour (ten times, either way)
// gives OffNeighbours, and one agreeing neighbour clears it. An in-band stored price that
// disagrees adds OffStored, and one that agrees clears a neighbour doubt. A stored price outside
// the band is not used.
TEST(PriceDoubt, MisplacedCommasAndOutOfBandPricesAreDoubtedRightOnesNot)
{
    struct Case {
        float price, before, after, stored;
        TPriceDoubt doubt;
    };
    const Case cases[] = {
        {598, 0, 0, 0, TPriceDoubt::None},                 // nothing to compare with
        {5.98f, 0, 0, 0, TPriceDoubt::OutsideBand},        // "5,98" for 598
        {5980, 600, 0, 0, TPriceDoubt::OutsideBand},       // a comma too few
        {598, 600, 610, 0, TPriceDoubt::None},             // beside its neighbours
        {250, 2500, 2400, 0, TPriceDoubt::OffNeighbours},  // ten times below both
        {250, 2500, 0, 0, TPriceDoubt::OffNeighbours},     // the only neighbour
        {250, 2500, 260, 0, TPriceDoubt::None},            // one neighbour agrees
        {2500, 250, 260, 250, TPriceDoubt::OffNeighboursAndStored},
        {2500, 0, 0, 250, TPriceDoubt::OffStored},  // the stored price alone
        {250, 0, 0, 2500, TPriceDoubt::OffStored},
        {598, 0, 0, 59.8f, TPriceDoubt::None},  // a stored price out of the band is no measure
        {598, 600, 0, 59.8f, TPriceDoubt::None},
        {2500, 250, 0, 2400, TPriceDoubt::None},  // the stored price agrees
        {150, 1500, 0, 15, TPriceDoubt::OffNeighbours},
        {300, 0, 0, 0, TPriceDoubt::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PriceDoubt(c.price, LiquidFuelBand, c.before, c.after, c.stored), c.doubt)
            << c.price << " " << c.before << " " << c.after << " " << c.stored;
    // Bands differ by fuel: 60 is inside LpgBand but outside LiquidFuelBand.
    EXPECT_EQ(PriceDoubt(60, LpgBand, 0, 0, 0), TPriceDoubt::None);
    EXPECT_EQ(PriceDoubt(60, LiquidFuelBand, 0, 0, 0), TPriceDoubt::OutsideBand);
}

}  // namespace
}  // namespace qx
