/*
 * Implements Firebird transactions and connections on the Firebird object interfaces. A
 * TFbTransaction's first start opens a Firebird transaction, and each further start, when nesting
 * is enabled, sets a save point named after its level; Commit and Rollback undo one level at a
 * time. TFbConnection turns its string parameters into an attach parameter block, attaches to or
 * creates the database, then reads the server's version to decide whether the session time zone
 * and type bindings apply. The connection lists its queries and transactions: a transaction
 * removes itself when it goes, and a dying connection nulls the back pointers of those still
 * listed. The attachment is changed or ended only under attLock, so CancelOperation on another
 * thread never races a detach.
 */
#include <unistd.h>

#include <ibase.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/error_handling.h"
#include "platform/fbclient/fb_internal.h"

namespace qx {

using namespace Firebird;
using fbi::Status;

namespace {

// An absent name gives an empty string, just as an empty value does.
UString ParamValue(const StringList& params, UStringView name)
{
    int i = params.IndexOfName(name);
    return i < 0 ? UString() : params.ValueFromIndex(i);
}

// Level 1 gives "QX_SP_1". A nested start at level n sets QX_SP_n and moves to n+1, so Commit and
// Rollback at level n address QX_SP_(n-1).
UString SavepointName(int level) { return u"QX_SP_" + IntToStr(level); }

// Raises the error of a failed attach or create; a time zone the server
// does not know is said in so many words, with the server's error nested.
[[noreturn]] void RaiseAttachError(Status& st, const UString& zone)
{
    try {
        st.Raise(nullptr);
    } catch (const EFbError& e) {
        // Any error other than an unknown time zone propagates unchanged.
        if (!e.HasCode(fbi::kGdsInvalidTimeZone)) throw;
        std::throw_with_nested(EDatabaseError(u"The server does not know the time zone \"" + zone +
                                              u"\" chosen for the session; name one it knows in TZ (such as "
                                              u"Europe/Budapest)"));
    }
}

}  // namespace

// ---- transaction -------------------------------------------------------------------

TFbTransaction::TFbTransaction(TFbConnection* connection) : fImpl(std::make_unique<Impl>())
{
    // A null connection leaves the transaction unbound until SetConnection.
    if (connection) SetConnection(connection);
}

TFbTransaction::~TFbTransaction()
{
    if (Active()) {
        // An active transaction is rolled back with all its save points, and any error is dropped.
        IgnoreErrors("a destructor must not raise", [&] { EndAll(false); });
    }
    // Releases an interface that a failed rollback left in the holder.
    fImpl->tra.reset();
    // The listeners are moved out first, so one that adds or removes a notification does not
    // disturb the loop.
    auto listeners = std::move(fFreeListeners);
    for (auto& l : listeners) {
        IgnoreErrors("every listener hears of the destruction, whatever one of them raises", [&] {
            if (l.second) l.second(this);
        });
    }
    // DetachTransaction also clears the connection's default and update references to it and tells
    // every query.
    if (fConnection) fConnection->DetachTransaction(this);
}

void TFbTransaction::SetConnection(TFbConnection* connection)
{
    // Rebinding to the same connection keeps the current options.
    if (connection == fConnection) return;
    if (Active()) throw EDatabaseError(u"Cannot move an active transaction to another connection");
    if (fConnection) fConnection->DetachTransaction(this);
    fConnection = connection;
    if (fConnection) {
        // The options are copied when the transaction is bound, so later changes to the
        // connection's TxOptions do not reach it. Only the internal transaction re-reads them at
        // each fresh start.
        fOptions = fConnection->TxOptions();
        fConnection->AttachTransaction(this);
    }
}

void TFbTransaction::StartTransaction()
{
    if (!fConnection) throw EDatabaseError(u"The transaction has no connection");
    fConnection->EnsureConnected();
    TFbConnection::Impl& ci = fConnection->impl();
    if (fLevel == 0) {
        // Lets the connection's internal transaction follow TxOptions as they are at each start.
        if (fConnection->fInternalTransaction.get() == this) fOptions = fConnection->TxOptions();
        // At most five bytes are used: the version, read or write, two for read committed, and
        // wait or nowait.
        unsigned char tpb[8];
        unsigned n = 0;
        tpb[n++] = isc_tpb_version3;
        tpb[n++] = fOptions.ReadOnly ? isc_tpb_read : isc_tpb_write;
        switch (fOptions.Isolation) {
        case xiRepeatableRead:
        case xiSnapshot: tpb[n++] = isc_tpb_concurrency; break;
        case xiSerializible: tpb[n++] = isc_tpb_consistency; break;
        default:
            tpb[n++] = isc_tpb_read_committed;
            tpb[n++] = isc_tpb_rec_version;
            break;
        }
        // The lock wait comes from the connection's UpdateOptions, not from the transaction's
        // options.
        tpb[n++] = fConnection->UpdateOptions().LockWait ? isc_tpb_wait : isc_tpb_nowait;
        Status st;
        // The Ref takes the interface before the check, so a raise still releases whatever was
        // returned.
        fbi::Ref<ITransaction> tra(ci.att->startTransaction(&st, n, tpb));
        st.Check(fConnection);
        fImpl->tra = std::move(tra);
        // A new serial lets a cursor tell that it was opened in an earlier Firebird transaction.
        ++fImpl->serial;
        fLevel = 1;
        return;
    }
    if (!fOptions.EnableNested) throw EDatabaseError(u"The transaction is already active");
    // ExecuteOn counts each save point as a structure change, so statements kept from before are
    // prepared again.
    fConnection->ExecuteOn(this, u"SAVEPOINT " + SavepointName(fLevel));
    ++fLevel;
}

void TFbTransaction::Commit()
{
    if (fLevel == 0) return;
    if (fLevel > 1) {
        // ONLY releases just this save point, and its work joins the enclosing level.
        fConnection->ExecuteOn(this, u"RELEASE SAVEPOINT " + SavepointName(fLevel - 1) + u" ONLY");
        --fLevel;
        return;
    }
    Status st;
    // A failed commit leaves the interface in the holder and fLevel at 1.
    if (!fImpl->tra.End(st, fbi::CommitCall)) st.Raise(fConnection);
    fLevel = 0;
}

void TFbTransaction::Rollback()
{
    if (fLevel == 0) return;
    if (fLevel > 1) {
        UString sp = SavepointName(fLevel - 1);
        // Rolling back to the save point and then releasing it keeps the server's save points in
        // step with fLevel.
        fConnection->ExecuteOn(this, u"ROLLBACK TO SAVEPOINT " + sp);
        fConnection->ExecuteOn(this, u"RELEASE SAVEPOINT " + sp + u" ONLY");
        --fLevel;
        return;
    }
    Status st;
    if (!fImpl->tra.End(st, fbi::RollbackCall)) st.Raise(fConnection);
    fLevel = 0;
}

void TFbTransaction::CommitRetaining()
{
    if (fLevel == 0) return;
    if (fLevel > 1) {
        // Inside a save point, "retaining" has no meaning of its own and acts as a plain Commit.
        Commit();
        return;
    }
    Status st;
    // The Firebird transaction stays open, so fLevel and serial are unchanged.
    fImpl->tra->commitRetaining(&st);
    st.Check(fConnection);
}

void TFbTransaction::RollbackRetaining()
{
    if (fLevel == 0) return;
    if (fLevel > 1) {
        Rollback();
        return;
    }
    Status st;
    fImpl->tra->rollbackRetaining(&st);
    st.Check(fConnection);
}

void TFbTransaction::EndAll(bool commit)
{
    if (fLevel == 0) return;
    if (!commit) {
        // Rolling the Firebird transaction back undoes every save point with it.
        fLevel = 1;
        Rollback();
        return;
    }
    fLevel = 1;  // committing the transaction keeps the work of every save point
    try {
        // Whatever the Commit raises, the transaction ends below with fLevel 0, so EndAll(true)
        // never leaves it active.
        Commit();
    } catch (...) {
        IgnoreErrors("the commit's error is raised; the interface is released below", [&] { Rollback(); });
        fImpl->tra.reset();
        fLevel = 0;
        throw;
    }
}

void TFbTransaction::AddFreeNotification(const void* key, std::function<void(TFbTransaction*)> listener)
{
    // Each key holds at most one listener, and adding again replaces it.
    RemoveFreeNotification(key);
    fFreeListeners.emplace_back(key, std::move(listener));
}

void TFbTransaction::RemoveFreeNotification(const void* key)
{
    fFreeListeners.erase(std::remove_if(fFreeListeners.begin(), fFreeListeners.end(),
                                        [key](const auto& l) { return l.first == key; }),
                         fFreeListeners.end());
}

// ---- connection ------------------------------------------------------------------------

void TFbConnection::Impl::SetAttachment(fbi::Ref<IAttachment> a)
{
    // Locked so that a cancel on another thread never meets the attachment while it changes.
    std::lock_guard lock(attLock);
    att = std::move(a);
}

bool TFbConnection::Impl::Detach(Status& st)
{
    std::lock_guard lock(attLock);
    if (att.End(st, fbi::DetachCall)) return true;
    att.reset();  // lost: its reference goes, without a second detach
    return false;
}

TFbConnection::TFbConnection() : fImpl(std::make_unique<Impl>())
{
    // The internal transaction serves as DefaultTransaction whenever fTransaction is null.
    fInternalTransaction = std::make_unique<TFbTransaction>(this);
}

TFbConnection::~TFbConnection()
{
    if (Connected()) {
        IgnoreErrors("a destructor must not raise", [&] { TFbConnection::DoDisconnect(); });
    }
    // Reset while the connection still exists, so the transaction's destructor can detach from
    // fTransactions.
    fInternalTransaction.reset();
    // Queries and transactions still listed outlive the connection, so their back pointers are
    // nulled.
    for (TFbQuery* q : fDataSets) {
        q->fConnection = nullptr;
        q->fTransaction = nullptr;
        q->fUpdateTransaction = nullptr;
    }
    for (TFbTransaction* t : fTransactions) t->fConnection = nullptr;
}

bool TFbConnection::Connected() const { return static_cast<bool>(fImpl->att); }

unsigned long long TFbConnection::PreparedStatements() const { return fImpl->prepares; }

void TFbConnection::SetConnected(bool value)
{
    if (value && !Connected()) {
        DoConnect();
    } else if (!value && Connected()) {
        DoDisconnect();
    }
}

UString TFbConnection::CharacterSet() const
{
    // " utf8 " gives "UTF8"; an empty or missing parameter gives "NONE".
    UString cs = AnsiUpperAscii(Trim(ParamValue(fParams, u"CharacterSet")));
    return cs.empty() ? UString(u"NONE") : cs;
}

int TFbConnection::SqlDialect() const
{
    if (Connected()) return fImpl->dialect;
    // Unlike DoConnect, this does not clamp: before connecting "2" gives 2, while the attach uses
    // 3.
    return StrToIntDef(Trim(ParamValue(fParams, u"SQLDialect")), 3);
}

void TFbConnection::DoConnect()
{
    UString driver = AnsiUpperAscii(Trim(fDriverName));
    // fDriverName wins, and the DriverID parameter is read only when it is blank.
    if (driver.empty()) driver = AnsiUpperAscii(Trim(ParamValue(fParams, u"DriverID")));
    if (driver == u"MYSQL")
        throw EDatabaseError(
            u"Cannot connect with the driver \"MySQL\": this system has no MySQL client; "
            u"only the Firebird driver \"FB\" is available");
    if (driver != u"FB")
        throw EDatabaseError(u"Cannot connect: unknown driver \"" + fDriverName + u"\" (only \"FB\" is available)");

    UString database = Trim(ParamValue(fParams, u"Database"));
    if (database.empty()) throw EDatabaseError(u"Cannot connect: the \"Database\" parameter is empty");
    UString server = Trim(ParamValue(fParams, u"Server"));
    UString port = Trim(ParamValue(fParams, u"Port"));
    // Server "db1", Port "3051" and Database "/data/x.fdb" give "db1/3051:/data/x.fdb".
    if (!server.empty()) database = server + (port.empty() ? UString() : u"/" + port) + u":" + database;

    UString charset = CharacterSet();
    // The codec opens before any attach, so a character set without a conversion fails before the
    // network is touched.
    fImpl->codec.Open(charset);
    fImpl->charset = charset;
    fImpl->charsetId = fbi::CharsetId(charset);
    int dialect = StrToIntDef(Trim(ParamValue(fParams, u"SQLDialect")), 3);
    if (dialect != 1 && dialect != 3) dialect = 3;

    UString openMode = AnsiUpperAscii(Trim(ParamValue(fParams, u"OpenMode")));
    // Any other OpenMode, blank included, only opens an existing database.
    bool create = openMode == u"CREATE";
    bool openOrCreate = openMode == u"OPENORCREATE";

    // Per-connection configuration from IBAdvanced: "Config=<lines>;..." entries.
    std::string config;
    UString advanced = ParamValue(fParams, u"IBAdvanced");
    if (!Trim(advanced).empty()) {
        std::size_t start = 0;
        // "<=" lets the text after the last ';' be read. With "Config=A;", the final pass sees an
        // empty entry and skips it.
        while (start <= advanced.size()) {
            std::size_t end = advanced.find(u';', start);
            if (end == UString::npos) end = advanced.size();
            UString entry = Trim(UStringView(advanced).substr(start, end - start));
            start = end + 1;
            if (entry.empty()) continue;
            std::size_t eq = entry.find(u'=');
            UString name = Trim(UStringView(entry).substr(0, eq == UString::npos ? entry.size() : eq));
            UString value = eq == UString::npos ? UString() : Trim(UStringView(entry).substr(eq + 1));
            // "Config=A;isc_dpb_config=B" gives "A\nB". An entry without '=' keeps an empty value
            // but must still use one of these names.
            if (SameText(name, u"Config") || SameText(name, u"isc_dpb_config")) {
                if (!config.empty()) config += "\n";
                config += ToUtf8(value);
            } else {
                throw EDatabaseError(u"Cannot connect: unsupported IBAdvanced entry \"" + name + u"\"");
            }
        }
    }

    // A 4.0 or newer server hands its newer types over as types this client
    // knows and runs the session in a chosen time zone: both go in the
    // attach's parameter block, which older servers and the 3.0 engine read
    // past. A zone that cannot be named fails the connect only on a server
    // that needs one (LearnServer).
    UString zone = Trim(ParamValue(fParams, u"SessionTimeZone"));
    std::exception_ptr zoneError;
    if (zone.empty()) {
        try {
            // Used only when SessionTimeZone is blank.
            zone = MachineTimeZoneName();
        } catch (const EDatabaseError&) {
            zoneError = std::current_exception();
            zone.clear();
        }
    }

    std::string bindings;
    // By default this gives "INT128 TO VARCHAR;DECFLOAT TO VARCHAR;TIME ZONE TO LEGACY".
    for (const std::string& b : fbi::SessionBindings(ZonedTimesAsText())) bindings += (bindings.empty() ? "" : ";") + b;

    // Built once per attempt, since a create adds page size, database character set and forced
    // writes. The inserts' errors are checked once, at the end.
    auto makeDpb = [&](Status& st, bool forCreate) {
        fbi::Disposed<IXpbBuilder> dpb(fbi::Util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
        st.Check(nullptr);
        // dbName is UTF-8, and this tag tells the server so.
        dpb->insertTag(&st, isc_dpb_utf8_filename);
        UString user = Trim(ParamValue(fParams, u"User_Name"));
        if (!user.empty()) dpb->insertString(&st, isc_dpb_user_name, ToUtf8(user).c_str());
        UString password = ParamValue(fParams, u"Password");
        // The password is used untrimmed, unlike the other names.
        if (!password.empty()) dpb->insertString(&st, isc_dpb_password, ToUtf8(password).c_str());
        UString role = Trim(ParamValue(fParams, u"RoleName"));
        if (!role.empty()) dpb->insertString(&st, isc_dpb_sql_role_name, ToUtf8(role).c_str());
        // NONE leaves the connection character set out of the block.
        if (charset != u"NONE") dpb->insertString(&st, isc_dpb_lc_ctype, ToUtf8(charset).c_str());
        dpb->insertInt(&st, isc_dpb_sql_dialect, dialect);
        if (!config.empty()) dpb->insertString(&st, isc_dpb_config, config.c_str());
        dpb->insertString(&st, fbi::kDpbSetBind, bindings.c_str());
        if (!zone.empty()) dpb->insertString(&st, fbi::kDpbSessionTimeZone, ToUtf8(zone).c_str());
        if (forCreate) {
            int pageSize = StrToIntDef(Trim(ParamValue(fParams, u"PageSize")), 0);
            if (pageSize > 0) dpb->insertInt(&st, isc_dpb_page_size, pageSize);
            if (charset != u"NONE") dpb->insertString(&st, isc_dpb_set_db_charset, ToUtf8(charset).c_str());
            UString fw = AnsiUpperAscii(Trim(ParamValue(fParams, u"ForcedWrites")));
            // Forced writes are only ever turned off explicitly; any other value leaves the
            // server's default.
            if (fw == u"FALSE" || fw == u"NO" || fw == u"0") dpb->insertInt(&st, isc_dpb_force_write, 0);
        }
        st.Check(nullptr);
        return dpb;
    };

    std::string dbName = ToUtf8(database);
    Status st;
    fbi::Ref<IAttachment> att;
    if (!create) {
        auto dpb = makeDpb(st, false);
        att.reset(
            fbi::Dispatcher()->attachDatabase(&st, dbName.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st)));
        dpb.reset();
        // OPENORCREATE falls back to create after any failed attach, not only a missing database.
        if (st.Failed() && !openOrCreate) RaiseAttachError(st, zone);
        if (st.Failed()) {
            // Cleared so the create starts with a clean status.
            st.Clear();
            att.reset();
            create = true;
        }
    }
    if (create) {
        auto dpb = makeDpb(st, true);
        att.reset(
            fbi::Dispatcher()->createDatabase(&st, dbName.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st)));
        dpb.reset();
        if (st.Failed()) RaiseAttachError(st, zone);
    }
    // Set before LearnServer, which queries this attachment.
    fImpl->SetAttachment(std::move(att));
    fImpl->dialect = dialect;
    try {
        LearnServer(zone, zoneError);
    } catch (...) {
        Status dst;
        // The detach's own error is dropped. Detach empties the holder either way, and the version
        // fields are reset so nothing of the failed session stays.
        fImpl->Detach(dst);
        fServerVersion.clear();
        fServerMajor = fServerMinor = 0;
        fSessionTimeZone.clear();
        throw;
    }
}

