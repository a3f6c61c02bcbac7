// Server-specific connect settings: a hook the connection asks, just before
// each physical connect, for the database name to use and for changes to the
// connection parameters.
#pragma once

#include <memory>

#include "platform/stringlist.h"
#include "platform/ustring.h"
#include "settings/firebird_server_type.h"

namespace qx {

class TqxDbServerSpecificConnectSettings {
public:
    virtual ~TqxDbServerSpecificConnectSettings() = default;

    // The database name to connect to, given the connection's current one.
    virtual UString GetdatabaseNameBeforeConnect(const UString& idatabasename) = 0;
    // Changes entries of the connection's name=value parameter list.
    virtual void AdjustParamsBeforeConnect(StringList& iconnectionParams) = 0;
    // True when the error was handled; the kinds here never handle one.
    virtual bool ServerErrorHandling(const UString& e) = 0;
    // A new settings object of the same kind.
    virtual std::unique_ptr<TqxDbServerSpecificConnectSettings> clone() const = 0;
};

// The plain Firebird settings: change nothing. The connection makes one by
// itself when it has none and its driver is "FB".
class TqxFBServerSpecificConnectSettings : public TqxDbServerSpecificConnectSettings {
public:
    TqxFBServerSpecificConnectSettings() = default;

    UString GetdatabaseNameBeforeConnect(const UString& idatabasename) override { return idatabasename; }
    void AdjustParamsBeforeConnect(StringList&) override {}
    bool ServerErrorHandling(const UString&) override { return false; }
    std::unique_ptr<TqxDbServerSpecificConnectSettings> clone() const override
    {
        auto copy = std::make_unique<TqxFBServerSpecificConnectSettings>();
        copy->ffbprior = ffbprior;
        return copy;
    }

    // The Firebird server version the settings chose.
    TQuorvexFirebirdVersions fbprior() const { return ffbprior; }
    void setFbprior(TQuorvexFirebirdVersions value) { ffbprior = value; }

protected:
    TQuorvexFirebirdVersions ffbprior = nfb25;
};

}  // namespace qx
