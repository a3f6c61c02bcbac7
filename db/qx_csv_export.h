// Streaming CSV export: an output object for TqxSQL::BatchOutput that writes
// every row as it is fetched to a temporary file beside the target and puts
// it in the target's place only when the last row was written.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "db/qx_batch.h"
#include "platform/files.h"

namespace qx {

// How the values of an export are written.
struct TqxExportFormat {
    // Hungarian (the suite's): 2026.03.15., 2026.03.15. 08:30:00, decimal
    // comma, a NUMERIC with its scale (2,50). ISO: 2026-03-15,
    // 2026-03-15 08:30:00, decimal point.
    bool iso = false;
    UChar DecimalSeparator() const { return iso ? u'.' : u','; }
};

// A field's value as the export writes it; empty for NULL. A time keeps its
// seconds' fraction (down to the database's ten-thousandth) when it has one,
// so that nothing is rounded into the next second, day or year. Texts lose
// trailing blanks as getFieldAsString does.
UString ExportFieldText(const TField& field, const TqxExportFormat& format);

// One CSV item: quoted when it holds the separator, a double quote, CR or LF.
UString CsvItem(const UString& s, const UString& separator);

// The output object. ReadyFile creates the temporary file and writes the
// field names; WriteColumns adds the current row. Finish puts the file in
// place; an output destroyed without Finish (an error on the way, a lost
// connection) removes its temporary file and leaves the previous file as it
// was. UTF-8, lines ended by CR LF.
class TQXOutputCsvFile : public TQXBatchOutput {
public:
    TQXOutputCsvFile(UString separator, TqxExportFormat format);
    ~TQXOutputCsvFile() override;

    void ReadyFile() override;
    bool WriteColumns() override;
    // Writes what is buffered, syncs and renames; answers the row count.
    long long Finish();
    long long Rows() const { return fRows; }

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
