// Server utilities: questions about the database server that plain SQL on the
// user's tables cannot answer, per driver. Every connection owns one; on each
// connect the Firebird kind prepares the suite's lock tables.
#pragma once

#include "platform/ustring.h"

namespace qx {

class TqxConnection;

class TqxDbServerUtils {
public:
    virtual ~TqxDbServerUtils() = default;

    virtual UString getConnectionDriverName() = 0;
    // Display and short names of the suite's programs by application number.
    virtual UString GetApp(std::int16_t id);
    virtual UString GetAppShort(std::int16_t id);
    virtual std::int32_t UserCount() = 0;
    // Creates the lock tables, or adds their missing columns.
    virtual void Generate_Locks() = 0;
    virtual UString getServerVersionStr() = 0;
};

// Stands in while no driver-specific object exists.
class TqxDefaultDbServerUtils : public TqxDbServerUtils {
public:
    UString getConnectionDriverName() override { return UString(); }
    std::int32_t UserCount() override { return 0; }
    void Generate_Locks() override {}
    UString getServerVersionStr() override { return UString(); }
};

class TqxFbServerUtils : public TqxDbServerUtils {
public:
    // Raises when db is not a connection of this layer.
    explicit TqxFbServerUtils(TqxConnection* db);

    UString getConnectionDriverName() override { return u"FB"; }
    std::int32_t UserCount() override;
    void Generate_Locks() override;
    UString getServerVersionStr() override;
    // Whether the server has the monitoring tables (MON$ATTACHMENTS).
    bool HasMonitoringTables(bool raiseIfMissing);

    TqxConnection* database() const { return fDatabase; }

private:
    TqxConnection* fDatabase;
};

class TqxMySqlServerUtils : public TqxDbServerUtils {
public:
    explicit TqxMySqlServerUtils(TqxConnection* db);

    UString getConnectionDriverName() override { return u"MYSQL"; }
    std::int32_t UserCount() override { return 0; }
    void Generate_Locks() override {}
    UString getServerVersionStr() override { return UString(); }

private:
    TqxConnection* fDatabase;
};

}  // namespace qx
