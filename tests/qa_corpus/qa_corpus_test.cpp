// Firebird's own QA suite as a guard: its 16,800 statements (one JSON line
// per QA test, ../shared/firebird-qa-sql/statements.jsonl) run test by test
// on a fresh database of the shared 5.0 server, each prepared and then run
// as the suite runs them. For every statement the server prepares:
//   - the parameter preprocessor finds as many positions as the server has
//     inputs (the suite's texts have no named parameters: PSQL variables are
//     no parameters),
//   - the text without its comments prepares to the same statement (kind,
//     inputs, output columns),
//   - the SQL analysis (parse and parameter analysis) raises nothing.
// The differences that follow from the analysis' own heuristics are listed
// below as expected, each with its reason; any other difference fails.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_handling.h"
#include "platform/fbclient/fb_internal.h"
#include "platform/fbclient/sql_preprocess.h"
#include "sql/sql_dialects.h"
#include "test_support/shared_servers.h"
#include "test_support/temp_dir.h"

using namespace Firebird;
using qx::TFbConnection;
using qx::UString;
using qx::fbi::Ref;
using qx::fbi::Status;

namespace {

// A difference met that follows from a known heuristic.
struct Expected {
    const char* test;   // the QA test's file
    int statement;      // 0-based, within the test
    const char* check;  // "parameters", "comments" or "analysis"
    const char* reason;
};

// A derived table without an alias, or one after a JOIN: the analysis takes
// the parenthesised text for a table name and asks the catalogue for that
// table's fields; the server refuses a name longer than 63 characters.
#define DERIVED_TABLE_AS_NAME                                                                                 \
    "the analysis takes a derived table's parenthesised text for a table name; the catalogue query for that " \
    "name is refused by the server (longer than a name can be)"

const Expected KnownDifferences[] = {
    {"bugs/core_2006_test.py", 0, "analysis", DERIVED_TABLE_AS_NAME},
    {"bugs/gh_6788_test.py", 3, "analysis", DERIVED_TABLE_AS_NAME},
    {"bugs/gh_7461_test.py", 2, "analysis", DERIVED_TABLE_AS_NAME},
    {"bugs/gh_7488_test.py", 0, "analysis", DERIVED_TABLE_AS_NAME},
    {"functional/datatypes/test_decfloat_special_functions.py", 1, "analysis", DERIVED_TABLE_AS_NAME},
    {"functional/datatypes/test_decfloat_special_functions.py", 3, "analysis", DERIVED_TABLE_AS_NAME},
    {"functional/datatypes/test_decfloat_special_functions.py", 5, "analysis", DERIVED_TABLE_AS_NAME},
    {"functional/datatypes/test_decfloat_special_functions.py", 7, "analysis", DERIVED_TABLE_AS_NAME},
    // Comment removal leaves no space where a comment was: x'01'/*comment*/'a b'
    // becomes x'01''a b', one literal with a quote in it, which the server refuses.
    {"bugs/gh_5588_test.py", 3, "comments", "a comment is removed without a space in its place"},
};

std::string CorpusFolder()
{
    if (const char* dir = std::getenv("TARVELO_QA_SQL_DIR")) return dir;
    return std::string(TARVELO_SOURCE_DIR) + "/../shared/firebird-qa-sql";
}

// What the server tells of a prepared statement, to compare two of them.
struct Described {
    unsigned type = 0;
    unsigned inputs = 0;
    std::vector<unsigned> outputs;  // the columns' types
    bool operator==(const Described&) const = default;
};

Described Describe(IStatement* stmt)
{
    Status st;
    Described d;
    d.type = stmt->getType(&st);
    Ref<IMessageMetadata> in(stmt->getInputMetadata(&st));
    if (!st.Failed()) d.inputs = in->getCount(&st);
    Ref<IMessageMetadata> out(stmt->getOutputMetadata(&st));
    if (!st.Failed()) {
        for (unsigned i = 0; i < out->getCount(&st); ++i) d.outputs.push_back(out->getType(&st, i) & ~1u);
    }
    return d;
}

// The text with every line ended by CR LF, as comment removal gives it.
UString LineListForm(const UString& text)
{
    UString out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            out += u"\r\n";
        } else {
            out.push_back(text[i]);
        }
    }
    if (!text.empty() && text.back() != u'\r' && text.back() != u'\n') out += u"\r\n";
    return out;
}

class Runner {
public:
    explicit Runner(std::string test) : fTest(std::move(test))
    {
        fParser = std::make_unique<qx::TfbParser>(nullptr, [this](const UString& sql, const qx::TsqlQueryParams& p) {
            return Catalogue(sql, p);
        });
    }
    // The connection the statements run on.
    void Start(TFbConnection& con) { fCon = &con; }

