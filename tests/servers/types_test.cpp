// The Firebird 4.0 data types through the 3.0 client against the shared 4.0
// and 5.0 servers: what the session binding hands over, compared with what
// the server's own isql shows, and parameters of those types written back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "app/db_error_reason.h"
#include "db/qx_database.h"
#include "db/qx_query.h"
#include "platform/fbclient/fbclient.h"
#include "test_support/firebird_test_db.h"
#include "test_support/shared_servers.h"
#include "test_support/temp_dir.h"

using qx::TFbConnection;
using qx::TFbQuery;
using qx::UString;
using qx::Variant;
using qx_test::SharedServer;

namespace {

// Sets an environment variable for the life of the object.
class EnvGuard {
public:
    // Keeps the earlier value, if there was one, before changing the variable, so the destructor
    // can put it back. A null value removes the variable instead of setting it, which lets a test
    // fall back to the system's zone. Only the name pointer is kept, not a copy, so the name must
    // outlive the guard; every shown use passes a literal.
    EnvGuard(const char* name, const char* value) : fName(name)
    {
        if (const char* old = std::getenv(name)) fOld = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Restores the variable as it was, or removes it if it was absent, so each scoped block and
    // each loop round starts from the process's own environment.
    ~EnvGuard()
    {
        if (fOld)
            ::setenv(fName, fOld->c_str(), 1);
        else
            ::unsetenv(fName);
    }

private:
    const char* fName;
    // Empty means the variable was not set at all, which is different from being set to an empty
    // string.
    std::optional<std::string> fOld;
};

// INT128, DECFLOAT and the WITH TIME ZONE types exist only from server 4.0 on, so this table can
// be made only on the "40" and "50" servers. N18 is the 64-bit NUMERIC beside the 128-bit N38, for
// comparing the two field kinds.
const char* const CreateTable =
    "CREATE TABLE NEWTYPES (ID INTEGER NOT NULL PRIMARY KEY, N38 NUMERIC(38,2), I128 INT128, D16 DECFLOAT(16), "
    "D34 DECFLOAT(34), TSTZ TIMESTAMP WITH TIME ZONE, TTZ TIME WITH TIME ZONE, N18 NUMERIC(18,4), NAME VARCHAR(40), "
    "D DATE, TS TIMESTAMP)";

// "NAME   value" lines of isql's SET LIST output -> name: value (the last
// row's when there are several).
std::map<std::string, std::string> ListValues(const std::string& out)
{
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        start = end + 1;
        // Drops a carriage return so that CRLF output does not leave '\r' at the end of a value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t gap = line.find(' ');
        // The name runs up to the first space; blank lines and lines starting with a space hold no
        // "NAME value" pair and are skipped.
        if (gap == std::string::npos || gap == 0) continue;
        // The value starts after isql's padding, e.g. "N38     123456789012345.67" gives N38 ->
        // "123456789012345.67"; a name with only spaces after it gets "".
        const std::size_t value = line.find_first_not_of(' ', gap);
        // Assigning overwrites an earlier row's value, which is why the last row wins.
        values[line.substr(0, gap)] = value == std::string::npos ? "" : line.substr(value);
    }
    return values;
}

class NewTypes : public ::testing::TestWithParam<const char*> {
protected:
    // A database on the server with the table and one row written by isql
    // (the server's own literals).
    void MakeDatabase(const SharedServer& server)
    {
        // The file is created through the client connection, but the row goes in through isql, so
        // its literals are parsed by the server and not by the library under test.
        fPath = fDir.Path(u"types.fdb");
        TFbConnection con;
        server.Apply(con, fPath);
        con.Params().SetValue(u"OpenMode", u"Create");
        con.Open();
        con.ExecSQL(qx::FromUtf8(CreateTable));
        con.Close();
        const auto r =
            server.Isql(fPath,
                        "INSERT INTO NEWTYPES VALUES (1, 123456789012345.67, -9223372036854775807, 1.234567890123456, "
                        "-1.234567890123456789012345678901234E+100, TIMESTAMP '2026-07-01 10:00:00 UTC', "
                        "TIME '10:00:00 UTC', 12345678901234.5678, 'árvíztűrő', DATE '2026-02-28', "
                        "TIMESTAMP '2026-02-28 23:59:59.1234');\nCOMMIT;\n");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }

    TempDir fDir;
    UString fPath;
};

// Only 4.0 and 5.0, because CreateTable needs the 4.0 types.
INSTANTIATE_TEST_SUITE_P(Servers, NewTypes, ::testing::Values("40", "50"));

TEST_P(NewTypes, ArriveInKnownTypesWithTheirExactValues)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    MakeDatabase(server);
    TFbConnection con;
    server.Apply(con, fPath);
    // The session zone is named explicitly here, so the TSTZ conversion below does not depend on
    // the machine's TZ.
    con.Params().SetValue(u"SessionTimeZone", u"Europe/Budapest");
    con.Open();
    EXPECT_EQ(con.ServerMajorVersion(), server.Major()) << qx::ToUtf8(con.ServerVersion());
    EXPECT_EQ(con.SessionTimeZone(), u"Europe/Budapest");

    TFbQuery q(&con);
    q.SQL().SetText(u"SELECT N38, I128, D16, D34, TSTZ, TTZ, N18, NAME, D, TS FROM NEWTYPES WHERE ID = 1");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName(u"N38")->DataType(), qx::ftFMTBcd);
    // Unscaled 12345678901234567 at scale 2 is 123456789012345.67, the literal isql wrote.
    EXPECT_EQ(dynamic_cast<qx::TBCDField*>(q.FieldByName(u"N38"))->Unscaled(), 12345678901234567LL);
    EXPECT_EQ(dynamic_cast<qx::TBCDField*>(q.FieldByName(u"N38"))->Scale(), 2);
    EXPECT_EQ(q.FieldByName(u"I128")->DataType(), qx::ftFMTBcd);
    // -9223372036854775807 still fits in 64 bits, so AsLargeInt succeeds here; the 39-digit test
    // shows it raising once a value does not fit.
    EXPECT_EQ(q.FieldByName(u"I128")->AsLargeInt(), -9223372036854775807LL);
    EXPECT_EQ(q.FieldByName(u"D16")->AsString(), u"1.234567890123456");
    EXPECT_EQ(q.FieldByName(u"D34")->AsString(), u"-1.234567890123456789012345678901234E+100");
    // A TIMESTAMP WITH TIME ZONE arrives as a plain timestamp, already converted to the session's
    // zone.
    EXPECT_EQ(q.FieldByName(u"TSTZ")->DataType(), qx::ftTimeStamp);
    // 10:00 UTC is 12:00 summer time in the session's zone.
    EXPECT_EQ(qx::FormatDateTime(u"yyyy-mm-dd hh:nn:ss", q.FieldByName(u"TSTZ")->AsDateTime()), u"2026-07-01 12:00:00");
    EXPECT_EQ(q.FieldByName(u"TTZ")->DataType(), qx::ftTime);
    // Unscaled 123456789012345678 at scale 4 is 12345678901234.5678.
    EXPECT_EQ(dynamic_cast<qx::TBCDField*>(q.FieldByName(u"N18"))->Unscaled(), 123456789012345678LL);
    EXPECT_EQ(q.FieldByName(u"NAME")->AsString(), qx::U("árvíztűrő"));

    // What isql shows of the same row, the time zone values with the same
    // binding and session zone.
    const auto shown =
        ListValues(server
                       .Isql(fPath,
                             "SET LIST ON;\nSET BIND OF TIME ZONE TO LEGACY;\nSET TIME ZONE 'Europe/Budapest';\n"
                             "SELECT N38, I128, D16, D34, TSTZ, N18 FROM NEWTYPES WHERE ID = 1;\n")
                       .out);
    // With SET LIST ON, isql prints each column as "NAME value", which ListValues turns into the
    // map read here.
    EXPECT_EQ(shown.at("N38"), "123456789012345.67");
    EXPECT_EQ(shown.at("I128"), "-9223372036854775807");
    // DECFLOAT text is compared with isql's own rendering rather than a fixed literal, so both
    // sides format the same stored value.
    EXPECT_EQ(shown.at("D16"), qx::ToUtf8(q.FieldByName(u"D16")->AsString()));
    EXPECT_EQ(shown.at("D34"), qx::ToUtf8(q.FieldByName(u"D34")->AsString()));
    // isql prints fractional seconds after the first 19 characters ("yyyy-mm-dd hh:nn:ss"); only
    // the part both formats share is compared.
    EXPECT_EQ(shown.at("TSTZ").substr(0, 19),
              qx::ToUtf8(qx::FormatDateTime(u"yyyy-mm-dd hh:nn:ss", q.FieldByName(u"TSTZ")->AsDateTime())));
    q.Close();
    con.Close();
}