namespace {

// A time zone name as Firebird knows it: letters, digits and "/_+-".
bool PlausibleZoneName(const std::string& name)
{
    // "Europe/Budapest" passes, while "EST5EDT,M3.2.0" fails on ','. The leading '/' and ".."
    // checks keep the name beneath the zoneinfo folder it is joined to.
    if (name.empty() || name.size() > 64 || name.front() == '/' || name.find("..") != std::string::npos) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
               c == '+' || c == '-';
    });
}

// The zone name in a path below a zoneinfo folder ("" when there is none).
std::string ZoneOfPath(const std::string& path)
{
    // The last "zoneinfo/" counts: "/usr/share/zoneinfo/posix/Europe/Budapest" gives
    // "Europe/Budapest".
    const std::string marker = "zoneinfo/";
    const auto at = path.rfind(marker);
    if (at == std::string::npos) return std::string();
    std::string name = path.substr(at + marker.size());
    for (const char* prefix : {"posix/", "right/"})
        if (name.rfind(prefix, 0) == 0) name = name.substr(std::string(prefix).size());
    return name;
}

}  // namespace

UString TFbConnection::MachineTimeZoneName()
{
    // Sources are tried in order: TZ, the /etc/localtime link, /etc/timezone, then "UTC". Only a
    // bad TZ raises; the others fall through.
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        // A leading ':' is dropped, so ":Europe/Budapest" is read as "Europe/Budapest".
        std::string name = tz[0] == ':' ? std::string(tz + 1) : std::string(tz);
        if (name.find("zoneinfo/") != std::string::npos) name = ZoneOfPath(name);
        if (name == "UTC0" || name == "GMT0" || name == "UTC" || name == "GMT") return u"UTC";
        // The name must also exist as a file under /usr/share/zoneinfo.
        if (!PlausibleZoneName(name) || !std::filesystem::exists("/usr/share/zoneinfo/" + name))
            throw EDatabaseError(u"The machine's time zone TZ=\"" + FromUtf8(tz) +
                                 u"\" is no zone name (such as Europe/Budapest); the session of a Firebird 4.0 or "
                                 u"newer server needs one to hand over times with a time zone");
        return FromUtf8(name);
    }
    std::error_code ec;
    // The error_code overloads keep filesystem errors from raising. A failed read_symlink yields
    // an empty path, which ZoneOfPath and PlausibleZoneName reject.
    if (std::filesystem::is_symlink("/etc/localtime", ec)) {
        std::string name = ZoneOfPath(std::filesystem::read_symlink("/etc/localtime", ec).string());
        if (PlausibleZoneName(name)) return FromUtf8(name);
    }
    if (std::ifstream in("/etc/timezone"); in) {
        std::string name;
        std::getline(in, name);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) name.pop_back();
        // The name from /etc/timezone is taken only when /etc/localtime exists.
        if (PlausibleZoneName(name) && std::filesystem::exists("/etc/localtime", ec)) return FromUtf8(name);
    }
    return u"UTC";
}

