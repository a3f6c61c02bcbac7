#include <cstring>

#include "platform/fbclient/fb_query_internal.h"
#include "platform/fbclient/plain_param_text.h"

namespace qx::fbi {

using namespace Firebird;

namespace {

// A text longer than its CHAR or VARCHAR parameter (beyond trailing blanks,
// which the server drops) is refused here with its real length: the
// server's own message names the declared length twice.
void CheckTextFits(const std::string& bytes, unsigned attachmentCharset, const InputSlot& slot, const UString& name)
{
    const std::size_t room = slot.length / BytesPerChar(slot.charset);
    const bool utf8 = attachmentCharset == 3 || attachmentCharset == 4;
    auto chars = [&](std::size_t end) {
        if (!utf8) return end;
        std::size_t n = 0;
        for (std::size_t i = 0; i < end; ++i)
            if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) ++n;
        return n;
    };
    if (bytes.size() <= room) return;  // never more characters than bytes
    const std::size_t length = chars(bytes.size());
    if (length <= room) return;
    std::size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == ' ') --end;
    if (chars(end) <= room) return;
    // The server's error for it, with the server's codes.
    EFbError e(
        u"arithmetic exception, numeric overflow, or string truncation\r\n"
        u"string right truncation\r\nexpected length " +
            IntToStr(static_cast<long long>(room)) + u", actual " + IntToStr(static_cast<long long>(length)) +
            u" (parameter " + name + u")",
        isc_arith_except, -802, "22001");
    e.Codes().push_back(isc_string_truncation);
    throw e;
}

[[noreturn]] void DecimalOverflow(const TFbParam& p)
{
    throw EDatabaseError(u"The value of parameter '" + p.Name() + u"' (" + p.Value().AsString() +
                         u") does not fit the parameter's type");
}

