// qwin-dbinfo on the test catalogue, checked against what isql-fb shows for
// the same database, and its commands that change things.
#include <algorithm>
#include <regex>
#include <set>

#include "catalogue_fixture.h"
#include "db/db_test_support.h"

using namespace qx_test;
using qx::UString;

namespace {

// Splits on any run of whitespace through stream extraction, so blank or whitespace-only text
// gives an empty vector; this turns the name columns of isql's "show" output into a list.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> w;
    std::istringstream in(text);
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// Takes its argument by value and returns the sorted copy, so the caller's vector keeps its order;
// used where qwin-dbinfo's answer is expected in sorted order.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Every test here reads the shared catalogue database, and each qwin-dbinfo run is given this
// test's own settings file.
class QwinDbInfo : public ::testing::Test {
protected:
    // Standard output of a successful run, as lines.
    std::vector<std::string> run(const std::vector<std::string>& args)
    {
        // EXPECT rather than ASSERT, so a failed run still hands back its output lines and the
        // comparisons that follow report what was printed.
        const CommandResult r = DbInfo(fSettings, Catalogue().DatabasePath(), args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return Lines(r.out);
    }
    // Returns isql's raw standard output, not lines; only the exit code is checked, and its error
    // output is not required to be empty.
    std::string isql(const std::string& statements)
    {
        const CommandResult r = IsqlShow(Catalogue().DatabasePath(), statements);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }

    SettingsFile fSettings;
};

TEST_F(QwinDbInfo, TablesAreIsqlsTablesAndViews)
{
    const auto tables = run({"tables"});
    // Views are listed with the tables and the whole list is sorted; the explicit check for
    // V_PARTNER keeps an empty answer on both sides from passing.
    EXPECT_EQ(tables, sorted(words(isql("show tables;\nshow views;\n"))));
    EXPECT_NE(std::find(tables.begin(), tables.end(), "V_PARTNER"), tables.end());
}

TEST_F(QwinDbInfo, FieldsInIsqlsOrderWithDomainsAndComputedColumns)
{
    for (const std::string table : {"PARTNER", "SZAMLA", "KULCS_NELKUL"}) {
        SCOPED_TRACE(table);
        // isql: one line per column at the left margin, up to the constraints.
        std::vector<std::string> names, domains, computed, scales;
        // Captures precision and scale: a line with "NUMERIC(5, 2)" gives m[3] = "2"; a line
        // without such a type records "0".
        const std::regex scaled(R"((NUMERIC|DECIMAL)\((\d+), (\d+)\))");
        for (const std::string& line : Lines(isql("show table " + table + ";\n"))) {
            // Indented lines continue the column above (for example the text of a computed
            // column), so only lines at the margin start a new column.
            if (line.empty() || line[0] == ' ') continue;
            if (line.starts_with("CONSTRAINT") || line.starts_with("Triggers")) break;
            const auto w = words(line);
            names.push_back(w[0]);
            // A domain shows as the second word in parentheses, so "(D_KOTELEZO)" becomes
            // "D_KOTELEZO"; with no such word the column is recorded with an empty domain.
            domains.push_back(w.size() > 1 && w[1].front() == '(' ? w[1].substr(1, w[1].size() - 2) : "");
            computed.push_back(line.find("Computed by:") != std::string::npos ? "computed" : "");
            std::smatch m;
            scales.push_back(std::regex_search(line, m, scaled) ? m[3].str() : "0");
        }
        const auto fields = run({"fields", table});
        ASSERT_EQ(fields.size(), names.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::vector<std::string> cols;
            std::size_t start = 0;
            for (std::size_t tab; (tab = fields[i].find('\t', start)) != std::string::npos; start = tab + 1)
                cols.push_back(fields[i].substr(start, tab - start));
            cols.push_back(fields[i].substr(start));
            ASSERT_EQ(cols.size(), 9u) << fields[i];
            EXPECT_EQ(cols[0], names[i]);
            if (!domains[i].empty())
                EXPECT_EQ(cols[5], domains[i]);
            else
                EXPECT_TRUE(cols[5].starts_with("RDB$")) << fields[i];
            EXPECT_EQ(cols[7], computed[i]);
            // isql shows no type for a computed column.
            if (computed[i].empty()) {
                EXPECT_EQ(cols[8], scales[i]) << fields[i];
            }
        }
    }
    // Required by the column's own NOT NULL or by its domain's; types as the catalogue names them.
    const auto partner = run({"fields", "PARTNER"});
    EXPECT_TRUE(partner[0].starts_with("PARTNERID\tLONG\t0\t4\t0\tRDB$")) << partner[0];
    EXPECT_TRUE(partner[0].ends_with("\trequired\t\t0")) << partner[0];
    EXPECT_EQ(partner[3], "KOD\tLONG\t0\t4\t0\tD_KOTELEZO\trequired\t\t0");
    // The scale tells NUMERIC(5,2) from a whole number of the same storage.
    EXPECT_EQ(partner[4], "KEDVEZMENY\tLONG\t1\t4\t5\tD_SZAZALEK\t\t\t2");
}

TEST_F(QwinDbInfo, IndexSegmentsAsIsqlShowsThem)
{
    for (const std::string table : {"PARTNER", "SZAMLA", "KULCS_NELKUL", "TETEL"}) {
        SCOPED_TRACE(table);
        std::vector<std::string> expected;
        // Group 1 is the index name, group 2 the text inside the parentheses after the table name;
        // the lazy \S+? stops the table name at the first "(".
        const std::regex line(R"(^(\S+) .*INDEX ON \S+?\((.*)\)\s*$)");
        for (const std::string& l : Lines(isql("show index " + table + ";\n"))) {
            std::smatch m;
            if (!std::regex_match(l, m, line)) continue;
            std::string segments = m[2];
            // Spaces are dropped because qwin-dbinfo joins segments with a bare comma: a segment
            // list "(B, A)" becomes "B,A".
            segments.erase(std::remove(segments.begin(), segments.end(), ' '), segments.end());
            expected.push_back(std::string(m[1]) + "\t" + segments);
        }
        // Without this a pattern that matches nothing would make both sides empty and the
        // comparison below pass.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(run({"indexes", table}), sorted(expected));
    }
    // Segments keep their index order, B before A, and are not sorted by name.
    EXPECT_EQ(run({"indexes", "KULCS_NELKUL"}), (std::vector<std::string>{"U1\tB,A", "U2\tC"}));
}

TEST_F(QwinDbInfo, GeneratorValuesAsIsqlShowsThem)
{
    std::vector<std::string> expected;
    // The value may be negative; group 1 takes the name and group 2 the current value.
    const std::regex line(R"(^Generator (.+), current value: (-?\d+),.*$)");
    for (const std::string& l : Lines(isql("show generators;\n"))) {
        std::smatch m;
        if (std::regex_match(l, m, line)) expected.push_back(std::string(m[1]) + "\t" + std::string(m[2]));
    }
    ASSERT_EQ(expected.size(), 3u);
    auto got = run({"generators"});
    // Both sides are sorted, so the order qwin-dbinfo prints generators in is not checked.
    EXPECT_EQ(sorted(got), sorted(expected));
    // The lower-case generator is printed as stored, followed by a tab and its value 7.
    EXPECT_NE(std::find(got.begin(), got.end(), "gen_kisbetus\t7"), got.end());
}

TEST_F(QwinDbInfo, TriggersActiveAndInactive)
{
    std::vector<std::string> expected;
    const std::regex line(R"(^(\S+), Sequence: .*$)");
    for (const std::string& l : Lines(isql("show table PARTNER;\n"))) {
        std::smatch m;
        if (std::regex_match(l, m, line)) expected.push_back(m[1]);
    }
    // isql shows two triggers for PARTNER; this pins that, so a change to the catalogue fails here
    // first.
    ASSERT_EQ(expected, (std::vector<std::string>{"PARTNER_BI", "PARTNER_BU"}));
    // The library lists the table's CHECK constraint triggers too.
    std::vector<std::string> got;
    // Triggers starting with CHECK_ are dropped and the rest compared in order, so qwin-dbinfo
    // must list them in the order isql shows them.
    for (const std::string& t : run({"triggers", "PARTNER"}))
        if (!t.starts_with("CHECK_")) got.push_back(t);
    EXPECT_EQ(got, expected);
}

TEST_F(QwinDbInfo, PreferredUniqueKeyAndServerAnswers)
{
    EXPECT_EQ(run({"unique", "TETEL"}), (std::vector<std::string>{"TETELID"}));
    // KULCS_NELKUL has the indexes U1 on B,A and U2 on C; the answer is the two-column one, with
    // its columns as A then B, not in the segment order that "indexes" prints.
    EXPECT_EQ(run({"unique", "KULCS_NELKUL"}), (std::vector<std::string>{"A", "B"}));
    // A table without any unique key answers with no lines and exit code 0, not an error.
    EXPECT_EQ(run({"unique", "URES"}), (std::vector<std::string>{}));
    EXPECT_EQ(run({"attachments"}), (std::vector<std::string>{}));
    const auto time = run({"server-time"});
    ASSERT_EQ(time.size(), 1u);
    // The server time is one line in the form yyyy-mm-dd hh:mm:ss.
    EXPECT_TRUE(std::regex_match(time[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << time[0];
}

TEST_F(QwinDbInfo, ErrorsAndUsage)
{
    // Exit code 2 marks wrong usage (argument count, a value that is no number, an APPID out of
    // range), 1 a failure against the database.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"fields", "NINCS"}, 1, "no such table: NINCS"},
        {{"fields"}, 2, "wrong number of arguments for fields"},
        {{"set-generator", "GEN_PARTNER", "sok"}, 2, "VALUE is not a number: sok"},
        {{"app-lock", "70000", "0", "0"}, 2, "APPID is out of range: 70000"},
        {{"set-generator", "GEN_PARTNER TO 1; --", "5"}, 1, "GEN_PARTNER TO 1; --"},
    };
    // Every failing case must print nothing on standard output and name the problem on standard
    // error.
    for (const auto& c : cases) {
        const CommandResult r = DbInfo(fSettings, Catalogue().DatabasePath(), c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(QwinDbInfoChanges, GeneratorsAndApplicationEvents)
{
    // A private copy of the catalogue, because these commands change generators and LOCKEVENT
    // rows.
    FirebirdTestDb db;
    LoadCatalogue(db);
    SettingsFile settings;
    // Returns the raw standard output, so "true\n" answers can be compared exactly.
    auto ok = [&](const std::vector<std::string>& args) {
        const CommandResult r = DbInfo(settings, db.DatabasePath(), args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    };
    ok({"set-generator", "GEN_SZAMLA", "-5"});
    EXPECT_EQ(QueryText(db, u"SELECT GEN_ID(GEN_SZAMLA, 0) FROM RDB$DATABASE"), u"-5");
    // Sets the generator to the largest PARTNERID, 30 in the catalogue, replacing the -5 set
    // above.
    ok({"sync-generator", "GEN_SZAMLA", "PARTNER", "PARTNERID"});
    EXPECT_EQ(QueryText(db, u"SELECT GEN_ID(GEN_SZAMLA, 0) FROM RDB$DATABASE"), u"30");
    // A quoted lower-case generator works, and an empty table gives 0.
    ok({"sync-generator", "\"gen_kisbetus\"", "URES", "ID"});
    EXPECT_EQ(QueryText(db, u"SELECT GEN_ID(\"gen_kisbetus\", 0) FROM RDB$DATABASE"), u"0");

    // Arguments are APPID, event and counter; the grant prints "true" and leaves event 2 on
    // application 8's row.
    EXPECT_EQ(ok({"app-lock", "8", "2", "0"}), "true\n");
    EXPECT_EQ(QueryText(db, u"SELECT EVENTTYPE FROM LOCKEVENT WHERE APPID = 8"), u"2");
    // While event 2 is held, asking for event 0 is refused: exit code 1, "false" on standard
    // output and the library's message on standard error.
    const CommandResult refused = DbInfo(settings, db.DatabasePath(), {"app-lock", "8", "0", "0"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "false\n");
    EXPECT_NE(refused.err.find("Jelenleg nyitást futtat"), std::string::npos) << refused.err;
    EXPECT_EQ(ok({"app-unlock", "8", "2"}), "true\n");
    // Releasing event 2 returns counter, event type and user of the row all to 0.
    EXPECT_EQ(QueryText(db, u"SELECT EVENTCOUNTER || '/' || EVENTTYPE || '/' || USERID FROM LOCKEVENT WHERE APPID = 8"),
              u"0/0/0");
    // Application 9 has no LOCKEVENT row, so the lock is refused with the failed-update message
    // instead of a row being created.
    const CommandResult noRow = DbInfo(settings, db.DatabasePath(), {"app-lock", "9", "1", "0"});
    EXPECT_EQ(noRow.exitCode, 1);
    EXPECT_EQ(noRow.out, "false\n");
    EXPECT_NE(noRow.err.find("Sikertelen LOCKEVENT update!"), std::string::npos);
}

}  // namespace

namespace {

// Names as the catalogue holds them: a quoted name exactly, a plain one
// upper-cased, both on the command line and in the answers.
TEST(QwinDbInfoNames, MixedCaseAndQuotedTableNames)
{
    FirebirdTestDb db;
    // A quoted mixed-case table with an accented column and a plain column, a plain table written
    // in lower case, an index with a space in its name and a quoted trigger.
    db.Exec({u"CREATE TABLE \"MixedCase\" (\"Id\" INTEGER NOT NULL PRIMARY KEY, \"Név\" VARCHAR(10), sima INTEGER)",
             u"CREATE TABLE sima_tabla (X INTEGER)", u"CREATE INDEX \"idx Mixed\" ON \"MixedCase\" (\"Név\")",
             u"CREATE TRIGGER \"MixedCase_bi\" FOR \"MixedCase\" BEFORE INSERT AS BEGIN END"});
    SettingsFile settings;
    auto run = [&](const std::vector<std::string>& args) {
        const CommandResult r = DbInfo(settings, db.DatabasePath(), args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return Lines(r.out);
    };
    const auto tables = run({"tables"});
    // Quoted names come back with their quotes and their case; the plain name comes back
    // upper-cased and unquoted.
    EXPECT_NE(std::find(tables.begin(), tables.end(), "\"MixedCase\""), tables.end());
    EXPECT_NE(std::find(tables.begin(), tables.end(), "SIMA_TABLA"), tables.end());
    const auto fields = run({"fields", "\"MixedCase\""});
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_TRUE(fields[0].starts_with("\"Id\"\tLONG\t")) << fields[0];
    EXPECT_TRUE(fields[0].ends_with("\trequired\t\t0")) << fields[0];
    EXPECT_TRUE(fields[1].starts_with("\"N\xC3\xA9v\"\tVARYING\t")) << fields[1];
    // The column written as plain sima is stored upper-cased as SIMA.
    EXPECT_TRUE(fields[2].starts_with("SIMA\tLONG\t")) << fields[2];
    // A plain lower-case argument is upper-cased before the lookup, so sima_tabla finds
    // SIMA_TABLA.
    EXPECT_EQ(run({"fields", "sima_tabla"}).size(), 1u);
    EXPECT_EQ(run({"unique", "\"MixedCase\""}), (std::vector<std::string>{"\"Id\""}));
    const auto indexes = run({"indexes", "\"MixedCase\""});
    EXPECT_NE(std::find(indexes.begin(), indexes.end(), "\"idx Mixed\"\t\"N\xC3\xA9v\""), indexes.end());
    EXPECT_EQ(run({"triggers", "\"MixedCase\""}), (std::vector<std::string>{"\"MixedCase_bi\""}));
    // A plain name is the upper-case one; a name too long for the catalogue
    // is simply not there.
    for (const std::string& name : {std::string("MixedCase"), std::string("\"MIXEDCASE\""), std::string(300, 'T')}) {
        for (const char* command : {"fields", "indexes", "unique", "triggers"}) {
            const CommandResult r = DbInfo(settings, db.DatabasePath(), {command, name});
            EXPECT_EQ(r.exitCode, 1) << command << " " << name;
            EXPECT_NE(r.err.find("no such table: " + name), std::string::npos) << r.err;
            // A name longer than the catalogue allows must read as not found, not as a truncation
            // error from the server.
            EXPECT_EQ(r.err.find("truncation"), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

}  // namespace
