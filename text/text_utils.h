// Shared free functions on texts and lists of texts.
//
// Positions are 1-based character positions on UTF-16 text; 0 means "not
// found". To trim removes every character of code 32 or below from both
// ends. None of the functions keeps state (the regular-expression functions
// keep a small per-thread cache of compiled patterns, which is invisible to
// callers). They run in tight loops of the SQL parser: each is linear in its
// input and allocates little more than its result.
#pragma once

#include <bitset>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/datetime.h"
#include "platform/stringlist.h"
#include "platform/ustring.h"

namespace qx {

// ---- filter parameter -----------------------------------------------------

// A set of 8-bit character codes.
using TCharSet = std::bitset<256>;
// The set of the given characters (each byte of `chars` is one code).
TCharSet MakeCharSet(std::string_view chars);

enum TFilterParamType { tfpUndefined, tfpString, tfpCharSet };

// Which characters FilterChars keeps: either the characters of a text or a
// set of 8-bit codes. Converts implicitly from either.
struct TFilterParam {
    TFilterParamType FParamType = tfpUndefined;
    UString FString;
    TCharSet FCharSet;

    TFilterParam() = default;
    TFilterParam(const UString& s) : FParamType(tfpString), FString(s) {}
    TFilterParam(UStringView s) : FParamType(tfpString), FString(s) {}
    TFilterParam(const UChar* s) : FParamType(tfpString), FString(s ? s : u"") {}
    TFilterParam(const TCharSet& set) : FParamType(tfpCharSet), FCharSet(set) {}

