/*
 * Turns the server's description of a prepared statement's output columns into field objects and
 * fills those fields from each fetched row. DescribeColumns runs once per prepared statement and
 * stores name, field type, size and origin in each Column; MakeFields or ReuseFields then attaches
 * a field to every column; ReadRow runs per row and decodes the output buffer at each column's
 * offsets. Blob columns are read through ReadBlob in the cursor's transaction.
 */
#include <cstring>

#include "platform/error_handling.h"
#include "platform/fbclient/fb_query_internal.h"

namespace qx::fbi {

using namespace Firebird;

// The field type of a value the server describes so; `size` receives
// the length in characters of a text.
TFieldType FieldTypeOfDescription(const ValueShape& v, int& size)
{
    const auto [type, subType, length, scale, charset, wideNumber, numberScale] = v;
    // Wide means a set that BytesPerChar counts as 3 or 4 bytes a character; such text gets the
    // wide field types.
    const bool wide = charset == 3 || charset == 4;
    size = 0;
    // A wide number arrives as text, so it must be caught before the switch on its text type.
    if (wideNumber) return ftFMTBcd;
    switch (type) {
    case SQL_TEXT:
        // The server gives the length in bytes, e.g. 40 bytes in a 4-byte set gives a size of 10
        // characters.
        size = static_cast<int>(length / BytesPerChar(charset));
        return charset == kOctets ? ftBytes : (wide ? ftFixedWideChar : ftFixedChar);
    case SQL_VARYING:
        size = static_cast<int>(length / BytesPerChar(charset));
        return charset == kOctets ? ftVarBytes : (wide ? ftWideString : ftString);
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // A scaled value or a numeric sub-type becomes a BCD field; only an INT64 with more than 4
        // decimals needs ftFMTBcd, e.g. scale -6 gives ftFMTBcd and scale -2 gives ftBCD.
        if (scale < 0 || subType == 1 || subType == 2) return (type == SQL_INT64 && -scale > 4) ? ftFMTBcd : ftBCD;
        return type == SQL_SHORT ? ftSmallint : (type == SQL_LONG ? ftInteger : ftLargeint);
    case SQL_FLOAT: return ftSingle;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return ftFloat;
    case SQL_TYPE_DATE: return ftDate;
    case SQL_TYPE_TIME: return ftTime;
    case SQL_TIMESTAMP: return ftTimeStamp;
    case SQL_BOOLEAN: return ftBoolean;
    case SQL_BLOB: return subType == 1 ? (wide ? ftWideMemo : ftMemo) : ftBlob;
    // Unknown types fall back to raw bytes.
    default: return ftBytes;
    }
}

// Works out once per prepared statement which field each column gets.
void DescribeColumns(TFbQuery::Impl& im, TFbConnection& con)
{
    Status st;
    std::vector<UString> names;
    for (unsigned i = 0; i < im.outCount; ++i) {
        Column& c = im.cols[i];
        const char* alias = im.outMeta->getAlias(&st, i);
        const char* fieldName = im.outMeta->getField(&st, i);
        const char* relation = im.outMeta->getRelation(&st, i);
        bool nullable = im.outMeta->isNullable(&st, i);
        // One check covers all four metadata calls, since each reports into the same status.
        st.Check(&con);
        UString name = con.DecodeText(alias && *alias ? alias : (fieldName ? fieldName : ""));
        // A column with neither alias nor field name is numbered from 1, e.g. the third one
        // becomes COLUMN3.
        if (name.empty()) name = u"COLUMN" + IntToStr(i + 1);
        UString unique = name;
        // Names are compared without regard to case; three columns called ID become ID, ID_1 and
        // ID_2, each suffix being tried until no earlier name matches.
        for (int n = 1;; ++n) {
            bool clash = false;
            for (const auto& other : names)
                if (SameText(other, unique)) clash = true;
            if (!clash) break;
            unique = name + u"_" + IntToStr(n);
        }
        names.push_back(unique);

        int size = 0;
        // The column is passed as its ValueShape base, so only the server description decides the
        // type.
        const TFieldType type = FieldTypeOfDescription(c, size);
        c.name = std::move(unique);
        c.fieldType = type;
        c.size = size;
        c.required = !nullable;
        c.originTable = con.DecodeText(relation ? relation : "");
        c.originField = con.DecodeText(fieldName ? fieldName : "");
    }
}

// The scale and precision of a number column's field.
void SetNumberShape(TBCDField& bcd, const Column& c)
{
    if (c.wideNumber) {
        // Firebird scales are 0 or negative, so they are negated; a scale of -2 gives a field
        // scale of 2.
        bcd.SetScale(-c.numberScale);
        bcd.SetPrecision(38);
        return;
    }
    bcd.SetScale(-c.scale);
    // Precision follows the storage width: 4 digits for SQL_SHORT, 9 for SQL_LONG, 18 otherwise.
    bcd.SetPrecision(c.type == SQL_SHORT ? 4 : (c.type == SQL_LONG ? 9 : 18));
}

// Makes the field objects of the statement's output columns.
void MakeFields(TFbQuery::Impl& im, TDataSet* ds, const FieldAdder& add)
{
    for (Column& c : im.cols) {
        auto f = CreateField(ds, c.name, c.fieldType);
        f->SetSize(c.size);
        f->SetRequired(c.required);
        f->SetOrigin(c.originTable, c.originField);
        if (auto* bcd = dynamic_cast<TBCDField*>(f.get())) SetNumberShape(*bcd, c);
        // The column keeps the pointer that add answers, so ReadRow can find its field.
        c.field = add(std::move(f));
    }
}

// Takes up the field objects kept from the last open of the statement:
// the description is the same, so only what a user of a field may have
// changed on it is set back. Answers false (nothing taken) when there are
// none.
bool ReuseFields(TFbQuery::Impl& im, const FieldAdder& add)
{
    // A different count means the kept fields cannot match the columns one for one, so they are
    // dropped.
    if (im.spareFields.empty() || im.spareFields.size() != im.cols.size()) {
        im.spareFields.clear();
        return false;
    }
    for (std::size_t i = 0; i < im.cols.size(); ++i) {
        Column& c = im.cols[i];
        TField* f = im.spareFields[i].get();
        f->SetSize(c.size);
        f->SetRequired(c.required);
        if (f->OriginTable() != c.originTable || f->OriginField() != c.originField)
            f->SetOrigin(c.originTable, c.originField);
        // Kind, calculation and default are set back, since a user of the field may have changed
        // them.
        f->SetFieldKind(fkData);
        f->SetCalculated(false);
        if (!f->DefaultExpression().empty()) f->SetDefaultExpression(UString());
        if (c.fieldType == ftBCD || c.fieldType == ftFMTBcd) {
            SetNumberShape(*static_cast<TBCDField*>(f), c);
        }
        // Ownership of the field passes to add; the now-empty slots are cleared after the loop.
        c.field = add(std::move(im.spareFields[i]));
    }
    im.spareFields.clear();
    return true;
}

// A fetch or run failed: raises its error.
[[noreturn]] void RaiseFetchError(Status& st, PreparedPart&, TFbConnection& con, ITransaction*) { st.Raise(&con); }

// Reads the output buffer into the fields.
void ReadRow(TFbQuery::Impl& im, TFbConnection& con)
{
    const unsigned char* buf = im.outBuf.data();
    const TFbConnection::Impl& ci = con.impl();
    for (Column& c : im.cols) {
        TField* f = c.field;
        if (!f) continue;
        short nullFlag = 0;
        // Copying avoids reading a possibly unaligned short; any nonzero flag makes the field
        // null.
        std::memcpy(&nullFlag, buf + c.nullOffset, sizeof nullFlag);
        if (nullFlag) {
            f->SetData(Variant());
            continue;
        }
        const unsigned char* d = buf + c.offset;
        switch (c.type) {
        case SQL_TEXT: {
            std::string_view bytes(reinterpret_cast<const char*>(d), c.length);
            if (c.charset == kOctets) {
                f->SetData(Variant::FromBytes(std::string(bytes)));
                break;
            }
            UString s = ci.DecodeById(c.charset, bytes);
            // Multi-byte sets pad to the byte length: keep the column's width in characters.
            std::size_t width = static_cast<std::size_t>(f->Size());
            while (s.size() > width && !s.empty() && s.back() == u' ') s.pop_back();
            f->SetData(Variant(std::move(s)));
            break;
        }
        case SQL_VARYING: {
            ISC_USHORT len = 0;
            // A VARYING value starts with its 2-byte length, followed by that many bytes.
            std::memcpy(&len, d, sizeof len);
            std::string_view bytes(reinterpret_cast<const char*>(d + sizeof len), len);
            if (c.wideNumber) {
                Int128 v = 0;
                // The text is read with -numberScale decimal places; text that is not a number
                // ends the read with an error.
                if (!PlainTextToDecimal(bytes, -c.numberScale, v))
                    throw EDatabaseError(u"The value of column \"" + c.name + u"\" is no number: " + FromUtf8(bytes));
                if (auto* bcd = dynamic_cast<TBCDField*>(f))
                    bcd->SetScaledData(v);
                else
                    f->SetData(Variant::FromDecimal(v, -c.numberScale));
            } else if (c.charset == kOctets)
                f->SetData(Variant::FromBytes(std::string(bytes)));
            else
                f->SetData(Variant(ci.DecodeById(c.charset, bytes)));
            break;
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            std::int64_t v = 0;
            if (c.type == SQL_SHORT) {
                ISC_SHORT x;
                std::memcpy(&x, d, sizeof x);
                v = x;
            } else if (c.type == SQL_LONG) {
                ISC_LONG x;
                std::memcpy(&x, d, sizeof x);
                v = x;
            } else {
                ISC_INT64 x;
                std::memcpy(&x, d, sizeof x);
                v = x;
            }
            // A BCD field gets the stored integer unchanged, with the column's scale set by
            // SetNumberShape; other fields get it as a long long for INT64 and as an int
            // otherwise.
            if (auto* bcd = dynamic_cast<TBCDField*>(f))
                bcd->SetScaledData(v);
            else if (c.type == SQL_INT64)
                f->SetData(Variant(static_cast<long long>(v)));
            else
                f->SetData(Variant(static_cast<int>(v)));
            break;
        }
        case SQL_FLOAT: {
            float x;
            std::memcpy(&x, d, sizeof x);
            f->SetData(Variant(static_cast<double>(x)));
            break;
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double x;
            std::memcpy(&x, d, sizeof x);
            f->SetData(Variant(x));
            break;
        }
        case SQL_TYPE_DATE: {
            ISC_DATE x;
            std::memcpy(&x, d, sizeof x);
            f->SetData(Variant::FromDate(DecodeStamp(x, 0)));
            break;
        }
        case SQL_TYPE_TIME: {
            ISC_TIME x;
            std::memcpy(&x, d, sizeof x);
            // The time counts ten-thousandths of a second, e.g. 432000000 units give 0.5 (noon).
            f->SetData(Variant::FromDate(static_cast<double>(x) / kTimeUnitsPerDay));
            break;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP x;
            std::memcpy(&x, d, sizeof x);
            // DecodeStamp makes the fraction count forward from midnight even for days before
            // 1899-12-30.
            f->SetData(Variant::FromDate(DecodeStamp(x.timestamp_date, x.timestamp_time)));
            break;
        }
        case SQL_BOOLEAN: f->SetData(Variant(*d != 0)); break;
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, d, sizeof id);
            // The blob id is only valid in the transaction the cursor runs in; a committed or
            // restarted transaction has a different serial and is refused.
            if (!im.CursorTransactionAlive())
                throw EDatabaseError(u"Cannot read the blob of field '" + f->FieldName() +
                                     u"': its transaction has ended");
            std::string data = ReadBlob(con, im.cursorTx->impl().tra.get(), id);
            // Sub-type 1 is text and is decoded in the column's character set; any other sub-type
            // stays as bytes.
            if (c.subType == 1)
                f->SetData(Variant(ci.DecodeById(c.charset, data)));
            else
                f->SetData(Variant::FromBytes(std::move(data)));
            break;
        }
        // Types not handled above read as null.
        default: f->SetData(Variant()); break;
        }
    }
}

}  // namespace qx::fbi
