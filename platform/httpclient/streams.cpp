/*
 * Implements the in-memory byte stream, whose one position every method here keeps within
 * 0..Size(). It also implements the text conversions a TStringStream uses to turn its text into
 * bytes on construction and back in DataString. UTF-8 and code page 1250 go through their own
 * functions. Any other character set name goes to an ICU converter, with UTF-8 used whenever ICU
 * cannot open or run it.
 */
#include "platform/httpclient/streams.h"

#include <unicode/ucnv.h>
#include <algorithm>
#include <cstring>

namespace qx {

std::size_t TMemoryStream::Read(void* buffer, std::size_t count)
{
    // The position never exceeds the size, so the subtraction cannot wrap; at the end n is 0 and
    // nothing is copied.
    std::size_t n = std::min(count, fData.size() - fPosition);
    if (n) std::memcpy(buffer, fData.data() + fPosition, n);
    fPosition += n;
    return n;
}

void TMemoryStream::Write(const void* buffer, std::size_t count)
{
    if (!count) return;
    // Bytes before the end are overwritten and only the part past it grows the buffer: size 10,
    // position 8, 5 bytes written gives size 13 and position 13.
    if (fPosition + count > fData.size()) fData.resize(fPosition + count);
    std::memcpy(fData.data() + fPosition, buffer, count);
    fPosition += count;
}

void TMemoryStream::CopyFrom(TMemoryStream& source)
{
    std::string_view rest = source.Remaining();
    // The remaining bytes are copied out first because Write may grow the destination's buffer,
    // which would invalidate the view if source and destination are the same stream.
    std::string copy(rest);
    Write(copy.data(), copy.size());
    // The source ends up at its end, so a second CopyFrom from it appends nothing.
    source.SetPosition(source.Size());
}

void TMemoryStream::SetPosition(std::int64_t position)
{
    if (position < 0) position = 0;
    if (position > Size()) position = Size();
    fPosition = static_cast<std::size_t>(position);
}

void TMemoryStream::Clear()
{
    fData.clear();
    fPosition = 0;
}

TStringStream::TStringStream(UStringView text, std::string charset)
    : TMemoryStream(EncodeText(text, charset)), fCharset(std::move(charset))
{}

UString TStringStream::DataString() const { return DecodeText(Bytes(), fCharset); }

namespace {

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isUtf8(const std::string& cs) { return cs.empty() || cs == "utf-8" || cs == "utf8"; }
bool isCp1250(const std::string& cs) { return cs == "windows-1250" || cs == "cp1250" || cs == "x-cp1250"; }

}  // namespace

UString DecodeText(std::string_view bytes, std::string_view charset)
{
    // Names are lowered so that "UTF-8" or "Windows-1250" match the checks below; an empty name
    // counts as UTF-8.
    std::string cs = lowerAscii(charset);
    if (isUtf8(cs)) return FromUtf8(bytes);
    if (isCp1250(cs)) return FromCp1250(bytes);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(cs.c_str(), &err);
    if (U_FAILURE(err) || !conv) return FromUtf8(bytes);
    // Room for twice the input in UTF-16 units plus two; any failure ICU reports, a result too
    // long for this room included, makes the bytes read as UTF-8 instead.
    UString out(bytes.size() * 2 + 2, u'\0');
    err = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &err);
    ucnv_close(conv);
    if (U_FAILURE(err)) return FromUtf8(bytes);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string EncodeText(UStringView text, std::string_view charset)
{
    std::string cs = lowerAscii(charset);
    if (isUtf8(cs)) return ToUtf8(text);
    if (isCp1250(cs)) return ToCp1250(text);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(cs.c_str(), &err);
    if (U_FAILURE(err) || !conv) return ToUtf8(text);
    // Room for four bytes per UTF-16 unit plus four; as above, any ICU failure falls back to
    // UTF-8.
    std::string out(text.size() * 4 + 4, '\0');
    err = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                static_cast<int32_t>(text.size()), &err);
    ucnv_close(conv);
    if (U_FAILURE(err)) return ToUtf8(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace qx
