#include "app/import_result.h"

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "platform/datetime.h"

namespace qx {

namespace {

const char* const kMonthNames[12] = {"január", "február",   "március",    "április", "május",    "június",
                                     "július", "augusztus", "szeptember", "október", "november", "december"};

TCellMark markOf(TPriceOutcome outcome)
{
    switch (outcome) {
    case TPriceOutcome::New: return TCellMark::New;
    case TPriceOutcome::Replaced: return TCellMark::Replaced;
    case TPriceOutcome::KeptDiffering: return TCellMark::KeptDiffering;
    default: return TCellMark::None;
    }
}

}  // namespace

void TImportResult::Reset(std::vector<TResultFuel> fuelTypes)
{
    fuels = std::move(fuelTypes);
    for (auto& month : cells) month.assign(fuels.size(), TPriceCell{});
    replacements.clear();
}

int TImportResult::Count(TPriceOutcome outcome) const
{
    int n = 0;
    for (const auto& month : cells)
        for (const auto& cell : month)
            if (cell.outcome == outcome) ++n;
    return n;
}

bool TImportResult::NothingChanged() const
{
    return Count(TPriceOutcome::New) == 0 && Count(TPriceOutcome::Replaced) == 0 &&
           Count(TPriceOutcome::KeptDiffering) == 0;
}

UString ResultLine(const TImportResult& result)
{
    if (result.NothingChanged()) return U("Minden ár naprakész, nem történt változás.");
    return U("Rögzített új árak: ") + IntToStr(result.Count(TPriceOutcome::New)) + U(", lecserélt árak: ") +
           IntToStr(result.Count(TPriceOutcome::Replaced)) + U(", megtartott eltérő árak: ") +
           IntToStr(result.Count(TPriceOutcome::KeptDiffering)) + u".";
}

UString ResultPriceText(float price)
{
    const double value = static_cast<double>(price);
    char text[48];
    if (std::fabs(value - std::round(value)) < 0.005)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.2f", value);
    return FromUtf8(text);
}

TResultGrid ResultGrid(const TImportResult& result, UStringView year)
{
    TResultGrid grid;
    grid.corner = UString(year);
    for (const auto& fuel : result.fuels) grid.columns.push_back(fuel.name);
    for (int m = 1; m <= 12; ++m) {
        grid.rowHeadings.push_back(U(kMonthNames[m - 1]));
        std::vector<TResultCell> row;
        for (const auto& cell : result.cells[static_cast<std::size_t>(m - 1)])
            row.push_back({cell.after > 0 ? ResultPriceText(cell.after) : UString(u"-"), markOf(cell.outcome)});
        grid.cells.push_back(std::move(row));
    }
    return grid;
}

UString AddressWithoutCredentials(UStringView address)
{
    // scheme://user:password@host/... : the part before '@' of the
    // authority goes.
    const std::size_t scheme = address.find(u"://");
    if (scheme == UStringView::npos) return UString(address);
    const std::size_t start = scheme + 3;
    std::size_t end = address.find_first_of(u"/?#", start);
    if (end == UStringView::npos) end = address.size();
    const std::size_t at = address.substr(start, end - start).rfind(u'@');
    if (at == UStringView::npos) return UString(address);
    return UString(address.substr(0, start)) + UString(address.substr(start + at + 1));
}

UString LoginUserName()
{
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) return FromUtf8(pw->pw_name);
    const char* name = std::getenv("LOGNAME");
    if (!name || !*name) name = std::getenv("USER");
    return name && *name ? FromUtf8(name) : IntToStr(static_cast<int>(::geteuid()));
}

std::vector<UString> ResultLogLines(const TImportResult& result, UStringView database, UStringView pageAddress)
{
    std::vector<UString> lines;
    lines.push_back(U("Árimport: adatbázis ") + UString(database) + U(", oldal ") +
                    AddressWithoutCredentials(pageAddress) + u": " + ResultLine(result));
    for (const auto& r : result.replacements)
        lines.push_back(U("Lecserélt ár: ") + r.fuel + u", " + (result.year.empty() ? UString() : result.year + u". ") +
                        U(kMonthNames[(r.month - 1) % 12]) + u": " + ResultPriceText(r.before) + u" -> " +
                        ResultPriceText(r.after) + U(", jóváhagyta: ") + r.user);
    return lines;
}

TReplaceQuestionPolicy::Decision TReplaceQuestionPolicy::Decide(const std::function<TModalResult(TMsgDlgButtons)>& ask)
{
    TModalResult answer = fForAll;
    if (answer == TModalResult::mrNone) {
        answer = ask(Buttons());
        if (answer == TModalResult::mrYesToAll || answer == TModalResult::mrNoToAll) fForAll = answer;
    }
    switch (answer) {
    case TModalResult::mrYes:
    case TModalResult::mrYesToAll: return Decision::Replace;
    case TModalResult::mrCancel: return Decision::Stop;
    default: return Decision::Keep;
    }
}

}  // namespace qx
