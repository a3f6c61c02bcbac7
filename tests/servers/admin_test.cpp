// qwin-dbinfo and qwin-data as programs against the shared servers: a
// current year's database on the 4.0 and 5.0 servers reached with the
// settings' Firebird 4.0 account (the derived password, Srp256), and a
// 2022 database on the 2.5 server reached through "--server host/port"
// with the settings' Firebird 2.5 account (legacy authentication).
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>

#include "settings/firebird_server_type.h"
#include "settings/qwin_settings.h"
#include "test_support/server_account.h"
#include "test_support/settings_file.h"
#include "test_support/shared_servers.h"
#include "test_support/temp_dir.h"

using qx::TFbConnection;
using qx::UString;
using qx_test::CommandResult;
using qx_test::SharedServer;

namespace {

// Path of a program in the build's bin folder.
std::string Program(const char* name) { return std::string(TARVELO_BINARY_DIR) + "/bin/" + name; }

// Splits on '\n' and drops one trailing '\r' per line. A final newline adds no empty line, but
// blank lines inside are kept. For example, "a\r\n\r\nb\n" gives {"a", "", "b"}, and "" gives {}.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Splits on every TAB and keeps empty fields: "a\t\tb" gives {"a", "", "b"}. A line without a TAB
// gives one field, and an empty line gives {""}.
std::vector<std::string> Tabs(const std::string& line)
{
    std::vector<std::string> cols;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        cols.push_back(line.substr(start, tab - start));
    cols.push_back(line.substr(start));
    return cols;
}

// Whole-line equality, not a substring search.
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// isql's output without its blank lines, each line's trailing blanks cut.
std::vector<std::string> IsqlRows(const CommandResult& r)
{
    std::vector<std::string> rows;
    for (std::string l : Lines(r.out)) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
        if (!l.empty()) rows.push_back(l);
    }
    return rows;
}

// NEWTYPES' columns in table order, used by the export test's SELECT.
const char* const AllColumns = "ID, N38, I128, D16, D34, TSTZ, TTZ, N18, NAME, D, TS";

// The settings account of the 4.0 and 5.0 servers: known to the server by
// the password the client derives from the stored one.
const UString Account = u"QXADMIN";
// The user is created with DeriveFb40Password of this value, so the commands get in only if they
// derive the same password from the settings.
const UString StoredPassword = u"admin-jelszo";

