// Answers that need no catalogue: type declarations, type names, SQL text
// scans, the MySQL and default kinds, the base's abstract operations.
#include <gtest/gtest.h>

#include "dbinfo/qx_db_server_utils.h"
#include "dbinfo/qx_db_structure_info.h"

using qx::StringList;
using qx::UString;

namespace {

// Three structure-info objects on no connection share one cache, for calls that need no database.
struct Kinds {
    qx::TqxFieldStructures cache;
    qx::TqxFbStructureInfo fb{nullptr, &cache};
    qx::TqxMySqlStructureInfo mysql{nullptr, &cache};
    qx::TqxDbStructureInfo base{nullptr, &cache};
};

TEST(TypeConversions, SqlDeclarationToTypeName)
{
    struct Case {
        const char16_t* declaration;
        bool ok;
        const char16_t* base;
        const char16_t* sub;
        std::int32_t length, precision;
    } cases[] = {
        {u"numeric(15,2)", true, u"INT64", u"", 8, 15},
        {u"NUMERIC", true, u"INT64", u"", 8, 18},
        {u"varchar (20)", true, u"VARYING", u"", 1, 0},  // the word ends at the blank
        {u"varchar(20) character set win1250", true, u"VARYING", u"", 20, 0},
        {u"\tCHAR(3)\r\n", true, u"TEXT", u"", 3, 0},
        {u"smallint", true, u"SHORT", u"", 2, 0},
        {u"Integer", true, u"LONG", u"", 4, 0},
        {u"bigint", true, u"INT64", u"", 8, 0},
        {u"float", true, u"FLOAT", u"", 8, 0},
        {u"double precision", true, u"DOUBLE", u"", 8, 0},
        {u"timestamp", true, u"TIMESTAMP", u"", 8, 0},
        {u"BLOB SUB_TYPE TEXT", true, u"BLOB", u"0", 0, 0},
        {u"blob  sub_type\t1 segment size 80", true, u"BLOB", u"1", 0, 0},
        {u"DECIMAL(15,2)", false, u"", u"", 0, 0},
        {u"", false, u"", u"", 0, 0},
    };
    Kinds k;
    // Every case runs against both the Firebird and the MySQL kinds, which must answer alike.
    for (auto* info : {static_cast<qx::TqxDbStructureInfo*>(&k.fb), static_cast<qx::TqxDbStructureInfo*>(&k.mysql)}) {
        for (const auto& c : cases) {
            // The "x" and -1 starting values show that domain is always cleared and that a failed
            // parse also resets the other outputs to empty and zero.
            UString domain = u"x", base = u"x", sub = u"x";
            std::int32_t length = -1, precision = -1;
            // For example, numeric(15,2) gives INT64 with length 8 and precision 15, and a NUMERIC
            // with no digits gets precision 18. A blob's TEXT or 1 sub-type becomes "0" or "1".
            // DECIMAL is not recognised at all.
            EXPECT_EQ(info->convertSqlFieldDmlDataTypeToFieldTypeStr(c.declaration, domain, base, sub, length,
                                                                     precision),
                      c.ok)
                << qx::ToUtf8(c.declaration);
            EXPECT_EQ(domain, u"");
            EXPECT_EQ(base, c.base) << qx::ToUtf8(c.declaration);
            EXPECT_EQ(sub, c.sub) << qx::ToUtf8(c.declaration);
            EXPECT_EQ(length, c.length) << qx::ToUtf8(c.declaration);
            EXPECT_EQ(precision, c.precision) << qx::ToUtf8(c.declaration);
        }
    }
}

TEST(TypeConversions, TypeNameToSqlDeclaration)
{
    struct Case {
        const char16_t* base;
        const char16_t* sub;
        std::int32_t length, precision;
        const char16_t* fb;
        const char16_t* mysql;
    } cases[] = {
        {u"INT64", u"", 8, 15, u"Numeric(15, 8)", u"Numeric(15, 2)"},
        {u"INT64", u"", 8, 0, u"BIGINT", u"Numeric(0, 2)"},
        {u"BLOB", u"1", 8, 0, u"BLOB SUB_TYPE 1", u"BLOB SUB_TYPE 1"},
        {u" varying ", u"", 40, 0, u"Varchar(40)", u"Varchar(40)"},
        {u"TEXT", u"", 13, 0, u"char(13)", u"char(13)"},
        {u"SHORT", u"", 2, 0, u"smallInt", u"smallInt"},
        {u"LONG", u"", 4, 0, u"Integer", u"Integer"},
        {u"TIMESTAMP", u"", 8, 0, u"TimeStamp", u"TimeStamp"},
        {u"CSTRING", u"", 8, 0, u"", u""},
    };
    Kinds k;
    for (const auto& c : cases) {
        // For INT64 the Firebird kind writes Numeric(precision, length), so (8, 15) gives
        // Numeric(15, 8), and precision 0 gives BIGINT. The MySQL kind always writes a scale of 2.
        // The type name is trimmed and its case ignored, and an unknown name gives empty text.
        EXPECT_EQ(k.fb.convertFieldDataTypeStrToSqlFieldDml(c.base, c.sub, c.length, c.precision), c.fb);
        EXPECT_EQ(k.mysql.convertFieldDataTypeStrToSqlFieldDml(c.base, c.sub, c.length, c.precision), c.mysql);
    }
}

// The types of a Firebird 4.0 catalogue, both ways.
TEST(TypeConversions, FourPointZeroTypes)
{
    struct Case {
        const char16_t* declaration;
        const char16_t* base;
        std::int32_t length, precision;
        const char16_t* back;
    } cases[] = {
        {u"numeric(38,2)", u"INT128", 16, 38, u"Numeric(38, 16)"},
        {u"INT128", u"INT128", 16, 0, u"Int128"},
        {u"decfloat(16)", u"DECFLOAT(16)", 8, 0, u"Decfloat(16)"},
        {u"DECFLOAT", u"DECFLOAT(34)", 16, 0, u"Decfloat(34)"},
        {u"timestamp with time zone", u"TIMESTAMP WITH TIME ZONE", 12, 0, u"TimeStamp with time zone"},
        {u"TIME WITH TIME ZONE", u"TIME WITH TIME ZONE", 8, 0, u"Time with time zone"},
        {u"time", u"TIME", 8, 0, u"Time"},
    };
    Kinds k;
    for (const auto& c : cases) {
        SCOPED_TRACE(qx::ToUtf8(c.declaration));
        UString domain, base, sub;
        std::int32_t length = -1, precision = -1;
        // Each declaration is parsed and then written back. numeric(38,2) becomes INT128 with
        // length 16 and precision 38, and returns as Numeric(38, 16), its scale taken from the
        // length. A bare DECFLOAT becomes DECFLOAT(34) with length 16.
        ASSERT_TRUE(k.fb.convertSqlFieldDmlDataTypeToFieldTypeStr(c.declaration, domain, base, sub, length, precision));
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(precision, c.precision);
        EXPECT_EQ(k.fb.convertFieldDataTypeStrToSqlFieldDml(base, sub, length, precision), c.back);
    }
}

TEST(TypeConversions, EqualTypesAndTheWiderOne)
{
    Kinds k;
    UString wb = u"-", ws = u"-";
    std::int32_t wl = -1, wp = -1;
    // SHORT and LONG differ, so the wider LONG and its length 4 are written, while the sub-type
    // and precision, being equal, stay untouched.
    EXPECT_FALSE(k.fb.IsEqualFieldTypes(u"SHORT", u"0", 2, 0, u"LONG", u"0", 4, 0, wb, ws, wl, wp));
    EXPECT_EQ(wb, u"LONG");
    EXPECT_EQ(wl, 4);
    EXPECT_EQ(ws, u"-");  // equal parts leave their outputs alone
    EXPECT_EQ(wp, -1);

    // The blob keeps its own name and sub-type "1", but the length 40 comes from the VARYING side.
    EXPECT_FALSE(k.fb.IsEqualFieldTypes(u"blob", u"1", 8, 0, u"VARYING", u"0", 40, 0, wb, ws, wl, wp));
    EXPECT_EQ(wb, u"blob");
    EXPECT_EQ(ws, u"1");
    EXPECT_EQ(wl, 40);
    EXPECT_FALSE(k.fb.IsEqualFieldTypes(u"CSTRING", u"", 1, 0, u"SHORT", u"", 1, 3, wb, ws, wl, wp));
    EXPECT_EQ(wb, u"SHORT");  // a name outside the order stands before all
    EXPECT_EQ(wp, 3);
    wb = UString(1, u'-');
    // The names and sub-types are compared trimmed and without regard to case, so these are equal
    // and nothing is written.
    EXPECT_TRUE(k.fb.IsEqualFieldTypes(u" long", u"0 ", 4, 0, u"LONG", u"0", 4, 0, wb, ws, wl, wp));
    EXPECT_EQ(wb, u"-");

    try {
        // The MySQL kind does not compare types; it throws with this message.
        k.mysql.IsEqualFieldTypes(u"LONG", u"", 4, 0, u"LONG", u"", 4, 0, wb, ws, wl, wp);
        FAIL();
    } catch (const qx::Exception& e) {
        EXPECT_EQ(e.Message(), u"Undefinied");
    }

    StringList order{u"left over"};
    // The leftover line is replaced by the type names, from SHORT first to BLOB last.
    k.fb.fillTypeValueRangeList(order);
    EXPECT_EQ(order.Join(u","), u"SHORT,LONG,FLOAT,DOUBLE,DATE,TIME,TIMESTAMP,INT64,TEXT,VARYING,BLOB");
}

TEST(SqlTextScans, StringConstantsBlankedLengthKept)
{
    Kinds k;
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"select 'a''b' from t", u"select        from t"},
        {u"select \"x'y\" , 'q", u"select       ,   "},
        {u"no quotes", u"no quotes"},
        {u"", u""},
    };
    // Each quoted constant, its quotes and doubled quotes included, is replaced by the same number
    // of blanks: 'a''b' is six characters and becomes six blanks. Double quotes also delimit by
    // default, and an unclosed quote blanks to the end.
    for (const auto& c : cases) EXPECT_EQ(k.fb.getSQlStrWithoutStringConstants(c.in), c.out);
    // Once only the apostrophe delimits, double-quoted text is left as it is.
    k.fb.setStringDelimiterCharacters(u"'");
    EXPECT_EQ(k.fb.getSQlStrWithoutStringConstants(u"\"a\" 'b'"), u"\"a\"    ");
}