namespace fbi {

std::vector<std::string> SessionBindings(bool zonedTimesAsText)
{
    // The order is fixed, and only the third binding depends on the flag. DoConnect and
    // BindingStatementsInEffect both build from this list.
    return {"INT128 TO VARCHAR", "DECFLOAT TO VARCHAR",
            zonedTimesAsText ? "TIME ZONE TO VARCHAR" : "TIME ZONE TO LEGACY"};
}

}  // namespace fbi

// Only exactly "1" after trimming turns this on; "true" leaves it off.
bool TFbConnection::ZonedTimesAsText() const { return Trim(ParamValue(fParams, u"ZonedTimesAsText")) == u"1"; }

void TFbConnection::LearnServer(const UString& zone, const std::exception_ptr& zoneError)
{
    // Cleared first, so a failed query leaves the connection without version or session zone.
    fServerVersion.clear();
    fServerMajor = fServerMinor = 0;
    fSessionTimeZone.clear();
    static const unsigned char items[] = {isc_info_firebird_version, isc_info_end};
    unsigned char buf[512] = {0};
    Status st;
    fImpl->att->getInfo(&st, sizeof items, items, sizeof buf, buf);
    // A server that cannot tell its version is older than any that needs
    // the binding below.
    if (st.Failed()) return;
    // tag, 2-byte length, count of texts, then each text with a 1-byte length;
    // the first text is the server's.
    if (buf[0] == isc_info_firebird_version && buf[3] > 0) {
        // The length byte is clamped to the buffer, so an overlong value cannot read past it.
        const std::size_t len = buf[4];
        fServerVersion = FromUtf8(
            std::string_view(reinterpret_cast<const char*>(buf + 5), std::min<std::size_t>(len, sizeof buf - 5)));
    }
    // "LI-V4.0.7.3271 Firebird 4.0": the numbers after the first "V".
    const std::size_t v = fServerVersion.find(u'V');
    if (v != UString::npos) {
        std::size_t i = v + 1;
        auto number = [&]() {
            int n = 0;
            while (i < fServerVersion.size() && fServerVersion[i] >= u'0' && fServerVersion[i] <= u'9')
                n = n * 10 + (fServerVersion[i++] - u'0');
            return n;
        };
        // "LI-V4.0.7.3271" gives major 4 and minor 0. Without a 'V', both stay 0.
        fServerMajor = number();
        if (i < fServerVersion.size() && fServerVersion[i] == u'.') {
            ++i;
            fServerMinor = number();
        }
    }
    // For older or unparsed versions, a zone error is dropped and fSessionTimeZone stays empty.
    if (fServerMajor < 4) return;
    // The attach asked for the bindings and the zone; without a zone the
    // server's would be the session's.
    if (zoneError) std::rethrow_exception(zoneError);
    // A zone reaches this line only when one was named or found, since a failed lookup left
    // zoneError set.
    fSessionTimeZone = zone;
}