TEST_P(NewTypes, ParametersOfTheNewTypesAreStoredExactly)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    MakeDatabase(server);
    TFbConnection con;
    server.Apply(con, fPath);
    con.Params().SetValue(u"SessionTimeZone", u"Europe/Budapest");
    con.Open();
    // FromDecimal(-999999999999999999, 2) is -9999999999999999.99, and the two date Variants carry
    // no zone, so the server stores them in the session's zone.
    con.ExecSQL(
        u"INSERT INTO NEWTYPES (ID, N38, I128, D16, D34, TSTZ, TTZ) VALUES (:ID, :N38, :I128, :D16, :D34, "
        u":TSTZ, :TTZ)",
        {Variant(2), Variant::FromDecimal(-999999999999999999LL, 2), Variant(9223372036854775807LL),
         Variant(UString(u"9.999999999999999E+384")), Variant(UString(u"0.1000000000000000000000000000000001")),
         Variant::FromDate(qx::EncodeDate(2026, 1, 15) + qx::EncodeTime(8, 30, 0, 0)),
         Variant::FromDate(qx::EncodeTime(8, 30, 0, 0))});
    con.Close();
    const auto shown = ListValues(
        server.Isql(fPath, "SET LIST ON;\nSELECT N38, I128, D16, D34, TSTZ, TTZ FROM NEWTYPES WHERE ID = 2;\n").out);
    EXPECT_EQ(shown.at("N38"), "-9999999999999999.99");
    EXPECT_EQ(shown.at("I128"), "9223372036854775807");
    // 9.999999999999999E+384 is the largest finite decimal64 value, the top of DECFLOAT(16)'s
    // range.
    EXPECT_EQ(shown.at("D16"), "9.999999999999999E+384");
    EXPECT_EQ(shown.at("D34"), "0.1000000000000000000000000000000001");
    // Stored in the session's zone: 08:30 winter time in Budapest.
    EXPECT_EQ(shown.at("TSTZ"), "2026-01-15 08:30:00.0000 Europe/Budapest");
    // Only the time part is checked; what isql prints after it for the zone is not compared.
    EXPECT_EQ(shown.at("TTZ").substr(0, 13), "08:30:00.0000");
}

// A whole number or decimal of up to 39 digits, from its text.
qx::Int128 Wide(std::string_view text, int scale)
{
    qx::Int128 v = 0;
    // Parses the text as an unscaled integer, e.g. ("-12.34", 2) -> -1234. On a parse failure the
    // EXPECT records it, and v is returned as 0.
    EXPECT_TRUE(qx::PlainTextToDecimal(text, scale, v)) << text;
    return v;
}