// Quotes in comments open nothing, as for the parser and the parameter
// preprocessor; comments themselves stay.
TEST(SqlTextScans, QuotesInCommentsOpenNothing)
{
    Kinds k;
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"a -- it's\r\nb 'c'", u"a -- it's\r\nb    "},
        {u"a /* \"x */ b \"y\"", u"a /* \"x */ b    "},
        {u"a '--' b '/*' c", u"a      b      c"},
    };
    for (const auto& c : cases) EXPECT_EQ(k.fb.getSQlStrWithoutStringConstants(c.in), c.out) << qx::ToUtf8(c.in);
    StringList names;
    // The apostrophe in the comment does not hide the declaration that follows it; one variable is
    // found and its name is upper-cased.
    EXPECT_EQ(k.fb.getSqlInternalVariables(u"execute block as\r\n"
                                           u"  -- the counter's start\r\n"
                                           u"  declare variable n integer;\r\n"
                                           u"begin end",
                                           names),
              1);
    EXPECT_EQ(names.Items(), (std::vector<UString>{u"N"}));
}

TEST(SqlTextScans, DeclaredVariablesOfABlock)
{
    Kinds k;
    // The leftover entry shows that the list is refilled rather than appended to.
    StringList names{u"left over"};
    // Two declarations are found, in either case and after a tab, and the names come back
    // upper-cased as X and Y.
    EXPECT_EQ(k.fb.getSqlInternalVariables(u"execute block returns (r integer) as\r\n"
                                           u"  declare variable x integer;\r\n"
                                           u"\tDECLARE VARIABLE y date;\r\n"
                                           u"begin r = 1; suspend; end",
                                           names),
              2);
    EXPECT_EQ(names.Items(), (std::vector<UString>{u"X", u"Y"}));
    // A declaration with no "as" before it, one inside a string constant, and one with no name all
    // count zero. The MySQL kind finds none at all.
    EXPECT_EQ(k.fb.getSqlInternalVariables(u"DECLARE VARIABLE x integer;", names), 0);
    EXPECT_EQ(k.fb.getSqlInternalVariables(u"select 'declare variable z int' from rdb$database", names), 0);
    EXPECT_EQ(k.fb.getSqlInternalVariables(u"as declare variable", names), 0);
    EXPECT_EQ(k.mysql.getSqlInternalVariables(u"as declare variable x int;", names), 0);
}

