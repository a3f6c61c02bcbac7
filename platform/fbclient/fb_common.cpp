/*
 * Loads the Firebird client library on first use and hands out its master, util and dispatcher
 * interfaces, then builds the client-side helpers on top of them. Status objects come from a
 * per-thread pool and, on failure, Status::Raise turns the client's error vector into an EFbError
 * whose message lines are decoded with the connection's character set. Codec and DecodeById
 * convert between UTF-16 text and Firebird character sets, using built-in tables for common sets
 * and ICU for the rest. The file also holds the parameter list, whose version changes on each Add,
 * and the SQL line list, which caches its joined text and batches change notices between
 * BeginUpdate-style counts.
 */
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/error_handling.h"
#include "platform/fbclient/fb_internal.h"
#include "platform/fbclient/fb_newer_codes.h"

namespace qx {

namespace fbi {

using namespace Firebird;

namespace {

// libfbclient, opened at its first use rather than when the program starts:
// a run that never reaches the database (the early exits of the program)
// neither loads nor binds the client and the libraries it brings. These are
// the client's only functions called by name; the rest goes through its
// interfaces.
struct ClientLibrary {
    // All four pointers stay null until the library is bound; a null masterInterface is what
    // Client() reads as failure.
    decltype(&Firebird::fb_get_master_interface) masterInterface = nullptr;
    decltype(&::fb_interpret) interpret = nullptr;
    decltype(&::isc_sqlcode) sqlcode = nullptr;
    decltype(&::fb_sqlstate) sqlstate = nullptr;
};

// The versioned soname is opened, so a development symlink without a number is not needed.
constexpr const char* kClientLibrary = "libfbclient.so.2";

// Binds the library at most once per process; when that attempt fails, every later call throws
// again with the same stored reason, without retrying dlopen.
const ClientLibrary& Client()
{
    static ClientLibrary lib;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        // Global: the engine and the plugins the client loads find it as if
        // the program had been linked with it.
        void* handle = ::dlopen(kClientLibrary, RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            const char* why = ::dlerror();
            // dlerror() may return null, so the reason can stay empty.
            failure = why ? why : "";
            return;
        }
        lib.masterInterface =
            reinterpret_cast<decltype(lib.masterInterface)>(::dlsym(handle, "fb_get_master_interface"));
        lib.interpret = reinterpret_cast<decltype(lib.interpret)>(::dlsym(handle, "fb_interpret"));
        lib.sqlcode = reinterpret_cast<decltype(lib.sqlcode)>(::dlsym(handle, "isc_sqlcode"));
        lib.sqlstate = reinterpret_cast<decltype(lib.sqlstate)>(::dlsym(handle, "fb_sqlstate"));
        if (!lib.masterInterface || !lib.interpret || !lib.sqlcode || !lib.sqlstate) {
            // A partly bound library counts as not loaded: resetting every pointer makes the check
            // below throw.
            lib = ClientLibrary{};
            failure = "a function of the client is missing";
        }
    });
    if (!lib.masterInterface)
        throw EDatabaseError(u"The Firebird client library " + FromUtf8(kClientLibrary) + u" cannot be loaded: " +
                             FromUtf8(failure));
    return lib;
}

}  // namespace

IMaster* Master()
{
    // If Client() throws, the static is left uninitialised and the next call tries again, throwing
    // the same error.
    static IMaster* master = Client().masterInterface();
    return master;
}

IUtil* Util()
{
    static IUtil* util = Master()->getUtilInterface();
    return util;
}

IProvider* Dispatcher()
{
    // Kept for the whole process: releasing it would unload the providers.
    static IProvider* provider = Master()->getDispatcher();
    return provider;
}

namespace {

// Status vectors are reused: every client call needs one.
struct StatusPool {
    std::vector<IStatus*> free;
    ~StatusPool()
    {
        for (IStatus* s : free) s->dispose();
    }
};

StatusPool& Pool()
{
    // thread_local: each thread reuses only its own statuses, and the pool's destructor disposes
    // of them when the thread ends.
    thread_local StatusPool pool;
    return pool;
}

IStatus* TakeStatus()
{
    StatusPool& pool = Pool();
    // An empty pool creates a new status from the master interface; it joins the pool when given
    // back.
    if (pool.free.empty()) return Master()->getStatus();
    IStatus* s = pool.free.back();
    pool.free.pop_back();
    return s;
}

// `s` must be clean (the holder clears it through its wrapper, which
// knows whether any call wrote to it).
void GiveBackStatus(IStatus* s)
{
    StatusPool& pool = Pool();
    // At most 16 idle statuses are kept per thread; any more are disposed of at once.
    if (pool.free.size() < 16)
        pool.free.push_back(s);
    else
        s->dispose();
}

}  // namespace

