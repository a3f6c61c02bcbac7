// Pieces the database benchmarks share: the embedded engine's lock folder,
// a new benchmark database, and one attachment through the raw Firebird OO
// API that the raw side of a benchmark runs its work on, with the keyed
// SELECTs and prepared INSERTs that several benchmarks time.
#pragma once

#include <firebird/Interface.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/fbclient/fbclient.h"

namespace qx::bench {

// The embedded engine needs a lock folder of the current user: `folder`/lock
// unless FIREBIRD_LOCK names one already.
inline void prepareEmbeddedEngine(const std::string& folder)
{
    if (const char* set = std::getenv("FIREBIRD_LOCK"); set && *set) return;
    const std::string lock = folder + "/lock";
    ::mkdir(lock.c_str(), 0700);
    ::setenv("FIREBIRD_LOCK", lock.c_str(), 1);
}

// A new temporary folder "<prefix>-XXXXXX" with the embedded engine's lock
// folder prepared in it; empty, with a message on stderr, when none can be
// made.
inline std::string makeEmbeddedBenchFolder(const std::string& prefix)
{
    std::string folder = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(folder.data())) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return std::string();
    }
    prepareEmbeddedEngine(folder);
    return folder;
}

// Creates the database at `path` (SYSDBA, WIN1250, 8 kB pages) and leaves
// `create` connected to it.
inline void createDatabase(qx::TFbConnection& create, const std::string& path, bool forcedWrites = true)
{
    create.SetDriverName(u"FB");
    create.Params().SetValue(u"Database", qx::FromUtf8(path));
    create.Params().SetValue(u"User_Name", u"SYSDBA");
    create.Params().SetValue(u"Password", u"masterkey");
    create.Params().SetValue(u"CharacterSet", u"WIN1250");
    create.Params().SetValue(u"OpenMode", u"Create");
    create.Params().SetValue(u"PageSize", u"8192");
    if (!forcedWrites) create.Params().SetValue(u"ForcedWrites", u"False");
    create.Open();
}

// The NEV text the INSERT workloads write for row i, on every side.
inline qx::UString insertedName(int i) { return qx::U("ár ") + qx::IntToStr(i); }

// One attachment as SYSDBA in WIN1250; errors raise (ThrowStatusWrapper).
class RawAttachment {
public:
    explicit RawAttachment(const std::string& path)
        : fMaster(Firebird::fb_get_master_interface()), fStatus(fMaster->getStatus())
    {
        using namespace Firebird;
        IXpbBuilder* dpb = fMaster->getUtilInterface()->getXpbBuilder(&fStatus, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&fStatus, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&fStatus, isc_dpb_password, "masterkey");
        dpb->insertString(&fStatus, isc_dpb_lc_ctype, "WIN1250");
        fProvider = fMaster->getDispatcher();
        fAttachment =
            fProvider->attachDatabase(&fStatus, path.c_str(), dpb->getBufferLength(&fStatus), dpb->getBuffer(&fStatus));
        dpb->dispose();
    }
    virtual ~RawAttachment()
    {
        if (fAttachment) fAttachment->detach(&fStatus);
        fProvider->release();
        fStatus.dispose();
    }
    RawAttachment(const RawAttachment&) = delete;
    RawAttachment& operator=(const RawAttachment&) = delete;