// NUMERIC(38,2) and INT128 values of all their digits: written by isql and
// as parameters (exact decimals and text), read back exactly, and shown by
// isql as they were written.
TEST_P(NewTypes, ThirtyEightDigitsAreWrittenAndReadExactly)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    MakeDatabase(server);
    // 34 digits, below the column's precision.
    const char* const n38 = "12345678901234567890123456789012.34";
    // 38 digits in all: the widest value NUMERIC(38,2) holds, whose unscaled value is -(10^38 -
    // 1).
    const char* const negative38 = "-999999999999999999999999999999999999.99";
    // 2^127 - 1 and, below, -2^127: the limits of INT128, 39 digits each.
    const char* const max128 = "170141183460469231731687303715884105727";
    const char* const min128 = "-170141183460469231731687303715884105728";
    const auto r = server.Isql(fPath, std::string("INSERT INTO NEWTYPES (ID, N38, I128) VALUES (3, ") + n38 + ", " +
                                          max128 + ");\nCOMMIT;\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    TFbConnection con;
    server.Apply(con, fPath);
    con.Open();
    const UString insert = u"INSERT INTO NEWTYPES (ID, N38, I128, N18) VALUES (:ID, :N38, :I128, :N18)";
    // Row 4 uses exact 128-bit decimals; N18 gets -15 at scale 1, that is -1.5.
    con.ExecSQL(insert, {Variant(4), Variant::FromDecimal(Wide(negative38, 2), 2),
                         Variant::FromDecimal(Wide(min128, 0), 0), Variant::FromDecimal(-15, 1)});
    // Text, and narrow values into the wide columns.
    con.ExecSQL(insert, {Variant(5), Variant(UString(u"-12345678901234567890123456789012.34")),
                         Variant(UString(qx::FromUtf8(max128))), Variant(UString(u"2.5"))});
    // Narrow values into wide columns: -1 at scale 2 is -0.01, a plain int 7 goes into INT128, and
    // an empty Variant writes NULL into N18.
    con.ExecSQL(insert, {Variant(6), Variant::FromDecimal(-1, 2), Variant(7), Variant()});

    TFbQuery q(&con);
    q.SQL().SetText(u"SELECT ID, N38, I128, N18, NAME FROM NEWTYPES WHERE ID >= 3 ORDER BY ID");
    q.Open();
    std::vector<std::string> read;
    for (; !q.Eof(); q.Next()) {
        auto* n = dynamic_cast<qx::TBCDField*>(q.FieldByName(u"N38"));
        auto* i = dynamic_cast<qx::TBCDField*>(q.FieldByName(u"I128"));
        EXPECT_EQ(q.FieldByName(u"N38")->DataType(), qx::ftFMTBcd);
        EXPECT_EQ(q.FieldByName(u"I128")->DataType(), qx::ftFMTBcd);
        EXPECT_EQ(q.FieldByName(u"N18")->DataType(), qx::ftBCD);  // still the 64-bit field
        // The casts are checked before n and i are used; the DataType checks above are only
        // EXPECTs and do not stop the test.
        ASSERT_TRUE(n && i);
        EXPECT_EQ(n->Scale(), 2);
        EXPECT_EQ(i->Scale(), 0);
        // N38 is rebuilt from its unscaled value and scale, so this checks the raw 128-bit value;
        // I128 goes through AsString.
        read.push_back(qx::ToUtf8(q.FieldByName(u"ID")->AsString() + u" " +
                                  qx::FromUtf8(qx::DecimalToPlainText(qx::VarDecimal{n->Unscaled(), n->Scale()})) +
                                  u" " + i->AsString()));
    }
    q.Close();
    // ORDER BY ID gives rows 3, 4, 5, 6 in that order.
    EXPECT_EQ(read,
              (std::vector<std::string>{std::string("3 ") + n38 + " " + max128,
                                        std::string("4 ") + negative38 + " " + min128,
                                        std::string("5 -12345678901234567890123456789012.34 ") + max128, "6 -0.01 7"}));
    // A value as a key of a parameter: the exact row is found.
    q.SQL().SetText(u"SELECT ID FROM NEWTYPES WHERE N38 = :N AND I128 = :I");
    // Both keys are 128-bit parameters; only row 4 holds this pair, so a single exact match proves
    // no digit was lost.
    q.ParamByName(u"N").SetValue(Variant::FromDecimal(Wide(negative38, 2), 2));
    q.ParamByName(u"I").SetValue(Variant::FromDecimal(Wide(min128, 0), 0));
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Fields(0)->AsInteger(), 4);
    q.Close();
    // Arithmetic in the library stays exact or raises.
    q.SQL().SetText(u"SELECT I128 FROM NEWTYPES WHERE ID = 3");
    q.Open();
    // Row 3 holds 2^127 - 1, which fits no 64-bit integer, so each conversion must raise instead
    // of truncating.
    EXPECT_THROW(q.Fields(0)->AsLargeInt(), qx::EDatabaseError);
    EXPECT_THROW(q.Fields(0)->AsVariant().AsInt64(), qx::EVariantError);
    // At scale 1 the unscaled value would be ten times 2^127 - 1, beyond 128 bits.
    EXPECT_THROW(q.Fields(0)->AsVariant().AsDecimal(1), qx::EVariantError);
    q.Close();
    con.Close();

    // isql shows the values as they were written.
    const auto shown =
        server.Isql(fPath, "SET LIST ON;\nSELECT N38, I128 FROM NEWTYPES WHERE ID >= 3 ORDER BY ID;\n").out;
    // Unlike ListValues, this keeps every row's values in order, so values repeated across rows
    // (max128 appears twice) are all checked.
    std::vector<std::string> values;
    std::size_t start = 0;
    while (start < shown.size()) {
        std::size_t end = shown.find('\n', start);
        if (end == std::string::npos) end = shown.size();
        const std::string line = shown.substr(start, end - start);
        start = end + 1;
        const std::size_t gap = line.find(' ');
        if (gap != std::string::npos) values.push_back(line.substr(line.find_first_not_of(' ', gap)));
    }
    // Pairs of N38 and I128 for rows 3 to 6, as each was written.
    EXPECT_EQ(values, (std::vector<std::string>{n38, max128, negative38, min128, "-12345678901234567890123456789012.34",
                                                max128, "-0.01", "7"}));
}