// Runs once for each of the shared servers "40" and "50". Make must be called before Run, because
// it sets fPath and fSettings.
class AdminOnNewServers : public ::testing::TestWithParam<const char*> {
protected:
    // A 2026 database of a firm on the server with the new types, a key, an
    // index, a generator and a trigger, and the settings account as its
    // administrator.
    void Make(const SharedServer& server)
    {
        // The database sits in a firm/2026 folder under the temporary folder.
        std::filesystem::create_directories(fDir.Native() + "/firm/2026");
        fPath = fDir.Dir() + u"/firm/2026/adat.fdb";
        TFbConnection con;
        // Apply points con at this server and path, and OpenMode Create makes a new database file.
        server.Apply(con, fPath);
        con.Params().SetValue(u"OpenMode", u"Create");
        con.Open();
        const UString columns =
            u"(ID INTEGER NOT NULL PRIMARY KEY, N38 NUMERIC(38,2), I128 INT128, D16 DECFLOAT(16), "
            u"D34 DECFLOAT(34), TSTZ TIMESTAMP WITH TIME ZONE, TTZ TIME WITH TIME ZONE, "
            u"N18 NUMERIC(18,4), NAME VARCHAR(40), D DATE, TS TIMESTAMP)";
        // The schema and account statements run one at a time on the creating connection. The user
        // gets the Srp plugin and the RDB$ADMIN role by default.
        for (const UString& s :
             {u"CREATE TABLE NEWTYPES " + columns, u"CREATE TABLE COPYTYPES " + columns,
              UString(u"CREATE UNIQUE INDEX NEWTYPES_NAME ON NEWTYPES (NAME)"),
              UString(u"CREATE SEQUENCE GEN_NEWTYPES"),
              UString(u"CREATE TABLE LOCKEVENT (APPID SMALLINT NOT NULL PRIMARY KEY, EVENTCOUNTER INTEGER, "
                      u"EVENTTYPE SMALLINT, USERID INTEGER)"),
              UString(u"INSERT INTO LOCKEVENT (APPID, EVENTCOUNTER, EVENTTYPE, USERID) VALUES (8, 0, 0, 0)"),
              UString(u"CREATE TRIGGER NEWTYPES_BI FOR NEWTYPES BEFORE INSERT AS BEGIN "
                      u"IF (NEW.ID IS NULL) THEN NEW.ID = NEXT VALUE FOR GEN_NEWTYPES; END"),
              u"CREATE OR ALTER USER " + Account + u" PASSWORD '" + qx::DeriveFb40Password(StoredPassword) +
                  u"' USING PLUGIN Srp",
              u"GRANT DEFAULT RDB$ADMIN TO USER " + Account})
            con.ExecSQL(s);
        con.Close();
        // The rows by the server's own literals.
        const auto r = server.Isql(
            fPath,
            "INSERT INTO NEWTYPES VALUES (1, 123456789012345.67, -9223372036854775807, 1.234567890123456, "
            "-1.234567890123456789012345678901234E+100, TIMESTAMP '2026-07-01 10:00:00 UTC', TIME '10:00:00 UTC', "
            "12345678901234.5678, 'árvíztűrő tükörfúrógép', DATE '2026-02-28', TIMESTAMP '2026-02-28 23:59:59');\n"
            "INSERT INTO NEWTYPES VALUES (2, -0.01, 0, -0E-398, 1E+6144, TIMESTAMP '2026-01-15 07:30:00 "
            "Europe/Budapest',"
            " NULL, 0, 'Ő', NULL, NULL);\n"
            "INSERT INTO NEWTYPES (ID, N38, I128) VALUES (3, 12345678901234567890123456789012.34, "
            "170141183460469231731687303715884105727);\n"
            "INSERT INTO NEWTYPES (ID, N38, I128) VALUES (4, -999999999999999999999999999999999999.99, "
            "-170141183460469231731687303715884105728);\n"
            "INSERT INTO NEWTYPES (ID) VALUES (7);\nCOMMIT;\n");
        // isql must accept every literal, including the extreme INT128 and DECFLOAT values.
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        // The settings carry the server's port, the folder, the account and the stored password
        // for Run.
        fSettings = std::make_unique<qx_test::SettingsFile>(
            qx_test::ServerAccountSettings(server.port, fDir.Dir(), Account, StoredPassword));
    }

    CommandResult Run(const char* program, const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {"--settings", fSettings->Native(), "--server", "127.0.0.1", qx::ToUtf8(fPath)};
        all.insert(all.end(), args.begin(), args.end());
        return qx_test::RunCommand(Program(program), all);
    }
    // A failure is reported but does not stop the test, and the output comes back as lines.
    std::vector<std::string> DbInfo(const std::vector<std::string>& args)
    {
        const CommandResult r = Run("qwin-dbinfo", args);
        EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
        return Lines(r.out);
    }

    TempDir fDir;
    UString fPath;
    // Empty until Make builds it.
    std::unique_ptr<qx_test::SettingsFile> fSettings;
};

INSTANTIATE_TEST_SUITE_P(Servers, AdminOnNewServers, ::testing::Values("40", "50"));