// Chooses how one parameter value goes to the server.
void PlanParam(Enc& e, const TFbParam* p, const TFbConnection& con, const InputSlot& slot)
{
    e.kind = EncKind::Null;
    e.type = e.length = e.charset = 0;
    e.subType = e.scale = 0;
    e.wideNumber = false;
    e.numberScale = 0;
    e.bytes.clear();
    if (!p || p->IsNull()) return;
    const Variant& v = p->Value();
    TFieldType dt = p->DataType() == ftUnknown ? fbi::FieldTypeOf(v.Type()) : p->DataType();
    const unsigned serverType = slot.type;
    const int serverSubType = slot.subType;
    const bool serverBlob = serverType == SQL_BLOB;
    auto text = [&](std::string bytes, unsigned charset) {
        if (serverBlob) {
            e.kind = EncKind::Blob;
            e.type = SQL_BLOB;
            e.subType = serverSubType;
            e.length = 8;
            e.charset = serverSubType == 1 ? kDynamicCharset : 0;
            e.bytes = std::move(bytes);
            return;
        }
        if (bytes.size() > 32765)
            throw EDatabaseError(u"The value of parameter '" + p->Name() + u"' is too long (" +
                                 IntToStr(static_cast<long long>(bytes.size())) + u" bytes)");
        if ((serverType == SQL_VARYING || serverType == SQL_TEXT) && charset == kDynamicCharset)
            CheckTextFits(bytes, con.impl().charsetId, slot, p->Name());
        e.kind = EncKind::Text;
        e.type = SQL_VARYING;
        e.length = TextBucket(bytes.size());
        e.charset = charset;
        e.bytes = std::move(bytes);
    };
    if (v.Type() == VarType::Bytes) {
        text(v.AsBytes(), kOctets);
        return;
    }
    if (v.Type() == VarType::String && !IsMemoType(dt) && !IsBinaryType(dt) &&
        fbi::PlainTextToSlot(*v.Text(), serverType, slot.scale, e.bytes)) {
        // Plain number or date text: the value the server would make of it.
        e.kind = EncKind::Raw;
        static_cast<ValueShape&>(e) = slot;
        return;
    }
    if (v.Type() == VarType::String && !IsTextType(dt) && !IsMemoType(dt) && !IsBinaryType(dt)) {
        // The server converts the text to the parameter's own type.
        text(con.EncodeText(*v.Text()), kDynamicCharset);
        return;
    }
    switch (dt) {
    case ftSmallint: e.kind = EncKind::I16, e.type = SQL_SHORT, e.length = 2, e.i = v.AsInteger(); break;
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftShortint:
    case ftByte:
        e.kind = EncKind::I32, e.type = SQL_LONG, e.length = 4;
        e.i = v.Int32() ? *v.Int32() : v.AsInteger();
        break;
    case ftLongWord:
    case ftLargeint: e.kind = EncKind::I64, e.type = SQL_INT64, e.length = 8, e.i = v.AsInt64(); break;
    case ftBCD:
    case ftFMTBcd:
        if (const VarDecimal* d = v.Decimal(); d && (!FitsInt64(d->Unscaled) || d->Scale > 18)) {
            // Wider than 64 bits: exact as the server reads a number's text.
            text(DecimalToPlainText(*d), 0);
        } else if (d) {
            // Exact: the scaled integer with its scale.
            e.kind = EncKind::I64, e.type = SQL_INT64, e.length = 8, e.scale = -d->Scale,
            e.i = static_cast<std::int64_t>(d->Unscaled);
        } else if (v.Type() == VarType::Integer || v.Type() == VarType::Int64 || v.Type() == VarType::Boolean) {
            e.kind = EncKind::I64, e.type = SQL_INT64, e.length = 8, e.i = v.AsInt64();
        } else if (serverType == SQL_SHORT || serverType == SQL_LONG || serverType == SQL_INT64) {
            // A number of another kind goes scaled to the server's own scale.
            const int scale = slot.scale < 0 ? -slot.scale : 0;
            const VarDecimal d = v.AsDecimal(scale);
            if (!FitsInt64(d.Unscaled)) DecimalOverflow(*p);
            e.kind = EncKind::I64, e.type = SQL_INT64, e.length = 8, e.scale = -scale;
            e.i = static_cast<std::int64_t>(d.Unscaled);
        } else if (slot.wideNumber) {
            // A number of another kind goes exactly at the number's own scale.
            text(DecimalToPlainText(v.AsDecimal(-slot.numberScale)), 0);
        } else {
            e.kind = EncKind::Dbl, e.type = SQL_DOUBLE, e.length = 8, e.d = v.AsFloat();
        }
        break;
    case ftFloat:
    case ftCurrency:
    case ftExtended:
    case ftSingle:
        e.kind = EncKind::Dbl, e.type = SQL_DOUBLE, e.length = 8;
        e.d = v.Double() ? *v.Double() : v.AsFloat();
        break;
    case ftDate: e.kind = EncKind::Date, e.type = SQL_TYPE_DATE, e.length = 4, e.d = v.AsDateTime(); break;
    case ftTime: e.kind = EncKind::Time, e.type = SQL_TYPE_TIME, e.length = 4, e.d = v.AsDateTime(); break;
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp: e.kind = EncKind::Stamp, e.type = SQL_TIMESTAMP, e.length = 8, e.d = v.AsDateTime(); break;
    case ftBoolean: e.kind = EncKind::Bool, e.type = SQL_BOOLEAN, e.length = 1, e.i = v.AsBoolean() ? 1 : 0; break;
    default:
        if (IsBinaryType(dt))
            text(v.AsBytes(), kOctets);
        else if (const UString* t = v.Text())
            text(con.EncodeText(*t), kDynamicCharset);
        else
            text(con.EncodeText(v.AsString()), kDynamicCharset);
        break;
    }
}