std::vector<UString> TFbConnection::BindingStatementsInEffect() const
{
    std::vector<UString> statements;
    // Empty unless LearnServer found a 4.0 or newer server; otherwise it yields, for example, "SET
    // BIND OF INT128 TO VARCHAR".
    if (fSessionTimeZone.empty()) return statements;
    for (const std::string& b : fbi::SessionBindings(ZonedTimesAsText()))
        statements.push_back(u"SET BIND OF " + FromUtf8(b));
    return statements;
}

bool TFbConnection::CancelOperation(bool abort)
{
    // A detach under way (or a cancel of another thread) holds the lock:
    // there is nothing to cancel then.
    std::unique_lock lock(fImpl->attLock, std::try_to_lock);
    // try_to_lock means this never blocks. false covers "nothing to cancel", and a failed cancel
    // also returns false.
    if (!lock.owns_lock() || !fImpl->att) return false;
    IAttachment* att = fImpl->att.get();
    Status st;
    // fb_cancel_abort is used when abort is set; otherwise fb_cancel_raise makes the running call
    // raise.
    att->cancelOperation(&st, abort ? fb_cancel_abort : fb_cancel_raise);
    return !st.Failed();
}

void TFbConnection::DoDisconnect()
{
    if (!Connected()) return;
    // Only the first error is kept and raised after the detach, so every step still runs.
    std::exception_ptr first;
    auto keep = [&first]() {
        if (!first) first = std::current_exception();
    };
    // Walks a copy, so the loop holds even if a Close changes fDataSets.
    for (TFbQuery* q : std::vector<TFbQuery*>(fDataSets)) {
        try {
            if (q->Active()) q->Close();
        } catch (...) {
            keep();
        }
    }
    // Statements are dropped while the attachment still exists.
    for (TFbQuery* q : fDataSets) q->DropStatement();
    for (TFbTransaction* t : std::vector<TFbTransaction*>(fTransactions)) {
        if (!t->Active()) continue;
        try {
            // Any DisconnectAction other than xdRollback commits.
            t->EndAll(t->Options().DisconnectAction != xdRollback);
        } catch (...) {
            keep();
        }
    }
    Status st;
    if (!fImpl->Detach(st)) {
        try {
            st.Raise(this);
        } catch (...) {
            keep();
        }
    }
    if (first) std::rethrow_exception(first);
}