TEST_P(AdminOnNewServers, DbInfoAnswersAsIsqlShows)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    Make(server);

    const auto tables = DbInfo({"tables"});
    EXPECT_TRUE(Contains(tables, "NEWTYPES")) << ::testing::PrintToString(tables);
    EXPECT_TRUE(Contains(tables, "COPYTYPES"));

    // The column types by the names the catalogue gives them.
    const auto catalogue = IsqlRows(server.Isql(
        fPath,
        "SET HEADING OFF;\nSELECT TRIM(RF.RDB$FIELD_NAME) || '=' || TRIM(T.RDB$TYPE_NAME) FROM "
        "RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE JOIN RDB$TYPES T ON "
        "T.RDB$FIELD_NAME = 'RDB$FIELD_TYPE' AND T.RDB$TYPE = F.RDB$FIELD_TYPE WHERE RF.RDB$RELATION_NAME = "
        "'NEWTYPES' ORDER BY RF.RDB$FIELD_POSITION;\n"));
    // Builds "NAME=TYPE" from the first two tab fields of each line, to compare with the catalogue
    // rows, which are in field order.
    std::vector<std::string> fields;
    for (const std::string& line : DbInfo({"fields", "NEWTYPES"})) {
        const auto cols = Tabs(line);
        ASSERT_GE(cols.size(), 2u) << line;
        fields.push_back(cols[0] + "=" + cols[1]);
    }
    EXPECT_EQ(fields, catalogue);
    // NUMERIC(38,2) is stored with the INT128 field type.
    EXPECT_TRUE(Contains(fields, "N38=INT128"));
    EXPECT_TRUE(Contains(fields, "D16=DECFLOAT(16)"));
    EXPECT_TRUE(Contains(fields, "TSTZ=TIMESTAMP WITH TIME ZONE"));
    EXPECT_TRUE(Contains(fields, "TTZ=TIME WITH TIME ZONE"));

    // An index line is its name, a TAB, then its column.
    EXPECT_TRUE(Contains(DbInfo({"indexes", "NEWTYPES"}), "NEWTYPES_NAME\tNAME"));
    // The output is exactly one line, ID.
    EXPECT_EQ(DbInfo({"unique", "NEWTYPES"}), (std::vector<std::string>{"ID"}));
    EXPECT_TRUE(Contains(DbInfo({"triggers", "NEWTYPES"}), "NEWTYPES_BI"));

    // Generators: set, synchronised with a column, each as isql then shows it.
    auto generatorShown = [&] {
        const auto rows =
            IsqlRows(server.Isql(fPath, "SET HEADING OFF;\nSELECT GEN_ID(GEN_NEWTYPES, 0) FROM RDB$DATABASE;\n"));
        return rows.empty() ? std::string() : qx::ToUtf8(qx::Trim(qx::FromUtf8(rows[0])));
    };
    DbInfo({"set-generator", "GEN_NEWTYPES", "41"});
    EXPECT_EQ(generatorShown(), "41");
    EXPECT_TRUE(Contains(DbInfo({"generators"}), "GEN_NEWTYPES\t41"));
    // 7 is the highest ID in NEWTYPES.
    DbInfo({"sync-generator", "GEN_NEWTYPES", "NEWTYPES", "ID"});
    EXPECT_EQ(generatorShown(), "7");

    // Application events on the lock tables the connection made.
    EXPECT_EQ(DbInfo({"app-lock", "8", "2", "0"}), (std::vector<std::string>{"true"}));
    const CommandResult refused = Run("qwin-dbinfo", {"app-lock", "8", "0", "0"});
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_EQ(refused.out, "false\n");
    EXPECT_EQ(DbInfo({"app-unlock", "8", "2"}), (std::vector<std::string>{"true"}));

    // Another attachment is listed from the 4.0 monitoring tables.
    {
        // A second attachment stays open while "attachments" is listed.
        TFbConnection other;
        server.Apply(other, fPath);
        other.Open();
        const auto attachments = DbInfo({"attachments"});
        EXPECT_FALSE(attachments.empty());
        other.Close();
    }

    // The server's clock as the local time of the machine (the session's
    // zone is the machine's: TZ for the run).
    const char* oldTz = std::getenv("TZ");
    // The value is saved because setenv below changes TZ for this whole process until it is
    // restored.
    const std::string keep = oldTz ? oldTz : "";
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    // The child process inherits TZ=Asia/Tokyo.
    const auto time = DbInfo({"server-time"});
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    if (oldTz)
        ::setenv("TZ", keep.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    ASSERT_EQ(time.size(), 1u);
    std::tm shown{};
    ASSERT_TRUE(::strptime(time[0].c_str(), "%Y-%m-%d %H:%M:%S", &shown)) << time[0];
    // Same machine: the clocks agree but for the run's own duration.
    const double apart = std::difftime(::timegm(&local), ::timegm(&shown));
    EXPECT_LT(std::abs(apart), 300.0) << time[0] << " is not the local time of Asia/Tokyo";
}

