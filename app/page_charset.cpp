/*
 * Turns the bytes of a downloaded page into UTF-8 text. Bytes that already are valid UTF-8 come
 * back unchanged. Otherwise the character set comes from the Content-Type header, then from the
 * page's meta tags, taking only a name other than UTF-8 that ICU can open, and Windows-1250 when
 * neither gives one. ICU decodes to UTF-16, then ToUtf8 converts; any converter failure falls back
 * to reading the bytes as code page 1250.
 */
#include "app/page_charset.h"

#include <unicode/ucnv.h>

#include <memory>

#include "platform/ustring.h"

namespace qx {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
}

// The value after "charset" in a text (a header or a tag), lower case;
// empty when there is none.
std::string charsetIn(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) c = lowerAscii(c);
    // Each "charset" is tried in turn; one not followed by "=" after blanks is skipped. For
    // `text/html; charset="ISO-8859-2"` the result is "iso-8859-2", with the quote skipped and the
    // name ending at the closing quote.
    for (std::size_t at = lower.find("charset"); at != std::string::npos; at = lower.find("charset", at + 1)) {
        std::size_t i = at + 7;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
        if (i >= lower.size() || lower[i] != '=') continue;
        ++i;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '"' || lower[i] == '\'')) ++i;
        std::size_t end = i;
        while (end < lower.size() && isNameChar(lower[end])) ++end;
        if (end > i) return lower.substr(i, end - i);
    }
    return {};
}

// The first character set declared by a meta tag of the page that
// `usable` accepts; empty when there is none.
std::string metaCharset(std::string_view page, bool (*usable)(const std::string&))
{
    std::string lower(page.size(), '\0');
    for (std::size_t i = 0; i < page.size(); ++i) lower[i] = lowerAscii(page[i]);
    for (std::size_t at = lower.find("<meta"); at != std::string::npos; at = lower.find("<meta", at + 5)) {
        std::size_t end = lower.find('>', at);
        if (end == std::string::npos) end = lower.size();
        std::string cs = charsetIn(std::string_view(lower).substr(at, end - at));
        if (usable(cs)) return cs;
        // The next search starts past this tag's '>', so a tag is read only once.
        at = end;
    }
    return {};
}

bool isUtf8Name(const std::string& cs) { return cs == "utf-8" || cs == "utf8"; }

// A declared character set this system can decode, other than UTF-8.
bool usableNonUtf8(const std::string& cs)
{
    if (cs.empty() || isUtf8Name(cs)) return false;
    UErrorCode err = U_ZERO_ERROR;
    // Opening a converter is the test that ICU knows the name; it is closed again at once.
    UConverter* conv = ucnv_open(cs.c_str(), &err);
    if (conv) ucnv_close(conv);
    return U_SUCCESS(err) && conv;
}

std::string decodeToUtf8(std::string_view bytes, const std::string& charset)
{
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(charset.c_str(), &err), ucnv_close);
    if (U_FAILURE(err) || !conv) return ToUtf8(FromCp1250(bytes));
    // A result that does not fit this buffer makes the conversion fail, which falls back to code
    // page 1250.
    UString text(bytes.size() * 2 + 2, u'\0');
    err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(conv.get(), text.data(), static_cast<int32_t>(text.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &err);
    if (U_FAILURE(err)) return ToUtf8(FromCp1250(bytes));
    text.resize(static_cast<std::size_t>(n));
    return ToUtf8(text);
}

}  // namespace

std::string PageAsUtf8(std::string_view bytes, std::string_view contentTypeHeader)
{
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string charset = charsetIn(contentTypeHeader);
    // A header that declares UTF-8 is passed over, since the bytes already failed the UTF-8 check.
    if (!usableNonUtf8(charset)) charset = metaCharset(bytes, usableNonUtf8);
    if (charset.empty()) charset = "windows-1250";
    return decodeToUtf8(bytes, charset);
}

}  // namespace qx
