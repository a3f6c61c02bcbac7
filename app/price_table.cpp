#include "app/price_table.h"

#include <algorithm>
#include <charconv>

#include "app/main_frm.h"
#include "platform/files.h"

namespace qx {

namespace {

constexpr std::u16string_view StyledTableStart =
    u"<table class=\"style9\" style=\"margin-left: auto; margin-right: auto;\">";

bool isBlank(UChar c) { return c <= 32 || c == u'\u00A0'; }
bool isAsciiAlnum(UChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }
bool isDigit(UChar c) { return c >= u'0' && c <= u'9'; }

// The lower-case name of the tag that starts at `tag` ("<br/>" gives "br"),
// and whether it is an end tag.
UString tagName(UStringView tag, bool& endTag)
{
    std::size_t p = 1;
    endTag = tag.size() > 1 && tag[1] == u'/';
    if (endTag) p = 2;
    UString name;
    while (p < tag.size() && isAsciiAlnum(tag[p])) {
        UChar c = tag[p++];
        name += (c >= u'A' && c <= u'Z') ? static_cast<UChar>(c + 32) : c;
    }
    return name;
}

// The tag from `i` (a '<') through its '>' (or the end of the text); a
// comment "<!-- ... -->" is one tag, whatever it holds.
UStringView tagAt(UStringView html, std::size_t i)
{
    constexpr UStringView commentOpen = u"<!--", commentClose = u"-->";
    if (html.substr(i, commentOpen.size()) == commentOpen) {
        std::size_t close = html.find(commentClose, i + commentOpen.size());
        return html.substr(i, close == UStringView::npos ? UStringView::npos
                                                          : close - i + commentClose.size());
    }
    std::size_t close = html.find(u'>', i);
    return html.substr(i, close == UStringView::npos ? UStringView::npos : close - i + 1);
}

bool isComment(UStringView tag) { return tag.substr(0, 4) == u"<!--"; }

// "&nbsp;", "&amp;", "&#160;", "&#xA0;"... at `i`; false when it is none.
bool decodeEntity(UStringView s, std::size_t& i, UString& out)
{
    // The ";" is looked for only as far as the longest entity known here
    // reaches, so a text full of "&" stays linear.
    constexpr std::size_t longestEntity = 10;
    const std::size_t semi = s.substr(0, std::min(s.size(), i + longestEntity + 1)).find(u';', i);
    if (semi == UStringView::npos) return false;
    UString name(s.substr(i + 1, semi - i - 1));
    UChar c = 0;
    if (name == u"nbsp")
        c = u' ';
    else if (name == u"amp")
        c = u'&';
    else if (name == u"lt")
        c = u'<';
    else if (name == u"gt")
        c = u'>';
    else if (name == u"quot")
        c = u'"';
    else if (name.size() > 1 && name[0] == u'#') {
        long long code = 0;
        bool hex = name[1] == u'x' || name[1] == u'X';
        UString digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        for (UChar d : digits) {
            int v = isDigit(d) ? d - u'0' : (hex && d >= u'a' && d <= u'f') ? d - u'a' + 10
                                        : (hex && d >= u'A' && d <= u'F') ? d - u'A' + 10 : -1;
            if (v < 0 || code > 0xFFFF) return false;
            code = code * (hex ? 16 : 10) + v;
        }
        if (code <= 0 || code > 0xFFFF) return false;
        c = code == 0xA0 ? u' ' : static_cast<UChar>(code);
    } else {
        return false;
    }
    out += c;
    i = semi + 1;
    return true;
}

}  // namespace

UString CellVisibleText(UStringView html)
{
    UString text;
    for (std::size_t i = 0; i < html.size();) {
        UChar c = html[i];
        if (c == u'<') {
            UStringView tag = tagAt(html, i);
            bool endTag = false;
            UString name = tagName(tag, endTag);
            // Line breaks and blocks part words; inline markup (spans,
            // emphasis) does not.
            if (name == u"br" || name == u"p" || name == u"div") text += u' ';
            i += tag.size();
        } else if (c == u'&' && decodeEntity(html, i, text)) {
        } else {
            text += c;
            ++i;
        }
    }
    UString folded;
    for (UChar c : text) {
        if (isBlank(c)) {
            if (!folded.empty() && folded.back() != u' ') folded += u' ';
        } else {
            folded += c;
        }
    }
    if (!folded.empty() && folded.back() == u' ') folded.pop_back();
    return folded;
}

int HeaderColumnSlot(UStringView headerText)
{
    const UString t = LowerCase(headerText);
    auto has = [&t](const char* word) { return t.find(U(word)) != UString::npos; };
    const bool market = has("piaci");
    if (has("esz-95") || has("benzin")) return market ? slotBenzinPiaci : slotBenzin;
    if (has("gázolaj")) return market ? slotGazolajPiaci : slotGazolaj;
    if (has("keverék")) return slotKeverek;
    if (has("lpg")) return slotLpg;
    return -1;
}

UString YearBeforeEv(UStringView text)
{
    for (std::size_t at = PosText(U("év"), text); at != 0; at = PosText(U("év"), text, at + 1)) {
        std::size_t i = at - 1;  // 0-based index of the "é"
        while (i > 0 && isBlank(text[i - 1])) --i;
        if (i == 0 || text[i - 1] != u'.') continue;
        --i;
        while (i > 0 && isBlank(text[i - 1])) --i;
        std::size_t end = i;
        while (i > 0 && isDigit(text[i - 1])) --i;
        if (i < end) return UString(text.substr(i, end - i));
    }
    return {};
}

bool TPriceTable::HasPriceColumns() const
{
    for (int s : columnSlots)
        if (s >= 0) return true;
    return false;
}

bool TPriceTable::IsClassicHeader() const
{
    const int classic[] = {-1, slotBenzin, slotGazolaj, slotKeverek, slotLpg};
    if (columnSlots.size() < std::size(classic)) return false;
    for (std::size_t c = 0; c < columnSlots.size(); ++c)
        if (columnSlots[c] != (c < std::size(classic) ? classic[c] : -1)) return false;
    return true;
}

TPriceTable ParsePriceTable(UStringView html)
{
    TPriceTable table;
    std::vector<UString> row;
    UString cell;
    bool inRow = false, inCell = false;
    auto endCell = [&] {
        if (!inCell) return;
        row.push_back(CellVisibleText(cell));
        cell.clear();
        inCell = false;
    };
    auto endRow = [&] {
        endCell();
        if (!inRow) return;
        table.rows.push_back(std::move(row));
        row.clear();
        inRow = false;
    };
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] != u'<') {
            if (inCell) cell += html[i];
            ++i;
            continue;
        }
        UStringView tag = tagAt(html, i);
        i += tag.size();
        bool endTag = false;
        UString name = tagName(tag, endTag);
        if (name == u"tr") {
            endRow();
            inRow = !endTag;
        } else if (name == u"td" || name == u"th") {
            endCell();
            if (!endTag) {
                inRow = true;
                inCell = true;
            }
        } else if (name == u"table" || name == u"tbody" || name == u"thead") {
            endRow();
        } else if (inCell && !isComment(tag)) {
            cell += tag;
        }
    }
    endRow();

    for (std::size_t r = 0; r < table.rows.size() && table.headerRow < 0; ++r) {
        std::vector<int> slots;
        bool any = false;
        for (const auto& text : table.rows[r]) {
            slots.push_back(HeaderColumnSlot(text));
            any = any || slots.back() >= 0;
        }
        if (!any) continue;
        table.headerRow = static_cast<int>(r);
        table.columnSlots = std::move(slots);
    }
    const std::size_t yearRow = table.headerRow >= 0 ? static_cast<std::size_t>(table.headerRow) : 0;
    if (yearRow < table.rows.size() && !table.rows[yearRow].empty()) table.year = YearBeforeEv(table.rows[yearRow][0]);
    return table;
}