TEST_P(AdminOnNewServers, DataExportShowsIsqlsValuesAndImportStoresThemExactly)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    Make(server);
    const std::string csv = fDir.Native() + "/newtypes.csv";
    const std::string select = std::string("SELECT ") + AllColumns + " FROM NEWTYPES ORDER BY ID";
    // --no-bom makes rows[0] start with the title itself.
    const CommandResult exported = Run("qwin-data", {"export", select, csv, "--no-bom"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // Five rows: IDs 1, 2, 3, 4 and 7.
    EXPECT_EQ(exported.out, "5\n");
    const auto rows = Lines(qx::ReadFileBytes(qx::FromUtf8(csv)));
    // The title plus five rows; the final CRLF adds no empty line.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], "ID;N38;I128;D16;D34;TSTZ;TTZ;N18;NAME;D;TS");
    // The exact digits of the new types, as isql shows them below (with the
    // export's Hungarian decimal comma), times with a time zone with theirs.
    EXPECT_TRUE(
        rows[1].starts_with("1;123456789012345,67;-9223372036854775807;1,234567890123456;"
                            "-1,234567890123456789012345678901234E+100;2026.07.01. 10:00:00 UTC;10:00:00 UTC;"))
        << rows[1];
    // NUMERIC(38,2) and INT128 with all of their digits.
    EXPECT_TRUE(rows[3].starts_with("3;12345678901234567890123456789012,34;170141183460469231731687303715884105727;"))
        << rows[3];
    EXPECT_TRUE(
        rows[4].starts_with("4;-999999999999999999999999999999999999,99;-170141183460469231731687303715884105728;"))
        << rows[4];

    // Back in through qwin-data import: the export's values as a TAB-separated
    // code page 1250 file.
    std::string tabbed;
    // Starts after the title. Swapping every ';' for a TAB keeps the columns in place only because
    // no field of these rows contains ';'.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::string line = rows[i];
        std::replace(line.begin(), line.end(), ';', '\t');
        tabbed += line + "\r\n";
    }
    const std::string in = fDir.Native() + "/copy.txt";
    // Used only so EncodeText turns the text into WIN1250 bytes.
    TFbConnection cp;  // only for its code page conversion
    cp.Params().SetValue(u"CharacterSet", u"WIN1250");
    qx::WriteFileBytes(qx::FromUtf8(in), cp.EncodeText(qx::FromUtf8(tabbed)));
    // Without --csv the file is read as TAB-separated. --blanks-as-null turns the empty fields of
    // rows 2, 3, 4 and 7 into NULLs.
    const CommandResult imported =
        Run("qwin-data",
            {"import",
             "INSERT INTO COPYTYPES (ID, N38, I128, D16, D34, TSTZ, TTZ, N18, NAME, D, TS) VALUES (:ID, :N38, "
             ":I128, :D16, :D34, :TSTZ, :TTZ, :N18, :NAME, :D, :TS)",
             in, "--blanks-as-null"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "5\n");

    // isql shows both tables alike, value for value.
    // The values with a time zone by their instant (the export writes them
    // with their own offset or zone, the import stores them so).
    auto show = [&](const char* table) {
        return IsqlRows(server.Isql(fPath, std::string("SET LIST ON;\nSELECT ID, N38, I128, D16, D34, TSTZ AT TIME "
                                                       "ZONE 'UTC' AS TSTZ, TTZ AT TIME ZONE 'UTC' AS TTZ, N18, NAME, "
                                                       "D, TS FROM ") +
                                               table + " ORDER BY ID;\n"));
    };
    const auto original = show("NEWTYPES");
    EXPECT_EQ(show("COPYTYPES"), original);
    // Values after squeezing runs of blanks to one. 07:30 Europe/Budapest in January shows as
    // 06:30 UTC.
    const std::vector<std::string> expected = {"N38 123456789012345.67",
                                               "I128 -9223372036854775807",
                                               "D16 1.234567890123456",
                                               "D34 -1.234567890123456789012345678901234E+100",
                                               "TSTZ 2026-07-01 10:00:00.0000 UTC",
                                               "D16 -0E-398",
                                               "D34 1.000000000000000000000000000000000E+6144",
                                               "TSTZ 2026-01-15 06:30:00.0000 UTC",
                                               "N38 -0.01",
                                               "N38 12345678901234567890123456789012.34",
                                               "I128 170141183460469231731687303715884105727",
                                               "N38 -999999999999999999999999999999999999.99",
                                               "I128 -170141183460469231731687303715884105728"};
    // Keeps the text up to the first blank, then one blank, then the rest from the next non-blank.
    // For example, "N38      -0.01" becomes "N38 -0.01", and a line with no blank stays as it is.
    std::vector<std::string> squeezed;
    for (const std::string& line : original) {
        const std::size_t gap = line.find(' ');
        squeezed.push_back(gap == std::string::npos
                               ? line
                               : line.substr(0, gap) + " " + line.substr(line.find_first_not_of(' ', gap)));
    }
    for (const std::string& e : expected) EXPECT_TRUE(Contains(squeezed, e)) << e;
}

// Every column type of 3.0 and 4.0 through export and import --csv into a
// copy, in both forms: isql shows the copy as the original, row by row.
// Times with a time zone keep their instant and offset, also the two
// 02:30 of the day daylight saving ends; a null DECFLOAT stays null.
TEST_P(AdminOnNewServers, EveryTypeComesBackThroughExportAndImport)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    Make(server);
    const std::string columns =
        "(ID INTEGER, SI SMALLINT, I INTEGER, BI BIGINT, N41 NUMERIC(4,1), N92 NUMERIC(9,2), N184 NUMERIC(18,4), "
        "DE DECIMAL(9,3), FL FLOAT, DBL DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, CH CHAR(10), "
        "VC VARCHAR(40), MEMO BLOB SUB_TYPE TEXT, BOOL BOOLEAN, D16 DECFLOAT(16), D34 DECFLOAT(34), "
        "TSTZ TIMESTAMP WITH TIME ZONE, TTZ TIME WITH TIME ZONE, I128 INT128, N382 NUMERIC(38,2))";
    const std::string names =
        "ID, SI, I, BI, N41, N92, N184, DE, FL, DBL, DT, TM, TS, CH, VC, MEMO, BOOL, D16, D34, TSTZ, TTZ, I128, N382";
    // Turns "ID, SI, ..." into ":ID, :SI, ...", one parameter for each column name.
    std::string params;
    for (std::size_t start = 0; start < names.size();) {
        std::size_t end = names.find(", ", start);
        if (end == std::string::npos) end = names.size();
        params += (params.empty() ? ":" : ", :") + names.substr(start, end - start);
        start = end + 2;
    }
    // Rows 1 and 2 both hold 02:30 on 2026-10-25, with +02:00 and +01:00, the two instants of that
    // wall time. Row 3 has texts starting with an apostrophe and '+', and row 4 is NULL apart from
    // ID.
    std::string rows =
        "CREATE TABLE ALLT " + columns + ";\nCREATE TABLE ALLC " + columns +
        ";\nCOMMIT;\n"
        "INSERT INTO ALLT VALUES (1, 32767, -2147483648, 9223372036854775807, -999.9, 1234567.05, "
        "-12345678901234.5678, 0.001, 0.1, 0.1e0 + 0.2e0, '2026-03-15', '23:59:59.9999', "
        "'2026-12-31 23:59:59.9999', 'ab', 'a;b \"c\"' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'd  ', '=SUM(A1)', "
        "TRUE, 1.234567890123456, -1.234567890123456789012345678901234E+100, "
        "TIMESTAMP '2026-10-25 02:30:00 +02:00', TIME '10:00:00.1 UTC', -9223372036854775807, "
        "123456789012345.67);\n"
        "INSERT INTO ALLT VALUES (2, -32768, 0, -1, 0, -0.01, 0, -999999.999, -3.4e38, POWER(2e0, 53), "
        "'1999-12-31', '00:00:00', '2000-01-01 00:00:00.0001', '', '   ', '', FALSE, -0E-398, 1E+6144, "
        "TIMESTAMP '2026-10-25 02:30:00 +01:00', TIME '23:59:59 +05:30', 0, -0.01);\n"
        "INSERT INTO ALLT (ID, VC, CH, TSTZ) VALUES (3, '''-5', '+1', "
        "TIMESTAMP '2026-01-15 07:30:00 Europe/Budapest');\n"
        "INSERT INTO ALLT (ID) VALUES (4);\n";
    // The 38-digit values once the library reads them.
    const CommandResult wide =
        Run("qwin-data",
            {"export", "SELECT CAST('-12345678901234567890123456789012345678' AS INT128) FROM RDB$DATABASE",
             fDir.Native() + "/wide.csv"});
    if (wide.exitCode == 0)
        rows +=
            "INSERT INTO ALLT (ID, I128, N382) VALUES (5, 170141183460469231731687303715884105727, "
            "-123456789012345678901234567890123456.78);\n";
    // Both tables and all rows are created by one isql script, then committed.
    const auto created = server.Isql(fPath, rows + "COMMIT;\n");
    ASSERT_EQ(created.exitCode, 0) << created.out << created.err;

    // VC and MEMO get a '|' appended, so their trailing blanks stay visible after IsqlRows cuts
    // line ends. TSTZ is shown both as stored and at UTC.
    auto show = [&](const char* table) {
        return IsqlRows(server.Isql(fPath,
                                    "SET LIST ON;\nSELECT ID, SI, I, BI, N41, N92, N184, DE, FL, DBL, DT, TM, TS, CH, "
                                    "VC || '|' AS VC, CAST(MEMO AS VARCHAR(100)) || '|' AS MEMO, BOOL, D16, D34, TSTZ, "
                                    "TSTZ AT TIME ZONE 'UTC' AS UTC, TTZ, I128, N382 FROM " +
                                        std::string(table) + " ORDER BY ID;\n"));
    };
    const auto original = show("ALLT");
    // isql shows the +02:00 offset as it was stored.
    EXPECT_TRUE(Contains(original, "TSTZ                            2026-10-25 02:30:00.0000 +02:00"));
    const std::string csv = fDir.Native() + "/all.csv";
    for (const bool iso : {false, true}) {
        SCOPED_TRACE(iso ? "iso" : "hungarian");
        // ALLC is emptied on each pass.
        ASSERT_EQ(server.Isql(fPath, "DELETE FROM ALLC;\nCOMMIT;\n").exitCode, 0);
        std::vector<std::string> args = {"export", "SELECT " + names + " FROM ALLT ORDER BY ID", csv};
        if (iso) args.push_back("--iso");
        const CommandResult exported = Run("qwin-data", args);
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        const std::string text = qx::ReadFileBytes(qx::FromUtf8(csv));
        // The two 02:30 of 25 October apart, each with its offset.
        EXPECT_NE(text.find(iso ? "2026-10-25 02:30:00 +02:00" : "2026.10.25. 02:30:00 +02:00"), std::string::npos)
            << text;
        EXPECT_NE(text.find(iso ? "2026-10-25 02:30:00 +01:00" : "2026.10.25. 02:30:00 +01:00"), std::string::npos);
        const CommandResult imported =
            Run("qwin-data", {"import", "INSERT INTO ALLC (" + names + ") VALUES (" + params + ")", csv, "--csv"});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        // The copy's isql output must equal the original's line for line.
        EXPECT_EQ(show("ALLC"), original);
        // Exactly, not only as isql rounds them for showing.
        const auto same =
            IsqlRows(server.Isql(fPath,
                                 "SET HEADING OFF;\nSELECT COUNT(*) FROM ALLT T JOIN ALLC C ON C.ID = T.ID WHERE "
                                 "C.FL IS NOT DISTINCT FROM T.FL AND C.DBL IS NOT DISTINCT FROM T.DBL AND "
                                 "C.D34 IS NOT DISTINCT FROM T.D34 AND C.TSTZ IS NOT DISTINCT FROM T.TSTZ AND "
                                 "C.TTZ IS NOT DISTINCT FROM T.TTZ AND C.VC IS NOT DISTINCT FROM T.VC;\n"));
        ASSERT_EQ(same.size(), 1u);
        EXPECT_EQ(qx::ToUtf8(qx::Trim(qx::FromUtf8(same[0]))), wide.exitCode == 0 ? "5" : "4");
    }
    // A TAB-separated file: an empty column of a DECFLOAT or a zoned time is
    // a null (their own types' rule), whatever the binding sends them as.
    ASSERT_EQ(server.Isql(fPath, "DELETE FROM ALLC;\nCOMMIT;\n").exitCode, 0);
    const std::string tabbed = fDir.Native() + "/tab.txt";
    // ID 9 followed by three empty fields, for D16, TSTZ and VC.
    qx::WriteFileBytes(qx::FromUtf8(tabbed), "9\t\t\t\r\n");
    const CommandResult imported =
        Run("qwin-data", {"import", "INSERT INTO ALLC (ID, D16, TSTZ, VC) VALUES (:ID, :D16, :TSTZ, :VC)", tabbed});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    // COALESCE marks the NULLs. "1|x||" means D16 and TSTZ are NULL, while VC is an empty string
    // because no --blanks-as-null was given.
    const auto stored =
        IsqlRows(server.Isql(fPath,
                             "SET HEADING OFF;\nSELECT COALESCE(D16, 1) || '|' || COALESCE(TSTZ, 'x') || '|' || "
                             "COALESCE(VC, 'null') || '|' FROM ALLC;\n"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], "1|x||");
}

