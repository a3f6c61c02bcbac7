// This layer next to the raw Firebird OO API and two peers that speak to
// Firebird: SOCI's Firebird backend and Qt's QIBASE driver. Two workloads
// that every one of them expresses the same way:
//   select: keyed single-row SELECTs through one prepared statement inside
//           one transaction;
//   insert: prepared INSERTs inside one transaction.
// "--count N" sets the statements per workload (20 000), "--rounds N" the
// runs of each (5).
// Each library works on a fresh embedded database of its own; the order of
// the libraries turns round by round so that load on the machine falls on
// every side alike; the best time of each counts. Prints one line per
// library and workload as a ratio to raw, and last "ahead: yes" when this
// layer is faster than both peers on both workloads ("ahead: no" otherwise).
// SOCI and QIBASE start their transactions with the client's default
// parameters (snapshot); raw and the layer use read committed.
#include <firebird/Interface.h>
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_firebird.h"
#include "bench/bench_layer.h"
#include "bench/bench_support.h"
#include "db/qx_connection.h"
#include "diag/logged_user.h"

namespace {

constexpr int kRows = 1000;
// Statements per workload ("--count").
int kSelects = 20000;
int kInserts = 20000;

using Clock = std::chrono::steady_clock;

using qx::bench::fixed;

// One library's two workloads on its own database. select() answers the
// characters read (the same on every side), insert() writes rows from firstId.
class Side {
public:
    virtual ~Side() = default;
    virtual const char* name() const = 0;
    virtual std::size_t select() = 0;
    virtual void insert(int firstId) = 0;
};

// ---- raw OO API --------------------------------------------------------------------------------

class RawSide : public Side, qx::bench::RawAttachment {
public:
    using RawAttachment::RawAttachment;
    const char* name() const override { return "raw"; }
    std::size_t select() override { return keyedSelects(kSelects, kRows, false); }
    void insert(int firstId) override { preparedInserts("W", firstId, kInserts); }
};

// ---- this layer --------------------------------------------------------------------------------

class LayerSide : public Side {
public:
    explicit LayerSide(const std::string& path)
    {
        fCon.initConnection(qx::QxDbFirebird, qx::FromUtf8(path), u"SYSDBA", u"masterkey", u"WIN1250",
                            qx::QxTrReadCommitted, nullptr);
        fCon.SetConnected(true);
    }
    ~LayerSide() override { fCon.SetConnected(false); }
    const char* name() const override { return "layer"; }

    std::size_t select() override { return qx::bench::layerKeyedSelects(fCon, kSelects, kRows, true); }
    void insert(int firstId) override { qx::bench::layerInserts(fCon, u"W", firstId, kInserts); }

private:
    qx::TqxConnection fCon;
};

// ---- SOCI, Firebird backend ----------------------------------------------------------------------

class SociSide : public Side {
public:
    explicit SociSide(const std::string& path)
        : fSession(soci::firebird, "service=" + path + " user=SYSDBA password=masterkey charset=WIN1250")
    {}
    const char* name() const override { return "soci"; }

    std::size_t select() override
    {
        soci::transaction tr(fSession);
        int id = 0;
        std::string nev;
        soci::indicator ind = soci::i_ok;
        soci::statement st =
            (fSession.prepare << "SELECT NEV FROM T WHERE ID = :ID", soci::use(id), soci::into(nev, ind));
        std::size_t total = 0;
        for (int i = 0; i < kSelects; ++i) {
            id = 1 + i % kRows;
            if (st.execute(true) && ind == soci::i_ok) total += qx::FromCp1250(nev).size();
        }
        tr.commit();
        return total;
    }

    void insert(int firstId) override
    {
        soci::transaction tr(fSession);
        int id = 0;
        std::string nev;
        double ar = 0;
        soci::statement st = (fSession.prepare << "INSERT INTO W (ID, NEV, AR) VALUES (:ID, :NEV, :AR)", soci::use(id),
                              soci::use(nev), soci::use(ar));
        for (int i = 0; i < kInserts; ++i) {
            id = firstId + i;
            nev = qx::ToCp1250(qx::bench::insertedName(i));
            ar = 400.5 + i;
            st.execute(true);
        }
        tr.commit();
    }

private:
    soci::session fSession;
};

// ---- Qt, QIBASE driver ---------------------------------------------------------------------------

class QtSide : public Side {
public:
    explicit QtSide(const std::string& path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("peers"));
        db.setDatabaseName(QString::fromStdString(path));
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(QStringLiteral("masterkey"));
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=WIN1250"));
        if (!db.open()) throw std::runtime_error("QIBASE: " + db.lastError().text().toStdString());
    }
    ~QtSide() override
    {
        QSqlDatabase::database(QStringLiteral("peers")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("peers"));
    }
    const char* name() const override { return "qt"; }