TEST(Kinds, MySqlAnswersNothingBaseIsAbstract)
{
    Kinds k;
    StringList l{u"kept"};
    // The MySQL kind leaves the list untouched, returns the default generator value, has no
    // dataset or category, and returns an empty temporary list owned by the caller. Some other
    // calls throw EAbstractError.
    k.mysql.getTableNames(false, l);
    EXPECT_EQ(l.Count(), 1);
    EXPECT_EQ(k.mysql.getGeneratorValue(u"G", 5), 5);
    EXPECT_FALSE(k.mysql.getIndexDetailedDataset(u"T", false));
    EXPECT_EQ(k.mysql.convertFieldTypeToDbFieldDataTypeCategory(u"T", u"F", true), qx::dtcUnknown);
    std::unique_ptr<qx::Ttemptablelist> temporary(k.mysql.getTemporaryTableList());
    ASSERT_TRUE(temporary);
    EXPECT_EQ(temporary->Count(), 0);
    EXPECT_FALSE(k.mysql.isTableExists(u"T"));
    EXPECT_THROW(k.mysql.getWritableTableNames(l), qx::EAbstractError);
    EXPECT_THROW(k.mysql.getUniqueIndexPreferPrimaryFields(u"T", l), qx::EAbstractError);
    UString a, b;
    EXPECT_THROW(k.mysql.getCharacterSetName(u"T", u"F", a, b), qx::EAbstractError);

    // The base kind throws on the driver name and on the table names. It answers false for table
    // existence, gives no temporary list at all, and still trims the suggested field name.
    EXPECT_THROW(k.base.getConnectionDriverName(), qx::EAbstractError);
    EXPECT_THROW(k.base.getTableNames(false, l), qx::EAbstractError);
    EXPECT_FALSE(k.base.isTableExists(u"T"));
    EXPECT_EQ(k.base.getTemporaryTableList(), nullptr);
    EXPECT_EQ(k.base.getNonExistFielName(u"T", u" P "), u"P");
}

