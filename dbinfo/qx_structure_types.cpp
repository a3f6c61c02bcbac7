// Type names and SQL type declarations, and the variables of procedure
// texts: answers that need no catalogue.
#include "dbinfo/qx_db_structure_info.h"
#include "dbinfo/qx_structure_internal.h"

namespace qx {

using namespace dbinfo_detail;

namespace {

// Narrowest first.
const char16_t* const kWideningOrder[] = {u"SHORT",     u"LONG",  u"FLOAT", u"DOUBLE",  u"DATE", u"TIME",
                                          u"TIMESTAMP", u"INT64", u"TEXT",  u"VARYING", u"BLOB"};

void fillWideningOrder(StringList& list)
{
    // The list is cleared and refilled from narrowest to widest. Both the Firebird and the MySQL
    // readers hand this out as their type value range list.
    list.Clear();
    for (const char16_t* name : kWideningOrder) list.Add(name);
}

// Position in the widening order, ignoring letter case and blanks; -1
// (before all) for a name not in it.
int wideningPosition(const UString& name)
{
    // Example: " blob " matches BLOB at position 10. INT128 is not in the list and gets -1, so
    // IsEqualFieldTypes counts any listed type as wider than it.
    const UString wanted = upperTrim(name);
    for (int i = 0; i < static_cast<int>(std::size(kWideningOrder)); ++i)
        if (wanted == kWideningOrder[i]) return i;
    return -1;
}

// These are the six C white-space characters, used to split declarations and procedure texts into
// words.
bool isBlankLike(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }

// The digits of a text read as one number; `none` without a digit.
std::int32_t digitsOf(UStringView s, std::int32_t none)
{
    // Every digit is collected wherever it stands and everything else is ignored, so "20)" gives
    // 20 and "15,2)" gives 152. Callers therefore pass only the part they want read. A digit run
    // too long for an int fails TryStrToInt and gives `none`.
    UString digits;
    for (char16_t c : s)
        if (c >= u'0' && c <= u'9') digits += c;
    int v = 0;
    return !digits.empty() && TryStrToInt(digits, v) ? v : none;
}

UString sqlDeclarationOf(const UString& BaseType, const UString& SubType, std::int32_t FieldLength,
                         std::int32_t FieldPrecision, bool int64AsMoney)
{
    // Catalogue type names map back to declarations, and an unknown name gives empty text. With
    // int64AsMoney, every INT64 becomes Numeric(precision, 2). Without it, an INT64 with precision
    // 0 is BIGINT.
    const UString b = upperTrim(BaseType);
    if (b == u"VARYING") return u"Varchar(" + IntToStr(FieldLength) + u")";
    if (b == u"TEXT") return u"char(" + IntToStr(FieldLength) + u")";
    if (b == u"SHORT") return u"smallInt";
    if (b == u"LONG") return u"Integer";
    if (b == u"INT64") {
        if (int64AsMoney) return u"Numeric(" + IntToStr(FieldPrecision) + u", 2)";
        if (FieldPrecision == 0) return u"BIGINT";
        return u"Numeric(" + IntToStr(FieldPrecision) + u", " + IntToStr(FieldLength) + u")";
    }
    if (b == u"INT128") {
        if (FieldPrecision == 0) return u"Int128";
        return u"Numeric(" + IntToStr(FieldPrecision) + u", " + IntToStr(FieldLength) + u")";
    }
    // substr(9, 2) takes the two digits after "DECFLOAT(", so DECFLOAT(16) gives Decfloat(16).
    if (b == u"DECFLOAT(16)" || b == u"DECFLOAT(34)") return u"Decfloat(" + b.substr(9, 2) + u")";
    if (b == u"TIME WITH TIME ZONE") return u"Time with time zone";
    if (b == u"TIMESTAMP WITH TIME ZONE") return u"TimeStamp with time zone";
    if (b == u"FLOAT") return u"Float";
    if (b == u"DOUBLE") return u"Double";
    if (b == u"DATE") return u"Date";
    if (b == u"TIME") return u"Time";
    if (b == u"TIMESTAMP") return u"TimeStamp";
    // The subtype text goes in as given, so a subtype of 1 gives BLOB SUB_TYPE 1.
    if (b == u"BLOB") return u"BLOB SUB_TYPE " + SubType;
    return UString();
}

bool parseSqlDeclaration(const UString& declaration, UString& dmlDomain, UString& dmlBaseType, UString& dmlSubType,
                         std::int32_t& dmlFieldLength, std::int32_t& dmlFieldPrecision)
{
    // All outputs are reset first, and dmlDomain is never set afterwards. A false answer means the
    // type name was not recognised.
    dmlDomain.clear();
    dmlBaseType.clear();
    dmlSubType.clear();
    dmlFieldLength = 0;
    dmlFieldPrecision = 0;
    // One blank for every run of white space, trimmed.
    UString text;
    for (char16_t c : declaration) {
        if (isBlankLike(c)) {
            if (!text.empty() && text.back() != u' ') text += u' ';
        } else {
            text += c;
        }
    }
    text = Trim(text);
    // The first word holds the name together with any arguments written without blanks, and `rest`
    // keeps the remainder for WITH TIME ZONE and SUB_TYPE. For example, "numeric(15,2)" gives the
    // name NUMERIC, args "15,2)" and first "15".
    const std::size_t blank = text.find(u' ');
    const UString word = upperTrim(text.substr(0, blank));
    const UString rest = blank == UString::npos ? UString() : text.substr(blank + 1);
    const std::size_t paren = word.find(u'(');
    const UString name = upperTrim(word.substr(0, paren));
    const UString args = paren == UString::npos ? UString() : word.substr(paren + 1);
    const UString first = upperTrim(args.substr(0, args.find(u',')));

    // It sets the base type and length together and answers true, so each branch below is a single
    // return.
    auto set = [&](UStringView base, std::int32_t length) {
        dmlBaseType = UString(base);
        dmlFieldLength = length;
        return true;
    };
    // A missing length reads as 1, so a bare "varchar" gives VARYING of length 1.
    if (name == u"VARCHAR") return set(u"VARYING", digitsOf(args, 1));
    if (name == u"CHAR") return set(u"TEXT", digitsOf(args, 1));
    if (name == u"SMALLINT") return set(u"SHORT", 2);
    if (name == u"INTEGER" || name == u"LONG") return set(u"LONG", 4);
    if (name == u"BIGINT") return set(u"INT64", 8);
    // Precision defaults to 18 when none is written. Above 18 the value needs the 16-byte INT128,
    // so numeric(20,2) gives INT128 of length 16 while numeric(15,2) gives INT64 of length 8. The
    // scale is not read.
    if (name == u"NUMERIC") {
        dmlFieldPrecision = digitsOf(first, 18);
        return dmlFieldPrecision > 18 ? set(u"INT128", 16) : set(u"INT64", 8);
    }
    if (name == u"INT128") return set(u"INT128", 16);
    // Only an explicit 16 gives the 8-byte form; no number, or any other number, gives
    // DECFLOAT(34).
    if (name == u"DECFLOAT") return digitsOf(first, 34) == 16 ? set(u"DECFLOAT(16)", 8) : set(u"DECFLOAT(34)", 16);
    // This branch must come before the plain DATE/TIME/TIMESTAMP branch below, which would
    // otherwise take these names and drop the zone.
    if ((name == u"TIME" || name == u"TIMESTAMP") && UpperCase(rest).starts_with(u"WITH TIME ZONE"))
        return set(name + u" WITH TIME ZONE", name == u"TIME" ? 8 : 12);
    if (name == u"FLOAT") return set(u"FLOAT", 8);
    if (name == u"DOUBLE") return set(u"DOUBLE", 8);
    if (name == u"DATE" || name == u"TIME" || name == u"TIMESTAMP") return set(name, 8);
    // The subtype defaults to 0. The word after SUB_TYPE (eight letters, hence at + 8) replaces it
    // only when it reads as an integer; for example "blob sub_type 1" gives 1, and anything else
    // leaves 0.
    if (name == u"BLOB") {
        dmlSubType = u"0";
        const UString upperRest = UpperCase(rest);
        const std::size_t at = upperRest.find(u"SUB_TYPE");
        if (at != UString::npos) {
            const UString after = Trim(upperRest.substr(at + 8));
            const UString sub = after.substr(0, after.find(u' '));
            int v = 0;
            if (TryStrToInt(sub, v)) dmlSubType = IntToStr(v);
        }
        return set(u"BLOB", 0);
    }
    return false;
}

// The column's type is one of the numbers, dates and times.
bool onlyNumbersOf(TqxDbStructureInfo& info, const UString& tableName, const UString& fieldName)
{
    UString domain, baseType, subType;
    std::int32_t length = 0, precision = 0;
    if (!info.getFieldTypeStr(tableName, fieldName, domain, baseType, subType, length, precision)) return false;
    // The type name is looked up between asterisks, so "*TIME*" matches only TIME itself and not
    // part of TIME WITH TIME ZONE. Text types and BLOB are absent from the list, and a column that
    // is not found answers false.
    return UString(
               u"*DOUBLE*FLOAT*INT64*LONG*SHORT*DATE*TIMESTAMP*TIME*INT128*DECFLOAT(16)*DECFLOAT(34)*TIME WITH TIME "
               u"ZONE*TIMESTAMP WITH TIME ZONE*")
               .find(u"*" + upperTrim(baseType) + u"*") != UString::npos;
}

}  // namespace

// ---- Firebird ------------------------------------------------------------------------

UString TqxFbStructureInfo::convertFieldDataTypeStrToSqlFieldDml(const UString& BaseType, const UString& SubType,
                                                                 std::int32_t FieldLength, std::int32_t FieldPrecision)
{
    // In the Firebird form, an INT64 keeps its own precision rather than taking the money form.
    return sqlDeclarationOf(BaseType, SubType, FieldLength, FieldPrecision, false);
}

bool TqxFbStructureInfo::convertSqlFieldDmlDataTypeToFieldTypeStr(const UString& SqlFieldDmlDataType,
                                                                  UString& dmlDomain, UString& dmlBaseType,
                                                                  UString& dmlSubType, std::int32_t& dmlFieldLength,
                                                                  std::int32_t& dmlFieldPrecision)
{
    return parseSqlDeclaration(SqlFieldDmlDataType, dmlDomain, dmlBaseType, dmlSubType, dmlFieldLength,
                               dmlFieldPrecision);
}

bool TqxFbStructureInfo::IsEqualFieldTypes(const UString& baseType1, const UString& subType1, std::int32_t fieldLength1,
                                           std::int32_t fieldPrecision1, const UString& BaseType2,
                                           const UString& SubType2, std::int32_t FieldLength2,
                                           std::int32_t FieldPrecision2, UString& WiderBaseType, UString& WiderSubType,
                                           std::int32_t& WiderFieldLength, std::int32_t& WiderFieldPrecision)
{
    // The answer is true only when all four parts match, with names and subtypes compared
    // upper-trimmed. Otherwise only the differing parts' out-parameters are written, each with the
    // wider value; matching parts' out-parameters are left untouched.
    const bool sameBase = upperTrim(baseType1) == upperTrim(BaseType2);
    const bool sameSub = upperTrim(subType1) == upperTrim(SubType2);
    const bool sameLength = fieldLength1 == FieldLength2;
    const bool samePrecision = fieldPrecision1 == FieldPrecision2;
    if (sameBase && sameSub && sameLength && samePrecision) return true;
    // The base type with the later widening position wins; for example LONG (1) against VARYING
    // (9) gives VARYING. On equal positions, such as two names both outside the list, BaseType2
    // wins.
    if (!sameBase) WiderBaseType = wideningPosition(baseType1) > wideningPosition(BaseType2) ? baseType1 : BaseType2;
    if (!sameSub) WiderSubType = subType1 > SubType2 ? subType1 : SubType2;
    if (!sameLength) WiderFieldLength = std::max(fieldLength1, FieldLength2);
    if (!samePrecision) WiderFieldPrecision = std::max(fieldPrecision1, FieldPrecision2);
    return false;
}

bool TqxFbStructureInfo::onlyNumbersAccepted(const UString& tableName, const UString& fieldName)
{
    return onlyNumbersOf(*this, tableName, fieldName);
}

void TqxFbStructureInfo::fillTypeValueRangeList(StringList& lTypeValueRangeList)
{
    fillWideningOrder(lTypeValueRangeList);
}

int TqxFbStructureInfo::getSqlInternalVariables(const UString& sqlStr, StringList& internalVariableList)
{
    internalVariableList.Clear();
    // String constants are removed first, so that quoted text containing DECLARE VARIABLE is not
    // read as a declaration. The text is then upper-cased, so names come back in upper case.
    const UString s = upperTrim(getSQlStrWithoutStringConstants(sqlStr));
    constexpr UStringView kDeclare = u"DECLARE VARIABLE";
    auto isSeparator = [](char16_t c) { return c == u'\r' || c == u'\n' || c == u'\t' || c == u' '; };
    // The next "DECLARE VARIABLE" with a separator on both sides, at or
    // after `from`; npos when none.
    auto nextDeclaration = [&](std::size_t from) {
        // A hit counts only with a separator on both sides, so XDECLARE VARIABLE is skipped. A hit
        // at the very start of the text also fails, because p must be above 0.
        for (std::size_t p = s.find(kDeclare, from); p != UString::npos; p = s.find(kDeclare, p + 1)) {
            const std::size_t after = p + kDeclare.size();
            if (p > 0 && isSeparator(s[p - 1]) && after < s.size() && isSeparator(s[after])) return p;
        }
        return UString::npos;
    };
    for (std::size_t p = nextDeclaration(0); p != UString::npos;) {
        std::size_t b = p + kDeclare.size();
        while (b < s.size() && isBlankLike(s[b])) ++b;
        if (b >= s.size()) break;
        std::size_t e = b;
        while (e < s.size() && !isBlankLike(s[e])) ++e;
        // The name is added only when a blank follows it. For example, "DECLARE VARIABLE cnt
        // INTEGER;" gives CNT, while a name that runs to the end of the text is not added.
        if (e < s.size()) {
            const UString name = Trim(s.substr(b, e - b));
            if (!name.empty()) internalVariableList.Add(name);
        }
        // The next search starts at the name, past the current keyword, so each declaration is
        // found once. The return value is the number of names collected.
        p = nextDeclaration(b);
    }
    return internalVariableList.Count();
}

// ---- MySQL ---------------------------------------------------------------------------

UString TqxMySqlStructureInfo::convertFieldDataTypeStrToSqlFieldDml(const UString& BaseType, const UString& SubType,
                                                                    std::int32_t FieldLength,
                                                                    std::int32_t FieldPrecision)
{
    // The MySQL form writes every INT64 as Numeric(precision, 2), whatever its stored precision.
    return sqlDeclarationOf(BaseType, SubType, FieldLength, FieldPrecision, true);
}

bool TqxMySqlStructureInfo::convertSqlFieldDmlDataTypeToFieldTypeStr(const UString& SqlFieldDmlDataType,
                                                                     UString& dmlDomain, UString& dmlBaseType,
                                                                     UString& dmlSubType, std::int32_t& dmlFieldLength,
                                                                     std::int32_t& dmlFieldPrecision)
{
    return parseSqlDeclaration(SqlFieldDmlDataType, dmlDomain, dmlBaseType, dmlSubType, dmlFieldLength,
                               dmlFieldPrecision);
}

bool TqxMySqlStructureInfo::IsEqualFieldTypes(const UString&, const UString&, std::int32_t, std::int32_t,
                                              const UString&, const UString&, std::int32_t, std::int32_t, UString&,
                                              UString&, std::int32_t&, std::int32_t&)
{
    throw Exception(u"Undefinied");
}

bool TqxMySqlStructureInfo::onlyNumbersAccepted(const UString& tableName, const UString& fieldName)
{
    // The shared test goes through this object's own getFieldTypeStr, so the answer depends on how
    // this reader finds the column's type.
    return onlyNumbersOf(*this, tableName, fieldName);
}

void TqxMySqlStructureInfo::fillTypeValueRangeList(StringList& lTypeValueRangeList)
{
    fillWideningOrder(lTypeValueRangeList);
}

}  // namespace qx
