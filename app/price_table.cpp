#include "app/price_table.h"

#include <algorithm>
#include <charconv>

#include <unicode/uchar.h>

#include "app/main_frm.h"
#include "platform/files.h"

namespace qx {

namespace {

// The stop flag of this thread's parse; none outside a TParseStopScope.
thread_local const std::atomic<bool>* tParseCancel = nullptr;

// How many characters a loop of the parse goes between two looks at the
// stop flag.
constexpr std::size_t StopCheckEvery = 1 << 16;
inline void checkStopEvery(std::size_t i)
{
    if ((i & (StopCheckEvery - 1)) == 0) CheckParseStop();
}

constexpr std::string_view StyledTableStartBytes =
    "<table class=\"style9\" style=\"margin-left: auto; margin-right: auto;\">";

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
        return html.substr(i, close == UStringView::npos ? UStringView::npos : close - i + commentClose.size());
    }
    std::size_t close = html.find(u'>', i);
    return html.substr(i, close == UStringView::npos ? UStringView::npos : close - i + 1);
}

bool isComment(UStringView tag) { return tag.substr(0, 4) == u"<!--"; }

// The named character references the authority's pages and their escaped
// copies use: markup characters, blanks and the Hungarian letters.
struct NamedEntity {
    const char16_t* name;
    char16_t c;
};
constexpr NamedEntity NamedEntities[] = {
    {u"nbsp", u'\u00A0'},   {u"amp", u'&'},         {u"lt", u'<'},          {u"gt", u'>'},
    {u"quot", u'"'},        {u"apos", u'\''},       {u"aacute", u'\u00E1'}, {u"Aacute", u'\u00C1'},
    {u"eacute", u'\u00E9'}, {u"Eacute", u'\u00C9'}, {u"iacute", u'\u00ED'}, {u"Iacute", u'\u00CD'},
    {u"oacute", u'\u00F3'}, {u"Oacute", u'\u00D3'}, {u"ouml", u'\u00F6'},   {u"Ouml", u'\u00D6'},
    {u"odblac", u'\u0151'}, {u"Odblac", u'\u0150'}, {u"uacute", u'\u00FA'}, {u"Uacute", u'\u00DA'},
    {u"uuml", u'\u00FC'},   {u"Uuml", u'\u00DC'},   {u"udblac", u'\u0171'}, {u"Udblac", u'\u0170'},
    {u"ndash", u'\u2013'},  {u"mdash", u'\u2014'},  {u"shy", u'\u00AD'},    {u"sol", u'/'},
};

// "&nbsp;", "&amp;", "&#160;", "&#xA0;"... at `i`; false when it is none.
// A code point past U+FFFF gives its surrogate pair.
bool decodeEntity(UStringView s, std::size_t& i, UString& out)
{
    // The ";" is looked for only as far as the longest entity known here
    // reaches, so a text full of "&" stays linear.
    constexpr std::size_t longestEntity = 10;
    const std::size_t semi = s.substr(0, std::min(s.size(), i + longestEntity + 1)).find(u';', i);
    if (semi == UStringView::npos) return false;
    const UStringView name = s.substr(i + 1, semi - i - 1);
    if (name.size() > 1 && name[0] == u'#') {
        long long code = 0;
        const bool hex = name[1] == u'x' || name[1] == u'X';
        const UStringView digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        for (UChar d : digits) {
            int v = isDigit(d)                        ? d - u'0'
                    : (hex && d >= u'a' && d <= u'f') ? d - u'a' + 10
                    : (hex && d >= u'A' && d <= u'F') ? d - u'A' + 10
                                                      : -1;
            if (v < 0 || code > 0x10FFFF) return false;
            code = code * (hex ? 16 : 10) + v;
        }
        if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (code > 0xFFFF) {
            code -= 0x10000;
            out += static_cast<UChar>(0xD800 + (code >> 10));
            out += static_cast<UChar>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<UChar>(code);
        }
        i = semi + 1;
        return true;
    }
    for (const auto& e : NamedEntities) {
        if (name != e.name) continue;
        out += e.c;
        i = semi + 1;
        return true;
    }
    return false;
}

UChar asciiLower(UChar c) { return (c >= u'A' && c <= u'Z') ? static_cast<UChar>(c + 32) : c; }

