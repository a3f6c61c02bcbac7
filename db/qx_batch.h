// Batch objects: a statement runs once per line of a delimited text file
// with the line's columns as its parameters (TQXInputDelimitedFile), or
// hands every row of its result to an output object (TQXBatchOutput).
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fbclient/fbclient.h"
#include "platform/files.h"

namespace qx {

// The content of the file `name` inside `folder`. Absolute names and ".."
// are refused; `folder` is resolved (realpath) once into `resolvedFolder`
// (empty: not yet), and the file, its links followed, must lie inside it:
// a link that leads out of the folder is refused. Raises EInOutError.
std::string ReadBlobInsideFolder(const UString& folder, std::string& resolvedFolder, const UString& name);

class TQXBatch {
public:
    virtual ~TQXBatch() = default;
    const UString& FileName() const { return FFilename; }
    virtual void SetFileName(const UString& name) { FFilename = name; }
    virtual void ReadyFile() = 0;

    // The field list of the source dataset and the parameters of the target
    // statement (neither owned), set by the statement that runs the batch.
    TDataSet* FColumns = nullptr;
    TFbParams* FParams = nullptr;
    // The type the target statement gives each of FParams (same order;
    // empty or ftUnknown: the parameter's own type decides).
    std::vector<TFieldType> FParamTypes;
    // The scale of each of FParams as the statement describes it (digits
    // after the point of a NUMERIC; 0 for the others; empty: unknown).
    std::vector<int> FParamScales;
    // Per parameter, the type the session's binding hides (a DECFLOAT sent
    // as text, a time with a time zone); empty: none.
    std::vector<TFbQuery::THiddenType> FParamHidden;

protected:
    UString FFilename;
};

class TQXBatchInput : public TQXBatch {
public:
    // Fills the parameters from the next row; false when there is none.
    virtual bool ReadParameters() = 0;
};

class TQXBatchOutput : public TQXBatch {
public:
    // Takes the current row of FColumns; false stops the output.
    virtual bool WriteColumns() = 0;
};

// Reads an 8-bit (code page 1250) text file byte by byte. A byte that occurs
// in ColDelimiter ends a column, one in RowDelimiter ends the column and the
// row; a CR ending a column or row is followed by an LF that belongs to it
// when the matched delimiter holds LF. A line without bytes is no row.
class TQXInputDelimitedFile : public TQXBatchInput {
public:
    TQXInputDelimitedFile() = default;
    ~TQXInputDelimitedFile() override;

    // A name different from the current one closes the open file.
    void SetFileName(const UString& name) override;
    void ReadyFile() override;
    bool ReadParameters() override;
    // How a column ended: 0 end of file, 1 column delimiter, 2 row delimiter.
    std::string GetColumn(int& outcome);

    const UString& ColDelimiter() const { return FColDelimiter; }
    void SetColDelimiter(UString v) { FColDelimiter = std::move(v); }
    const UString& RowDelimiter() const { return FRowDelimiter; }
    void SetRowDelimiter(UString v) { FRowDelimiter = std::move(v); }
    bool ReadBlanksAsNull() const { return FReadBlanksAsNull; }
    void SetReadBlanksAsNull(bool v) { FReadBlanksAsNull = v; }
    // The whole first line is titles.
    bool SkipTitles() const { return FSkipTitles; }
    void SetSkipTitles(bool v) { FSkipTitles = v; }
    // Memo and blob parameters take the content of the file named by the
    // column: BlobFolder + the name (ReadBlobInsideFolder).
    bool ReadBlobFromFolder() const { return FReadBlobFromFolder; }
    void SetReadBlobFromFolder(bool v) { FReadBlobFromFolder = v; }
    const UString& BlobFolder() const { return FBlobFolder; }
    void SetBlobFolder(UString v)
    {
        FBlobFolder = std::move(v);
        fBlobRealFolder.clear();
    }
    // The export's own form (off by default): a column that starts with a
    // double quote runs to the matching quote, a doubled quote inside
    // stands for one, and delimiters inside are part of the text.
    bool QuotedColumns() const { return FQuotedColumns; }
    void SetQuotedColumns(bool v) { FQuotedColumns = v; }
    // The file's text is UTF-8 instead of code page 1250 (delimiters,
    // columns and blob file names; a memo file's content stays 1250).
    bool Utf8() const { return FUtf8; }
    void SetUtf8(bool v) { FUtf8 = v; }
    // The export's own form of texts (off by default): an unquoted empty
    // column is null and "" an empty text, and a text that starts with an
    // apostrophe loses it (the export writes one before a text a
    // spreadsheet would take for a formula, and before one that starts
    // with an apostrophe itself). Needs QuotedColumns.
    bool ExportTexts() const { return FExportTexts; }
    void SetExportTexts(bool v) { FExportTexts = v; }
    // Nothing of a line is dropped or rounded (off by default): a line
    // with more columns than the statement has parameters, and a number
    // with more decimals than its parameter's scale, fail their line.
    bool Strict() const { return FStrict; }
    void SetStrict(bool v) { FStrict = v; }
    // 1-based number of the physical line the last row (the one being
    // read, when filling its parameters failed) came from, blank lines
    // counted (for messages).
    int LineNumber() const { return fRowLine; }
    // When filling a parameter failed: the 1-based number of the column and
    // the physical line it starts on; 0 when the failure belongs to no
    // column (the statement's own run).
    int ColumnNumber() const { return fFailedColumn; }
    int ColumnLineNumber() const { return fFailedColumnLine; }

private:
    int NextByte();
    void ReadColumn(std::string& column, int& outcome);
    void CloseFile();
    void FillParam(int index, const std::string& column);
    UString DecodeColumn(const std::string& column) const;

    bool FReadBlobFromFolder = false;
    UString FBlobFolder;
    std::string fBlobRealFolder;  // BlobFolder resolved at its first use
    UString FColDelimiter;
    UString FRowDelimiter;
    bool FEOF = false;
    FileHandle FFile;
    int FLookAhead = -1;  // pending byte, -1: none
    bool FReadBlanksAsNull = false;
    bool FSkipTitles = false;
    bool FQuotedColumns = false;
    bool FUtf8 = false;
    bool FExportTexts = false;
    bool FStrict = false;
    bool fColumnQuoted = false;  // the column read last started with a quote
    int fColumnLine = 0;         // the line the column read last starts on
    int fFailedColumn = 0;
    int fFailedColumnLine = 0;
    std::string fColBytes;  // the delimiters as code page 1250 bytes
    std::string fRowBytes;
    std::array<unsigned char, 256> fByteClass{};  // per byte: 0 data, 1 column delimiter, 2 row delimiter
    std::string fColumn;                          // the column being read
    int fLine = 1;                                // line the reader is on
    int fRowLine = 0;                             // line of the last row
};

// A column text for a parameter of the given type in the form the server
// reads: a decimal comma becomes a point for numbers, a date written as
// 2026.03.15. (with or without the last point, with a time behind it or
// not, seconds' fractions after a comma or a point) becomes 2026-03-15;
// other texts stay as they are.
UString ServerFormOfColumnText(TFieldType type, UString text);
// The same for a time or time stamp with a time zone: the time as above,
// an offset or zone name behind it kept ("2026.10.25. 02:30:00 +02:00"
// becomes "2026-10-25 02:30:00 +02:00").
UString ServerFormOfZonedText(TFbQuery::THiddenType kind, const UString& text);

}  // namespace qx