// Borrowed from the pool; the destructor clears it and gives it back.
Status::Status() : fRaw(TakeStatus()), fWrap(fRaw) {}

// The Own form gets a fresh status that never enters the pool and is disposed of in the
// destructor.
Status::Status(Own) : fRaw(Master()->getStatus()), fWrap(fRaw), fOwn(true) {}

Status::~Status()
{
    if (fOwn) {
        fRaw->dispose();
        return;
    }
    // Clearing first keeps the rule of GiveBackStatus that a pooled status is clean.
    fWrap.init();
    GiveBackStatus(fRaw);
}

void Status::Raise(const TFbConnection* con)
{
    // The error vector is a run of kind/value pairs ending with isc_arg_end; a cstring entry takes
    // three slots (kind, length, pointer).
    const intptr_t* vec = fWrap.getErrors();
    std::vector<long> codes;
    std::vector<std::vector<std::string>> codeArgs;  // each code's arguments
    int osError = 0;
    for (const intptr_t* p = vec; *p != isc_arg_end;) {
        intptr_t kind = *p++;
        if (kind == isc_arg_gds) {
            codes.push_back(static_cast<long>(*p));
            codeArgs.emplace_back();
        }
        // Only the first OS error code is kept.
        if ((kind == isc_arg_unix || kind == isc_arg_win32) && osError == 0) osError = static_cast<int>(*p);
        // Arguments seen before the first gds code have no code to belong to and are dropped.
        if (!codeArgs.empty()) {
            if (kind == isc_arg_string && *p) codeArgs.back().emplace_back(reinterpret_cast<const char*>(*p));
            if (kind == isc_arg_number) codeArgs.back().push_back(std::to_string(*p));
            if (kind == isc_arg_cstring && p[1])
                codeArgs.back().emplace_back(reinterpret_cast<const char*>(p[1]), static_cast<std::size_t>(*p));
        }
        if (kind == isc_arg_cstring) ++p;  // length, then the pointer
        ++p;
    }
    // The message lines, in the attachment's character set (or UTF-8 before there is one).
    UString message;
    // Each fb_interpret call writes one message line and moves `iv` past the entries it used; a
    // result of zero or less means no lines are left.
    const ISC_STATUS* iv = reinterpret_cast<const ISC_STATUS*>(vec);
    char buf[1024];
    while (true) {
        ISC_LONG len = Client().interpret(buf, sizeof buf, &iv);
        if (len <= 0) break;
        std::string_view line(buf, std::strlen(buf));
        // A code of a newer server this client has no words for: the
        // server's own message, with the code and its name.
        std::string newer;
        constexpr std::string_view unknown = "unknown ISC error ";
        // The number after the prefix is matched against the collected codes, and the first
        // match's arguments fill the newer message; with no match the line stays as the client
        // wrote it.
        if (line.starts_with(unknown)) {
            const long code = std::strtol(buf + unknown.size(), nullptr, 10);
            for (std::size_t i = 0; i < codes.size() && newer.empty(); ++i)
                if (codes[i] == code) newer = NewerCodeMessage(code, codeArgs[i]);
            if (!newer.empty()) line = newer;
        }
        // Without a connection the line is read as UTF-8.
        UString text = con ? con->DecodeText(line) : FromUtf8(line);
        if (!message.empty()) message += u"\r\n";
        message += text;
    }
    if (message.empty()) message = u"Firebird client error";
    int sqlCode = static_cast<int>(Client().sqlcode(reinterpret_cast<const ISC_STATUS*>(vec)));
    // SQLSTATE is five characters plus the terminator.
    char state[6] = {0};
    Client().sqlstate(state, reinterpret_cast<const ISC_STATUS*>(vec));
    // The first gds code becomes the primary code, or 0 when the vector held none.
    EFbError e(message, codes.empty() ? 0 : codes.front(), sqlCode, std::string(state));
    e.Codes() = codes;
    e.SetOsError(osError);
    // The status is cleared before throwing; the exception already holds every code, message and
    // state it needs.
    fWrap.init();
    throw e;
}

Codec::~Codec()
{
    if (fCnv) ucnv_close(fCnv);
}

