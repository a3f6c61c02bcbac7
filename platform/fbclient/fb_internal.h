// Shared pieces of the Firebird client implementation (not a public header).
#pragma once

#include <firebird/Interface.h>
#include <unicode/ucnv.h>

#include <string>

#include "platform/fbclient/fbclient.h"

namespace qx::fbi {

Firebird::IMaster* Master();
Firebird::IUtil* Util();
Firebird::IProvider* Dispatcher();

// The field type an untyped parameter takes from its first value
// (ftUnknown for null).
TFieldType FieldTypeOf(VarType t);

// A status vector for one call; raise() turns its errors into EFbError.
class Status {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::CheckStatusWrapper* operator&() { return &fWrap; }
    bool Failed() const { return (fWrap.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    void Clear() { fWrap.init(); }
    [[noreturn]] void Raise(const TFbConnection* con);
    void Check(const TFbConnection* con)
    {
        if (Failed()) Raise(con);
    }

private:
    Firebird::IStatus* fRaw;
    Firebird::CheckStatusWrapper fWrap;
};

// Text conversion for one Firebird character set.
class Codec {
public:
    Codec() = default;
    ~Codec();
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
    // Raises EDatabaseError for a character set without a conversion.
    void Open(const UString& fbCharsetName);
    std::string Encode(UStringView text) const;
    UString Decode(std::string_view bytes) const;

private:
    enum class Kind { Cp1250, Utf8, Latin1, Icu } fKind = Kind::Cp1250;
    UConverter* fCnv = nullptr;
};

}  // namespace qx::fbi

namespace qx {

struct TFbConnection::Impl {
    Firebird::IAttachment* att = nullptr;
    int dialect = 3;
    UString charset = u"NONE";
    fbi::Codec codec;
    // Decodes text that the server describes with character set `id`.
    UString DecodeById(unsigned id, std::string_view bytes) const;
};

struct TFbTransaction::Impl {
    Firebird::ITransaction* tra = nullptr;
    // Counts the Firebird transactions started: a cursor remembers the one
    // it was opened in.
    unsigned long long serial = 0;
};

}  // namespace qx