void TFbConnection::EnsureConnected()
{
    if (Connected()) return;
    // Without AutoConnect, a closed connection raises instead of connecting.
    if (!fResourceOptions.AutoConnect) throw EDatabaseError(u"The connection is not open");
    SetConnected(true);
    if (!Connected()) throw EDatabaseError(u"The connection is not open");
}

void TFbConnection::ReleaseClients()
{
    std::exception_ptr first;
    for (TFbQuery* q : std::vector<TFbQuery*>(fDataSets)) {
        try {
            if (q->Active()) q->Close();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

TFbTransaction* TFbConnection::DefaultTransaction() const
{
    // Never null while the connection lives: the internal transaction exists from construction
    // until destruction.
    return fTransaction ? fTransaction : fInternalTransaction.get();
}

bool TFbConnection::InTransaction() const
{
    TFbTransaction* t = DefaultTransaction();
    return t && t->Active();
}

// These five calls act on whatever DefaultTransaction returns at the moment.
void TFbConnection::StartTransaction() { DefaultTransaction()->StartTransaction(); }
void TFbConnection::Commit() { DefaultTransaction()->Commit(); }
void TFbConnection::Rollback() { DefaultTransaction()->Rollback(); }
void TFbConnection::CommitRetaining() { DefaultTransaction()->CommitRetaining(); }
void TFbConnection::RollbackRetaining() { DefaultTransaction()->RollbackRetaining(); }

int TFbConnection::ExecSQL(UStringView sql) { return ExecSQL(sql, {}); }

int TFbConnection::ExecSQL(UStringView sql, const std::vector<Variant>& values)
{
    EnsureConnected();
    TFbQuery q(this);
    q.SQL().SetText(sql);
    // Values fill parameters by position. Extra values are ignored, and missing ones leave the
    // rest unset.
    for (std::size_t i = 0; i < values.size() && static_cast<int>(i) < q.Params().Count(); ++i)
        q.Params()[static_cast<int>(i)].SetValue(values[i]);
    // In an active default transaction the statement runs there and is not committed here.
    if (InTransaction()) {
        q.SetTransaction(DefaultTransaction());
        q.ExecSQL();
        return q.RowsAffected();
    }
    // Otherwise a temporary read-write transaction commits on success or rolls back on failure.
    TFbTransaction t(this);
    t.Options().ReadOnly = false;
    t.StartTransaction();
    q.SetTransaction(&t);
    try {
        q.ExecSQL();
        t.Commit();
    } catch (...) {
        IgnoreErrors("the statement failed already; its error is the one raised", [&] { t.Rollback(); });
        throw;
    }
    return q.RowsAffected();
}

void TFbConnection::ExecuteOn(TFbTransaction* t, UStringView sql)
{
    Status st;
    // The text is encoded in the connection's character set.
    std::string text = EncodeText(sql);
    // Each statement run here counts as a possible structure change.
    ++fImpl->structureChanges;
    // Runs unprepared, with no parameters or output. It needs an attachment and a started
    // transaction in `t`.
    fImpl->att->execute(&st, t->impl().tra.get(), 0, text.c_str(), fImpl->dialect, nullptr, nullptr, nullptr, nullptr);
    st.Check(this);
}

std::string TFbConnection::EncodeText(UStringView text) const { return fImpl->codec.Encode(text); }

UString TFbConnection::DecodeText(std::string_view bytes) const { return fImpl->codec.Decode(bytes); }

void TFbConnection::AttachDataSet(TFbQuery* q)
{
    // A query already listed is not added twice.
    if (std::find(fDataSets.begin(), fDataSets.end(), q) == fDataSets.end()) fDataSets.push_back(q);
}

void TFbConnection::DetachDataSet(TFbQuery* q)
{
    fDataSets.erase(std::remove(fDataSets.begin(), fDataSets.end(), q), fDataSets.end());
}

void TFbConnection::AttachTransaction(TFbTransaction* t)
{
    // A transaction already listed is not added twice.
    if (std::find(fTransactions.begin(), fTransactions.end(), t) == fTransactions.end()) fTransactions.push_back(t);
}

void TFbConnection::DetachTransaction(TFbTransaction* t)
{
    fTransactions.erase(std::remove(fTransactions.begin(), fTransactions.end(), t), fTransactions.end());
    // The connection's default and update references are cleared, so they never point at a
    // transaction that is gone.
    if (fTransaction == t) fTransaction = nullptr;
    if (fUpdateTransaction == t) fUpdateTransaction = nullptr;
    // Each query hears of it, including those that never used `t`.
    for (TFbQuery* q : fDataSets) q->TransactionGone(t);
}

}  // namespace qx