    // A read committed, no-wait transaction, read-only or read-write.
    Firebird::ITransaction* start(bool readOnly = false)
    {
        const unsigned char readTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                         isc_tpb_nowait};
        const unsigned char writeTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                          isc_tpb_nowait};
        return readOnly ? fAttachment->startTransaction(&fStatus, sizeof readTpb, readTpb)
                        : fAttachment->startTransaction(&fStatus, sizeof writeTpb, writeTpb);
    }

    // Runs one statement in a transaction of its own.
    void exec(const char* sql)
    {
        Firebird::ITransaction* tra = start(false);
        fAttachment->execute(&fStatus, tra, 0, sql, 3, nullptr, nullptr, nullptr, nullptr);
        tra->commit(&fStatus);
    }

    // `count` keyed single-row reads of "SELECT NEV FROM T WHERE ID = ?" (ids
    // 1..rows in turn) through one prepared statement: each in a read-only
    // transaction of its own, or all in one transaction. Answers the
    // characters of the names read.
    std::size_t keyedSelects(int count, int rows, bool transactionPerRead)
    {
        using namespace Firebird;
        ITransaction* outer = transactionPerRead ? start(true) : start();
        IStatement* stmt = fAttachment->prepare(&fStatus, outer, 0, "SELECT NEV FROM T WHERE ID = ?", 3,
                                                IStatement::PREPARE_PREFETCH_METADATA);
        if (transactionPerRead) {
            outer->commit(&fStatus);
            outer = nullptr;
        }
        IMessageMetadata* in = stmt->getInputMetadata(&fStatus);
        IMessageMetadata* out = stmt->getOutputMetadata(&fStatus);
        std::string inBuf(in->getMessageLength(&fStatus), '\0');
        std::string outBuf(out->getMessageLength(&fStatus), '\0');
        const unsigned idOff = in->getOffset(&fStatus, 0), idNull = in->getNullOffset(&fStatus, 0);
        const unsigned nevOff = out->getOffset(&fStatus, 0), nevNull = out->getNullOffset(&fStatus, 0);
        std::size_t total = 0;
        for (int i = 0; i < count; ++i) {
            ITransaction* tra = outer ? outer : start(true);
            const ISC_LONG id = 1 + i % rows;
            std::memcpy(&inBuf[idOff], &id, sizeof id);
            std::memset(&inBuf[idNull], 0, sizeof(short));
            IResultSet* rs = stmt->openCursor(&fStatus, tra, in, inBuf.data(), out, 0);
            if (rs->fetchNext(&fStatus, outBuf.data()) == IStatus::RESULT_OK) {
                short isNull = 0;
                std::memcpy(&isNull, &outBuf[nevNull], sizeof isNull);
                unsigned short len = 0;
                std::memcpy(&len, &outBuf[nevOff], sizeof len);
                if (!isNull) total += qx::FromCp1250(std::string_view(&outBuf[nevOff + 2], len)).size();
            }
            rs->close(&fStatus);
            if (!outer) tra->commit(&fStatus);
        }
        in->release();
        out->release();
        stmt->free(&fStatus);
        if (outer) outer->commit(&fStatus);
        return total;
    }

    // `count` prepared INSERTs of (ID, NEV, AR) into `table` (ID INTEGER, NEV
    // VARCHAR, AR DOUBLE PRECISION) from `firstId`, in one transaction.
    void preparedInserts(const std::string& table, int firstId, int count)
    {
        using namespace Firebird;
        ITransaction* tra = start(false);
        const std::string sql = "INSERT INTO " + table + " (ID, NEV, AR) VALUES (?, ?, ?)";
        IStatement* stmt =
            fAttachment->prepare(&fStatus, tra, 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* in = stmt->getInputMetadata(&fStatus);
        std::string buf(in->getMessageLength(&fStatus), '\0');
        const unsigned o0 = in->getOffset(&fStatus, 0), n0 = in->getNullOffset(&fStatus, 0);
        const unsigned o1 = in->getOffset(&fStatus, 1), n1 = in->getNullOffset(&fStatus, 1);
        const unsigned o2 = in->getOffset(&fStatus, 2), n2 = in->getNullOffset(&fStatus, 2);
        const unsigned maxLen = in->getLength(&fStatus, 1);
        for (int i = 0; i < count; ++i) {
            const ISC_LONG id = firstId + i;
            std::memcpy(&buf[o0], &id, sizeof id);
            const std::string nev = qx::ToCp1250(insertedName(i));
            const auto len = static_cast<unsigned short>(std::min<std::size_t>(nev.size(), maxLen));
            std::memcpy(&buf[o1], &len, sizeof len);
            std::memcpy(&buf[o1 + 2], nev.data(), len);
            const double ar = 400.5 + i;
            std::memcpy(&buf[o2], &ar, sizeof ar);
            std::memset(&buf[n0], 0, sizeof(short));
            std::memset(&buf[n1], 0, sizeof(short));
            std::memset(&buf[n2], 0, sizeof(short));
            stmt->execute(&fStatus, tra, in, buf.data(), nullptr, nullptr);
        }
        in->release();
        stmt->free(&fStatus);
        tra->commit(&fStatus);
    }

protected:
    Firebird::IMaster* fMaster;
    Firebird::ThrowStatusWrapper fStatus;
    Firebird::IProvider* fProvider = nullptr;
    Firebird::IAttachment* fAttachment = nullptr;
};

}  // namespace qx::bench