    // One statement: prepared; checked when it prepares; run.
    void Statement(int index, const UString& text)
    {
        ++statements;
        IAttachment* att = fCon->impl().att.get();
        std::string raw;
        try {
            raw = fCon->EncodeText(text);
        } catch (const std::exception&) {
            return;  // not in the test's character set
        }
        Status st;
        Ref<ITransaction> tra(att->startTransaction(&st, 0, nullptr));
        if (st.Failed()) return;
        Ref<IStatement> stmt(att->prepare(&st, tra.get(), 0, raw.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA));
        if (st.Failed()) {
            tra.EndQuietly(qx::fbi::RollbackCall);
            return;
        }
        ++prepared;
        const Described server = Describe(stmt.get());

        // The parameter preprocessor.
        const qx::TSqlParamText params = qx::PreprocessSqlParams(text);
        if (params.Positions.size() != server.inputs)
            Difference(index, "parameters",
                       std::to_string(params.Positions.size()) + " positions, the server has " +
                           std::to_string(server.inputs) + " inputs");

        // Comment removal.
        const UString bare = fParser->removeComments(text);
        if (bare != LineListForm(text)) {  // a text without comments only has its line breaks made CR LF
            Ref<IStatement> other(att->prepare(&st, tra.get(), 0, fCon->EncodeText(bare).c_str(), 3,
                                               IStatement::PREPARE_PREFETCH_METADATA));
            if (st.Failed()) {
                Difference(index, "comments", "the text without comments does not prepare");
                st.Clear();
            } else {
                if (!(Describe(other.get()) == server))
                    Difference(index, "comments", "the text without comments prepares to another statement");
                other.EndQuietly(qx::fbi::FreeCall);
            }
        }

        // The SQL analysis.
        try {
            (void)fParser->isSelectSql(text);
            (void)fParser->isDDLSql(text);
            (void)fParser->removeConstantsAndComments(text);
            fParser->sql.SetText(text);
            fParser->Parse();
            qx::TParamDataList data;
            UString s = text;
            fParser->getParamDatasBySql(data, s);
        } catch (const std::exception& e) {
            Difference(index, "analysis", qx::ToUtf8(qx::ExceptionMessage(e)));
        }

        Run(stmt, tra, server);
    }

    int statements = 0;
    int prepared = 0;
    // "test #index check" -> what differed
    std::map<std::string, std::string> differences;

private:
    void Difference(int index, const char* check, const std::string& what)
    {
        differences[fTest + " #" + std::to_string(index) + " " + check] = what;
    }

    // Runs the statement as the suite does, so that later ones find the
    // objects it makes; a statement with inputs, or one that ends the
    // transaction itself, is not run.
    void Run(Ref<IStatement>& stmt, Ref<ITransaction>& tra, const Described& d)
    {
        Status st;
        const bool ownsTransaction = d.type == isc_info_sql_stmt_commit || d.type == isc_info_sql_stmt_rollback ||
                                     d.type == isc_info_sql_stmt_start_trans;
        if (d.inputs == 0 && !ownsTransaction) {
            Ref<IMessageMetadata> out(stmt->getOutputMetadata(&st));
            std::vector<unsigned char> row(out ? out->getMessageLength(&st) : 0);
            if (!st.Failed() && (stmt->getFlags(&st) & IStatement::FLAG_HAS_CURSOR)) {
                Ref<IResultSet> rs(stmt->openCursor(&st, tra.get(), nullptr, nullptr, out.get(), 0));
                for (int n = 0; !st.Failed() && n < 10000 && rs->fetchNext(&st, row.data()) == IStatus::RESULT_OK;
                     ++n) {
                }
                rs.EndQuietly(qx::fbi::CloseCall);
            } else if (!st.Failed()) {
                stmt->execute(&st, tra.get(), nullptr, nullptr, out.get(), row.empty() ? nullptr : row.data());
            }
        }
        stmt.EndQuietly(qx::fbi::FreeCall);
        if (st.Failed()) {
            tra.EndQuietly(qx::fbi::RollbackCall);
            return;
        }
        st.Clear();
        if (!tra.End(st, qx::fbi::CommitCall)) tra.EndQuietly(qx::fbi::RollbackCall);
    }

    // The parser's catalogue queries, on the test's database.
    qx::TsqlRows Catalogue(const UString& sql, const qx::TsqlQueryParams& params)
    {
        qx::TFbQuery q(fCon);
        q.SQL().SetText(sql);
        for (const auto& [name, value] : params) q.ParamByName(name).SetValue(qx::Variant(value));
        q.Open();
        qx::TsqlRows rows;
        for (; !q.Eof(); q.Next()) {
            std::vector<UString> row;
            for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.Fields(i)->AsString());
            rows.push_back(std::move(row));
        }
        q.Close();
        if (fCon->InTransaction()) fCon->Commit();
        return rows;
    }

    TFbConnection* fCon = nullptr;
    std::string fTest;
    std::unique_ptr<qx::TfbParser> fParser;
};