// Whether `s` holds `word` at `at`, ignoring the letter case of ASCII.
bool hasAtNoCase(UStringView s, std::size_t at, UStringView word)
{
    if (at + word.size() > s.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (asciiLower(s[at + k]) != word[k]) return false;
    return true;
}

// Elements whose content a reader never sees.
bool isHiddenElement(UStringView name)
{
    return name == u"script" || name == u"style" || name == u"noscript" || name == u"template" || name == u"title";
}

// Past the end tag of the hidden element `name` whose start tag ends just
// before `from` (its content is raw text: nothing in it opens or closes a
// cell); the end of the text when the element is not closed.
std::size_t hiddenElementEnd(UStringView html, std::size_t from, UStringView name)
{
    for (std::size_t i = html.find(u"</", from); i != UStringView::npos; i = html.find(u"</", i + 2)) {
        if (!hasAtNoCase(html, i + 2, name)) continue;
        const std::size_t after = i + 2 + name.size();
        if (after < html.size() && isAsciiAlnum(html[after])) continue;
        const std::size_t close = html.find(u'>', after);
        return close == UStringView::npos ? html.size() : close + 1;
    }
    return html.size();
}

}  // namespace

TParseStopScope::TParseStopScope(const std::atomic<bool>& cancel) : fPrevious(tParseCancel) { tParseCancel = &cancel; }

TParseStopScope::~TParseStopScope() { tParseCancel = fPrevious; }

void CheckParseStop()
{
    if (tParseCancel && tParseCancel->load(std::memory_order_relaxed)) throw ERunStopped{};
}

std::vector<std::string_view> PageRawLines(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (lines.size() % 4096 == 0) CheckParseStop();
        std::size_t end = i;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
        lines.push_back(bytes.substr(i, end - i));
        const std::size_t lf = bytes.find('\n', end);
        if (lf == std::string_view::npos) break;
        i = lf + 1;
    }
    return lines;
}

