// An ordered list of texts with the line-list conventions of the system:
// as one text its lines are joined by CR LF, with one after the last line.
#pragma once

#include <vector>

#include "platform/ustring.h"

namespace qx {

class StringList {
public:
    StringList() = default;
    StringList(std::initializer_list<UString> items) : fItems(items) {}

    int Count() const { return static_cast<int>(fItems.size()); }
    bool Empty() const { return fItems.empty(); }
    // 0-based access; lenient reads outside the list give an empty text.
    const UString& operator[](int index) const;
    UString& operator[](int index) { return fItems.at(static_cast<std::size_t>(index)); }
    int Add(UString s);
    void Insert(int index, UString s);
    void Delete(int index);
    void Clear();

    // Case-insensitive, like the platform's default string list.
    int IndexOf(UStringView s) const;
    // "name=value" entries: the part before the first '=' and after it.
    UString Names(int index) const;
    UString ValueFromIndex(int index) const;
    int IndexOfName(UStringView name) const;  // case-insensitive; -1 if none
    UString Values(UStringView name) const;
    void SetValue(UStringView name, UStringView value);  // empty value removes the entry

    // Lines joined with CR LF, CR LF after the last one.
    UString Text() const;
    // Split at CR LF, LF or CR; a final line break adds no empty line.
    void SetText(UStringView text);
    // Entries joined with `sep` and nothing after the last one.
    UString Join(UStringView sep) const;

    std::vector<UString>& Items() { return fItems; }
    const std::vector<UString>& Items() const { return fItems; }
    auto begin() const { return fItems.begin(); }
    auto end() const { return fItems.end(); }

    bool operator==(const StringList& other) const = default;

private:
    std::vector<UString> fItems;
};

// The lines of `text` split as StringList::SetText splits them, the empty
// ones left out.
std::vector<UString> NonEmptyLines(UStringView text);

// A value from outside (the database, the page, the command line) as a
// message, an output line or a log line may carry it: every control
// character (line breaks, tabs, escapes, C1 codes, the line and paragraph
// separators) becomes a blank, so that it cannot start a line of its own.
UString PrintableText(UStringView value);
// Output lines as the journal must take them: a line that starts with
// "<N>" would be read as a priority of its own, so a blank goes in front of
// it.
UString JournalSafeText(UStringView text);

}  // namespace qx