// The QA tests one after the other on one connection each: they are the
// ones that took `next` (a QA test at a time, from any of the workers).
struct Totals {
    int tests = 0, statements = 0, prepared = 0;
    std::map<std::string, std::string> differences;
    std::vector<std::string> failures;  // a QA test that could not be run at all
};

void RunTests(const qx_test::SharedServer& server, const std::vector<nlohmann::json>& tests,
              std::atomic<std::size_t>& next, const UString& fresh, TempDir& dir, Totals& totals, std::mutex& lock)
{
    for (;;) {
        const std::size_t i = next++;
        if (i >= tests.size()) return;
        const nlohmann::json& t = tests[i];
        const std::string test = t.at("test").get<std::string>();
        const UString path = dir.Path(u"qa" + qx::IntToStr(static_cast<long long>(i)) + u".fdb");
        Runner run(test);
        std::string failure;
        try {
            std::filesystem::copy_file(qx::ToUtf8(fresh), qx::ToUtf8(path));
            TFbConnection con;
            server.Apply(con, path, qx::FromUtf8(t.at("charset").get<std::string>()));
            con.Open();
            run.Start(con);
            int index = 0;
            for (const auto& s : t.at("stmts")) run.Statement(index++, qx::FromUtf8(s.get<std::string>()));
            con.Close();
        } catch (const std::exception& e) {
            failure = test + ": " + qx::ToUtf8(qx::ExceptionMessage(e));
        }
        std::error_code ec;
        std::filesystem::remove(qx::ToUtf8(path), ec);
        const std::lock_guard<std::mutex> hold(lock);
        ++totals.tests;
        totals.statements += run.statements;
        totals.prepared += run.prepared;
        totals.differences.merge(run.differences);
        if (!failure.empty()) totals.failures.push_back(failure);
    }
}

TEST(QaCorpus, EveryPreparedStatementPassesTheSqlChecks)
{
    const std::string folder = CorpusFolder();
    const std::string file = folder + "/statements.jsonl";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "the statements of Firebird's QA suite are not there (" << file
                     << "): the shared folder comes beside the project; this test did NOT run";
    TARVELO_REQUIRE_SHARED_SERVER(server, "50");

    std::vector<nlohmann::json> tests;
    {
        std::ifstream in(file);
        std::string line;
        // TARVELO_QA_TESTS=N: only the first N QA tests (a quick look while working on the checks).
        const char* only = std::getenv("TARVELO_QA_TESTS");
        while (std::getline(in, line) && (!only || static_cast<int>(tests.size()) < std::atoi(only)))
            if (!line.empty()) tests.push_back(nlohmann::json::parse(line));
    }
    ASSERT_FALSE(tests.empty()) << file;

    TempDir dir;
    // A fresh database for every QA test: copies of one made empty, without
    // forced writes (a throw-away file: no waiting for the disk).
    const UString fresh = dir.Path(u"fresh.fdb");
    {
        TFbConnection con;
        server.Apply(con, fresh, u"NONE");
        con.Params().SetValue(u"OpenMode", u"Create");
        con.Params().SetValue(u"ForcedWrites", u"False");
        con.Open();
        con.Close();
    }
    // Most of a QA test's time is the server opening and closing its
    // database: a few of them at once keep the server busy meanwhile.
    Totals totals;
    std::mutex lock;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) workers.emplace_back([&] { RunTests(server, tests, next, fresh, dir, totals, lock); });
    for (std::thread& w : workers) w.join();

    for (const std::string& f : totals.failures) ADD_FAILURE() << f;
    std::set<std::string> expected;
    for (const Expected& e : KnownDifferences)
        expected.insert(std::string(e.test) + " #" + std::to_string(e.statement) + " " + e.check);
    int known = 0;
    for (const auto& [where, what] : totals.differences) {
        if (expected.count(where)) {
            ++known;
            continue;
        }
        ADD_FAILURE() << where << ": " << what;
    }
    for (const std::string& where : expected)
        if (!totals.differences.count(where))
            std::cout << "no longer differs (the list may drop it): " << where << "\n";
    std::cout << totals.tests << " QA tests, " << totals.statements << " statements, " << totals.prepared
              << " prepared by the server, " << known << " known differences\n";
    // The corpus' README: about 15,900 prepare on a 5.0 server.
    if (!std::getenv("TARVELO_QA_TESTS")) {
        EXPECT_GT(totals.prepared, 15000);
    }
}

}  // namespace