// Gives a planned value the server's own description of its parameter when
// the value can go in that form unchanged: the statement then runs with the
// server's message layout and nothing is converted on the way. Answers
// whether that is so.
bool FitServerSlot(Enc& e, const InputSlot& slot, unsigned attachmentCharset)
{
    switch (e.kind) {
    case EncKind::Null: break;
    case EncKind::Text:
        // Text in the attachment's character set fits a VARCHAR described
        // in that set or as NONE (which takes the bytes as they are); raw
        // bytes fit an OCTETS VARCHAR.
        if (slot.type != SQL_VARYING || e.bytes.size() > slot.length) return false;
        if (e.charset == kOctets ? slot.charset != kOctets : slot.charset != 0 && slot.charset != attachmentCharset)
            return false;
        break;
    case EncKind::I16:
    case EncKind::I32:
    case EncKind::I64:
        // A whole number fits any integer column that can hold it.
        if (e.scale == 0 && slot.scale == 0) {
            if (slot.type == SQL_SHORT && e.i >= INT16_MIN && e.i <= INT16_MAX)
                e.kind = EncKind::I16;
            else if (slot.type == SQL_LONG && e.i >= INT32_MIN && e.i <= INT32_MAX)
                e.kind = EncKind::I32;
            else if (slot.type == SQL_INT64)
                e.kind = EncKind::I64;
            else
                return false;
            break;
        }
        [[fallthrough]];
    default:
        if (e.type != slot.type || e.scale != slot.scale) return false;
        if (e.kind == EncKind::Blob && (e.subType != slot.subType || e.charset != slot.charset)) return false;
        break;
    }
    static_cast<ValueShape&>(e) = slot;
    return true;
}

// The values of a run written straight into the server's own message
// layout, when the statement has that layout already and every value is of
// a kind that goes unchanged into its position: NULL, a 32-bit integer into
// INTEGER or BIGINT, a double into DOUBLE PRECISION, text into a VARCHAR of
// the attachment's character set that holds it. Gives exactly the message
// (and the errors) of the general way below; answers false, having written
// part of the message perhaps, as soon as a value is of another kind.
bool BindServerLayoutDirectly(TFbQuery::Impl& im, const TFbConnection& con)
{
    if (!im.serverLayout || im.slotParams.size() != im.inCount || im.inOffsets.size() != im.inCount) return false;
    unsigned char* buf = im.inBuf.data();
    const unsigned attachmentCharset = con.impl().charsetId;
    for (unsigned i = 0; i < im.inCount; ++i) {
        const InputSlot& slot = im.inSlots[i];
        const TFbParam* p = im.slotParams[i];
        unsigned char* d = buf + im.inOffsets[i].first;
        short nullFlag = 0;
        if (!p || p->IsNull()) {
            nullFlag = -1;
        } else if (slot.scale != 0) {
            return false;
        } else if (const std::int32_t* n = p->Value().Int32()) {
            if (p->DataType() != ftInteger) return false;
            if (slot.type == SQL_LONG) {
                const ISC_LONG v = *n;
                std::memcpy(d, &v, sizeof v);
            } else if (slot.type == SQL_INT64) {
                const ISC_INT64 v = *n;
                std::memcpy(d, &v, sizeof v);
            } else {
                return false;
            }
        } else if (const double* x = p->Value().Double()) {
            const TFieldType dt = p->DataType();
            if (slot.type != SQL_DOUBLE || (dt != ftFloat && dt != ftCurrency && dt != ftExtended && dt != ftSingle))
                return false;
            std::memcpy(d, x, sizeof *x);
        } else if (const UString* t = p->Value().Text()) {
            if (!IsTextType(p->DataType()) || slot.type != SQL_VARYING ||
                (slot.charset != 0 && slot.charset != attachmentCharset))
                return false;
            const std::string bytes = con.EncodeText(*t);
            if (bytes.size() > slot.length) return false;
            CheckTextFits(bytes, attachmentCharset, slot, p->Name());
            const auto len = static_cast<ISC_USHORT>(bytes.size());
            std::memcpy(d, &len, sizeof len);
            std::memcpy(d + sizeof len, bytes.data(), bytes.size());
        } else {
            return false;
        }
        std::memcpy(buf + im.inOffsets[i].second, &nullFlag, sizeof nullFlag);
    }
    return true;
}

