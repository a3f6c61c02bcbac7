// The process-wide description of the database server: where it runs, which
// Firebird version to prefer, the credentials per version, and how a
// database name is rewritten to reach the right server on the right port.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/stringlist.h"
#include "platform/ustring.h"
#include "settings/firebird_server_type.h"

namespace qx {

class TConnectionSettings;

class TqxDbServerSettings {
public:
    // Defaults: ports "3050" and "6648", FBPrior nfb25, TimeOut 10,
    // CONF_DBVERKOZOS 1; the per-version descriptions get the supported
    // client versions.
    TqxDbServerSettings();
    TqxDbServerSettings(const TqxDbServerSettings&) = delete;
    TqxDbServerSettings& operator=(const TqxDbServerSettings&) = delete;

    // A new object with the defaults and the prototype's server, paths,
    // ports, credentials, FBPrior and Embedded.
    static std::shared_ptr<TqxDbServerSettings> Clone(const TqxDbServerSettings& iPrototype);

    // Properties; every setter mirrors its value into the descriptions.
    std::int32_t Protocol() const { return fProtocol; }
    void SetProtocol(std::int32_t v);
    const UString& fb40Port() const { return ffb40Port; }
    void Setfb40Port(UStringView v);
    const UString& SharedPath() const { return fSharedPath; }
    void SetSharedPath(UStringView v);
    const UString& DatabasePath() const { return fDatabasePath; }
    void SetDatabasePath(UStringView v);
    const UString& PassWord() const { return fPassWord; }
    void SetPassWord(UStringView v);
    const UString& fb25port() const { return ffb25port; }
    void Setfb25port(UStringView v);
    const UString& passwordfb40() const { return fpasswordfb40; }
    void Setpasswordfb40(UStringView v);
    const UString& username() const { return fusername; }
    void Setusername(UStringView v);
    const UString& ServerName() const { return fServerName; }
    void SetServerName(UStringView v);
    TQuorvexFirebirdVersions FBPrior() const { return fFBPrior; }
    void SetFBPrior(TQuorvexFirebirdVersions v) { fFBPrior = v; }
    const UString& usernamefb40() const { return fusernamefb40; }
    void Setusernamefb40(UStringView v);

    TFbConnectionCore& ConnectionInfoFb25() { return *fConnectionInfoFb25; }
    TFbConnectionCore& ConnectionInfofb40() { return *fConnectionInfofb40; }
    const TFbConnectionCore& ConnectionInfoFb25() const { return *fConnectionInfoFb25; }
    const TFbConnectionCore& ConnectionInfofb40() const { return *fConnectionInfofb40; }

    std::int32_t TimeOut = 10;
    std::int32_t CONF_DBVERKOZOS = 1;
    bool FBClassicServer = false;
    bool FBTerminalServer = false;
    // The connection section asked for the embedded engine ("Embedded=1"):
    // a database name without a server part, or a local one, is opened
    // in-process instead of through 127.0.0.1 and a port.
    bool Embedded = false;

    TFbConnectionCore& GetSettingsByPrior() { return GetSettingsByPrior(fFBPrior); }
    TFbConnectionCore& GetSettingsByPrior(TQuorvexFirebirdVersions iFbPrior);

    // Trimmed and lower-cased: empty, or starting with "127.0.0.1" or "localhost".
    static bool IsServerLocalByParam(UStringView serverName);
    bool IsServerLocalBySettings() const { return IsServerLocalByParam(fServerName); }
    // The server part of a connection string; empty when there is none or it is local.
    static UString getDbServerNameByConnectionString(UStringView ConnectionString);
    // A name with a "." as it is; otherwise its IPv4 address, resolved once
    // per object. A failed resolution raises the resolver's error.
    UString GetServerIpIfServername(UStringView iLocalservername);
    // host + "/" + port for the server version.
    UString NewFBGetServerWithNewPort(UStringView iservername, TQuorvexFirebirdVersions ifbVPrior);
    // address + "/" + port + ":" + path.
    UString NewFBReplacePath(UStringView Databasenamewithservername, TQuorvexFirebirdVersions ifbVPrior);
    // At least two "/" and no "\".
    static bool isLinuxServerByParam(UStringView databaseName);
    bool isLinuxServer(UStringView databaseName) const { return isLinuxServerByParam(databaseName); }
    // Lower-cases everything after the first "/QUORVEX.WIN/" (any case).
    static UString convertDatabaseNameToLinuxLowercase(UStringView databaseName);

    // Name-value lines with the credentials protected; the caller owns the list.
    std::unique_ptr<StringList> SaveSettingsAsStringListCoded() const;
    // The reverse; an invalid "FBPrior" raises after the other values are applied.
    void LoadSettingsFromList(const StringList& ilist);

    // Addresses resolved so far (host name to IPv4 text).
    const std::map<UString, UString>& HostAddressCache() const { return fHostCache; }

private:
    std::int32_t fProtocol = 0;
    UString ffb40Port;
    UString fSharedPath;
    UString fDatabasePath;
    UString fPassWord;
    UString ffb25port;
    UString fpasswordfb40;
    UString fusername;
    UString fServerName;
    TQuorvexFirebirdVersions fFBPrior = nfb25;
    UString fusernamefb40;
    std::map<UString, UString> fHostCache;
    std::unique_ptr<TFbConnectionCore> fConnectionInfoFb25;
    std::unique_ptr<TFbConnectionCore> fConnectionInfofb40;
};

// The process-wide server settings. Shared ownership: objects made before
// the loader replaced it (such as the start-up firm paths) keep theirs.
extern std::shared_ptr<TqxDbServerSettings> DbServerSettings;

// One IPv4 address text for a host name through the system's resolver.
// Raises Exception "ResolveHostIPv4 > <name>: <reason>" on failure.
UString ResolveHostIPv4(UStringView hostName);

// The part before ":" and then before "/", trimmed and lower-cased, is
// exactly "localhost" or "127.0.0.1".
bool IsLocalHostName(UStringView name);
void ApplyConnectionSettings(TqxDbServerSettings& settings, const TConnectionSettings& connection);

// The settings loader: reads the installation settings file and stores in
// `settings` a new object for the named server (the local connection for an
// empty name). A missing file raises
// "GetQuorvexDefaultFirebirdServerSpecificConnectionSettingsByQWinIniFn > NOT fileExists( qwinIniFn ) > <path>"
// when raiseIfMissing, else answers false; `settings` is then untouched, as
// it is when reading fails. True when loaded. The database layer makes the
// server-specific connect settings for the loaded object
// (createDefaultQuorvexConnectSettings) with coProgYear.
bool GetQuorvexDefaultFirebirdServerSpecificConnectionSettingsByQWinIniFn(
    UStringView qwinIniFn, UStringView serverName, int coProgYear, std::shared_ptr<TqxDbServerSettings>& settings,
    bool raiseIfMissing);

}  // namespace qx