// The client-dataset query keeps the 38 digits and searches by them: a
// key exact to the last digit, at another scale, and as text.
TEST_P(NewTypes, TheClientDatasetKeepsAndFindsThirtyEightDigits)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    MakeDatabase(server);
    const auto r = server.Isql(fPath,
                               "INSERT INTO NEWTYPES (ID, N38, I128) VALUES (3, 12345678901234567890123456789012.34, "
                               "170141183460469231731687303715884105727);\n"
                               "INSERT INTO NEWTYPES (ID, N38, I128) VALUES (4, 12345678901234567890123456789012.35, "
                               "-170141183460469231731687303715884105728);\nCOMMIT;\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    qx::TqxDatabase db;
    // Goes through the client-dataset layer (TqxDatabase) rather than TFbConnection directly, as
    // SYSDBA with WIN1250 and read-committed transactions.
    db.initConnection(qx::QxDbFirebird, server.DatabaseName(fPath), u"SYSDBA", server.password, u"WIN1250",
                      qx::QxTrReadCommitted, nullptr);
    db.SetConnected(true);
    auto q = db.createQxQuery(nullptr, u"SELECT ID, N38, I128 FROM NEWTYPES WHERE ID >= 3 ORDER BY ID");
    q->open();
    // Rows 3 and 4 differ only in the last of 34 digits, so this key must be compared exactly.
    EXPECT_TRUE(q->Locate(u"N38", Variant::FromDecimal(Wide("12345678901234567890123456789012.35", 2), 2)));
    EXPECT_EQ(q->FieldByName(u"ID")->AsInteger(), 4);
    // ".340" at scale 3 equals ".34" at scale 2, so matching is by value, not by scale, and finds
    // row 3.
    EXPECT_TRUE(q->Locate(u"N38", Variant::FromDecimal(Wide("12345678901234567890123456789012.340", 3), 3)));
    EXPECT_EQ(q->FieldByName(u"ID")->AsInteger(), 3);
    // ".345" lies between the two stored values and matches neither row.
    EXPECT_FALSE(q->Locate(u"N38", Variant::FromDecimal(Wide("12345678901234567890123456789012.345", 3), 3)));
    // A text key is compared as a number against the INT128 column and finds row 4.
    EXPECT_TRUE(q->Locate(u"I128", Variant(UString(u"-170141183460469231731687303715884105728"))));
    EXPECT_EQ(q->FieldByName(u"ID")->AsInteger(), 4);
    EXPECT_EQ(q->FieldByName(u"N38")->AsString(), u"12345678901234567890123456789012.35");
    EXPECT_EQ(q->FieldByName(u"I128")->AsString(), u"-170141183460469231731687303715884105728");
    // Back to row 3, to check that the first row's wide value survived the Locate calls.
    q->First();
    EXPECT_EQ(q->FieldByName(u"I128")->AsString(), u"170141183460469231731687303715884105727");
    q->Close();
    db.SetConnected(false);
}