UString CellVisibleText(UStringView html)
{
    UString text;
    for (std::size_t i = 0, round = 0; i < html.size(); ++round) {
        checkStopEvery(round);
        UChar c = html[i];
        if (c == u'<') {
            UStringView tag = tagAt(html, i);
            bool endTag = false;
            UString name = tagName(tag, endTag);
            // Line breaks and blocks part words; inline markup (spans,
            // emphasis) does not.
            if (name == u"br" || name == u"p" || name == u"div") text += u' ';
            i += tag.size();
            if (!endTag && isHiddenElement(name) && !isComment(tag)) i = hiddenElementEnd(html, i, name);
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
    for (std::size_t i = 0, round = 0; i < html.size(); ++round) {
        checkStopEvery(round);
        if (html[i] != u'<') {
            if (inCell) cell += html[i];
            ++i;
            continue;
        }
        UStringView tag = tagAt(html, i);
        i += tag.size();
        bool endTag = false;
        UString name = tagName(tag, endTag);
        if (!endTag && isHiddenElement(name) && !isComment(tag)) {
            // Whatever a script or style holds is no cell of the table.
            i = hiddenElementEnd(html, i, name);
            continue;
        }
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
    const std::string bytes = ReadFileBytes(pageFile);
    return PriceTableMarkup(PageRawLines(bytes), styledLayout);
}

std::optional<std::string> PriceTableMarkup(const std::vector<std::string_view>& lines, bool styledLayout)
{
    // The markers are ASCII: a byte of the page is one character of the
    // code page 1250 line the reader would see, positions included.
    std::optional<std::string> fragment;
    if (styledLayout) {
        bool inside = false;
        for (std::size_t n = 0; n < lines.size(); ++n) {
            if (n % 4096 == 0) CheckParseStop();
            const std::string_view raw = lines[n];
            if (!fragment && raw == StyledTableStartBytes) {
                inside = true;
                fragment.emplace();
            }
            if (inside && raw == "</table>") break;
            if (inside) {
                *fragment += raw;
                *fragment += '\n';
            }
        }
    } else {
        bool inside = false, searching = true;
        for (std::size_t n = 0; n < lines.size(); ++n) {
            if (n % 4096 == 0) CheckParseStop();
            const std::string_view raw = lines[n];
            if (searching && raw.substr(0, 9) == "</script>") {
                inside = true;
                searching = false;
            }
            if (inside && raw.find("(function") != std::string_view::npos) inside = false;
            if (!inside) continue;
            const std::size_t at = raw.find("lmozatlan");
            if (at == std::string_view::npos) continue;
            const std::size_t end = raw.find("</tbody>", at + 1);
            if (end == std::string_view::npos) continue;
            std::size_t start = raw.rfind("<table", at);
            if (start == std::string_view::npos) start = 0;
            fragment = std::string(raw.substr(start, end + 8 - start));
        }
    }
    return fragment;
}

UString DecodeEntitiesOnce(UStringView text)
{
    UString out;
    out.reserve(text.size());
    for (std::size_t i = 0, round = 0; i < text.size(); ++round) {
        checkStopEvery(round);
        if (text[i] == u'&' && decodeEntity(text, i, out)) continue;
        out += text[i++];
    }
    return out;
}

UString DecodeJsonEscapes(UStringView text)
{
    auto hexValue = [](UChar d) {
        return isDigit(d)                 ? d - u'0'
               : (d >= u'a' && d <= u'f') ? d - u'a' + 10
               : (d >= u'A' && d <= u'F') ? d - u'A' + 10
                                          : -1;
    };
    UString out;
    out.reserve(text.size());
    for (std::size_t i = 0, round = 0; i < text.size(); ++round) {
        checkStopEvery(round);
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out += text[i++];
            continue;
        }
        const UChar e = text[i + 1];
        UChar c = 0;
        switch (e) {
        case u'"': c = u'"'; break;
        case u'\\': c = u'\\'; break;
        case u'/': c = u'/'; break;
        case u'\'': c = u'\''; break;
        case u'b': c = u'\b'; break;
        case u'f': c = u'\f'; break;
        case u'n': c = u'\n'; break;
        case u'r': c = u'\r'; break;
        case u't': c = u'\t'; break;
        case u'u': {
            int code = 0;
            bool ok = i + 6 <= text.size();
            for (std::size_t k = 2; ok && k < 6; ++k) {
                const int v = hexValue(text[i + k]);
                ok = v >= 0;
                code = code * 16 + v;
            }
            if (ok) {
                out += static_cast<UChar>(code);
                i += 6;
                continue;
            }
            break;
        }
        default: break;
        }
        if (c == 0) {
            // Not an escape: the backslash stays as it is.
            out += text[i++];
            continue;
        }
        out += c;
        i += 2;
    }
    return out;
}

namespace {

// The ASCII letters of a text in lower case, every other character as it
// is: positions stay those of the text.
UString asciiLowerCopy(UStringView text)
{
    UString out(text);
    for (auto& c : out) c = asciiLower(c);
    return out;
}

// The first of several texts from a position on, each one's next place
// kept, so that walking a long text through many matches stays linear.
class FirstOf {
public:
    FirstOf(UStringView text, std::vector<UStringView> words)
        : fText(text), fWords(std::move(words)), fAt(fWords.size(), 0)
    {
        for (std::size_t w = 0; w < fWords.size(); ++w) fAt[w] = fText.find(fWords[w]);
    }
    // The earliest match at or after `from`: its position and word index;
    // npos when there is none.
    std::pair<std::size_t, std::size_t> Next(std::size_t from)
    {
        std::pair<std::size_t, std::size_t> best{UStringView::npos, 0};
        for (std::size_t w = 0; w < fWords.size(); ++w) {
            if (fAt[w] != UStringView::npos && fAt[w] < from) fAt[w] = fText.find(fWords[w], from);
            if (fAt[w] < best.first) best = {fAt[w], w};
        }
        return best;
    }

private:
    UStringView fText;
    std::vector<UStringView> fWords;
    std::vector<std::size_t> fAt;
};

// The stretches of a page (its lower-case copy) that the page itself does
// not show or run: its comments and the content of its template elements.
// Script and style content is skipped as raw text (a "<!--" there opens no
// comment). Sorted, not overlapping; [begin, end).
std::vector<std::pair<std::size_t, std::size_t>> unusedStretches(UStringView low)
{
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    std::size_t templateStart = 0;
    int templateDepth = 0;
    for (std::size_t i = low.find(u'<'), round = 0; i != UStringView::npos; i = low.find(u'<', i), ++round) {
        if (round % 4096 == 0) CheckParseStop();
        if (low.substr(i, 4) == u"<!--") {
            const std::size_t close = low.find(u"-->", i + 4);
            const std::size_t end = close == UStringView::npos ? low.size() : close + 3;
            if (templateDepth == 0) stretches.emplace_back(i, end);
            i = end;
            continue;
        }
        // A "<" that starts no tag name is text.
        const std::size_t nameAt = i + (i + 1 < low.size() && low[i + 1] == u'/' ? 2 : 1);
        if (nameAt >= low.size() || !(low[nameAt] >= u'a' && low[nameAt] <= u'z')) {
            ++i;
            continue;
        }
        const UStringView tag = tagAt(low, i);
        bool endTag = false;
        const UString name = tagName(tag, endTag);
        i += tag.size();
        if (name == u"template") {
            if (!endTag && templateDepth++ == 0) templateStart = i - tag.size();
            if (endTag && templateDepth > 0 && --templateDepth == 0) stretches.emplace_back(templateStart, i);
        } else if (!endTag && (name == u"script" || name == u"style")) {
            i = hiddenElementEnd(low, i, name);
        }
    }
    if (templateDepth > 0) stretches.emplace_back(templateStart, low.size());
    return stretches;
}

bool hasJsonEscape(UStringView text)
{
    for (UStringView e : {u"\\\"", u"\\n", u"\\/", u"\\u", u"\\r", u"\\t"})
        if (text.find(e) != UStringView::npos) return true;
    return false;
}

}  // namespace

std::optional<UString> EscapedPriceTableMarkup(UStringView page)
{
    const UString low = asciiLowerCopy(page);
    // How a table's start tag reads when the table is carried as text: with
    // entities, with a JSON escape of its "<", or as it is inside a JSON
    // string (the string's escapes give it away then).
    enum Opener { EntityLt, EntityDec, EntityHex, JsonLt, Plain };
    FirstOf openers(low, {u"&lt;table", u"&#60;table", u"&#x3c;table", u"\\u003ctable", u"<table"});
    FirstOf ends(low, {u"</table>", u"<\\/table>", u"&lt;/table&gt;", u"&lt;\\/table&gt;", u"\\u003c/table",
                       u"\\u003c\\/table", u"&#60;/table", u"&#x3c;/table"});
    const std::size_t endLength[] = {8, 9, 14, 15, 12, 13, 11, 12};
    // A table in a comment or a template is none of the page's: the page
    // neither shows nor runs it.
    const auto unused = unusedStretches(low);
    std::size_t nextUnused = 0;
    // Of several tables, the one of the program's year; without one, the
    // first (whose year the year guard then tells).
    std::optional<UString> first;
    for (std::size_t from = 0;;) {
        CheckParseStop();
        const auto [at, kind] = openers.Next(from);
        if (at == UStringView::npos) return first;
        while (nextUnused < unused.size() && unused[nextUnused].second <= at) ++nextUnused;
        if (nextUnused < unused.size() && unused[nextUnused].first <= at) {
            from = unused[nextUnused].second;
            continue;
        }
        // The tag name must end where the word does ("<tablet" is none).
        const std::size_t nameEnd = at + UStringView(kind == EntityLt    ? u"&lt;table"
                                                     : kind == EntityDec ? u"&#60;table"
                                                     : kind == EntityHex ? u"&#x3c;table"
                                                     : kind == JsonLt    ? u"\\u003ctable"
                                                                         : u"<table")
                                             .size();
        if (nameEnd < low.size() && isAsciiAlnum(low[nameEnd])) {
            from = at + 1;
            continue;
        }
        const auto [endAt, endKind] = ends.Next(nameEnd);
        const std::size_t regionEnd = endAt == UStringView::npos ? page.size() : endAt + endLength[endKind];
        const UStringView raw = page.substr(at, regionEnd - at);
        std::optional<UString> html;
        if (kind == EntityLt || kind == EntityDec || kind == EntityHex) {
            // One level of entities; a JSON string's escapes beneath them
            // (\&quot; and \n) next.
            UString decoded = DecodeEntitiesOnce(raw);
            html = hasJsonEscape(decoded) ? DecodeJsonEscapes(decoded) : std::move(decoded);
        } else if (kind == JsonLt || hasJsonEscape(raw)) {
            html = DecodeJsonEscapes(raw);
        }
        // A plain table belongs to the page's layouts, not to this search.
        if (html) {
            const TPriceTable table = ParsePriceTable(*html);
            if (table.HasPriceColumns()) {
                if (table.year == ImportYear) return html;
                if (!first) first = std::move(html);
            }
        }
        from = std::max(regionEnd, at + 1);
    }
}

bool SaysPageNotFound(UStringView page)
{
    UString said;
    // The title, which the visible text leaves out.
    const UString low = asciiLowerCopy(page);
    if (const std::size_t t = low.find(u"<title"); t != UString::npos) {
        const std::size_t open = low.find(u'>', t);
        if (open != UString::npos) {
            const std::size_t close = low.find(u"</title", open);
            said += page.substr(open + 1, close == UString::npos ? UString::npos : close - open - 1);
            said += u' ';
        }
    }
    said += CellVisibleText(page);
    said = LowerCase(DecodeJsonEscapes(said));
    // Blanks of any kind as one space.
    for (auto& c : said)
        if (isBlank(c)) c = u' ';
    for (const char* words :
         {"oldal nem található", "oldal nem létezik", "oldal nem elérhető", "tartalom nem található", "page not found",
          "404 not found", "not found (404)", "hiba 404", "404 hiba", "error 404", "404 error", "410 gone"}) {
        if (said.find(U(words)) != UString::npos) return true;
    }
    return false;
}

std::optional<TPriceTable> ReadPriceTable(UStringView pageFile, bool styledLayout)
{
    std::optional<std::string> fragment = PriceTableMarkup(pageFile, styledLayout);
    if (!fragment) return std::nullopt;
    return ParsePriceTable(FromUtf8(*fragment));
}

bool HasAnyDigit(UStringView text)
{
    // Decimal digits of any script: fullwidth and Arabic-Indic digits are
    // digits a reader sees as well.
    return std::any_of(text.begin(), text.end(),
                       [](UChar c) { return isDigit(c) || u_charType(c) == U_DECIMAL_DIGIT_NUMBER; });
}

TCellPrice ReadCellPrice(UStringView text)
{
    const TCellPrice unreadable{HasAnyDigit(text) ? TCellPrice::Unreadable : TCellPrice::None, 0};
    std::size_t i = 0;
    std::string number;
    while (i < text.size() && isDigit(text[i])) number += static_cast<char>(text[i++]);
    if (number.empty()) return unreadable;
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
        if (i == fractionStart) return unreadable;
    }
    if (i != text.size()) return unreadable;
    // Any number of digits reads without error: too many is out of range.
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    if (!(value >= MinPlausiblePrice && value <= MaxPlausiblePrice)) return {TCellPrice::OutOfRange, 0};
    return {TCellPrice::Price, static_cast<float>(value)};
}

TPriceDoubt PriceDoubt(float price, TPriceBand band, float before, float after, float stored)
{
    const double value = static_cast<double>(price);
    if (!(value > 0)) return TPriceDoubt::None;
    if (!(value >= band.min && value <= band.max)) return TPriceDoubt::OutsideBand;
    // A value outside the band is no measure of another.
    auto inBand = [band](float p) { return static_cast<double>(p) >= band.min && static_cast<double>(p) <= band.max; };
    if (!inBand(before)) before = 0;
    if (!inBand(after)) after = 0;
    if (!inBand(stored)) stored = 0;
    auto off = [value](float other) {
        const double o = static_cast<double>(other);
        return value >= o * OffFactor || value * OffFactor <= o;
    };
    const bool neighbours = before > 0 || after > 0;
    const bool offNeighbours = neighbours && (!(before > 0) || off(before)) && (!(after > 0) || off(after));
    if (neighbours && !offNeighbours) return TPriceDoubt::None;
    if (stored > 0) {
        if (!off(stored)) return TPriceDoubt::None;
        return neighbours ? TPriceDoubt::OffNeighboursAndStored : TPriceDoubt::OffStored;
    }
    return offNeighbours ? TPriceDoubt::OffNeighbours : TPriceDoubt::None;
}

}  // namespace qx
