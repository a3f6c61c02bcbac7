// The suite's editable, cached query: a client dataset that holds the fetched
// rows in memory and writes every posted change or deletion straight back to
// the database, through a provider over an inner statement component.
#pragma once

#include <exception>
#include <memory>

#include "db/qx_dataset_objs.h"
#include "db/qx_sql.h"

namespace qx {

class TQXInputDelimitedFile;
class TQXBatchOutput;

class TqxQuery : public TqxClientDataset {
public:
    TqxQuery();
    // Database and text; errors: "error during Construction of TqxQuery: ...".
    TqxQuery(TqxConnection* database, const UString& text);
    static std::unique_ptr<TqxQuery> create(TqxConnection* database, const UString& text)
    {
        return std::make_unique<TqxQuery>(database, text);
    }
    static std::unique_ptr<TqxQuery> createAndOpen(TqxConnection* database, const UString& text);
    ~TqxQuery() override;

    UStringView ClassName() const override { return u"TqxQuery"; }

    TqxConnection* getDatabase() const override { return fSQL->Database(); }
    void setDatabase(TqxConnection* db) override;
    TqxSQL* qxSQL() const { return fSQL.get(); }
    TDataSetProvider& Provider() { return fProvider; }
    // The inner statement's SQL list (a change closes an open query).
    TFbSqlStrings& SQL() { return fSQL->SQL(); }
    // Closes the query, assigns the text and marks it changed.
    void setSQL(const UString& text);
    UString sqlText() const { return fSQL->sqlText(); }
    TFbParams& Params();
    TFbParam& ParamByName(const UString& name);
    TqxConnection* Transaction() const { return fSQL->Transaction(); }
    void SetTransaction(TqxConnection* t) { fSQL->SetTransaction(t); }
    TqxConnection* oldTransactionalDatabase() const { return fSQL->OldTransactionalDatabase(); }
    bool ParamCheck() const { return fSQL->ParamsCheck(); }
    void SetParamCheck(bool v) { fSQL->SetParamsCheck(v); }
    bool prepared() const { return fSQL->Prepared(); }
    void unprepare() { fSQL->SetPrepared(false); }
    // Master dataset whose fields give unbound parameters their values.
    TDataSet* DataSource() const { return fDataSource; }
    void SetDataSource(TDataSet* ds) { fDataSource = ds; }
    bool changed() const { return fChanged; }
    bool lastSqlIsSelect() const { return fLastSqlIsSelect; }
    // Stored only.
    bool qoAutoCommit() const { return fqoAutoCommit; }
    void SetqoAutoCommit(bool v) { fqoAutoCommit = v; }
    bool qoStartTransaction() const { return fqoStartTransaction; }
    void SetqoStartTransaction(bool v) { fqoStartTransaction = v; }

    // ---- running --------------------------------------------------------------
    // Opens a SELECT; runs any other text with execSQL (the query stays closed).
    virtual void open();
    void ExecQuery() { open(); }
    void execSQL();
    // Sets the text and opens it; true when it gave a row.
    bool openSql(const UString& sqlStr);
    void SetActive(bool value) override;
    bool AutoOpenWhenUse() const { return fAutoOpenWhenUse; }
    void SetAutoOpenWhenUse(bool v);
    bool EnableAutoOpenWhenUse() const { return fEnableAutoOpenWhenUse; }
    void SetEnableAutoOpenWhenUse(bool v) { fEnableAutoOpenWhenUse = v; }
    std::function<void(TqxQuery&)> BeforeOpen;
    std::function<void(TqxQuery&)> AfterOpen;

    // ---- rows -------------------------------------------------------------------
    void SetPacketRecords(int n) override;
    int RecordCount() const { return Active() ? TClientDataSet::RecordCount() : 0; }
    int FetchedRecordCount() const { return RecordCount(); }
    int GetRecordCount() const override { return RecordCount(); }
    int RowsAffected() const;
    int RecNo() const { return Active() ? TClientDataSet::RecNo() : 0; }
    void SetRecNo(int value) override;
    // Fetches every remaining row (5000 per round).
    void fetchAll();
    // Called after each round of fetchAll with the rows held so far.
    std::function<void(int rows)> OnFetchProgress;
    void setDisableStringTrim(bool v) { SetDisableStringTrim(v); }

    // ---- writing ------------------------------------------------------------------
    // Posts the row and applies it at once; a failed apply puts the query
    // back into edit (or insert) mode with the posted values and raises.
    void Post() override;
    // Deletes the row and applies the deletion at once (restored on failure).
    void Delete() override;
    // The error of the last failed apply (cleared at each Post and Delete).
    const EDatabaseError* Posterror() const { return fPosterror.get(); }

    // ---- conveniences -----------------------------------------------------------------
    int getParameterIndexByName(const UString& name) { return fSQL->getParameterIndexByName(name); }
    int fieldIndex(const UString& name) const;
    UString getSqlAndParams() { return fSQL->getSqlAndParams(); }
    void autoFillParams(const TDataSet* ds) { fSQL->autoFillParams(ds); }
    int BatchInput(TQXInputDelimitedFile& InputObject);
    // Hands every row of the statement's result to the output object.
    void BatchOutput(TQXBatchOutput& OutputObject);
    // Writes every row as UTF-8 CSV: the field names, then one line per row.
    // A value or name holding the separator, a double quote, CR or LF is
    // quoted. The file is replaced only when the export is complete.
    // Answers the number of rows written.
    int saveDataSetAsCSV(const UString& fullFilename, const UString& fieldSeparator);
    void addAutoOpenDependecyObject(const void*) {}
    // Dialect 1: trimmed and upper-cased; other dialects: double quotes.
    static UString quoteidentifier(int sqlDialect, UStringView s);

protected:
    std::vector<TOrderItem> orderByItems() const override;

private:
    void init();
    void sqlChanged();
    void passSqlChangeOn();
    void applyOrRestore();
    std::vector<UString> tableKeyFields(const UString& table);

    TDataSetProvider fProvider;
    std::unique_ptr<TqxSQL> fSQL;
    bool fActive = false;
    bool fqoAutoCommit = false;
    bool fqoStartTransaction = false;
    TDataSet* fDataSource = nullptr;
    bool fNeedBelsoSQLQueryChanged = true;
    TFbSqlStrings::ChangeEvent FBelsoSQLQueryChangedchange;
    std::unique_ptr<EDatabaseError> fPosterror;
    std::exception_ptr fPostCause;  // the error behind fPosterror, with its codes
    bool fAutoOpenWhenUse = false;
    bool fEnableAutoOpenWhenUse = false;
    bool fChanged = false;
    bool fLastSqlIsSelect = false;
    bool fDestroying = false;
};

}  // namespace qx