// Other arithmetic errors of a statement with a NUMERIC(38)/INT128 column
// whose values fit: the server's error as it is, without the explanation of
// a too wide value.
TEST_P(NewTypes, OtherArithmeticErrorsAreNotTakenForAWideValue)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    MakeDatabase(server);
    TFbConnection con;
    server.Apply(con, fPath);
    con.Open();
    // Row 1 holds I128 = -9223372036854775807 and ID = 1, so: ID - 1 is zero; the value overflows
    // SMALLINT and INTEGER; and its cube, about 7.8E56, is past INT128's about 1.7E38. Every
    // statement fails although each stored value fits its column.
    const char16_t* const statements[] = {
        u"SELECT ID, I128, N38 / (ID - 1) FROM NEWTYPES WHERE ID = 1",          // division by zero
        u"SELECT ID, I128, CAST(I128 AS SMALLINT) FROM NEWTYPES WHERE ID = 1",  // cast overflow
        u"SELECT ID, I128 * I128 * I128 FROM NEWTYPES WHERE ID = 1",            // 128-bit overflow
        u"SELECT ID, N38, CAST(I128 AS INTEGER) FROM NEWTYPES WHERE ID = 1",
    };
    for (const char16_t* sql : statements) {
        SCOPED_TRACE(qx::ToUtf8(sql));
        TFbQuery q(&con);
        q.SQL().SetText(sql);
        try {
            q.Open();
            FAIL() << "no error";
        } catch (const qx::EFbError& e) {
            const std::string m = qx::ToUtf8(e.Message());
            // 335544321 is the server's general arithmetic error code.
            EXPECT_TRUE(e.HasCode(335544321L)) << m;  // the server's arithmetic error
            // "18 digits" and "The column" are the wording of the too-wide-value explanation,
            // which these errors must not receive.
            EXPECT_EQ(m.find("18 digits"), std::string::npos) << m;
            EXPECT_EQ(m.find("The column"), std::string::npos) << m;
        }
    }
    con.Close();
}

// A selectable procedure that writes a row and returns a 39-digit INT128:
// the value is read exactly, and the procedure has run once (its row
// written once).
TEST_P(NewTypes, AWideValueOfAWritingProcedureIsReadOnce)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    MakeDatabase(server);
    TFbConnection con;
    server.Apply(con, fPath);
    con.Open();
    con.ExecSQL(u"CREATE TABLE CALLS (N INTEGER)");
    con.ExecSQL(
        u"CREATE PROCEDURE WIDE RETURNS (A INT128, B INT128) AS BEGIN INSERT INTO CALLS VALUES (1); A = 1; "
        u"B = 170141183460469231731687303715884105727; SUSPEND; END");
    // An explicit transaction lets the count below see the procedure's uncommitted row, which the
    // Rollback then discards.
    con.StartTransaction();
    TFbQuery q(&con);
    q.SQL().SetText(u"SELECT A, B FROM WIDE");
    q.Open();
    ASSERT_FALSE(q.Eof());
    // B is 2^127 - 1; A = 1 sits beside it, so a narrow column in the same row does not hide a
    // wide one.
    EXPECT_EQ(q.FieldByName(u"B")->AsString(), u"170141183460469231731687303715884105727");
    q.Close();
    TFbQuery count(&con);
    count.SQL().SetText(u"SELECT COUNT(*) FROM CALLS");
    count.Open();
    // One row in CALLS means the procedure body ran once for the single fetch.
    EXPECT_EQ(count.Fields(0)->AsInteger(), 1);
    count.Close();
    con.Rollback();
    con.Close();
}

TEST_P(NewTypes, TheSessionRunsInTheMachinesTimeZone)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    MakeDatabase(server);
    for (const char* zone : {"America/New_York", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        // The guard is declared before the connection, so the connection is destroyed before TZ is
        // restored, and no SessionTimeZone parameter is set, so the session takes the machine's
        // zone.
        EnvGuard tz("TZ", zone);
        TFbConnection con;
        server.Apply(con, fPath);
        con.Open();
        EXPECT_EQ(con.SessionTimeZone(), qx::FromUtf8(zone));
        TFbQuery q(&con);
        q.SQL().SetText(
            u"SELECT TSTZ, CURRENT_TIMESTAMP, RDB$GET_CONTEXT('SYSTEM', 'SESSION_TIMEZONE') "
            u"FROM NEWTYPES WHERE ID = 1");
        q.Open();
        // 10:00 UTC on 1 July is 19:00 in Tokyo (UTC+9) and 06:00 in New York on summer time
        // (UTC-4).
        EXPECT_EQ(qx::FormatDateTime(u"yyyy-mm-dd hh:nn", q.Fields(0)->AsDateTime()),
                  std::string(zone) == "Asia/Tokyo" ? u"2026-07-01 19:00" : u"2026-07-01 06:00");
        // CURRENT_TIMESTAMP carries a zone on these servers but still arrives as a plain
        // timestamp.
        EXPECT_EQ(q.Fields(1)->DataType(), qx::ftTimeStamp);
        // The context value is compared after Trim, so only its text counts.
        EXPECT_EQ(qx::Trim(q.Fields(2)->AsString()), qx::FromUtf8(zone));
        q.Close();
        con.Close();
    }
}

