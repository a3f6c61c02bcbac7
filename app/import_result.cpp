#include "app/import_result.h"

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "platform/datetime.h"
#include "platform/stringlist.h"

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

UString ElidedAddress(UStringView address, std::size_t width)
{
    if (address.size() <= width || width < 3) return UString(address);
    const std::size_t head = (width - 1) * 2 / 3;
    const std::size_t tail = width - 1 - head;
    return UString(address.substr(0, head)) + u"\u2026" + UString(address.substr(address.size() - tail));
}

UString HungarianNumberText(double value, UStringView pattern)
{
    TFormatSettings fs = FormatSettings();
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u' ';
    return FormatFloat(pattern, value, fs);
}

UString ResultPriceText(float price)
{
    const double value = static_cast<double>(price);
    char text[48];
    if (std::fabs(value - std::round(value)) < 0.005)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.2f", value);
    // With the decimal comma (the C locale writes a point).
    UString written = FromUtf8(text);
    for (auto& c : written)
        if (c == u'.') c = u',';
    return written;
}

TResultGrid ResultGrid(const TImportResult& result, UStringView year)
{
    TResultGrid grid;
    // The year and the unit of the prices below.
    grid.corner = UString(year) + U(". (Ft/l)");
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

namespace {

// Where the user name and password of an address are: [begin, end) of the
// "user:password@" in front of its host, with or without a scheme. Empty
// when it carries none.
struct UserInfoSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

UserInfoSpan userInfoOf(UStringView address)
{
    const std::size_t scheme = address.find(u"://");
    std::size_t start = scheme == UStringView::npos ? 0 : scheme + 3;
    // Blanks in front of an address without a scheme are not its user.
    if (scheme == UStringView::npos)
        while (start < address.size() && (address[start] == u' ' || address[start] == u'\t')) ++start;
    std::size_t end = address.find_first_of(u"/?#", start);
    if (end == UStringView::npos) end = address.size();
    const std::size_t at = address.substr(start, end - start).rfind(u'@');
    if (at == UStringView::npos) return {};
    return {start, start + at + 1};
}

// "%41" and the like as the characters they stand for (as the HTTP client
// reads a user name and password).
UString percentDecoded(UStringView text)
{
    auto hex = [](UChar c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    std::string bytes;
    const std::string utf8 = ToUtf8(text);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '%' && i + 2 < utf8.size() && hex(static_cast<UChar>(utf8[i + 1])) >= 0 &&
            hex(static_cast<UChar>(utf8[i + 2])) >= 0) {
            bytes +=
                static_cast<char>(hex(static_cast<UChar>(utf8[i + 1])) * 16 + hex(static_cast<UChar>(utf8[i + 2])));
            i += 2;
        } else {
            bytes += utf8[i];
        }
    }
    return FromUtf8(bytes);
}

void eraseAll(UString& text, UStringView what)
{
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != UString::npos; at = text.find(what, at)) text.erase(at, what.size());
}

}  // namespace

UString AddressWithoutCredentials(UStringView address)
{
    const UserInfoSpan span = userInfoOf(address);
    if (span.end == 0) return PrintableText(address);
    return PrintableText(UString(address.substr(0, span.begin)) + UString(address.substr(span.end)));
}

UString WithoutAddressCredentials(UStringView text, UStringView address)
{
    UString out(text);
    // The address's own "user:password@", as written and as decoded.
    if (const UserInfoSpan span = userInfoOf(address); span.end != 0) {
        const UStringView userInfo = address.substr(span.begin, span.end - span.begin);
        eraseAll(out, userInfo);
        eraseAll(out, percentDecoded(userInfo));
    }
    // Any other address in the text (a redirect's target, the client's
    // normalised form of the address) loses its user and password too.
    for (std::size_t scheme = out.find(u"://"); scheme != UString::npos; scheme = out.find(u"://", scheme + 3)) {
        const std::size_t start = scheme + 3;
        std::size_t end = out.find_first_of(u"/?#\r\n\t ", start);
        if (end == UString::npos) end = out.size();
        const std::size_t at = UStringView(out).substr(start, end - start).rfind(u'@');
        if (at != UStringView::npos) out.erase(start, at + 1);
    }
    return out;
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
        lines.push_back(U("Árimport: adatbázis ") + UString(database) + U(": Lecserélt ár: ") + r.fuel + u", " +
                        (result.year.empty() ? UString() : result.year + u". ") + U(kMonthNames[(r.month - 1) % 12]) +
                        u": " + ResultPriceText(r.before) + u" -> " + ResultPriceText(r.after) + U(", jóváhagyta: ") +
                        r.user);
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