void Codec::Open(const UString& name)
{
    // Reopening releases the previous ICU converter first.
    if (fCnv) {
        ucnv_close(fCnv);
        fCnv = nullptr;
    }
    UString n = AnsiUpperAscii(Trim(name));
    // An empty name, NONE and WIN1250 all use the built-in CP1250 tables.
    if (n.empty() || n == u"NONE" || n == u"WIN1250") {
        fKind = Kind::Cp1250;
        return;
    }
    if (n == u"UTF8" || n == u"UNICODE_FSS") {
        fKind = Kind::Utf8;
        return;
    }
    if (n == u"OCTETS" || n == u"ISO8859_1" || n == u"ASCII") {
        fKind = Kind::Latin1;
        return;
    }
    std::string icuName;
    std::string a = ToUtf8(n);
    // Firebird names are rewritten to ICU names, e.g. WIN1251 to windows-1251, ISO8859_2 to
    // ISO-8859-2, DOS866 to ibm-866; other names go to ICU unchanged.
    if (a.rfind("WIN", 0) == 0) {
        icuName = "windows-" + a.substr(3);
    } else if (a.rfind("ISO8859_", 0) == 0) {
        icuName = "ISO-8859-" + a.substr(8);
    } else if (a.rfind("DOS", 0) == 0) {
        icuName = "ibm-" + a.substr(3);
    } else if (a == "KOI8R") {
        icuName = "KOI8-R";
    } else if (a == "KOI8U") {
        icuName = "KOI8-U";
    } else {
        icuName = a;
    }
    UErrorCode err = U_ZERO_ERROR;
    fCnv = ucnv_open(icuName.c_str(), &err);
    // A name ICU cannot open raises EDatabaseError naming the upper-cased character set.
    if (U_FAILURE(err) || !fCnv) {
        fCnv = nullptr;
        throw EDatabaseError(u"Character set " + n + u" is not supported by this client");
    }
    fKind = Kind::Icu;
}