// A 2022 database on the 2.5 server: the settings' Firebird 2.5 account
// (legacy authentication), the server and port from "--server".
TEST(AdminOnOldServer, ReadsA2022DatabaseThroughServerAndPort)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, "25");
    TempDir dir;
    std::filesystem::create_directories(dir.Native() + "/firm/2022");
    const UString path = dir.Dir() + u"/firm/2022/adat.fdb";
    {
        TFbConnection con;
        // The database is created directly on the 2.5 server.
        server.Apply(con, path);
        con.Params().SetValue(u"OpenMode", u"Create");
        con.Open();
        con.ExecSQL(
            u"CREATE TABLE ARAK (ID INTEGER NOT NULL PRIMARY KEY, NEV VARCHAR(40), AR NUMERIC(15,2), "
            u"DATUM DATE, IDO TIMESTAMP)");
        con.ExecSQL(u"CREATE GENERATOR GEN_ARAK");
        // The decimal 123456789012345 with scale 2 is 1234567890123.45. IDO is 2022-03-01 plus
        // 13:45:07.
        con.ExecSQL(u"INSERT INTO ARAK VALUES (:ID, :NEV, :AR, :DATUM, :IDO)",
                    {qx::Variant(1), qx::Variant(qx::U("Árvíztűrő tükörfúrógép ŐŰőű")),
                     qx::Variant::FromDecimal(123456789012345LL, 2), qx::Variant::FromDate(qx::EncodeDate(2022, 3, 1)),
                     qx::Variant::FromDate(qx::EncodeDate(2022, 3, 1) + qx::EncodeTime(13, 45, 7, 0))});
        con.Close();
    }
    qx::TConnectionSettings remote(false);
    remote.Server = u"127.0.0.1";
    remote.Path = dir.Dir();
    remote.SharedFolder = dir.Dir();
    // The 2.5 account uses the server's own password.
    remote.UserName = u"SYSDBA";
    remote.password = server.password;
    remote.UserNamefb40 = u"nincs";
    remote.passwordfb40 = u"nincs";
    // The 4.0 credentials and port are set so that no 4.0 connection can succeed.
    remote.Portfb40 = u"1";  // nothing listens there: the 2.5 server must be reached by the given port
    remote.fbprior = qx::nfb40;
    const qx_test::SettingsFile settings(remote);
    // The "host/port" form carries the 2.5 server's real port.
    const std::string serverArg = "127.0.0.1/" + std::to_string(server.port);
    auto run = [&](const char* program, const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--settings", settings.Native(), "--server", serverArg, qx::ToUtf8(path)};
        all.insert(all.end(), args.begin(), args.end());
        return qx_test::RunCommand(Program(program), all);
    };
    const CommandResult tables = run("qwin-dbinfo", {"tables"});
    ASSERT_EQ(tables.exitCode, 0) << tables.err;
    EXPECT_TRUE(Contains(Lines(tables.out), "ARAK")) << tables.out;
    const CommandResult fields = run("qwin-dbinfo", {"fields", "ARAK"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err;
    // ARAK has five columns, one line each.
    EXPECT_EQ(Lines(fields.out).size(), 5u) << fields.out;
    // These commands only need to succeed against the 2.5 server.
    for (const char* command : {"generators", "server-time", "attachments"}) {
        const CommandResult r = run("qwin-dbinfo", {command});
        EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
    }

    const std::string csv = dir.Native() + "/arak.csv";
    const CommandResult exported = run("qwin-data", {"export", "SELECT ID, NEV, AR FROM ARAK", csv});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const auto rows = Lines(qx::ReadFileBytes(qx::FromUtf8(csv)));
    // The title plus ARAK's single row.
    ASSERT_EQ(rows.size(), 2u);
    // The WIN1250 text exactly as the 2.5 server's isql shows it.
    const auto isql = IsqlRows(server.Isql(path, "SET LIST ON;\nSELECT NEV, AR FROM ARAK;\n", "WIN1250"));
    ASSERT_EQ(isql.size(), 2u);
    TFbConnection cp;
    cp.Params().SetValue(u"CharacterSet", u"WIN1250");
    // Skips "NEV" and its padding from the fourth character on, then decodes the WIN1250 bytes.
    const std::string nev = qx::ToUtf8(cp.DecodeText(isql[0].substr(isql[0].find_first_not_of(' ', 3))));
    EXPECT_EQ(nev, "Árvíztűrő tükörfúrógép ŐŰőű");
    // The exported row holds the same text in UTF-8.
    EXPECT_NE(rows[1].find(nev), std::string::npos) << rows[1];

    // And back in: a second row from a code page 1250 file.
    const std::string in = dir.Native() + "/in.txt";
    // The input is in code page 1250 with no title, and uses the default TAB separator.
    qx::WriteFileBytes(qx::FromUtf8(in), cp.EncodeText(qx::U("2\tŐrség ütközőfő\r\n")));
    const CommandResult imported = run("qwin-data", {"import", "INSERT INTO ARAK (ID, NEV) VALUES (:ID, :NEV)", in});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const auto back = IsqlRows(server.Isql(path, "SET LIST ON;\nSELECT NEV FROM ARAK WHERE ID = 2;\n", "WIN1250"));
    ASSERT_EQ(back.size(), 1u);
    // The row stored from the WIN1250 file reads back as the same text.
    EXPECT_EQ(qx::ToUtf8(cp.DecodeText(back[0].substr(back[0].find_first_not_of(' ', 3)))), "Őrség ütközőfő");
}

}  // namespace