    static TFilterParam Empty() { return TFilterParam(); }
};

// ---- character tests ------------------------------------------------------

// White space: TAB, LF, VT, FF, CR and space, in that order.
inline constexpr UStringView WhiteChars = u"\t\n\v\f\r ";
// Operator characters.
inline constexpr UStringView OperatorChars = u"+-*/()[]=><";
// Punctuation characters.
inline constexpr UStringView PunctuationChars = u",;[](){}'\"";

bool IsAsciiAlphaNum(UChar c);
inline bool IsWhiteChar(UChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
// False for an empty text; else true when every character is a digit or one
// of "+", ",", "-", ".".
bool IsNumberText(UStringView s);
// The character at 1-based `pos`, or a space outside the text.
UChar CharAtOrSpace(UStringView s, long long pos);
// Strict: exactly "true". Otherwise false for an empty text or a first
// character NUL, space, '0', 'F', 'f', 'N', 'n'; true for anything else.
bool TextToBool(UStringView s, bool strict);

// ---- filtering and case ---------------------------------------------------

// The characters of `s` the parameter admits, in order; an undefined
// parameter admits nothing.
UString FilterChars(UStringView s, const TFilterParam& param);
UString KeepDigits(UStringView s);
UString ExtractDigits(UStringView s);
// The characters of `s` that occur (KeepChars) or do not occur (RemoveChars)
// in `set`, in order.
UString KeepChars(UStringView set, UStringView s);
UString RemoveChars(UStringView set, UStringView s);
// Without '"', '\'' and U+201D.
UString RemoveQuoteChars(UStringView s);
UString TrimUpper(UStringView s);
std::size_t CountChar(UChar c, UStringView s);
// A name safe for files and identifiers. Keeping accents: '-' becomes '_'
// and only ASCII letters and digits, Hungarian accented letters, '_', '.'
// and space stay. Without: lower case, accents dropped, '-' and space become
// '_', and only '.', digits, '_' and 'a'..'z' stay.
UString MakeSafeName(UStringView s, bool keepAccents);

// ---- splitting, joining and ranges ----------------------------------------

// `before` := text before the first `sep`, `after` := text after it; with no
// `sep` in the text, `before` is the whole text and `after` is empty.
void SplitAtFirst(UStringView s, UStringView sep, UString& before, UString& after);
// Characters from `from` to `to`, both included; empty when to < from.
UString CopyFromTo(UStringView s, long long from, long long to);
// `s` extended with `c` to `length` characters, in front when `padLeft`.
UString PadText(UChar c, UStringView s, long long length, bool padLeft);
// Every trailing `suffix` removed (case-insensitive).
UString RemoveTrailing(UStringView suffix, UStringView s);
// RemoveTrailing, then every leading `affix` removed (case-sensitive).
UString RemoveLeadingAndTrailing(UStringView affix, UStringView s);
// Every run of spaces reduced to one.
UString CollapseSpaces(UStringView s);
// TAB, LF, VT, FF and CR become spaces; then CollapseSpaces when `collapse`.
UString WhiteToSpace(UStringView s, bool collapse);
// Characters from `from` to `to` replaced by spaces (white space kept when
// `keepWhite`). `from` < 1 counts as 1, `to` beyond the end as the end; a
// `to` of 0 or less, or below `from`, changes nothing.
UString BlankRange(UStringView s, long long from, long long to, bool keepWhite);
// Clears `list` and fills it with the parts of `s` between separators
// (case-sensitive); line breaks (CR LF, CR, LF) separate too, and a line
// break at the very end adds no empty part. An empty text gives no part.
// Each part is then trimmed, upper-cased, and dropped when empty after
// trimming, as the flags say.
void SplitToList(UStringView s, StringList& list, UStringView sep, bool trim, bool upper, bool dropEmpty);
// Entries joined with `sep`; with `quote` each in apostrophes (inner ones
// doubled), and an empty list gives "''".
UString JoinList(const StringList& list, UStringView sep, bool quote);
void TrimEachLine(StringList& list);
// 0-based index of the first entry equal to `s` after TrimUpper of both, or
// -1; `normalized` (when given) receives TrimUpper of that entry.
int IndexOfNormalized(const StringList& list, UStringView s, UString* normalized = nullptr);
// 0-based index of the first entry whose part before its first '=' equals
// `name` after TrimUpper of both, or -1; `value` receives the part after '='.
int IndexOfName(const StringList& list, UStringView name, UString& value);
// Replaces the entry IndexOfName finds by name=value, or adds it.
void SetNameValue(StringList& list, UStringView name, UStringView value);
// Writes `s` as UTF-8 with CR LF line breaks; raises EInOutError.
bool SaveTextToFileUtf8(UStringView s, UStringView fileName, bool withBom);

// ---- searching ------------------------------------------------------------

// Position of the last `sub` in `s`, or 0.
std::size_t LastPos(UStringView sub, UStringView s);
// LastPos within the first `limit` characters.
std::size_t LastPosWithin(UStringView sub, UStringView s, long long limit);
// Forwards: the first white-space position at or after `pos`; backwards:
// the last one within the first `pos` characters; 0 when there is none.
std::size_t NearestWhitePos(UStringView s, long long pos, bool backwards);
// The first position from `pos` (forwards to the end or backwards to 1)
// whose character is not white space; 0 when there is none.
std::size_t SkipWhite(UStringView s, long long pos, bool backwards);
// Position of the `closeCh` that balances the `openCh` at `openPos`
// (nested pairs counted); 0 when the text ends first.
std::size_t MatchingClosePos(UStringView s, long long openPos, UChar openCh, UChar closeCh);
// True when any candidate occurs (case-insensitively) at or after `offset`;
// `pos` and `found` get the earliest one (the first in order on a tie).
bool EarliestOf(UStringView s, std::span<const UString> candidates, long long offset, std::size_t& pos, UString& found);
bool EarliestOf(UStringView s, const StringList& candidates, long long offset, std::size_t& pos, UString& found);
bool EarliestOf(UStringView s, std::initializer_list<UStringView> candidates, long long offset, std::size_t& pos,
                UString& found);

// Options of FindWordInList / FindWordOf.
enum : int {
    fwBackwards = 1,       // last occurrence within the first `start` characters
    fwIgnoreCase = 2,      // compare upper-cased
    fwWhiteBounds = 4,     // neighbours must be white space
    fwOperatorBounds = 8,  // ... or operator characters
    fwPunctBounds = 16,    // ... or operator or punctuation characters
};
// Position of the best-placed candidate (smallest forwards, largest
// backwards; the earlier candidate on a tie) whose neighbours pass the
// boundary test of the options, or 0; `found` gets that candidate.
std::size_t FindWordInList(const StringList& candidates, UStringView s, long long start, int options, UString& found);
std::size_t FindWordOf(std::span<const UString> candidates, UStringView s, int options, long long start,
                       UString& found);
std::size_t FindWordOf(std::initializer_list<UStringView> candidates, UStringView s, int options, long long start,
                       UString& found);

// Case-insensitive Perl-compatible regular expressions (UTF mode). Position
// of the first match that begins at or after `start`, or 0. An invalid
// pattern raises Exception.
std::size_t RegExPosFrom(UStringView pattern, UStringView s, long long start);
std::size_t RegExPos(UStringView pattern, UStringView s);
// 0 when the pattern does not match from `start`; otherwise the
// case-insensitive position of `sub` searched from the match.
std::size_t PosAfterRegEx(UStringView pattern, UStringView sub, UStringView s, long long start);

// ---- command line and dates -----------------------------------------------

// True when an argument (1 onwards), trimmed and upper-cased, begins with
// the trimmed, upper-cased `name` followed by '='; `value` gets the rest of
// that argument after its first '=' without quote characters.
bool FindParamValue(UStringView name, UString& value);
UString ParamValueOrDefault(UStringView name, UStringView def);
// yyyyMMdd[hh[nn[ss[zzz]]]] from the digits of the text. Fewer than 8
// digits raise EConvertError "<digits> : Nem érvényes dátum."; impossible
// dates and times raise the date functions' EConvertError.
TDateTime DigitsToDateTime(UStringView s);

}  // namespace qx