std::optional<std::string> PriceTableMarkup(UStringView pageFile, bool styledLayout)
{
    if (!FileExists(pageFile)) return std::nullopt;
    AnsiTextReader page(pageFile);
    std::string raw;
    std::optional<std::string> fragment;
    if (styledLayout) {
        bool inside = false;
        while (page.ReadRawLine(raw)) {
            const UString line = FromCp1250(raw);
            if (!fragment && line == StyledTableStart) {
                inside = true;
                fragment.emplace();
            }
            if (inside && line == u"</table>") break;
            if (inside) *fragment += raw + "\n";
        }
    } else {
        bool inside = false, searching = true;
        while (page.ReadRawLine(raw)) {
            const UString line = FromCp1250(raw);
            if (searching && Copy(line, 1, 9) == u"</script>") {
                inside = true;
                searching = false;
            }
            if (inside && Pos(u"(function", line) > 0) inside = false;
            if (!inside) continue;
            const std::size_t at = Pos(u"lmozatlan", line);
            if (at == 0) continue;
            const std::size_t end = Pos(u"</tbody>", line, at + 1);
            if (end == 0) continue;
            // 1-based positions in the decoded line are byte positions.
            std::size_t start = line.rfind(u"<table", at - 1);
            if (start == UString::npos) start = 0;
            fragment = raw.substr(start, end - 1 + 8 - start);
        }
    }
    return fragment;
}

std::optional<TPriceTable> ReadPriceTable(UStringView pageFile, bool styledLayout)
{
    std::optional<std::string> fragment = PriceTableMarkup(pageFile, styledLayout);
    if (!fragment) return std::nullopt;
    return ParsePriceTable(FromUtf8(*fragment));
}

TCellPrice ReadCellPrice(UStringView text)
{
    std::size_t i = 0;
    std::string number;
    while (i < text.size() && isDigit(text[i])) number += static_cast<char>(text[i++]);
    if (number.empty()) return {};
    // Thousands groups: a blank and exactly three digits, after a first
    // group short enough to be followed by one.
    auto groupAt = [&](std::size_t at) {
        return at + 4 <= text.size() && text[at] == u' ' && isDigit(text[at + 1]) && isDigit(text[at + 2]) &&
               isDigit(text[at + 3]) && (at + 4 == text.size() || !isDigit(text[at + 4]));
    };
    if (number.size() <= 3) {
        for (; groupAt(i); i += 4)
            for (std::size_t d = 1; d <= 3; ++d) number += static_cast<char>(text[i + d]);
    }
    if (i < text.size() && (text[i] == u',' || text[i] == u'.')) {
        number += '.';
        const std::size_t fractionStart = ++i;
        while (i < text.size() && isDigit(text[i])) number += static_cast<char>(text[i++]);
        if (i == fractionStart) return {};
    }
    if (i != text.size()) return {};
    // Any number of digits reads without error: too many is out of range.
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    if (!(value >= MinPlausiblePrice && value <= MaxPlausiblePrice)) return {TCellPrice::OutOfRange, 0};
    return {TCellPrice::Price, static_cast<float>(value)};
}

}  // namespace qx
