// Shared pieces of the Firebird client implementation (not a public header).
#pragma once

#include <firebird/Interface.h>
#include <unicode/ucnv.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/fbclient/fbclient.h"

namespace qx::fbi {

Firebird::IMaster* Master();
Firebird::IUtil* Util();
Firebird::IProvider* Dispatcher();

// Attach parameters of Firebird 4.0 and newer servers (this client's
// headers predate them): the session's time zone and its data type
// bindings, the latter as "SET BIND OF" clauses without those words.
inline constexpr unsigned char kDpbSessionTimeZone = 91;
inline constexpr unsigned char kDpbSetBind = 93;
// The session's bindings, each a "SET BIND OF" clause without those words:
// 128-bit integers and DECFLOAT as their exact text, times with a time zone
// as local times (or, `zonedTimesAsText`, as the server's text with their
// zone).
std::vector<std::string> SessionBindings(bool zonedTimesAsText);
// A time zone the server does not know ("Invalid time zone region").
inline constexpr long kGdsInvalidTimeZone = 335545214;

// The field type an untyped parameter takes from its first value
// (ftUnknown for null).
TFieldType FieldTypeOf(VarType t);

// A status vector for one call; raise() turns its errors into EFbError.
// Status() borrows one of the thread's spare vectors; Status(Status::Own)
// makes one of its own, for an object that keeps it for all its calls
// (clearing it with Clear before each).
class Status {
public:
    struct Own {};
    Status();
    explicit Status(Own);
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
    bool fOwn = false;
};

// Owns one reference to a Firebird interface (statement, result set,
// metadata, transaction, blob...) and releases it when it goes. The calls
// that end an interface (commit, rollback, free, close, cancel) release it
// themselves when they succeed; End runs such a call and lets go then.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) noexcept : fPtr(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : fPtr(std::exchange(other.fPtr, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) reset(std::exchange(other.fPtr, nullptr));
        return *this;
    }
    ~Ref() { reset(); }

    T* get() const noexcept { return fPtr; }
    T* operator->() const noexcept { return fPtr; }
    explicit operator bool() const noexcept { return fPtr != nullptr; }
    // Releases the interface held and takes `p`.
    void reset(T* p = nullptr) noexcept
    {
        if (fPtr) fPtr->release();
        fPtr = p;
    }
    // Runs `end(interface, status)`. Success: the interface is gone and the
    // holder empty. Failure: the holder keeps it and `st` tells why.
    template <class EndCall>
    bool End(Status& st, EndCall&& end)
    {
        if (!fPtr) return true;
        end(fPtr, &st);
        if (st.Failed()) return false;
        fPtr = nullptr;
        return true;
    }
    // The same for clean-up: a failed end releases the interface and the
    // error is dropped (there is nothing left to do with it).
    template <class EndCall>
    void EndQuietly(EndCall&& end) noexcept
    {
        if (!fPtr) return;
        Status st;
        EndQuietly(st, end);
    }
    // The same with a status vector of the caller's (left clean).
    template <class EndCall>
    void EndQuietly(Status& st, EndCall&& end) noexcept
    {
        if (!End(st, end)) reset();
        st.Clear();
    }

private:
    T* fPtr = nullptr;
};

// Owns a Firebird object that ends with dispose() instead of release() (a
// parameter block builder).
struct DisposeCall {
    void operator()(Firebird::IDisposable* p) const noexcept { p->dispose(); }
};
template <class T>
using Disposed = std::unique_ptr<T, DisposeCall>;

// The end calls for End and EndQuietly.
inline void CloseCall(Firebird::IResultSet* rs, Firebird::CheckStatusWrapper* st) { rs->close(st); }
inline void FreeCall(Firebird::IStatement* s, Firebird::CheckStatusWrapper* st) { s->free(st); }
inline void CommitCall(Firebird::ITransaction* t, Firebird::CheckStatusWrapper* st) { t->commit(st); }
inline void RollbackCall(Firebird::ITransaction* t, Firebird::CheckStatusWrapper* st) { t->rollback(st); }
inline void CloseBlobCall(Firebird::IBlob* b, Firebird::CheckStatusWrapper* st) { b->close(st); }
inline void CancelBlobCall(Firebird::IBlob* b, Firebird::CheckStatusWrapper* st) { b->cancel(st); }
inline void DetachCall(Firebird::IAttachment* a, Firebird::CheckStatusWrapper* st) { a->detach(st); }

constexpr unsigned kUnknownCharset = ~0u;
// Firebird's fixed number of a character set named in the connection
// parameters; kUnknownCharset for a name not listed.
unsigned CharsetId(UStringView fbCharsetName);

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
    // The attachment. The connection's own thread uses it freely; it takes
    // `attLock` to change or end it. CancelOperation, which may run on any
    // thread, cancels under that lock, so a detach never frees the attachment
    // beneath a cancel, nor does a cancel meet a detach under way.
    fbi::Ref<Firebird::IAttachment> att;
    std::mutex attLock;
    int dialect = 3;
    UString charset = u"NONE";
    unsigned charsetId = 0;  // Firebird's number of `charset`; fbi::kUnknownCharset when not known
    fbi::Codec codec;
    // Counts the statements run that may have changed the database's
    // structure (anything but a plain query or row change): a statement
    // kept from before one of them is prepared again.
    unsigned long long structureChanges = 0;
    // Counts the statements prepared on the server (PreparedStatements).
    unsigned long long prepares = 0;
    // Decodes text that the server describes with character set `id`.
    UString DecodeById(unsigned id, std::string_view bytes) const;

    // Takes `a` as the attachment.
    void SetAttachment(fbi::Ref<Firebird::IAttachment> a);
    // Detaches; the holder is empty afterwards. A detach that fails (a lost
    // connection) releases the attachment instead, without a second detach;
    // `st` tells why then.
    bool Detach(fbi::Status& st);
};

struct TFbTransaction::Impl {
    fbi::Ref<Firebird::ITransaction> tra;
    // Counts the Firebird transactions started: a cursor remembers the one
    // it was opened in.
    unsigned long long serial = 0;
};

}  // namespace qx
