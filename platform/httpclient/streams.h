// In-memory byte streams with a position, and a text stream that knows the
// character set of its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ustring.h"

namespace qx {

class TMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes) : fData(std::move(bytes)) {}
    virtual ~TMemoryStream() = default;

    // Reads up to `count` bytes from the position; returns how many.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes at the position (overwriting, then growing) and moves past it.
    void Write(const void* buffer, std::size_t count);
    void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
    // Appends everything of `source` from its position to its end.
    void CopyFrom(TMemoryStream& source);

    std::int64_t Size() const { return static_cast<std::int64_t>(fData.size()); }
    std::int64_t Position() const { return static_cast<std::int64_t>(fPosition); }
    // Clamped to 0..Size().
    void SetPosition(std::int64_t position);
    void Clear();

    // All bytes, whatever the position.
    const std::string& Bytes() const { return fData; }
    // The bytes from the position to the end.
    std::string_view Remaining() const { return std::string_view(fData).substr(fPosition); }

private:
    std::string fData;
    std::size_t fPosition = 0;
};

// A stream of text in a named character set ("utf-8", "windows-1250",
// "us-ascii", "iso-8859-2", ...; anything ICU knows).
class TStringStream : public TMemoryStream {
public:
    explicit TStringStream(UStringView text = u"", std::string charset = "utf-8");
    const std::string& Charset() const { return fCharset; }
    // All bytes decoded by the character set.
    UString DataString() const;

private:
    std::string fCharset;
};

// Bytes in a character set to text; an empty or unknown character set reads
// as UTF-8. "windows-1250" uses the system's own code page table.
UString DecodeText(std::string_view bytes, std::string_view charset);
// Text to bytes in a character set (unknown: UTF-8).
std::string EncodeText(UStringView text, std::string_view charset);

}  // namespace qx
