// The system's text type and the string primitives every module builds on.
//
// Texts are UTF-16 (16-bit code units) with 1-based positions, as in the
// rest of the library. Every position helper is lenient: a copy or a search
// outside the text gives what is there (or nothing) and never throws.
// Nothing here depends on the process locale.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qx {

using UChar = char16_t;
using UString = std::u16string;
using UStringView = std::u16string_view;

// ---- errors ---------------------------------------------------------------

// Base of every error the system raises: carries a message text.
class Exception : public std::exception {
public:
    explicit Exception(UString message);
    explicit Exception(const char* utf8Message);
    explicit Exception(const std::string& utf8Message);
    const UString& Message() const noexcept { return fMessage; }
    void SetMessage(UString message);
    const char* what() const noexcept override { return fUtf8.c_str(); }

private:
    UString fMessage;
    std::string fUtf8;
};

// A text that cannot be read as a number or a date.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be opened, read or written.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// ---- encodings ------------------------------------------------------------

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
UString FromUtf8(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(UStringView text);
// Whether the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
// The offset of the first byte that is no part of well-formed UTF-8;
// std::string_view::npos when all are.
std::size_t Utf8ErrorOffset(std::string_view bytes);
// Short form for literals in code: u8-free UTF-8 source text to UString.
inline UString U(std::string_view utf8) { return FromUtf8(utf8); }

// Windows code page 1250: every byte maps to one character (the five bytes
// the code page leaves undefined map to U+0081.. like the Windows functions).
UString FromCp1250(std::string_view bytes);
// Characters without a code page 1250 byte become '?'.
std::string ToCp1250(UStringView text);

// ---- 1-based positions ----------------------------------------------------

// Characters from 1-based `index`, at most `count` of them. An index below 1
// counts as 1; nothing beyond the end is read.
UString Copy(UStringView s, long long index, long long count = (1LL << 62));
// 1-based position of the first `sub` in `s` at or after `offset`; 0 if none
// (also for an empty `sub` or an offset outside the text).
std::size_t Pos(UStringView sub, UStringView s, std::size_t offset = 1);
// Character at 1-based position, or U+0000 outside the text.
UChar CharAt(UStringView s, long long index);
// Removes `count` characters from 1-based `index` (lenient).
void Delete(UString& s, long long index, long long count);
// Inserts `sub` before 1-based `index` (clamped to the text).
void Insert(UStringView sub, UString& s, long long index);

// ---- case and trimming ----------------------------------------------------

UString UpperCase(UStringView s);  // full Unicode case mapping
UString LowerCase(UStringView s);
// ASCII-only case folding, for keywords and markers.
UString AnsiUpperAscii(UStringView s);
bool SameText(UStringView a, UStringView b);         // case-insensitive equality
int CompareText(UStringView a, UStringView b);       // case-insensitive order
bool StartsText(UStringView prefix, UStringView s);  // case-insensitive
bool EndsText(UStringView suffix, UStringView s);    // case-insensitive
// Case-insensitive 1-based position; 0 if none.
std::size_t PosText(UStringView sub, UStringView s, std::size_t offset = 1);

// Trimming removes every character of code 32 or below.
UString Trim(UStringView s);
UString TrimLeft(UStringView s);
UString TrimRight(UStringView s);

UString StringReplaceAll(UStringView s, UStringView from, UStringView to);
UString StringReplaceAllText(UStringView s, UStringView from, UStringView to);  // case-insensitive
UString StringOfChar(UChar c, std::size_t count);

// ---- numbers --------------------------------------------------------------

UString IntToStr(long long value);
// Whole decimal text with optional sign, "$1F" or "0x1F" hexadecimal; no
// blanks. Raises EConvertError with "'<text>' is not a valid integer value".
long long StrToInt64(UStringView s);
int StrToInt(UStringView s);
bool TryStrToInt64(UStringView s, long long& value);
bool TryStrToInt(UStringView s, int& value);
int StrToIntDef(UStringView s, int def);

}  // namespace qx
