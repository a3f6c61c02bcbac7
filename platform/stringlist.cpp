/*
 * Keeps the entries in one vector and reads them either as lines or as name=value pairs. Reads
 * outside the list are lenient: the const index gives an empty text and Delete ignores a bad
 * index, which SetValue relies on when it deletes a name that is absent. Text and SetText turn the
 * list into CR LF separated text and back.
 */
#include "platform/stringlist.h"

namespace qx {

const UString& StringList::operator[](int index) const
{
    // A static empty text, so the reference returned for a bad index stays valid after the call.
    static const UString empty;
    if (index < 0 || index >= Count()) return empty;
    return fItems[static_cast<std::size_t>(index)];
}

int StringList::Add(UString s)
{
    fItems.push_back(std::move(s));
    return Count() - 1;
}

void StringList::Insert(int index, UString s)
{
    // Out-of-range positions are clamped: below 0 inserts first, past the end appends.
    if (index < 0) index = 0;
    if (index > Count()) index = Count();
    fItems.insert(fItems.begin() + index, std::move(s));
}

void StringList::Delete(int index)
{
    if (index >= 0 && index < Count()) fItems.erase(fItems.begin() + index);
}

void StringList::Clear() { fItems.clear(); }

int StringList::IndexOf(UStringView s) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameText(fItems[static_cast<std::size_t>(i)], s)) return i;
    return -1;
}

UString StringList::Names(int index) const
{
    // Splits at the first '=', so "a=b=c" has name "a" and value "b=c"; an entry without '=' gives
    // empty texts for both.
    const UString& s = (*this)[index];
    std::size_t p = s.find(u'=');
    return p == UString::npos ? UString() : s.substr(0, p);
}

UString StringList::ValueFromIndex(int index) const
{
    const UString& s = (*this)[index];
    std::size_t p = s.find(u'=');
    return p == UString::npos ? UString() : s.substr(p + 1);
}

int StringList::IndexOfName(UStringView name) const
{
    for (int i = 0; i < Count(); ++i) {
        const UString& s = fItems[static_cast<std::size_t>(i)];
        std::size_t p = s.find(u'=');
        if (p != UString::npos && SameText(UStringView(s).substr(0, p), name)) return i;
    }
    return -1;
}

UString StringList::Values(UStringView name) const
{
    int i = IndexOfName(name);
    return i < 0 ? UString() : ValueFromIndex(i);
}

void StringList::SetValue(UStringView name, UStringView value)
{
    int i = IndexOfName(name);
    // An empty value deletes; when the name is absent i is -1 and Delete does nothing.
    if (value.empty()) {
        Delete(i);
        return;
    }
    UString entry = UString(name) + u"=" + UString(value);
    if (i < 0)
        Add(std::move(entry));
    else
        fItems[static_cast<std::size_t>(i)] = std::move(entry);
}

UString StringList::Text() const
{
    UString out;
    for (const auto& s : fItems) {
        out += s;
        out += u"\r\n";
    }
    return out;
}

void StringList::SetText(UStringView text)
{
    fItems.clear();
    std::size_t i = 0, start = 0;
    // CR LF counts as one break, a lone CR or LF as one each: "a\r\nb\n\nc" gives a, b, an empty
    // line and c.
    while (i < text.size()) {
        UChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            fItems.emplace_back(text.substr(start, i - start));
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < text.size()) fItems.emplace_back(text.substr(start));
}

std::vector<UString> NonEmptyLines(UStringView text)
{
    StringList list;
    list.SetText(text);
    std::vector<UString> lines;
    // The lines are moved out of the temporary list rather than copied.
    for (UString& line : list.Items())
        if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

UString PrintableText(UStringView value)
{
    UString out(value);
    // Each UTF-16 unit is checked on its own, so the length of the text never changes.
    for (UChar& c : out)
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029) c = u' ';
    return out;
}

UString JournalSafeText(UStringView text)
{
    // "<" and digits and ">" at the start of a line.
    auto priorityAt = [&](std::size_t at) {
        if (at >= text.size() || text[at] != u'<') return false;
        std::size_t end = at + 1;
        while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') ++end;
        return end > at + 1 && end < text.size() && text[end] == u'>';
    };
    UString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only '<', one or more digits and '>' at the start of the text or right after CR or LF
        // get the blank: "x\n<3>y" becomes "x\n <3>y", while "<>" and "<3" stay as they are.
        if ((i == 0 || text[i - 1] == u'\n' || text[i - 1] == u'\r') && priorityAt(i)) out += u' ';
        out += text[i];
    }
    return out;
}

UString StringList::Join(UStringView sep) const
{
    UString out;
    for (std::size_t i = 0; i < fItems.size(); ++i) {
        if (i) out += sep;
        out += fItems[i];
    }
    return out;
}

}  // namespace qx
