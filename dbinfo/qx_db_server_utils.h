// Server utilities: questions about the database server that plain SQL on the
// user's tables cannot answer, per driver. Every connection owns one; on each
// connect the Firebird kind prepares the suite's lock tables.
#pragma once

#include <memory>

#include "platform/datetime.h"
#include "platform/stringlist.h"
#include "platform/ustring.h"

namespace qx {

class TqxConnection;

class TqxDbServerUtils {
public:
    virtual ~TqxDbServerUtils() = default;

    virtual UString getConnectionDriverName() = 0;
    // Another attachment than this connection is on the database.
    virtual bool IsThereAnyOtherAttachments() = 0;
    // One line per other attachment (user, computer, address; with the
    // remote process when Advanced); null when the kind keeps no list.
    virtual std::unique_ptr<StringList> GetOtherAttachmentsList(bool Advanced) = 0;
    virtual UString GetOtherAttachmentsString(bool Advanced) = 0;
    // No other attachment stands in the way of exclusive work by this
    // program; one menu program of the program year on the same computer is
    // tolerated when this process is not the menu program itself.
    virtual bool IsProgramAttachmentExclusive(const UString& ProgYear, std::int32_t ExceptID) = 0;
    // Display and short names of the suite's programs by application number.
    virtual UString GetApp(std::int16_t id);
    virtual UString GetAppShort(std::int16_t id);
    // Other users of this application (or of OtherApp, -1: none) are registered.
    virtual bool IsAppLocked(std::int16_t OtherApp, bool Silent) = 0;
    // Takes a share (EventID 0) or an exclusive event (EventID > 0) of this
    // application; false with a message box when it cannot.
    virtual bool LockAppEvent(std::int16_t EventID, std::int16_t Counter) = 0;
    // Gives it back; raises on failure.
    virtual void UnLockAppEvent(std::int16_t EventID) = 0;
    virtual std::int32_t UserCount() = 0;
    // Creates the lock tables, or adds their missing columns.
    virtual void Generate_Locks() = 0;
    virtual UString getServerVersionStr() = 0;
    virtual void setGeneratorToFieldMaxValue(const UString& tableName, const UString& fieldName,
                                             const UString& generatorName) = 0;
    virtual void setGeneratorToValue(const UString& generatorName, std::int64_t newValue) = 0;
    virtual TDateTime GetServerNow() = 0;

protected:
    [[noreturn]] static void abstractCall(const char* operation);
};

// Stands in while no driver-specific object exists.
class TqxDefaultDbServerUtils : public TqxDbServerUtils {
public:
    UString getConnectionDriverName() override { return UString(); }
    bool IsThereAnyOtherAttachments() override { return false; }
    std::unique_ptr<StringList> GetOtherAttachmentsList(bool) override { return std::make_unique<StringList>(); }
    UString GetOtherAttachmentsString(bool) override { return UString(); }
    bool IsProgramAttachmentExclusive(const UString&, std::int32_t) override { return true; }
    bool IsAppLocked(std::int16_t, bool) override { return false; }
    bool LockAppEvent(std::int16_t, std::int16_t) override { return true; }
    void UnLockAppEvent(std::int16_t) override {}
    std::int32_t UserCount() override { return 0; }
    void Generate_Locks() override {}
    UString getServerVersionStr() override { return UString(); }
    void setGeneratorToFieldMaxValue(const UString&, const UString&, const UString&) override
    {
        abstractCall("setGeneratorToFieldMaxValue");
    }
    void setGeneratorToValue(const UString&, std::int64_t) override { abstractCall("setGeneratorToValue"); }
    TDateTime GetServerNow() override { abstractCall("GetServerNow"); }
};

class TqxFbServerUtils : public TqxDbServerUtils {
public:
    // Raises when db is not a connection of this layer.
    explicit TqxFbServerUtils(TqxConnection* db);

    UString getConnectionDriverName() override { return u"FB"; }
    bool IsThereAnyOtherAttachments() override;
    std::unique_ptr<StringList> GetOtherAttachmentsList(bool Advanced) override;
    UString GetOtherAttachmentsString(bool Advanced) override;
    bool IsProgramAttachmentExclusive(const UString& ProgYear, std::int32_t ExceptID) override;
    bool IsAppLocked(std::int16_t OtherApp, bool Silent) override;
    bool LockAppEvent(std::int16_t EventID, std::int16_t Counter) override;
    void UnLockAppEvent(std::int16_t EventID) override;
    // Counts the registered connections; deletes nothing (a live
    // connection's row holds no lock that would protect it).
    std::int32_t UserCount() override;
    void Generate_Locks() override;
    UString getServerVersionStr() override;
    // A NULL maximum (empty table) sets the generator to 0. Names must be
    // identifiers (see CheckSqlIdentifier).
    void setGeneratorToFieldMaxValue(const UString& tableName, const UString& fieldName,
                                     const UString& generatorName) override;
    void setGeneratorToValue(const UString& generatorName, std::int64_t newValue) override;
    TDateTime GetServerNow() override;
    // Whether the server has the monitoring tables (MON$ATTACHMENTS).
    bool HasMonitoringTables(bool raiseIfMissing);
    // Up to five attempts, 20 ms apart, to start a transaction and lock this
    // application's LOCKEVENT row; on success the transaction stays open.
    bool LockEventRetry(const UString& logItem);

    TqxConnection* database() const { return fDatabase; }

private:
    // The condition that leaves out the server's own attachments, on a
    // database whose structure has them.
    UString systemFilter(UStringView condition);

    TqxConnection* fDatabase;
};

class TqxMySqlServerUtils : public TqxDbServerUtils {
public:
    explicit TqxMySqlServerUtils(TqxConnection* db);

    UString getConnectionDriverName() override { return u"MYSQL"; }
    bool IsThereAnyOtherAttachments() override { return true; }
    std::unique_ptr<StringList> GetOtherAttachmentsList(bool) override { return nullptr; }
    UString GetOtherAttachmentsString(bool) override { return UString(); }
    bool IsProgramAttachmentExclusive(const UString&, std::int32_t) override { return false; }
    bool IsAppLocked(std::int16_t, bool) override { return false; }
    bool LockAppEvent(std::int16_t, std::int16_t) override { return false; }
    void UnLockAppEvent(std::int16_t) override {}
    std::int32_t UserCount() override { return 0; }
    void Generate_Locks() override {}
    UString getServerVersionStr() override { return UString(); }
    void setGeneratorToFieldMaxValue(const UString&, const UString&, const UString&) override {}
    void setGeneratorToValue(const UString&, std::int64_t) override { abstractCall("setGeneratorToValue"); }
    TDateTime GetServerNow() override { return 0; }

private:
    TqxConnection* fDatabase;
};

}  // namespace qx