    std::size_t select() override
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("peers"));
        db.transaction();
        std::size_t total = 0;
        {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT NEV FROM T WHERE ID = ?"));
            for (int i = 0; i < kSelects; ++i) {
                q.bindValue(0, 1 + i % kRows);
                if (!q.exec()) throw std::runtime_error("QIBASE: " + q.lastError().text().toStdString());
                if (q.next()) total += static_cast<std::size_t>(q.value(0).toString().size());
            }
        }
        db.commit();
        return total;
    }

    void insert(int firstId) override
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("peers"));
        db.transaction();
        {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO W (ID, NEV, AR) VALUES (?, ?, ?)"));
            for (int i = 0; i < kInserts; ++i) {
                const qx::UString nev = qx::bench::insertedName(i);
                q.bindValue(0, firstId + i);
                q.bindValue(1, QString::fromUtf16(nev.data(), static_cast<qsizetype>(nev.size())));
                q.bindValue(2, 400.5 + i);
                if (!q.exec()) throw std::runtime_error("QIBASE: " + q.lastError().text().toStdString());
            }
        }
        db.commit();
    }
};

// ---- set-up and the run ------------------------------------------------------------------------

// The embedded engine needs a lock folder of the current user.
void createDatabase(const std::string& path)
{
    qx::TFbConnection create;
    qx::bench::createDatabase(create, path);
    create.ExecSQL(u"create table T (ID integer not null primary key, NEV varchar(40))");
    create.ExecSQL(u"create table W (ID integer not null primary key, NEV varchar(40), AR double precision)");
    create.ExecSQL(u"execute block as declare i integer = 1; begin while (i <= " + qx::IntToStr(kRows) +
                   u") do begin insert into T values (:i, 'sor ' || :i); i = i + 1; end end");
    create.Close();
}

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    qx::bench::RunSize size;
    if (!qx::bench::parseRunSize(argc, argv, size)) return 2;
    kSelects = kInserts = size.count;
    QCoreApplication app(argc, argv);  // Qt loads its SQL drivers through the application
    const std::string folder = qx::bench::makeEmbeddedBenchFolder("tarvelo-peers");
    if (folder.empty()) return 2;
    int rc = 0;
    try {
        qx::InitLoggedUserUnit();
        const char* names[] = {"raw", "layer", "soci", "qt"};
        for (const char* n : names) createDatabase(folder + "/" + n + ".fdb");
        std::array<std::unique_ptr<Side>, 4> sides = {std::make_unique<RawSide>(folder + "/raw.fdb"),
                                                      std::make_unique<LayerSide>(folder + "/layer.fdb"),
                                                      std::make_unique<SociSide>(folder + "/soci.fdb"),
                                                      std::make_unique<QtSide>(folder + "/qt.fdb")};
        std::array<double, 4> selectBest, insertBest;
        selectBest.fill(1e30);
        insertBest.fill(1e30);
        std::array<std::size_t, 4> chars{};
        std::array<int, 4> nextId;
        nextId.fill(1);
        for (int round = 0; round < size.rounds; ++round) {
            for (std::size_t k = 0; k < sides.size(); ++k) {
                const std::size_t s = (k + static_cast<std::size_t>(round)) % sides.size();
                auto t0 = Clock::now();
                chars[s] = sides[s]->select();
                auto t1 = Clock::now();
                sides[s]->insert(nextId[s]);
                auto t2 = Clock::now();
                nextId[s] += kInserts;
                selectBest[s] = std::min(selectBest[s], std::chrono::duration<double>(t1 - t0).count());
                insertBest[s] = std::min(insertBest[s], std::chrono::duration<double>(t2 - t1).count());
            }
        }
        for (std::size_t s = 1; s < sides.size(); ++s)
            if (chars[s] != chars[0]) {
                std::fprintf(stderr, "%s read different data (%zu / %zu characters)\n", sides[s]->name(), chars[s],
                             chars[0]);
                rc = 1;
            }
        for (std::size_t s = 1; s < sides.size(); ++s) {
            std::printf("%s select: %d keyed SELECTs in one transaction: %s s, ratio to raw %s\n", sides[s]->name(),
                        kSelects, fixed(selectBest[s], 3).c_str(), fixed(selectBest[s] / selectBest[0], 2).c_str());
            std::printf("%s insert: %d prepared INSERTs in one transaction: %s s, ratio to raw %s\n", sides[s]->name(),
                        kInserts, fixed(insertBest[s], 3).c_str(), fixed(insertBest[s] / insertBest[0], 2).c_str());
        }
        const bool ahead = selectBest[1] < selectBest[2] && selectBest[1] < selectBest[3] &&
                           insertBest[1] < insertBest[2] && insertBest[1] < insertBest[3];
        std::printf("ahead: %s\n", ahead ? "yes" : "no");
        for (auto& s : sides) s.reset();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_peers: %s\n", e.what());
        rc = 2;
    }
    qx::FinalizeLoggedUserUnit();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return rc;
}
