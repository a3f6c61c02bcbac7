// The price table of the tax authority's page read as a table: rows of
// cells with their visible texts, the header's price columns and the year
// the table names.
//
// The table is found where the work file extraction finds it: in the older
// layout the lines from the styled table's start line up to "</table>", in
// the newer one the table of the line after the script block that holds
// "lmozatlan" and a later "</tbody>".
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ustring.h"

namespace qx {

struct TPriceTable {
    // Visible text of every cell, row by row (markup removed, blanks folded).
    std::vector<std::vector<UString>> rows;
    // The row that names the price columns; -1 when none does.
    int headerRow = -1;
    // Per column of the header row: the grid slot its prices go to, or -1.
    std::vector<int> columnSlots;
    // The year the first header cell names ("2025.év" gives "2025"); empty
    // when it names none.
    UString year;

    // The classic table: the month column, then petrol, diesel, mixture and
    // LPG, then only columns without a price slot (CNG).
    bool IsClassicHeader() const;
    // The header maps at least one column to a price slot.
    bool HasPriceColumns() const;
};

// Reads the table of a page file; nothing when the page holds none.
std::optional<TPriceTable> ReadPriceTable(UStringView pageFile, bool styledLayout);

// Builds the table from an HTML fragment holding it.
TPriceTable ParsePriceTable(UStringView html);

// A cell's text as a reader sees it: line-break tags become blanks, other
// tags and comments are dropped, common entities decoded, blanks folded and
// trimmed. Linear in the length of the text.
UString CellVisibleText(UStringView html);

// Prices outside this range (Ft/l) are not taken from the page.
inline constexpr double MinPlausiblePrice = 1;
inline constexpr double MaxPlausiblePrice = 10000;

// The realistic band of a fuel's price (Ft/l): far wider than the prices
// ever were, narrow enough that a price with its decimal comma two places
// off ("5,98" for 598) falls out of it.
struct TPriceBand {
    double min = 0;
    double max = 0;
};
inline constexpr TPriceBand LiquidFuelBand{100, 3000};
inline constexpr TPriceBand LpgBand{50, 2000};
// A price this many times above or below another is taken for a misplaced
// decimal comma (a factor of ten, give or take the month's change).
inline constexpr double OffFactor = 5;

// Why a page's price is not stored. The neighbours are the page's prices
// of the same column in the nearest months before and after, the stored one
// the price of its date in the database; 0: none. A price is doubted when
// it is off every one of them there is (those outside the band do not
// count): a single wrong value beside it (a mistyped stored price, say)
// does not stop a right one.
enum class TPriceDoubt { None, OutsideBand, OffNeighbours, OffStored, OffNeighboursAndStored };
TPriceDoubt PriceDoubt(float price, TPriceBand band, float before, float after, float stored);

// What a cell's visible text holds: a price is digits, optionally grouped
// in threes by single blanks, with an optional decimal part after "," or
// "."; a text with digits of any script that is no such number is
// unreadable ("-587", "480,5,5", "1e308", "587."); a text without digits
// holds no price.
struct TCellPrice {
    enum Kind { None, Price, OutOfRange, Unreadable } kind = None;
    float value = 0;  // for Price
};
TCellPrice ReadCellPrice(UStringView visibleText);

// Whether a text holds a decimal digit of any script.
bool HasAnyDigit(UStringView text);

// The table of a page file in the given layout, as the raw bytes of its
// markup; nothing when the page holds none in that layout.
std::optional<std::string> PriceTableMarkup(UStringView pageFile, bool styledLayout);
// The same for a page already split into its lines (PageRawLines).
std::optional<std::string> PriceTableMarkup(const std::vector<std::string_view>& lines, bool styledLayout);

// The lines of a page's bytes by the rules of the text file reader: a line
// ends at CR or LF, and everything up to and with the next LF goes with it.
// Views into `bytes`.
std::vector<std::string_view> PageRawLines(std::string_view bytes);

// While one lives, the page's parse on this thread (the functions of this
// unit and the extraction steps) looks at `cancel` every so often and gives
// up with ERunStopped once it is set.
class TParseStopScope {
public:
    explicit TParseStopScope(const std::atomic<bool>& cancel);
    ~TParseStopScope();
    TParseStopScope(const TParseStopScope&) = delete;
    TParseStopScope& operator=(const TParseStopScope&) = delete;

private:
    const std::atomic<bool>* fPrevious;
};
// Raises ERunStopped when the parse of this thread was asked to give up.
void CheckParseStop();

// One level of character references decoded ("&amp;lt;" gives "&lt;").
UString DecodeEntitiesOnce(UStringView text);
// The escapes of a JSON string decoded (\" \\ \/ \n \r \t \b \f \uXXXX);
// a backslash that starts none stays.
UString DecodeJsonEscapes(UStringView text);

// The price table the page carries as text rather than as markup:
// entity-escaped (in an attribute or in text), JSON-escaped (in a script
// block or an attribute), or both, decoded to HTML; nothing when the page
// carries no such table with price columns. A plain table is left to the
// two layouts. Tables in the page's comments and templates are not the
// page's; of several tables the one of ImportYear is taken, else the first.
std::optional<UString> EscapedPriceTableMarkup(UStringView page);

// Whether the page's title or text says that the page was not found
// ("Az Ön által keresett oldal nem található", "404 Not Found").
bool SaysPageNotFound(UStringView page);

// The grid slot a header text names (ignoring letter case): ESZ-95 petrol or
// diesel ("Gázolaj") with "piaci" go to their market-price slots, otherwise
// (with "védett", "hatósági" or neither) to their ordinary ones; "Keverék"
// to mixture, "LPG" to LPG. -1 for anything else (CNG, unknown columns).
int HeaderColumnSlot(UStringView headerText);

// The digits before ".év" in a text ("2026.év", "2026. év"); empty if none.
UString YearBeforeEv(UStringView text);

}  // namespace qx