TEST(Kinds, ServerUtilitiesWithoutAServer)
{
    // With no server there are no other attachments, the program counts as exclusive, locking
    // succeeds and nothing is locked. Setting a generator and reading the server time throw, and
    // the app names fall back to a fixed text.
    qx::TqxDefaultDbServerUtils none;
    EXPECT_FALSE(none.IsThereAnyOtherAttachments());
    EXPECT_EQ(none.GetOtherAttachmentsList(true)->Count(), 0);
    EXPECT_TRUE(none.IsProgramAttachmentExclusive(u"2026", -1));
    EXPECT_TRUE(none.LockAppEvent(1, 0));
    EXPECT_FALSE(none.IsAppLocked(-1, true));
    EXPECT_THROW(none.setGeneratorToValue(u"G", 1), qx::EAbstractError);
    EXPECT_THROW(none.setGeneratorToFieldMaxValue(u"T", u"F", u"G"), qx::EAbstractError);
    EXPECT_THROW(none.GetServerNow(), qx::EAbstractError);
    EXPECT_EQ(none.GetApp(0), u"Ismeretlen");
    EXPECT_EQ(none.GetAppShort(9), u"Ismeretlen");

    // The MySQL server utilities refuse a null connection.
    EXPECT_THROW(qx::TqxMySqlServerUtils(nullptr), qx::Exception);
}

TEST(Identifiers, PlainOrDoubleQuotedOnly)
{
    // Accepted: a name of letters, digits, $ and _ that starts with a letter, or any double-quoted
    // name with doubled quotes inside.
    for (const char16_t* ok : {u"GEN_A", u"a$1_", u"\"gen x\"", u"\"a\"\"b\""})
        EXPECT_NO_THROW(qx::CheckSqlIdentifier(ok, u"generátor")) << qx::ToUtf8(ok);
    // Rejected: an empty name, a leading underscore or digit, a blank, a semicolon, empty quotes,
    // a stray or unclosed quote, a non-ASCII letter, and "--".
    for (const char16_t* bad : {u"", u"_A", u"1A", u"A B", u"A;", u"\"\"", u"\"a\"b\"", u"\"open", u"ÁRAK", u"A--"})
        EXPECT_THROW(qx::CheckSqlIdentifier(bad, u"generátor"), qx::Exception) << qx::ToUtf8(bad);
}

}  // namespace
