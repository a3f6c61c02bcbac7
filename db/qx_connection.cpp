/*
 * Implements the database connection on top of TFbConnection for a Firebird or a MySQL driver.
 * initConnection fills the name=value parameters and transaction options, and before each physical
 * connect DoConnect lets the server-specific settings rewrite the database name and parameters.
 * After the connect it builds the driver's SQL parser, server utilities and structure info, resets
 * per-connection caches and registers a lock user. On disconnect, SetConnected notifies and closes
 * every registered TqxSQL, DoDisconnect ends open transactions and records whether one stayed
 * open, and SetConnected then raises that as an EDatabaseError. The file also keeps copies of the
 * connection, a log stack of started transactions and a reference-counted internal read-only
 * transaction.
 */
#include "db/qx_connection.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <random>

#include "db/qx_field_helpers.h"
#include "db/qx_sql.h"
#include "dbinfo/qx_db_server_utils.h"
#include "diag/activation_listener.h"
#include "diag/delay_meter.h"
#include "diag/logged_user.h"
#include "diag/logger.h"
#include "platform/datetime.h"
#include "platform/error_handling.h"
#include "platform/files.h"
#include "sql/sql_dialects.h"
#include "text/text_utils.h"

namespace qx {

// The process's generator for lock-user IDs.
std::mt19937& LockUserRandomGenerator()
{
    // Starts from a fixed seed; seedLockUserRandom reseeds it after each physical connect made
    // without a connection definition.
    static std::mt19937 generator(0);
    return generator;
}

// ---- unit start-up ------------------------------------------------------------------

namespace {

// The unit's start-up creates the process-wide database listener; the
// listener's own global releases it at process end.
struct ConnectionUnit {
    ConnectionUnit() { InitDbActivationListener(); }
};
// Constructed during static initialisation of this unit, so the listener exists before any
// connection is made.
const ConnectionUnit connectionUnit;

TqxDbErrorMessageHandler& errorMessageHandler()
{
    // Function-local static, so the handler is built on first use and not subject to static
    // initialisation order.
    static TqxDbErrorMessageHandler handler;
    return handler;
}

// Seeds from the clock mixed with the process ID and the system's random
// source, so that processes started together draw different IDs.
void seedLockUserRandom()
{
    // The 64-bit tick count is split into two 32-bit halves below so that no bits are lost in the
    // seed sequence.
    const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    std::uint32_t sys = 0;
    IgnoreErrors("without a random device the seed comes from the clock alone", [&] {
        std::random_device rd;
        sys = rd();
    });
    std::seed_seq seq{static_cast<std::uint32_t>(now), static_cast<std::uint32_t>(now >> 32),
                      static_cast<std::uint32_t>(::getpid()), sys};
    LockUserRandomGenerator().seed(seq);
}

// Message of the EDatabaseError that SetConnected raises when DoDisconnect had to roll back a
// transaction still open.
const char16_t* const kInTransactionAtDisconnect = u"Database in Transaction but Disconnect";

}  // namespace

void SetDbErrorMessageHandler(TqxDbErrorMessageHandler handler) { errorMessageHandler() = std::move(handler); }

// Adapts a text-only handler to the two-argument form by dropping the exception; an empty function
// clears the handler instead of installing a wrapper that would call it.
void SetDbErrorMessageHandler(std::function<void(UStringView text)> handler)
{
    if (!handler) {
        errorMessageHandler() = nullptr;
        return;
    }
    errorMessageHandler() = [handler = std::move(handler)](UStringView text, const std::exception*) { handler(text); };
}

// Needed because a bare nullptr converts to both std::function types and would make the other two
// overloads ambiguous.
void SetDbErrorMessageHandler(std::nullptr_t) { errorMessageHandler() = nullptr; }

void ShowDbErrorMessage(UStringView text, const std::exception* cause)
{
    if (errorMessageHandler()) {
        errorMessageHandler()(text, cause);
        return;
    }
    // Without an installed handler, messages go to stderr as UTF-8.
    std::fprintf(stderr, "%s\n", ToUtf8(text).c_str());
}

// ---- TqxBookmark ----------------------------------------------------------------------

UString TqxBookmark::getDataValuesStr() const
{
    // Builds one "FIELDNAME=value\r\n" line per field of the current row; restoreDataSetPositions
    // compares these strings to find a row again, and an absent or closed dataset yields an empty
    // string.
    if (!DS || !DS->Active()) return UString();
    UString s;
    for (int i = 0; i < DS->FieldCount(); ++i)
        s += DS->Fields(i)->FieldName() + u"=" + getFieldAsString(DS->Fields(i)) + u"\r\n";
    return s;
}

// ---- construction -----------------------------------------------------------------------

TqxConnection::TqxConnection()
{
    try {
        SetLoginPrompt(false);
        ResourceOptions().KeepConnection = true;
        fServerUtils = std::make_unique<TqxDefaultDbServerUtils>();
        fLogger = std::make_unique<TqxLogger>(u"");
        durationMeter = std::make_unique<TqxDurationMeter>();
    } catch (const std::exception& e) {
        std::throw_with_nested(Exception(U("error during Construction of TqxConnection: ") + ExceptionMessage(e)));
    }
}

TqxConnection::~TqxConnection()
{
    // Set first, before the disconnect and the clean-up below run.
    fDestroying = true;
    IgnoreErrors("a destructor must not raise", [&] { SetConnected(false); });
    // Iterates over a copy so that a statement unregistering itself during the callback cannot
    // disturb the loop.
    for (TqxSQL* s : std::vector<TqxSQL*>(fStatements)) s->DatabaseDestroyed(this);
    fStatements.clear();
    // Copies made from this connection lose their back pointer, and this connection leaves its own
    // source's list, so neither side keeps a dangling pointer.
    for (auto& [t, relation] : fdatabasetransactions) t->fCopiedFrom = nullptr;
    if (fCopiedFrom) fCopiedFrom->RemoveTransactionDatabase(this);
    fOwnedCopies.clear();
    fConnectSettings.reset();
    // The default transaction is detached before the owned transactions are destroyed.
    SetTransaction(nullptr);
    internalReadTransaction = nullptr;
    fOwnedTransactions.clear();
}

void TqxConnection::RegisterStatement(TqxSQL* s)
{
    // Duplicates are ignored, so each statement is notified once on disconnect or destruction.
    if (std::find(fStatements.begin(), fStatements.end(), s) == fStatements.end()) fStatements.push_back(s);
}

void TqxConnection::UnregisterStatement(TqxSQL* s)
{
    fStatements.erase(std::remove(fStatements.begin(), fStatements.end(), s), fStatements.end());
}

// ---- configuration ------------------------------------------------------------------------

void TqxConnection::initConnection(TqxDbDriver databaseDriver, const UString& databaseFile, const UString& userName,
                                   const UString& password, const UString& charSet,
                                   TqxTransactionIsolationLevel TransactionIsolationLevel,
                                   std::unique_ptr<TqxDbServerSpecificConnectSettings> iserverspeccon)
{
    // Reconfiguring always disconnects first and starts from an empty parameter list.
    SetConnected(false);
    SetLoginPrompt(false);
    Params().Clear();
    fActDatabaseDriver = databaseDriver;

    auto& tx = TxOptions();
    // Transactions are started and ended only explicitly, through the start/commit/rollback
    // helpers below.
    tx.EnableNested = true;
    tx.AutoCommit = false;
    tx.AutoStart = false;
    tx.AutoStop = false;
    // Any level other than repeatable read or serializable becomes read committed.
    switch (TransactionIsolationLevel) {
    case QxTrRepeatableRead: tx.Isolation = xiRepeatableRead; break;
    case QxTrSerializable: tx.Isolation = xiSerializible; break;
    default: tx.Isolation = xiReadCommitted; break;
    }
    UpdateOptions().LockWait = false;

    if (databaseDriver == QxDbFirebird) {
        SetDriverName(u"FB");
        SetNameValue(Params(), u"Database", databaseFile);
        SetNameValue(Params(), u"User_Name", userName);
        SetNameValue(Params(), u"Password", password);
        SetNameValue(Params(), u"CharacterSet", charSet);
        SetNameValue(Params(), u"OpenMode", u"Open");
        SetNameValue(Params(), u"SQLDialect", u"3");
        // Settings passed in are kept as given; otherwise the FB defaults are made and marked as
        // automatic.
        if (iserverspeccon) {
            SetConnectSettings(std::move(iserverspeccon));
        } else {
            createDefaultConnectSettings();
        }
    } else {
        SetDriverName(u"MySQL");
        UString server, port, database = databaseFile;
        // A MySQL location may be "server[:port]<TAB>database"; for example "db1:3306\tsales"
        // gives Server=db1, Port=3306, Database=sales, while text without a tab is the database
        // name alone.
        const auto tab = databaseFile.find(u'\t');
        if (tab != UString::npos) {
            const UString serverPart = Trim(UStringView(databaseFile).substr(0, tab));
            database = Trim(UStringView(databaseFile).substr(tab + 1));
            server = serverPart;
            const auto colon = serverPart.find(u':');
            if (colon != UString::npos) {
                server = Trim(UStringView(serverPart).substr(0, colon));
                port = Trim(UStringView(serverPart).substr(colon + 1));
            }
        }
        if (!server.empty()) SetNameValue(Params(), u"Server", server);
        if (!port.empty()) SetNameValue(Params(), u"Port", port);
        SetNameValue(Params(), u"Database", database);
        SetNameValue(Params(), u"User_Name", userName);
        SetNameValue(Params(), u"Password", password);
        SetNameValue(Params(), u"CharacterSet", charSet);
    }
}

void TqxConnection::SetConnectSettings(std::unique_ptr<TqxDbServerSpecificConnectSettings> value)
{
    // Settings set here are never replaced by createDefaultConnectSettings.
    fAutoMadeConnectionSettings = false;
    fConnectSettings = std::move(value);
}

void TqxConnection::createDefaultConnectSettings()
{
    // Only automatically made settings are discarded, so a switch away from the FB driver does not
    // keep the FB defaults.
    if (fAutoMadeConnectionSettings) fConnectSettings.reset();
    fAutoMadeConnectionSettings = false;
    if (!fConnectSettings && UpperCase(Trim(DriverName())) == u"FB") {
        fConnectSettings = std::make_unique<TqxFBServerSpecificConnectSettings>();
        fAutoMadeConnectionSettings = true;
    }
}

UString TqxConnection::GetdatabaseName() { return Params().Values(u"Database"); }

void TqxConnection::SetdatabaseName(const UString& value) { SetNameValue(Params(), u"Database", value); }

UString TqxConnection::GetLogFileName() { return fLogger ? fLogger->logFullFileName() : UString(); }

void TqxConnection::SetLogFileName(const UString& value)
{
    if (fLogger) fLogger->SetLogFullFileName(value);
}

void TqxConnection::SetInTransaction(bool value)
{
    // Only true has an effect; setting false neither commits nor rolls back.
    if (value) startTransactionQx(true, u"TqxConnection:setintransaction - > 553");
}

TqxDbDriver TqxConnection::getDbDriverByName(const UString& name)
{
    // Any name other than MYSQL, compared trimmed and case-insensitively, gives Firebird,
    // including an empty one.
    return UpperCase(Trim(name)) == u"MYSQL" ? qxDbMySQl : QxDbFirebird;
}

TqxTransactionIsolationLevel TqxConnection::getIsolationLevelByName(const UString& name)
{
    // Compared exactly and case-sensitively; any other text, including empty, gives read
    // committed.
    if (name == u"Serializable") return QxTrSerializable;
    if (name == u"RepeatableRead") return QxTrRepeatableRead;
    return QxTrReadCommitted;
}

// ---- driver-specific objects ---------------------------------------------------------------

void TqxConnection::createSqlParserForDriver()
{
    const UString driver = UpperCase(Trim(DriverName()));
    // An existing parser is kept while it was made for the same driver name, so reconnecting to
    // the same driver reuses it.
    if (parser && UpperCase(Trim(parser->getConnectionDriverName())) == driver) return;
    // The parser runs its own lookups through this callback: each parameter is bound as a string
    // and every row of the result is returned as strings.
    TsqlQueryFunc query = [this](const UString& sql, const TsqlQueryParams& params) {
        TsqlRows rows;
        TqxSQL q(nullptr);
        q.SetDatabase(this);
        q.setSqlText(sql);
        for (const auto& [name, value] : params) setParamAsString(q.ParamByName(name), value);
        q.ExecQuery();
        while (!q.Eof()) {
            std::vector<UString> row;
            for (int i = 0; i < q.FieldCount(); ++i) row.push_back(getFieldAsString(q.Fields(i)));
            rows.push_back(std::move(row));
            q.Next();
        }
        q.Close();
        return rows;
    };
    // The parser kind follows fActDatabaseDriver from initConnection, not the driver name compared
    // above.
    if (fActDatabaseDriver == QxDbFirebird)
        parser = std::make_unique<TfbParser>(this, query);
    else
        parser = std::make_unique<TMySqlParser>(this, query);
}

void TqxConnection::createServerUtilsForDriver()
{
    const UString driver = UpperCase(Trim(DriverName()));
    if (fServerUtils && UpperCase(Trim(fServerUtils->getConnectionDriverName())) == driver) return;
    fServerUtils.reset();
    // An unknown driver name falls back to the default utilities, which take no connection.
    if (driver == u"FB")
        fServerUtils = std::make_unique<TqxFbServerUtils>(this);
    else if (driver == u"MYSQL")
        fServerUtils = std::make_unique<TqxMySqlServerUtils>(this);
    else
        fServerUtils = std::make_unique<TqxDefaultDbServerUtils>();
}

void TqxConnection::createDbStructureInfoForDriver()
{
    const UString driver = UpperCase(Trim(DriverName()));
    if (fDbStructureInfo && UpperCase(Trim(fDbStructureInfo->getConnectionDriverName())) == driver) return;
    // For a driver that is neither FB nor MYSQL, fDbStructureInfo is left as it was.
    if (driver == u"FB")
        fDbStructureInfo = std::make_unique<TqxFbStructureInfo>(this, &ffieldstructures);
    else if (driver == u"MYSQL")
        fDbStructureInfo = std::make_unique<TqxMySqlStructureInfo>(this, &ffieldstructures);
}

// ---- connecting ---------------------------------------------------------------------------

void TqxConnection::SetConnected(bool value)
{
    const bool wasConnected = Connected();
    // Copies share the source's lock-user ID, so only a non-copied connection without a connection
    // definition removes the lock user, and it does so while still connected.
    if (wasConnected && !value && !databaseisCloned && ConnectionDefName().empty()) removeLockUser();
    if (wasConnected && !value) {
        for (TqxSQL* s : std::vector<TqxSQL*>(fStatements)) {
            // Each statement is told first and then closed, and a failure in either step is
            // ignored so that the remaining statements are still handled.
            IgnoreErrors("a query that cannot close must not keep the connection from disconnecting",
                         [&] { s->DatabaseDisconnecting(); });
            IgnoreErrors("one statement that cannot close must not keep the connection from disconnecting", [&] {
                if (s->Active()) s->Close();
            });
        }
        IgnoreErrors("the physical disconnect closes the datasets again", [&] { ReleaseClients(); });
    }
    // Cleared before the base call, because DoDisconnect sets it during that call when a
    // transaction had to be rolled back.
    fLeftInTransactionAtDisconnect = false;
    TFbConnection::SetConnected(value);
    // Copies registered through addTransactionDatabase follow this connection's state.
    for (auto& [t, relation] : fdatabasetransactions) t->SetConnected(value);
    IgnoreErrors("the marker files only switch logging; without them logging stays as it was",
                 [&] { switchLogByMarkerFiles(); });
    // Raised only after the base call, the copies and the logging switch have all run, so the
    // connection is already fully disconnected when the error arrives.
    if (fLeftInTransactionAtDisconnect) {
        fLeftInTransactionAtDisconnect = false;
        throw EDatabaseError(UString(kInTransactionAtDisconnect));
    }
}

void TqxConnection::DoConnect()
{
    const bool noDefinition = ConnectionDefName().empty();
    // The settings hook runs only for connections without a connection definition, just before the
    // physical connect.
    if (noDefinition) {
        createDefaultConnectSettings();
        if (fConnectSettings) {
            SetdatabaseName(fConnectSettings->GetdatabaseNameBeforeConnect(GetdatabaseName()));
            fConnectSettings->AdjustParamsBeforeConnect(Params());
        }
    }
    TFbConnection::DoConnect();
    createSqlParserForDriver();
    // Seeded even when the connect did not succeed, since this runs before the Connected check.
    if (noDefinition) seedLockUserRandom();
    if (!Connected()) return;

    TFbTransaction* previous = Transaction();
    // Every connect gets a fresh default transaction; the previous one is freed only when it is
    // not active.
    SetTransaction(CreateAndGetTransaction(false));
    if (previous && !previous->Active()) FreeTransaction(previous);

    createServerUtilsForDriver();
    createDbStructureInfoForDriver();
    // Caches are reset on every connect without a definition; with a definition they are reset
    // only once ffirstconnect has been cleared by an earlier connect.
    if (noDefinition || !ffirstconnect) {
        ffieldstructures.clear();
        paramContainer.clear();
        fTransactionLogStack.Clear();
        gtemporarytables.reset();
        fTemporaryTablesDue = true;
        prepareLockTables();
        if (noDefinition) {
            registerLockUser();
            removeDeadLockUsers();
        }
    }
    ffirstconnect = false;
}

void TqxConnection::DoDisconnect()
{
    // The parser is dropped first, so the SQL analysis helpers return their no-parser results
    // while disconnected.
    parser.reset();
    // Layers the statements still hold end before the detach.
    for (TqxSQL* s : std::vector<TqxSQL*>(fStatements)) {
        IgnoreErrors("a layer that cannot end must not stop the disconnect, which ends its transaction",
                     [&] { s->EndLayerAtDisconnect(); });
    }
    TFbTransaction* def = Transaction();
    // Work in the default transaction is committed if possible; if it is still active afterwards
    // it is rolled back and the disconnect is reported through leftOpen.
    if (Connected() && def && def->Active()) def->Commit();
    bool leftOpen = false;
    if (def && def->Active()) {
        leftOpen = true;
        while (def->Active()) {
            // The loop ends when the transaction is inactive or when a rollback fails, so it
            // cannot spin on a failing rollback.
            if (!IgnoreErrors("the detach below rolls back what a failed rollback leaves", [&] { def->Rollback(); }))
                break;
        }
    }
    if (internalReadTransaction) {
        IgnoreErrors("the read-only transaction holds no changes and ends with the detach", [&] {
            if (internalReadTransaction->Active()) internalReadTransaction->Commit();
        });
        // The dependency count is reset with the transaction, so earlier acquirers no longer hold
        // a reference.
        FreeTransaction(internalReadTransaction);
        internalReadTransaction = nullptr;
        finternalReadTransactionDependencyCount = 0;
    }
    try {
        TFbConnection::DoDisconnect();
    } catch (...) {
        // The same reset runs on success and on failure, so a failed detach still leaves no
        // driver-specific objects.
        fServerUtils = std::make_unique<TqxDefaultDbServerUtils>();
        fDbStructureInfo.reset();
        gtemporarytables.reset();
        fTemporaryTablesDue = false;
        fLeftInTransactionAtDisconnect = leftOpen;
        throw;
    }
    fServerUtils = std::make_unique<TqxDefaultDbServerUtils>();
    fDbStructureInfo.reset();
    gtemporarytables.reset();
    fTemporaryTablesDue = false;
    fLeftInTransactionAtDisconnect = leftOpen;
}

Ttemptablelist* TqxConnection::temporaryTables() const
{
    // Fetched lazily after a connect marks the list due; the fields it writes must be mutable
    // because this method is const.
    if (fTemporaryTablesDue && Connected() && fDbStructureInfo) {
        fTemporaryTablesDue = false;
        gtemporarytables = fDbStructureInfo->getTemporaryTableList();
    }
    return gtemporarytables.get();
}

// ---- SQL text analysis ----------------------------------------------------------------------

bool TqxConnection::isSelectSql(const UString& sqlStr) { return parser ? parser->isSelectSql(sqlStr) : false; }
bool TqxConnection::isDDLSql(const UString& sqlStr) { return parser ? parser->isDDLSql(sqlStr) : false; }
bool TqxConnection::isDDLSqlWithoutComments(const UString& sqlStr)
{
    return parser ? parser->isDDLSqlWithoutComments(sqlStr) : false;
}
UString TqxConnection::removeConstantsAndComments(const UString& sqlStr)
{
    return parser ? parser->removeConstantsAndComments(sqlStr) : sqlStr;
}
UString TqxConnection::removeCommentsAndStringConstantsFromSql(const UString& sqlStr)
{
    // Unlike the other helpers here, this one throws when there is no parser; it returns the
    // parser's comment removal.
    if (!parser) throw Exception(u"TqxConnection.removeCommentsAndStringConstantsFromSql: no SQL parser");
    return parser->removeComments(sqlStr);
}

// ---- information ------------------------------------------------------------------------------

void TqxConnection::GetTableNames(StringList& list, bool includeSystemTables)
{
    // Structure info is made on demand; for an unknown driver it stays absent and the list is left
    // unchanged.
    if (!fDbStructureInfo) createDbStructureInfoForDriver();
    if (fDbStructureInfo) fDbStructureInfo->getTableNames(includeSystemTables, list);
}

void TqxConnection::GetDatabaseVersions(std::int32_t& ODSmajor, std::int32_t& ODSminor)
{
    TqxSQL q(nullptr);
    q.SetDatabase(this);
    q.setSqlText(u"Select MON$ODS_MAJOR,MON$ODS_MINOR from MON$DATABASE");
    q.ExecQuery();
    // Errors from running the query itself still propagate; only a failure to read the two fields
    // gives the fallback.
    if (!IgnoreErrors("a row without the ODS fields counts as the oldest structure, 2.1", [&] {
            ODSmajor = getFieldAsInteger(getFieldByName(q, u"MON$ODS_MAJOR"));
            ODSminor = getFieldAsInteger(getFieldByName(q, u"MON$ODS_MINOR"));
        })) {
        ODSmajor = 2;
        ODSminor = 1;
    }
    q.Close();
}

double TqxConnection::GetDatabaseVersions()
{
    std::int32_t major = 0, minor = 0;
    GetDatabaseVersions(major, minor);
    // major + "." + minor read as a number, without depending on the
    // process's decimal separator.
    double fraction = minor;
    while (fraction >= 1) fraction /= 10;
    // A minor version of 0 adds nothing, so ODS 11.0 gives 11.0.
    return major + fraction;
}

std::int32_t TqxConnection::getMaxRecordCountOfSql(const UString& sqlStr)
{
    std::int32_t result = 0;
    // Any failure, including a text that is not a SELECT, gives 0.
    IgnoreErrors("a text the count cannot be built from, or a count that fails, counts no rows", [&] {
        if (!parser) createSqlParserForDriver();
        if (!parser->isSelectSql(sqlStr)) return;
        parser->sql.SetText(sqlStr);
        parser->Parse();
        // Digits in the modifiers before the field list limit the count; for example "first 10"
        // gives n = 10, so 25 matching rows report 10.
        const UString digits = ExtractDigits(parser->CommandModifiersBeforeFields());
        int n = 0;
        if (!digits.empty() && !TryStrToInt(digits, n)) n = 0;
        TqxSQL q(nullptr);
        q.SetDatabase(this);
        // Builds a count over the same FROM, WHERE and GROUP BY, leaving out the field list and
        // ORDER BY.
        q.setSqlText(u"select count(*) " + parser->SqlFragment_FromAndJoin() + u"\r\n" + parser->SqlFragment_where() +
                     u"\r\n" + parser->SqlFragment_groupBy());
        q.ExecQuery();
        const std::int32_t count = q.Eof() ? 0 : getFieldAsInteger(q.Fields(0));
        q.Close();
        // With n of 0 or a non-numeric modifier, the full count is returned.
        result = n > 0 ? std::min(n, count) : count;
    });
    return result;
}

void TqxConnection::fillParamParserCommandsBySqlStr(const UString& sqlStr, StringList& paramParserCommands)
{
    // The output list is cleared even when there is no parser.
    paramParserCommands.Clear();
    if (parser) parser->fillParamParserCommandsBySqlStr(sqlStr, paramParserCommands);
}

UString TqxConnection::getParamDatasForDisplay(const TParamDataList& paramDatas)
{
    UString s;
    for (const auto& p : paramDatas) s += p.getForDisplay() + u"\r\n";
    return s;
}

UString TqxConnection::getSqlForDbPlatform(const UString& sqlStr, TstructList& parsedFields)
{
    // Without a parser both the result and parsedFields are left as they are, with an empty
    // result.
    if (!parser) return UString();
    parser->sql.SetText(sqlStr);
    parser->Parse();
    parser->copyParsedFieldsTo(parsedFields);
    return parser->getSqlForDbPlatform();
}

void TqxConnection::getSelectSqlFragments(const UString& sqlStr, UString& selectFields, UString& fromAndJoin,
                                          UString& where, UString& groupBy, UString& orderBy)
{
    // All outputs are cleared first, so without a parser each comes back empty.
    selectFields.clear();
    fromAndJoin.clear();
    where.clear();
    groupBy.clear();
    orderBy.clear();
    if (!parser) return;
    parser->sql.SetText(sqlStr);
    parser->Parse();
    selectFields = parser->SqlFragment_selectFields();
    fromAndJoin = parser->SqlFragment_FromAndJoin();
    where = parser->SqlFragment_where();
    groupBy = parser->SqlFragment_groupBy();
    orderBy = parser->SqlFragment_orderBy();
}

UString TqxConnection::getParsedFieldsStr()
{
    return parser ? parser->getParsedFieldsStr(true, true, true, true, true) : UString();
}

UString TqxConnection::getConnectionDatas()
{
    StringList shown = Params();
    for (int i = 0; i < shown.Count(); ++i)
        if (SameText(Trim(shown.Names(i)), u"Password")) shown[i] = shown.Names(i) + u"=*****";
    return u"Name         = " + Name() + u"\r\n" + u"DriverName   = " + DriverName() + u"\r\n" + u"DatabaseName = " +
           GetdatabaseName() + u"\r\n" + u"SqlDialect   = " + IntToStr(fSqlDialect) + u"\r\n" + u"Params: " +
           u"\r\n\r\n" + shown.Text();
}

// ---- copies, scripts and direct statements -----------------------------------------------------

TqxConnection* TqxConnection::CloneWithoutConnect(TqxConnection* iConnection)
{
    TqxConnection* target = iConnection;
    if (!target) {
        // A copy made here is owned by this connection and destroyed with it.
        fOwnedCopies.push_back(std::make_unique<TqxConnection>());
        target = fOwnedCopies.back().get();
    }
    // The copy takes this connection's character set, driver and level.
    UString charSet = Params().Values(u"CharacterSet");
    // Falls back to ServerCharSet when CharacterSet is empty.
    if (charSet.empty()) charSet = Params().Values(u"ServerCharSet");
    const UString levelName = Params().Values(u"IsolationLevel");
    TqxTransactionIsolationLevel level = getIsolationLevelByName(levelName);
    // Without an IsolationLevel parameter, the level is derived from the current options, with
    // snapshot counted as repeatable read.
    if (levelName.empty()) {
        if (TxOptions().Isolation == xiRepeatableRead || TxOptions().Isolation == xiSnapshot)
            level = QxTrRepeatableRead;
        else if (TxOptions().Isolation == xiSerializible)
            level = QxTrSerializable;
    }
    target->initConnection(fActDatabaseDriver, Params().Values(u"Database"), Params().Values(u"User_Name"),
                           Params().Values(u"Password"), charSet, level,
                           fConnectSettings ? fConnectSettings->clone() : nullptr);
    target->fAutoCreateAndAddKeyFieldsMode = fAutoCreateAndAddKeyFieldsMode;
    target->fLockUserId = fLockUserId;
    // The copy shares the lock-user ID; this flag keeps its disconnect from removing that lock
    // user in SetConnected.
    target->databaseisCloned = true;
    return target;
}

TqxConnection* TqxConnection::Clone(TqxConnection* iConnection)
{
    TqxConnection* target = CloneWithoutConnect(iConnection);
    // The copy connects only when this connection is currently connected.
    if (Connected()) target->SetConnected(true);
    return target;
}

bool TqxConnection::executeScript(UString sqlStr, UChar commandTerminator, bool ContinueOnError,
                                  bool useTransactionForEachCommand)
{
    bool result = true;
    // Each command is wrapped in its own transaction only when useTransactionForEachCommand is
    // set; any failure makes the result false.
    auto runOne = [&](const UString& command) {
        try {
            if (useTransactionForEachCommand) startTransactionQx(u"TqxConnection.executeScript");
            ExecSQL(command);
            if (useTransactionForEachCommand) commit();
        } catch (const std::exception& e) {
            const UString msg = ExceptionMessage(e) + u"\r\n\r\n" + u"Sender: TqxConnection.executeScript" + u"\r\n" +
                                u"SqlStr:" + u"\r\n" + sqlStr;
            if (useTransactionForEachCommand) rollback();
            result = false;
            if (useTransactionForEachCommand) commit();
            // With ContinueOnError false, the first failing command ends the script with a nested
            // exception holding the full script text.
            if (!ContinueOnError) std::throw_with_nested(Exception(msg));
        }
    };
    for (;;) {
        // Splits by plain character search, so every occurrence of the terminator ends a command;
        // "a;b;" runs "a" and "b", and the empty remainder is skipped.
        const auto p = sqlStr.find(commandTerminator);
        if (p == UString::npos) break;
        const UString command = sqlStr.substr(0, p);
        sqlStr = TrimLeft(UStringView(sqlStr).substr(p + 1));
        runOne(command);
    }
    if (!Trim(sqlStr).empty()) runOne(sqlStr);
    return result;
}

void TqxConnection::ExecuteDirect(const UString& isql)
{
    startTransaction(u"TqxConnection.ExecuteDirect");
    try {
        TqxSQL q(this);
        q.setSqlText(isql);
        q.ExecSQL(false);
    } catch (...) {
        commit();
        throw;
    }
    commit();
}

// ---- transactions ------------------------------------------------------------------------------

TFbTransaction* TqxConnection::CreateAndGetTransaction(bool readonly)
{
    auto t = std::make_unique<TFbTransaction>(this);
    t->Options().ReadOnly = readonly;
    // Only writable transactions allow nesting; every transaction made here uses read committed
    // and is owned by the connection.
    if (!readonly) t->Options().EnableNested = true;
    t->Options().Isolation = xiReadCommitted;
    fOwnedTransactions.push_back(std::move(t));
    return fOwnedTransactions.back().get();
}

void TqxConnection::FreeTransaction(TFbTransaction* t)
{
    if (!t) return;
    // Every pointer that names the transaction is cleared before the object is destroyed; a
    // transaction not owned here is only unlinked.
    if (Transaction() == t) SetTransaction(nullptr);
    if (internalReadTransaction == t) internalReadTransaction = nullptr;
    if (fSpareReadTransaction == t) fSpareReadTransaction = nullptr;
    auto it = std::find_if(fOwnedTransactions.begin(), fOwnedTransactions.end(),
                           [t](const std::unique_ptr<TFbTransaction>& p) { return p.get() == t; });
    if (it != fOwnedTransactions.end()) fOwnedTransactions.erase(it);
}

TFbTransaction* TqxConnection::AcquireInternalReadTransaction()
{
    if (!internalReadTransaction) {
        // The first acquirer reuses the spare object left by the last release, or creates a new
        // read-only transaction, and starts it.
        TFbTransaction* t =
            fSpareReadTransaction ? std::exchange(fSpareReadTransaction, nullptr) : CreateAndGetTransaction(true);
        ++finternalReadTransactionDependencyCount;
        internalReadTransaction = t;
        if (!t->Active()) t->StartTransaction();
        return t;
    }
    // Later acquirers share the running transaction; each call must be matched by one
    // DecreaseInteralCursorDepCount.
    ++finternalReadTransactionDependencyCount;
    return internalReadTransaction;
}

void TqxConnection::DecreaseInteralCursorDepCount()
{
    --finternalReadTransactionDependencyCount;
    // The transaction ends only when the last dependent releases it; a count below zero is clamped
    // to 0.
    if (finternalReadTransactionDependencyCount > 0) return;
    TFbTransaction* t = internalReadTransaction;
    finternalReadTransactionDependencyCount = 0;
    if (!t) return;
    internalReadTransaction = nullptr;
    if (t->Active()) {
        try {
            t->Commit();
        } catch (...) {
            // A failed commit frees the object instead of keeping it as the spare, and the error
            // propagates.
            FreeTransaction(t);
            throw;
        }
    }
    // The object waits for the next cursor; only its Firebird transaction is new each time.
    if (fSpareReadTransaction) FreeTransaction(fSpareReadTransaction);
    fSpareReadTransaction = t;
}

int TqxConnection::startTransaction(bool noexit, const UString& logItem)
{
    // Always returns 0; with noexit false nothing is started and nothing is logged.
    if (!noexit) return 0;
    StartTransaction();
    pushLogStack(logItem);
    return 0;
}

int TqxConnection::startTransactionQxIfNotInTransaction(bool noexit, const UString& logItem)
{
    // Does nothing when a transaction is already running.
    if (!InTransaction()) startTransactionQx(noexit, logItem);
    return 0;
}

void TqxConnection::commit()
{
    // Does nothing outside a transaction; each commit removes the newest log stack entry.
    if (!InTransaction()) return;
    Commit();
    popLogStack();
}

void TqxConnection::commitAllTransactions()
{
    while (InTransaction()) commit();
}

void TqxConnection::commitRetaining()
{
    // Unlike commit, calls Commit without checking InTransaction.
    Commit();
    popLogStack();
}

void TqxConnection::rollback()
{
    if (!InTransaction()) return;
    Rollback();
    popLogStack();
}

void TqxConnection::rollbackRetaining()
{
    // Unlike rollback, calls Rollback without checking InTransaction.
    Rollback();
    popLogStack();
}

void TqxConnection::pushLogStack(const UString& logItem)
{
    // The newest entry goes to index 0, so the stack text lists the innermost transaction first,
    // prefixed with its start time.
    fTransactionLogStack.Insert(0, FormatDateTime(u"hh:nn:ss.zzz", Now()) + u" (1) = " + logItem);
    if (OnTransactionLogStackChange) OnTransactionLogStackChange(fTransactionLogStack);
}

void TqxConnection::popLogStack()
{
    // Popping an empty stack does nothing and does not fire the change event.
    if (fTransactionLogStack.Empty()) return;
    fTransactionLogStack.Delete(0);
    if (OnTransactionLogStackChange) OnTransactionLogStackChange(fTransactionLogStack);
}

UString TqxConnection::getTransactionLogStackAsString() const { return fTransactionLogStack.Text(); }

void TqxConnection::addTransactionDatabase(TqxConnection* iTransactionDatabase)
{
    // A null or already registered copy is ignored; the copy's back pointer lets either destructor
    // unlink the pair.
    if (!iTransactionDatabase || fdatabasetransactions.count(iTransactionDatabase)) return;
    fdatabasetransactions[iTransactionDatabase] = qxSelfCopiedToThis;
    iTransactionDatabase->fCopiedFrom = this;
}

void TqxConnection::RemoveTransactionDatabase(TqxConnection* t) { fdatabasetransactions.erase(t); }

bool TqxConnection::ThisDatabaseCopiedFromSelf(TqxConnection* idatabase) const
{
    return fdatabasetransactions.count(idatabase) > 0;
}

bool TqxConnection::SelfCopiedFromThisDatabase(TqxConnection* iDatabase) const
{
    // Asks the other connection whether it lists this one as its copy.
    return iDatabase && iDatabase->ThisDatabaseCopiedFromSelf(const_cast<TqxConnection*>(this));
}

// ---- dataset positions ----------------------------------------------------------------------------

void TqxConnection::saveDataSetPositions(std::vector<std::unique_ptr<TqxBookmark>>& bookmarks)
{
    for (int i = 0; i < DataSetCount(); ++i) {
        // One bookmark per dataset of the connection, appended to any bookmarks already in the
        // vector.
        auto b = std::make_unique<TqxBookmark>(DataSets(i));
        b->dataValues.SetText(b->getDataValuesStr());
        bookmarks.push_back(std::move(b));
    }
}

void TqxConnection::restoreDataSetPositions(std::vector<std::unique_ptr<TqxBookmark>>& bookmarks)
{
    for (auto& b : bookmarks) {
        // Datasets that are gone or closed are skipped.
        if (!b->DS || !b->DS->Active()) continue;
        // Forward-only cursors: reopen, then walk to the remembered row.
        b->DS->Close();
        b->DS->Open();
        const UString wanted = b->dataValues.Text();
        while (!b->DS->Eof() && b->getDataValuesStr() != wanted) b->DS->Next();
    }
}

}  // namespace qx