// Which parameter goes to each input position: looked up once for each
// state of the parameter list. A named position takes the parameter of
// that name (the index found when the text was read, checked, else a
// search); an unnamed one the next parameter without a name.
void MatchParamsToPositions(TFbQuery::Impl& im, const std::vector<UString>& positions, TFbParams& params)
{
    if (im.slotParams.size() == im.inCount && im.slotParamsVersion == params.Version()) return;
    im.slotParams.assign(im.inCount, nullptr);
    int unnamedSeen = 0;
    for (unsigned i = 0; i < im.inCount && i < positions.size(); ++i) {
        const TFbParam* p = nullptr;
        int idx = i < im.paramIndex.size() ? im.paramIndex[i] : -1;
        if (idx >= 0 && idx < params.Count() && params[idx].Name() == positions[i]) {
            p = &params[idx];
        } else if (!positions[i].empty()) {
            p = params.FindParam(positions[i]);
        } else {
            int seen = 0;
            for (int k = 0; k < params.Count(); ++k)
                if (params[k].Name().empty() && seen++ == unnamedSeen) {
                    p = &params[k];
                    break;
                }
        }
        if (positions[i].empty()) ++unnamedSeen;
        im.slotParams[i] = p;
    }
    im.slotParamsVersion = params.Version();
}

// Plans how each value goes (im.plan). Answers whether every value fits
// the server's own description of its position unchanged.
bool PlanValues(TFbQuery::Impl& im, const TFbConnection& con)
{
    im.plan.resize(im.inCount);
    bool serverFits = true;
    for (unsigned i = 0; i < im.inCount; ++i) {
        const InputSlot& slot = im.inSlots[i];
        Enc& e = im.plan[i];
        PlanParam(e, im.slotParams[i], con, slot);
        if (serverFits) serverFits = FitServerSlot(e, slot, con.impl().charsetId);
        if (e.kind == EncKind::Null) static_cast<ValueShape&>(e) = slot;
    }
    return serverFits;
}

// The message buffer and the value and null offsets of a layout.
void TakeLayout(TFbQuery::Impl& im, const TFbConnection& con, IMessageMetadata* meta)
{
    Status st;
    im.inBuf.assign(meta->getMessageLength(&st), 0);
    st.Check(&con);
    im.inOffsets.resize(im.inCount);
    for (unsigned i = 0; i < im.inCount; ++i) {
        im.inOffsets[i].first = meta->getOffset(&st, i);
        im.inOffsets[i].second = meta->getNullOffset(&st, i);
        st.Check(&con);
    }
}

// Whether the layout built for the last run (im.inShape) holds the planned
// values as well.
bool PlanKeepsShape(const TFbQuery::Impl& im)
{
    if (im.serverLayout || !im.inMeta || im.inShape.size() != im.inCount) return false;
    for (unsigned i = 0; i < im.inCount; ++i) {
        if (im.inShape[i] != static_cast<const ValueShape&>(im.plan[i])) return false;
    }
    return true;
}

// A layout of the planned values' own types, for values that do not fit
// the server's.
void BuildPlannedLayout(TFbQuery::Impl& im, const TFbConnection& con)
{
    im.serverLayout = false;
    im.inMeta.reset();
    im.inShape.clear();
    Status st;
    Ref<IMetadataBuilder> b(im.inServer->getBuilder(&st));
    st.Check(&con);
    for (unsigned i = 0; i < im.inCount; ++i) {
        const Enc& e = im.plan[i];
        b->setType(&st, i, e.type | 1u);
        b->setSubType(&st, i, e.subType);
        b->setLength(&st, i, e.length);
        b->setScale(&st, i, e.scale);
        b->setCharSet(&st, i, e.charset);
    }
    Ref<IMessageMetadata> m(st.Failed() ? nullptr : b->getMetadata(&st));
    st.Check(&con);
    im.inMeta = std::move(m);
    TakeLayout(im, con, im.inMeta.get());
    im.inShape.assign(im.plan.begin(), im.plan.end());
}

