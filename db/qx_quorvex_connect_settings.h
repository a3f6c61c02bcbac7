// The connect settings of the suite's installations: per database they pick
// the Firebird 2.5 or 4.0 server, put the server's address and port in front
// of the database name and supply that server version's credentials, all
// from the process-wide database server settings. With "Embedded=1" in the
// settings a local database is opened in-process by the embedded engine.
#pragma once

#include <memory>

#include "db/qx_connect_settings.h"
#include "settings/db_server_settings.h"

namespace qx {

class TqxQuorvexDefaultFBServerSpecificConnectSettings : public TqxFBServerSpecificConnectSettings {
public:
    // Refers to the server settings (shared, never changed here); the
    // Firebird version starts from their FBPrior, 2.5 without settings.
    TqxQuorvexDefaultFBServerSpecificConnectSettings(std::shared_ptr<TqxDbServerSettings> iQuorvexDbServerSettings,
                                                     int icoprogyear);

    // Chooses the server version by the year folder of the name and answers
    // the name rewritten for that server (address/port:path); for an
    // embedded local database, the path alone.
    UString GetdatabaseNameBeforeConnect(const UString& idatabasename) override;
    // User_Name and Password of the chosen version; a Linux server's
    // installation path in lower case; no wire compression for 4.0.
    void AdjustParamsBeforeConnect(StringList& iconnectionParams) override;
    bool ServerErrorHandling(const UString&) override { return false; }
    // Same server settings and program year; the version starts afresh.
    std::unique_ptr<TqxDbServerSpecificConnectSettings> clone() const override;

    const std::shared_ptr<TqxDbServerSettings>& GetQuorvexDbserverSettings() const { return fServerSettings; }
    int coprogyear() const { return fcoprogyear; }

    // The path of a database name when it names no server or a local one
    // ("127.0.0.1", "localhost", with or without a port); empty otherwise.
    static UString LocalPathOfDatabaseName(UStringView idatabasename);

private:
    std::shared_ptr<TqxDbServerSettings> fServerSettings;
    int fcoprogyear = 0;
};

// New connect settings on the process-wide server settings (DbServerSettings)
// and the program year of AppVersion.
std::unique_ptr<TqxQuorvexDefaultFBServerSpecificConnectSettings> createDefaultQuorvexConnectSettings();

}  // namespace qx
