// Pieces the database benchmarks share: the embedded engine's lock folder,
// a new benchmark database, and one attachment through the raw Firebird OO
// API that the raw side of a benchmark runs its work on.
#pragma once

#include <firebird/Interface.h>
#include <sys/stat.h>

#include <cstdlib>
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
        fAttachment = fProvider->attachDatabase(&fStatus, path.c_str(), dpb->getBufferLength(&fStatus),
                                                dpb->getBuffer(&fStatus));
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
        const unsigned char readTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                         isc_tpb_rec_version, isc_tpb_nowait};
        const unsigned char writeTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                          isc_tpb_rec_version, isc_tpb_nowait};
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

protected:
    Firebird::IMaster* fMaster;
    Firebird::ThrowStatusWrapper fStatus;
    Firebird::IProvider* fProvider = nullptr;
    Firebird::IAttachment* fAttachment = nullptr;
};

}  // namespace qx::bench