// Chooses the message layout of the run: the server's own as long as the
// values keep fitting it, else the one of the last run when the values
// have the same types, else a new one.
void ChooseLayout(TFbQuery::Impl& im, const TFbConnection& con, bool serverFits)
{
    if (serverFits) {
        if (im.serverLayout) return;
        im.inMeta.reset();
        im.inShape.clear();
        TakeLayout(im, con, im.inServer.get());
        im.serverLayout = true;
        return;
    }
    if (!PlanKeepsShape(im)) BuildPlannedLayout(im, con);
}

// Writes one planned value at `d`, its value position in the message.
void WriteValue(unsigned char* d, const Enc& e, TFbConnection& con, ITransaction* tra)
{
    switch (e.kind) {
    case EncKind::Null: break;
    case EncKind::Raw: std::memcpy(d, e.bytes.data(), e.bytes.size()); break;
    case EncKind::Text: {
        auto len = static_cast<ISC_USHORT>(e.bytes.size());
        std::memcpy(d, &len, sizeof len);
        std::memcpy(d + sizeof len, e.bytes.data(), e.bytes.size());
        break;
    }
    case EncKind::I16: {
        auto v = static_cast<ISC_SHORT>(e.i);
        if (e.i < -32768 || e.i > 32767)
            throw EDatabaseError(u"Value " + IntToStr(e.i) + u" does not fit a SMALLINT parameter");
        std::memcpy(d, &v, sizeof v);
        break;
    }
    case EncKind::I32: {
        auto v = static_cast<ISC_LONG>(e.i);
        std::memcpy(d, &v, sizeof v);
        break;
    }
    case EncKind::I64: {
        auto v = static_cast<ISC_INT64>(e.i);
        std::memcpy(d, &v, sizeof v);
        break;
    }
    case EncKind::Dbl: std::memcpy(d, &e.d, sizeof e.d); break;
    case EncKind::Date: {
        ISC_DATE v;
        EncodeDate(e.d, v);
        std::memcpy(d, &v, sizeof v);
        break;
    }
    case EncKind::Time: {
        ISC_TIME v;
        EncodeTime(e.d, v);
        std::memcpy(d, &v, sizeof v);
        break;
    }
    case EncKind::Stamp: {
        ISC_TIMESTAMP v;
        EncodeDate(e.d, v.timestamp_date);
        EncodeTime(e.d, v.timestamp_time);
        std::memcpy(d, &v, sizeof v);
        break;
    }
    case EncKind::Bool: {
        unsigned char v = e.i ? 1 : 0;
        std::memcpy(d, &v, 1);
        break;
    }
    case EncKind::Blob: {
        const ISC_QUAD id = WriteBlob(con, tra, e.bytes);
        std::memcpy(d, &id, sizeof id);
        break;
    }
    }
}

// Writes the planned values and their null flags into the chosen layout.
void WriteValues(TFbQuery::Impl& im, TFbConnection& con, ITransaction* tra)
{
    unsigned char* buf = im.inBuf.data();
    for (unsigned i = 0; i < im.inCount; ++i) {
        const Enc& e = im.plan[i];
        const short nullFlag = e.kind == EncKind::Null ? -1 : 0;
        std::memcpy(buf + im.inOffsets[i].second, &nullFlag, sizeof nullFlag);
        WriteValue(buf + im.inOffsets[i].first, e, con, tra);
    }
}

}  // namespace

void BindParams(TFbQuery::Impl& im, TFbConnection& con, ITransaction* tra, const std::vector<UString>& positions,
                TFbParams& params)
{
    if (im.inCount == 0) return;
    MatchParamsToPositions(im, positions, params);
    if (BindServerLayoutDirectly(im, con)) return;
    ChooseLayout(im, con, PlanValues(im, con));
    WriteValues(im, con, tra);
}

}  // namespace qx::fbi
