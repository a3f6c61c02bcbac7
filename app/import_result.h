// What an import did, price by price: the record the storing step fills,
// the one-line summary, the grid of the year for the result window and the
// lines for the system log; and how the replacement question is answered
// when the user chose an answer for all of them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ustring.h"
#include "platform/window/window.h"

namespace qx {

// What became of one month's price of one fuel type.
enum class TPriceOutcome {
    NoPrice,        // neither the page nor the database has one
    Unchanged,      // the stored price stays: equal to the page's, or the page has none
    New,            // the page's price was stored where none was
    Replaced,       // a differing stored price was replaced (the user said yes)
    KeptDiffering,  // a differing stored price was kept (the user said no)
};

struct TPriceCell {
    TPriceOutcome outcome = TPriceOutcome::NoPrice;
    float page = 0;    // the page's price; 0: none
    float before = 0;  // the stored price before the run; 0: none
    float after = 0;   // the stored price after the run; 0: none
};

// One fuel type of the firm, as the result names it.
struct TResultFuel {
    std::int32_t uzaid = 0;
    UString name;      // the firm's own name
    UString apehName;  // the tax authority's name
};

// A replaced price, for the system log.
struct TReplacement {
    UString fuel;
    int month = 0;
    float before = 0;
    float after = 0;
    UString user;  // the login user who answered
};

struct TImportResult {
    UString year;  // the import year
    std::vector<TResultFuel> fuels;
    // [month - 1][index in fuels]
    std::array<std::vector<TPriceCell>, 12> cells;
    std::vector<TReplacement> replacements;

    // Starts an empty record for these fuel types.
    void Reset(std::vector<TResultFuel> fuelTypes);
    TPriceCell& Cell(int month, std::size_t fuel) { return cells[static_cast<std::size_t>(month - 1)].at(fuel); }
    int Count(TPriceOutcome outcome) const;
    // Nothing was stored or replaced, and nothing differing was kept.
    bool NothingChanged() const;
};

// "Rögzített új árak: N, lecserélt árak: M, megtartott eltérő árak: K.", or
// "Minden ár naprakész, nem történt változás." when nothing was stored or
// replaced and no differing price was kept.
UString ResultLine(const TImportResult& result);
// The year as a grid: months down, the firm's fuel types across, the prices
// stored after the run; new, replaced and kept differing cells marked.
TResultGrid ResultGrid(const TImportResult& result, UStringView year);
// The lines for the system log: the summary with the firm database and the
// page's address (without any user name or password it may carry), then one
// line per replaced price.
std::vector<UString> ResultLogLines(const TImportResult& result, UStringView database, UStringView pageAddress);
// The page's address as people and logs see it: without the user name and
// password it may carry ("http://user:password@host/..." and, written
// without a scheme, "user:password@host/..."), its control characters as
// blanks. Every message, status line and log line that names the page
// shows it so.
UString AddressWithoutCredentials(UStringView address);
// `text` (a message of the HTTP client, say) without the user name and
// password of `address`, as written or decoded, and without those of any
// other address in it.
UString WithoutAddressCredentials(UStringView text, UStringView address);
// The user the process runs for (its login name).
UString LoginUserName();
// A price as the result shows it: whole prices without decimals, others
// with two after a decimal comma.
UString ResultPriceText(float price);

// A long address as a status line shows it: no more than `width`
// characters, its start (the host) and its end (the page) kept, the middle
// elided with "…".
UString ElidedAddress(UStringView address, std::size_t width = 80);

// A price or amount as the texts of this program write it: decimal comma,
// blank between thousands; `pattern` as FormatFloat takes it ("0.00",
// "#,##0").
UString HungarianNumberText(double value, UStringView pattern = u"0.00");

// The replacement question: with more than one differing price the box also
// offers the answers for all; once one of them was given, the rest of the
// run's questions are answered alike without asking.
class TReplaceQuestionPolicy {
public:
    enum class Decision { Replace, Keep, Stop };

    explicit TReplaceQuestionPolicy(int differingPrices = 0) { SetDifferingCount(differingPrices); }
    void SetDifferingCount(int differingPrices) { fOfferAll = differingPrices > 1; }

    TMsgDlgButtons Buttons() const { return fOfferAll ? TMsgDlgButtons::mbYesNoAll : TMsgDlgButtons::mbYesNo; }
    // Asks through `ask` (given the buttons) unless an answer for all was
    // given; mrCancel (the run is stopping) gives Stop.
    Decision Decide(const std::function<TModalResult(TMsgDlgButtons)>& ask);
    // The question is no longer asked.
    bool AnsweredForAll() const { return fForAll != TModalResult::mrNone; }

private:
    bool fOfferAll = false;
    TModalResult fForAll = TModalResult::mrNone;
};

}  // namespace qx