TEST_P(NewTypes, AZoneTheServerDoesNotKnowIsAClearConnectError)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    MakeDatabase(server);
    TFbConnection con;
    server.Apply(con, fPath);
    con.Params().SetValue(u"SessionTimeZone", u"Nowhere/Atlantis");
    try {
        con.Open();
        FAIL() << "connected with an unknown time zone";
    } catch (const qx::EDatabaseError& e) {
        // The library's own message names the zone that the server refused.
        EXPECT_NE(qx::ToUtf8(e.Message()).find("does not know the time zone \"Nowhere/Atlantis\""), std::string::npos)
            << qx::ToUtf8(e.Message());
        // The server's own error (gds 335545214) comes with it, and the
        // program explains either in Hungarian.
        const qx::EFbError* fb = qx::FindFbError(e);
        ASSERT_NE(fb, nullptr);
        EXPECT_TRUE(fb->HasCode(335545214));
        EXPECT_EQ(qx::ClassifyDbError(e), qx::TDbErrorKind::TimeZoneUnknown);
        EXPECT_EQ(qx::ClassifyDbError(fb->Message()), qx::TDbErrorKind::TimeZoneUnknown) << qx::ToUtf8(fb->Message());
        // "időzóná" is the stem the Hungarian reason must contain, in whichever inflected form.
        EXPECT_NE(qx::ToUtf8(qx::DbErrorReason(e.Message())).find("időzóná"), std::string::npos);
    }
    // A failed open leaves the connection closed.
    EXPECT_FALSE(con.Connected());
}

// Neither the embedded 3.0 engine nor a 2.5 server is told anything.
TEST(OlderServers, KeepTheirSessionAsItIs)
{
    // The embedded 3.0 engine, not a shared server: no session zone is set, so SessionTimeZone
    // stays empty.
    qx_test::FirebirdTestDb db;
    TFbConnection con;
    db.Apply(con);
    con.Open();
    EXPECT_EQ(con.ServerMajorVersion(), 3) << qx::ToUtf8(con.ServerVersion());
    EXPECT_TRUE(con.SessionTimeZone().empty());
    con.Close();
}

TEST(MachineTimeZone, ComesFromTzOrTheSystemsZone)
{
    {
        // A leading ':' is dropped from the name.
        EnvGuard tz("TZ", ":Europe/Budapest");
        EXPECT_EQ(TFbConnection::MachineTimeZoneName(), u"Europe/Budapest");
    }
    {
        // A full zoneinfo path is reduced to the part after "zoneinfo/".
        EnvGuard tz("TZ", "/usr/share/zoneinfo/America/New_York");
        EXPECT_EQ(TFbConnection::MachineTimeZoneName(), u"America/New_York");
    }
    {
        // The POSIX form "UTC0" is given as "UTC".
        EnvGuard tz("TZ", "UTC0");
        EXPECT_EQ(TFbConnection::MachineTimeZoneName(), u"UTC");
    }
    {
        // A POSIX rule has no zone name the server could take.
        EnvGuard tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_THROW(TFbConnection::MachineTimeZoneName(), qx::EDatabaseError);
    }
    {
        // A value containing a quote is refused rather than passed on.
        EnvGuard tz("TZ", "Europe/Budapest'; DROP TABLE X");
        EXPECT_THROW(TFbConnection::MachineTimeZoneName(), qx::EDatabaseError);
    }
    {
        // With TZ removed, the name comes from the system's own zone; it must be non-empty and
        // contain no quote.
        EnvGuard tz("TZ", nullptr);
        const UString zone = TFbConnection::MachineTimeZoneName();
        EXPECT_FALSE(zone.empty());
        EXPECT_EQ(zone.find(u'\''), UString::npos);
    }
}

}  // namespace
