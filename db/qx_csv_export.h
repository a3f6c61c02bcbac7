// Streaming CSV export: an output object for TqxSQL::BatchOutput that writes
// every row as it is fetched to a temporary file beside the target and puts
// it in the target's place only when the last row was written.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/qx_batch.h"
#include "platform/files.h"

namespace qx {

// How the values of an export are written.
struct TqxExportFormat {
    // Hungarian (the suite's): 2026.03.15., 2026.03.15. 08:30:00, decimal
    // comma, a NUMERIC with its scale (2,50). ISO: 2026-03-15,
    // 2026-03-15 08:30:00, decimal point.
    bool iso = false;
    // A UTF-8 byte-order mark before the titles: a spreadsheet opened on
    // the file reads it as UTF-8 only with one.
    bool bom = false;
    UChar DecimalSeparator() const { return iso ? u'.' : u','; }
};

// A field's value as the export writes it; empty for NULL. A time keeps its
// seconds' fraction (down to the database's ten-thousandth) when it has one,
// so that nothing is rounded into the next second, day or year. A floating
// value is the shortest text that reads back to it. Texts are written as
// stored (a CHAR without its padding blanks); one that starts with "=",
// "+", "-", "@", TAB, CR or an apostrophe gets an apostrophe before it, so
// that a spreadsheet takes it for text (reading drops exactly one).
// `hidden`: the column's real type where the session's binding hands it
// over as another (a DECFLOAT with the form's decimal separator, a time
// with a time zone with its offset or zone: "2026.10.25. 02:30:00 +02:00").
UString ExportFieldText(const TField& field, const TqxExportFormat& format,
                        TFbQuery::THiddenType hidden = TFbQuery::THiddenType::kNone);

// One CSV item: quoted when it holds the separator, a double quote, CR or LF.
UString CsvItem(const UString& s, const UString& separator);

// The output object. ReadyFile creates the temporary file and writes the
// field names; WriteColumns adds the current row. Finish puts the file in
// place; an output destroyed without Finish (an error on the way, a lost
// connection) removes its temporary file and leaves the previous file as it
// was. UTF-8, lines ended by CR LF; a null is an empty item, an empty text
// "".
class TQXOutputCsvFile : public TQXBatchOutput {
public:
    TQXOutputCsvFile(UString separator, TqxExportFormat format);
    ~TQXOutputCsvFile() override;

    void ReadyFile() override;
    bool WriteColumns() override;
    // Writes what is buffered, syncs and renames; answers the row count.
    long long Finish();
    long long Rows() const { return fRows; }

    // The real type of each column where the binding hides it
    // (TFbQuery::HiddenTypes); empty: none.
    std::vector<TFbQuery::THiddenType> HiddenColumns;
    // Called after every row with the count so far.
    std::function<void(long long rows)> OnRow;

private:
    void Flush();

    UString fSeparator;
    std::string fSeparatorBytes;
    TqxExportFormat fFormat;
    std::unique_ptr<TFileReplacement> fTarget;
    std::string fBuffer;
    long long fRows = 0;
};

}  // namespace qx