std::string Codec::Encode(UStringView text) const
{
    switch (fKind) {
    case Kind::Cp1250: return ToCp1250(text);
    case Kind::Utf8: return ToUtf8(text);
    case Kind::Latin1: {
        std::string s;
        s.reserve(text.size());
        // Each UTF-16 unit above 255 becomes '?', one byte per unit.
        for (UChar c : text) s.push_back(c < 256 ? static_cast<char>(c) : '?');
        return s;
    }
    case Kind::Icu: {
        UErrorCode err = U_ZERO_ERROR;
        // Room for four bytes per UTF-16 unit plus four, e.g. 44 bytes for 10 units; on any ICU
        // failure the text is encoded as CP1250 instead.
        std::string out(text.size() * 4 + 4, '\0');
        int32_t n = ucnv_fromUChars(fCnv, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                    static_cast<int32_t>(text.size()), &err);
        if (U_FAILURE(err)) return ToCp1250(text);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    }
    // Reached only for a kind not handled above; yields empty bytes.
    return std::string();
}

unsigned CharsetId(UStringView fbCharsetName)
{
    static constexpr std::pair<std::u16string_view, unsigned> kIds[] = {
        {u"NONE", 0},       {u"OCTETS", 1},     {u"ASCII", 2},    {u"UNICODE_FSS", 3}, {u"UTF8", 4},
        {u"ISO8859_1", 21}, {u"ISO8859_2", 22}, {u"WIN1250", 51}, {u"WIN1251", 52},    {u"WIN1252", 53},
    };
    // The name is trimmed and upper-cased, so " utf8 " gives 4; names not in the table give
    // kUnknownCharset.
    const UString upper = AnsiUpperAscii(Trim(fbCharsetName));
    for (const auto& [name, id] : kIds)
        if (upper == name) return id;
    return kUnknownCharset;
}

UString Codec::Decode(std::string_view bytes) const
{
    switch (fKind) {
    case Kind::Cp1250: return FromCp1250(bytes);
    case Kind::Utf8: return FromUtf8(bytes);
    case Kind::Latin1: {
        UString s;
        s.reserve(bytes.size());
        // Each byte becomes the code point of the same value.
        for (unsigned char c : bytes) s.push_back(c);
        return s;
    }
    case Kind::Icu: {
        UErrorCode err = U_ZERO_ERROR;
        // Two UTF-16 units per byte plus two; an ICU failure falls back to decoding as CP1250.
        UString out(bytes.size() * 2 + 2, u'\0');
        int32_t n = ucnv_toUChars(fCnv, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &err);
        if (U_FAILURE(err)) return FromCp1250(bytes);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    }
    return UString();
}

}  // namespace fbi

UString TFbConnection::Impl::DecodeById(unsigned id, std::string_view bytes) const
{
    // Common ids are decoded directly; every other id, NONE (0) included, goes through the
    // connection's codec.
    switch (id) {
    case 3:  // UNICODE_FSS
    case 4:  // UTF8
        return FromUtf8(bytes);
    case 51:  // WIN1250
        return FromCp1250(bytes);
    case 1: {  // OCTETS
        UString s;
        s.reserve(bytes.size());
        for (unsigned char c : bytes) s.push_back(c);
        return s;
    }
    default: return codec.Decode(bytes);
    }
}

namespace {
bool gSilentMode = false;
}

void SetFbSilentMode(bool value) { gSilentMode = value; }
bool FbSilentMode() { return gSilentMode; }

// ---- EFbError ------------------------------------------------------------------

EFbError::EFbError(UString message, long gdsCode, int sqlCode, std::string sqlState)
    : EDatabaseError(std::move(message)), fGdsCode(gdsCode), fSqlCode(sqlCode), fSqlState(std::move(sqlState))
{
    // A zero code is not stored; Raise later replaces the list with every gds code of the vector.
    if (gdsCode) fCodes.push_back(gdsCode);
}

bool EFbError::HasCode(long gdsCode) const
{
    for (long c : fCodes)
        if (c == gdsCode) return true;
    return false;
}

// Searches `e` and then its chain of nested causes, returning the first EFbError found or null.
const EFbError* FindFbError(const std::exception& e)
{
    if (const auto* fb = dynamic_cast<const EFbError*>(&e)) return fb;
    const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
    if (!nested || !nested->nested_ptr()) return nullptr;
    const EFbError* found = nullptr;
    // A nested cause that is not a std::exception is caught by IgnoreErrors and leaves the result
    // null.
    IgnoreErrors("a cause that is no std::exception carries no Firebird error", [&] {
        try {
            nested->rethrow_nested();
        } catch (const std::exception& inner) {
            // The nested object lives as long as `e` holds it.
            found = FindFbError(inner);
        }
    });
    return found;
}

// ---- parameters ------------------------------------------------------------------

TFieldType fbi::FieldTypeOf(VarType t)
{
    switch (t) {
    case VarType::Null: return ftUnknown;
    case VarType::Boolean: return ftBoolean;
    case VarType::Integer: return ftInteger;
    case VarType::Int64: return ftLargeint;
    case VarType::Double: return ftFloat;
    case VarType::Date: return ftDateTime;
    case VarType::String: return ftString;
    case VarType::Bytes: return ftBlob;
    case VarType::Decimal: return ftFMTBcd;
    }
    return ftUnknown;
}

void TFbParam::SetValue(const Variant& v)
{
    // The type is inferred from the value only while none is set, so a type chosen earlier stays.
    if (fDataType == ftUnknown) fDataType = fbi::FieldTypeOf(v.Type());
    fValue = v;
    fBound = true;
}

void TFbParam::SetValue(Variant&& v)
{
    if (fDataType == ftUnknown) fDataType = fbi::FieldTypeOf(v.Type());
    fValue = std::move(v);
    fBound = true;
}

void TFbParam::SetText(UStringView v)
{
    if (fDataType == ftUnknown) fDataType = ftString;
    fValue.AssignText(v);
    fBound = true;
}

// A cleared parameter holds null yet still counts as bound.
void TFbParam::Clear()
{
    fValue = Variant();
    fBound = true;
}

// Sets type and value together, replacing any type chosen before.
void TFbParam::Assign(TFieldType type, Variant value)
{
    fDataType = type;
    fValue = std::move(value);
    fBound = true;
}

void TFbParam::SetAsString(UStringView v)
{
    // String-like types chosen earlier are kept; any other type becomes ftString.
    if (fDataType != ftFixedChar && fDataType != ftWideString && fDataType != ftFixedWideChar && fDataType != ftMemo &&
        fDataType != ftWideMemo && fDataType != ftFmtMemo)
        fDataType = ftString;
    fValue.AssignText(v);
    fBound = true;
}

void TFbParam::SetAsWideString(UStringView v) { Assign(ftWideString, Variant(UString(v))); }

void TFbParam::SetAsSmallInt(int v) { Assign(ftSmallint, Variant(v)); }

void TFbParam::SetAsInteger(std::int32_t v) { Assign(ftInteger, Variant(static_cast<int>(v))); }

void TFbParam::SetAsLargeInt(std::int64_t v) { Assign(ftLargeint, Variant(static_cast<long long>(v))); }

void TFbParam::SetAsFloat(double v) { Assign(ftFloat, Variant(v)); }

void TFbParam::SetAsBCD(double v) { Assign(ftBCD, Variant(v)); }

void TFbParam::SetAsFMTBCD(double v) { Assign(ftFMTBcd, Variant(v)); }

void TFbParam::SetAsBoolean(bool v) { Assign(ftBoolean, Variant(v)); }

void TFbParam::SetAsDate(TDateTime v) { Assign(ftDate, Variant::FromDate(v)); }

void TFbParam::SetAsTime(TDateTime v) { Assign(ftTime, Variant::FromDate(v)); }

void TFbParam::SetAsDateTime(TDateTime v) { Assign(ftDateTime, Variant::FromDate(v)); }

void TFbParam::SetAsSQLTimeStamp(TDateTime v) { Assign(ftTimeStamp, Variant::FromDate(v)); }

void TFbParam::SetAsMemo(UStringView v) { Assign(ftMemo, Variant(UString(v))); }

void TFbParam::SetAsBlob(std::string bytes) { Assign(ftBlob, Variant::FromBytes(std::move(bytes))); }

TFbParam& TFbParams::operator[](int index)
{
    // Indexes run from 0 to Count() - 1; anything else raises EDatabaseError.
    if (index < 0 || index >= Count()) throw EDatabaseError(u"Parameter index out of range (" + IntToStr(index) + u")");
    return *fItems[static_cast<std::size_t>(index)];
}

const TFbParam& TFbParams::operator[](int index) const
{
    if (index < 0 || index >= Count()) throw EDatabaseError(u"Parameter index out of range (" + IntToStr(index) + u")");
    return *fItems[static_cast<std::size_t>(index)];
}

TFbParam* TFbParams::FindParam(UStringView name)
{
    // Callers mostly write a name as the text does: that is the cheap test.
    for (auto& p : fItems)
        if (p->Name() == name) return p.get();
    // Then a case-insensitive pass; with duplicate names the first match in list order wins.
    for (auto& p : fItems)
        if (SameText(p->Name(), name)) return p.get();
    return nullptr;
}

TFbParam& TFbParams::ParamByName(UStringView name)
{
    TFbParam* p = FindParam(name);
    if (!p) throw EDatabaseError(u"Parameter '" + UString(name) + u"' not found");
    return *p;
}

TFbParam& TFbParams::Add(UString name)
{
    fItems.push_back(std::make_unique<TFbParam>(std::move(name)));
    // Each Add takes a number from one process-wide counter, so the new version differs from every
    // version any list held before.
    fVersion = NewVersion();
    return *fItems.back();
}

unsigned long long TFbParams::NewVersion()
{
    static std::atomic<unsigned long long> next{1};
    // Relaxed order is enough: only the uniqueness of each number is used.
    return next.fetch_add(1, std::memory_order_relaxed);
}

// ---- SQL line list -------------------------------------------------------------

const UString& TFbSqlStrings::Text() const
{
    // The joined text is built on first request and cached until Changed() marks it stale.
    if (!fTextValid) {
        fText = fLines.Text();
        fTextValid = true;
    }
    return fText;
}

void TFbSqlStrings::SetText(UStringView text)
{
    fLines.SetText(text);
    Changed();
}

void TFbSqlStrings::Clear()
{
    fLines.Clear();
    Changed();
}

void TFbSqlStrings::Add(UString line)
{
    fLines.Add(std::move(line));
    Changed();
}

void TFbSqlStrings::EndUpdate()
{
    // Extra EndUpdate calls never push the count below zero.
    if (fUpdating > 0) --fUpdating;
    // One notice is sent after the outermost EndUpdate, and only when a change happened during the
    // update.
    if (fUpdating == 0 && fPending) {
        fPending = false;
        if (fOnChange) fOnChange();
    }
}

void TFbSqlStrings::Changed()
{
    // The cache is invalidated at once even while notices are held back, so Text() is always
    // current.
    fTextValid = false;
    if (fUpdating > 0) {
        fPending = true;
        return;
    }
    if (fOnChange) fOnChange();
}

}  // namespace qx
