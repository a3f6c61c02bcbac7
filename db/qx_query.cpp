/*
 * Runs one SQL statement through an inner statement object and, for a SELECT, shows its rows
 * through a client dataset that a provider fills from that statement. A change to the SQL text
 * closes the query and clears its parameters. The change notice saved from the statement's text is
 * passed on later, once, when parameters are read or the query opens or executes. Edits and
 * deletions are applied through the provider at once, and a failed apply is undone before it is
 * raised. The database component's factories build queries of this kind.
 */
#include "db/qx_query.h"

#include <exception>

#include "db/qx_batch.h"
#include "db/qx_csv_export.h"
#include "db/qx_database.h"
#include "db/qx_field_helpers.h"
#include "platform/error_handling.h"
#include "platform/files.h"
#include "text/text_utils.h"

namespace qx {

// ---- construction ------------------------------------------------------------------------

TqxQuery::TqxQuery() { init(); }

// A failure in init, setDatabase or setSQL is raised again as a general Exception with a prefixed
// message, and the original stays reachable as its nested cause.
TqxQuery::TqxQuery(TqxConnection* database, const UString& text)
{
    try {
        init();
        setDatabase(database);
        setSQL(text);
    } catch (const std::exception& e) {
        std::throw_with_nested(Exception(u"error during Construction of TqxQuery: " + ExceptionMessage(e)));
    }
}

// When opening fails, the error is wrapped with the same prefix, and the query already built is
// destroyed with its unique_ptr as the exception leaves.
std::unique_ptr<TqxQuery> TqxQuery::createAndOpen(TqxConnection* database, const UString& text)
{
    auto q = std::make_unique<TqxQuery>(database, text);
    try {
        q->open();
    } catch (const std::exception& e) {
        std::throw_with_nested(Exception(u"error during Construction of TqxQuery: " + ExceptionMessage(e)));
    }
    return q;
}

void TqxQuery::init()
{
    fSQL = std::make_unique<TqxSQL>(nullptr);
    // The inner statement of a query: the provider writes, not the statement.
    fSQL->UpdateOptions().RequestLive = false;
    fSQL->UpdateOptions().ReadOnly = false;
    fSQL->UpdateOptions().UpdateModeKeyOnly = true;
    fSQL->UpdateOptions().CountUpdatedRecords = false;
    fSQL->FormatOptions().DataSnapCompatibility = true;
    // The inner statement fetches rows in packets of the size the client dataset asks for;
    // SetPacketRecords keeps the two equal later on.
    fSQL->FetchOptions().RowsetSize = PacketRecords();
    // The handler that was there before is kept, so passSqlChangeOn can still call it after
    // sqlChanged takes its place.
    FBelsoSQLQueryChangedchange = fSQL->SQL().OnChange();
    fSQL->SQL().SetOnChange([this] { sqlChanged(); });
    fProvider.FetchDetailsOnDemand = true;
    fProvider.AutoRefresh = true;
    fProvider.PropagateChanges = true;
    fProvider.RetainServerOrder = true;
    // Rows are found for update or delete by key columns only, and tableKeyFields supplies those
    // columns per table.
    fProvider.UpdateMode = upWhereKeyOnly;
    fProvider.QuoteIdentifier = [this](UStringView name) {
        return quoteidentifier(getDatabase() ? getDatabase()->sqldialect() : 3, name);
    };
    fProvider.OnGetTableKeyFields = [this](const UString& table) { return tableKeyFields(table); };
    // Stores the message and the cause for applyOrRestore to raise. The apply is aborted only when
    // an OnPostError handler is assigned.
    fProvider.OnUpdateError = [this](const UString& message, const std::exception_ptr& error, TUpdateKind,
                                     bool& abort) {
        fPosterror = std::make_unique<EDatabaseError>(message);
        fPostCause = error;
        if (OnPostError) abort = true;
    };
    // The database disconnects or goes away: the rows not yet fetched went
    // with its cursor, so the query closes rather than show a part of its
    // result as the whole (the inner statement itself returns to the
    // database it had before a transaction database took over).
    fSQL->OnDatabaseGone = [this](bool) {
        IgnoreErrors("closing a query whose database has gone only drops rows held in memory", [&] {
            if (Active()) SetActive(false);
        });
    };
}

// The database-gone callback is cleared before closing, so it cannot run on a query that is being
// torn down.
TqxQuery::~TqxQuery()
{
    fDestroying = true;
    fSQL->OnDatabaseGone = nullptr;
    IgnoreErrors("a destructor raises nothing", [&] {
        if (Active()) SetActive(false);
    });
}

// Closes first, so rows read from the old database are not shown under the new one.
void TqxQuery::setDatabase(TqxConnection* db)
{
    if (Active()) SetActive(false);
    fSQL->SetDatabase(db);
}

// ---- SQL text and parameters -------------------------------------------------------------------

void TqxQuery::sqlChanged()
{
    // Parameters are cleared only when the query was open; the pending notice is flagged in every
    // case.
    if (Active()) {
        SetActive(false);
        fSQL->setParamscleared(true);
        fSQL->Params().Clear();
    }
    fNeedBelsoSQLQueryChanged = true;
}

void TqxQuery::passSqlChangeOn()
{
    // The flag is reset before the saved handler runs, so a chain of text changes raises a single
    // notice.
    if (!fNeedBelsoSQLQueryChanged) return;
    fNeedBelsoSQLQueryChanged = false;
    if (FBelsoSQLQueryChangedchange) FBelsoSQLQueryChangedchange();
}

void TqxQuery::setSQL(const UString& text)
{
    if (Active()) SetActive(false);
    fSQL->SQL().SetText(text);
    // fChanged stays true until the next successful start of an open hooks the provider up again.
    fChanged = true;
}

TFbParams& TqxQuery::Params()
{
    passSqlChangeOn();
    return fSQL->Params();
}

TFbParam& TqxQuery::ParamByName(const UString& name)
{
    passSqlChangeOn();
    return fSQL->ParamByName(name);
}

// ---- opening -------------------------------------------------------------------------------------

void TqxQuery::open()
{
    passSqlChangeOn();
    if (!getDatabase()) throw Exception(u"TqxQuery : database missing! ");
    // This flag picks the path here and also decides what RowsAffected reports.
    fLastSqlIsSelect = getDatabase()->isSelectSql(fSQL->sqlText());
    if (fLastSqlIsSelect)
        SetActive(true);
    else
        execSQL();
}

void TqxQuery::execSQL()
{
    passSqlChangeOn();
    fSQL->ExecSQL(false);
}

bool TqxQuery::openSql(const UString& sqlStr)
{
    passSqlChangeOn();
    fSQL->setSqlText(sqlStr);
    open();
    // True only when the query ends up open with at least one row.
    return Active() && !IsEmpty();
}

void TqxQuery::SetActive(bool value)
{
    if (!value) {
        TqxClientDataset::SetActive(false);
        fActive = Active();
        return;
    }
    if (Active()) return;
    passSqlChangeOn();
    // The check below comes after this switch because the switch can change which database
    // getDatabase returns.
    fSQL->switchToTransactionDatabase();
    TqxConnection* db = getDatabase();
    if (!db || !db->Connected())
        throw Exception(UString(u"Nincs kapcsolat az adatb\u00E1zissal!") + u"\r\n" +
                        u"Adatk\u00E9szlet objektum neve: " + Name());
    resetFieldDefaults(this);
    // Master-detail: each parameter not yet bound takes the value of the same-named field of
    // fDataSource. For example, :ID gets 42 from a master field ID that holds 42.
    if (fDataSource) {
        TFbParams& params = fSQL->Params();
        for (int i = 0; i < params.Count(); ++i) {
            TFbParam& p = params[i];
            if (p.Bound()) continue;
            if (const TField* f = findFieldByName(fDataSource, p.Name())) {
                p.SetValue(getFieldAsVariant(f));
                p.SetBound(false);  // the next open fetches the master value anew
            }
        }
    }
    if (BeforeOpen) BeforeOpen(*this);
    // While the query is being destroyed, the provider is not attached.
    if (!fDestroying) {
        fChanged = false;
        fProvider.DataSet = fSQL.get();
        SetProvider(&fProvider);
    }
    TqxClientDataset::SetActive(true);
    fActive = Active();
    if (AfterOpen) AfterOpen(*this);
}

void TqxQuery::SetAutoOpenWhenUse(bool v)
{
    fAutoOpenWhenUse = v;
    if (v && !Active()) {
        // Opens at once when auto-open on use is disabled, or when open hooks or a master data
        // source must run now.
        if (!fEnableAutoOpenWhenUse || BeforeOpen || AfterOpen || fDataSource) open();
    } else if (!v && Active()) {
        SetActive(false);
    }
}

// ---- rows ------------------------------------------------------------------------------------------

void TqxQuery::SetPacketRecords(int n)
{
    TqxClientDataset::SetPacketRecords(n);
    if (fSQL) fSQL->FetchOptions().RowsetSize = n;
}

// For a SELECT, this is the client dataset's record count; otherwise it is the count the statement
// reports.
int TqxQuery::RowsAffected() const { return fLastSqlIsSelect ? RecordCount() : fSQL->RowsAffected(); }

void TqxQuery::SetRecNo(int value)
{
    try {
        TqxClientDataset::SetRecNo(value);
    } catch (const Exception& e) {
        // A failure whose message contains "end" is dropped and the position stays where it was.
        if (e.Message().find(u"end") != UString::npos) return;
        // A general error with the same message; a database error's codes
        // stay reachable as the nested cause.
        std::throw_with_nested(Exception(e.Message()));
    }
}

void TqxQuery::fetchAll()
{
    if (!Active()) return;
    const int old = PacketRecords();
    // Packets of 5000 rows are used while fetching, and the old size is restored on success and on
    // failure. OnFetchProgress receives the record count after each packet.
    SetPacketRecords(5000);
    try {
        while (!AllFetched()) {
            FetchPacket();
            if (OnFetchProgress) OnFetchProgress(TClientDataSet::RecordCount());
        }
    } catch (...) {
        SetPacketRecords(old);
        throw;
    }
    SetPacketRecords(old);
}

// ---- writing ------------------------------------------------------------------------------------------

void TqxQuery::applyOrRestore()
{
    int errors;
    try {
        // A limit of 0 stops at the first error. Any exception is counted as one error, and its
        // message and cause are kept.
        errors = ApplyUpdates(0);
    } catch (const Exception& e) {
        fPosterror = std::make_unique<EDatabaseError>(e.Message());
        fPostCause = std::current_exception();
        errors = 1;
    } catch (const std::exception& e) {
        fPosterror = std::make_unique<EDatabaseError>(FromUtf8(e.what()));
        fPostCause = std::current_exception();
        errors = 1;
    }
    if (errors == 0) return;
    // The change must not stay pending: it would block every later post.
    ReenterAfterFailedApply();
    if (OnPostError) OnPostError(*this);
    const UString message = fPosterror ? fPosterror->Message() : UString(u"Apply failed");
    // Without a stored cause, only the message is raised.
    if (!fPostCause) throw EDatabaseError(message);
    // The same message; the database's error (and its codes) stays
    // reachable as the nested cause.
    try {
        std::rethrow_exception(fPostCause);
    } catch (...) {
        std::throw_with_nested(EDatabaseError(message));
    }
}

void TqxQuery::Post()
{
    // Does nothing unless a row is being edited or inserted. An earlier failure's message and
    // cause are cleared first, so only this apply's error is raised.
    if (State() != dsEdit && State() != dsInsert) return;
    fPosterror.reset();
    fPostCause = nullptr;
    TqxClientDataset::Post();
    applyOrRestore();
}

void TqxQuery::Delete()
{
    fPosterror.reset();
    fPostCause = nullptr;
    TqxClientDataset::Delete();
    applyOrRestore();
}

std::vector<UString> TqxQuery::tableKeyFields(const UString& table)
{
    TqxConnection* db = getDatabase();
    TqxDbStructureInfo* info = db ? db->DbStructureInfo() : nullptr;
    StringList indexes;
    // With no structure info, or no unique key found, the provider gets no key columns.
    if (!info || !info->getUniqueIndexPreferPrimaryFields(table, indexes)) return {};
    // One "INDEX=COL1,COL2" line per key, the primary key first. A unique
    // key serves only when none of its columns can be NULL: any number of
    // rows may hold NULL there, and a key must name exactly one row.
    for (int i = 0; i < indexes.Count(); ++i) {
        StringList cols;
        SplitToList(indexes.ValueFromIndex(i), cols, u",", true, false, true);
        bool notNull = !cols.Empty();
        for (const UString& c : cols) {
            if (!info->isFieldRequired(table, c)) {
                notNull = false;
                break;
            }
        }
        // For example, with lines PK_T=ID and UQ_T=CODE,NAME, a required ID yields {ID}. If ID
        // could be NULL, CODE and NAME are tried next.
        if (notNull) return std::vector<UString>(cols.begin(), cols.end());
    }
    return {};
}

// ---- order of the statement ------------------------------------------------------------------------------

std::vector<TqxClientDataset::TOrderItem> TqxQuery::orderByItems() const
{
    std::vector<TOrderItem> items;
    const UString text = fSQL->sqlText();
    const std::size_t p = PosText(u"ORDER BY", text);
    // PosText counts from 1, and 0 means ORDER BY was not found.
    if (p == 0) return items;
    // p-1 turns the position into an offset, and +8 skips "ORDER BY" itself. For "SELECT * FROM T
    // ORDER BY NAME DESC, ID;" this yields NAME descending and ID ascending.
    UString list = text.substr(p - 1 + 8);
    const std::size_t semi = list.find(u';');
    if (semi != UString::npos) list.resize(semi);
    StringList parts;
    SplitToList(list, parts, u",", true, false, true);
    // When the list mentions BKOMP, its first item is dropped, except for the dataset named
    // kiegybrw.
    if (!SameText(Name(), u"kiegybrw") && PosText(u"BKOMP", list) > 0 && !parts.Empty()) parts.Delete(0);
    for (const UString& part : parts) {
        StringList words;
        SplitToList(WhiteToSpace(part, true), words, u" ", true, false, true);
        if (words.Empty()) continue;
        TOrderItem item;
        item.name = words[0];
        for (int i = 1; i < words.Count(); ++i)
            if (SameText(words[i], u"DESC") || SameText(words[i], u"DESCENDING")) item.desc = true;
        items.push_back(item);
    }
    return items;
}

// ---- conveniences ------------------------------------------------------------------------------------------

int TqxQuery::fieldIndex(const UString& name) const { return getFieldIndexIfActive(this, name); }

UString TqxQuery::quoteidentifier(int sqlDialect, UStringView s)
{
    // Dialect 1 takes no quoted names: the name is trimmed and upper-cased.
    if (sqlDialect == 1) return UpperCase(Trim(s));
    UString r = u"\"";
    for (UChar c : s) {
        // An embedded quote is doubled, so a"b becomes "a""b".
        if (c == u'"') r += u'"';
        r += c;
    }
    return r + u"\"";
}

int TqxQuery::BatchInput(TQXInputDelimitedFile& InputObject)
{
    passSqlChangeOn();
    return fSQL->batchinput(InputObject);
}

void TqxQuery::BatchOutput(TQXBatchOutput& OutputObject)
{
    // For a SELECT, open reads rows through the client dataset. The query is closed again after
    // the output, whether it succeeds or fails.
    open();
    try {
        // The query's open has read rows from the forward-only cursor: the
        // output starts from a fresh one.
        if (fSQL->Active()) fSQL->Close();
        fSQL->BatchOutput(OutputObject);
    } catch (...) {
        SetActive(false);
        throw;
    }
    SetActive(false);
}

// Fetches every row and writes a header of field names and then one CRLF-ended line per row, as
// UTF-8. It returns the number of data rows and leaves the cursor on the first row.
int TqxQuery::saveDataSetAsCSV(const UString& fullFilename, const UString& fieldSeparator)
{
    const UString fn = Trim(fullFilename);
    // A blank file name raises an error before anything is fetched or written.
    if (fn.empty()) throw EInOutError(u"saveDataSetAsCSV: no file name");
    const UString dir = ExtractFilePath(fn);
    IgnoreErrors("a folder that cannot be made fails the file's own creation below, with its reason", [&] {
        if (!dir.empty() && !DirectoryExists(dir)) ForceDirectories(dir);
    });
    fetchAll();
    UString text;
    for (int i = 0; i < FieldCount(); ++i) {
        if (i > 0) text += fieldSeparator;
        text += CsvItem(Fields(i)->FieldName(), fieldSeparator);
    }
    text += u"\r\n";
    int rows = 0;
    First();
    while (!Eof()) {
        for (int i = 0; i < FieldCount(); ++i) {
            if (i > 0) text += fieldSeparator;
            text += CsvItem(getFieldAsString(Fields(i)), fieldSeparator);
        }
        text += u"\r\n";
        ++rows;
        Next();
    }
    ReplaceFileBytes(fn, ToUtf8(text));
    First();
    return rows;
}

// ---- the database component's query factories -------------------------------------------------------------

std::unique_ptr<TqxQuery> TqxDatabase::createQxQuery(const void*, const UString& sqlStr)
{
    // The first argument is not used.
    return std::make_unique<TqxQuery>(this, sqlStr);
}

std::unique_ptr<TqxQuery> TqxDatabase::createQxQueryAndOpen(const void*, const UString& sqlStr)
{
    return TqxQuery::createAndOpen(this, sqlStr);
}

}  // namespace qx
