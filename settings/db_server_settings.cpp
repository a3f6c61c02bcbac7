/*
 * Keeps the database server description, and each setter copies its value into two per-version
 * connection descriptions, one for 2.5 and one for 4.0. Server name, paths and protocol go to both
 * descriptions, while ports, user names and passwords go only to their own version.
 * NewFBReplacePath rewrites a database name: it splits off the server, appends the chosen
 * version's port through NewFBGetServerWithNewPort, and turns a host name into an IPv4 address,
 * cached per object. The loader reads the installation settings file, applies its local or named
 * remote connection to a fresh object, and only then rebinds the caller's shared pointer.
 */
#include "settings/db_server_settings.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include "platform/files.h"
#include "settings/app_version.h"
#include "settings/qwin_settings.h"
#include "settings/value_protection.h"
#include "text/text_utils.h"

namespace qx {

std::shared_ptr<TqxDbServerSettings> DbServerSettings;

namespace {

// Keeps only the head that SplitAtFirst returns; IsLocalHostName chains two calls to cut first at
// ":" and then at "/".
UString before(UStringView s, UStringView sep)
{
    UString head, rest;
    SplitAtFirst(s, sep, head, rest);
    return head;
}

}  // namespace

TqxDbServerSettings::TqxDbServerSettings()
    : fConnectionInfoFb25(std::make_unique<TFbConnectionCore>(nfb25)),
      fConnectionInfofb40(std::make_unique<TFbConnectionCore>(nfb40))
{
    fConnectionInfoFb25->MajorSupported = FbClientVersion25.major;
    fConnectionInfoFb25->MinorSupported = FbClientVersion25.minor;
    fConnectionInfoFb25->ReleaseSupported = FbClientVersion25.release;
    fConnectionInfofb40->MajorSupported = FbClientVersion40.major;
    fConnectionInfofb40->MinorSupported = FbClientVersion40.minor;
    fConnectionInfofb40->ReleaseSupported = FbClientVersion40.release;
    // The setters run after both descriptions exist because each one writes into them. Assigning
    // the fields directly would leave the descriptions without the default ports.
    SetProtocol(0);
    Setfb40Port(u"6648");
    SetSharedPath(u"");
    SetDatabasePath(u"");
    SetPassWord(u"");
    Setfb25port(u"3050");
    Setpasswordfb40(u"");
    Setusername(u"");
    SetServerName(u"");
    SetFBPrior(nfb25);
    Setusernamefb40(u"");
}

std::shared_ptr<TqxDbServerSettings> TqxDbServerSettings::Clone(const TqxDbServerSettings& p)
{
    // The copy starts from the defaults, so TimeOut, CONF_DBVERKOZOS, FBClassicServer,
    // FBTerminalServer and the host cache come from the defaults, not from the prototype.
    auto c = std::make_shared<TqxDbServerSettings>();
    c->SetServerName(p.ServerName());
    c->SetDatabasePath(p.DatabasePath());
    c->SetSharedPath(p.SharedPath());
    c->SetProtocol(p.Protocol());
    c->Setfb40Port(p.fb40Port());
    c->Setfb25port(p.fb25port());
    c->Setusername(p.username());
    c->SetPassWord(p.PassWord());
    c->Setusernamefb40(p.usernamefb40());
    c->Setpasswordfb40(p.passwordfb40());
    // SetFBPrior only stores the field. Neither description records the preferred version;
    // GetSettingsByPrior reads it when called.
    c->SetFBPrior(p.FBPrior());
    c->Embedded = p.Embedded;
    return c;
}

void TqxDbServerSettings::SetProtocol(std::int32_t v)
{
    fProtocol = v;
    fConnectionInfoFb25->Protocol = v;
    fConnectionInfofb40->Protocol = v;
}

void TqxDbServerSettings::Setfb40Port(UStringView v)
{
    ffb40Port = UString(v);
    fConnectionInfofb40->Port = ffb40Port;
}

void TqxDbServerSettings::SetSharedPath(UStringView v)
{
    fSharedPath = UString(v);
    fConnectionInfoFb25->SharedFolder = fSharedPath;
    fConnectionInfofb40->SharedFolder = fSharedPath;
}

void TqxDbServerSettings::SetDatabasePath(UStringView v)
{
    fDatabasePath = UString(v);
    fConnectionInfoFb25->Path = fDatabasePath;
    fConnectionInfofb40->Path = fDatabasePath;
}

void TqxDbServerSettings::SetPassWord(UStringView v)
{
    fPassWord = UString(v);
    fConnectionInfoFb25->password = fPassWord;
}

void TqxDbServerSettings::Setfb25port(UStringView v)
{
    ffb25port = UString(v);
    fConnectionInfoFb25->Port = ffb25port;
}

void TqxDbServerSettings::Setpasswordfb40(UStringView v)
{
    fpasswordfb40 = UString(v);
    fConnectionInfofb40->password = fpasswordfb40;
}

void TqxDbServerSettings::Setusername(UStringView v)
{
    fusername = UString(v);
    fConnectionInfoFb25->UserName = fusername;
}

void TqxDbServerSettings::SetServerName(UStringView v)
{
    fServerName = UString(v);
    fConnectionInfoFb25->ServerName = fServerName;
    fConnectionInfofb40->ServerName = fServerName;
}

void TqxDbServerSettings::Setusernamefb40(UStringView v)
{
    fusernamefb40 = UString(v);
    fConnectionInfofb40->UserName = fusernamefb40;
}

TFbConnectionCore& TqxDbServerSettings::GetSettingsByPrior(TQuorvexFirebirdVersions iFbPrior)
{
    // Any value other than nfb40 selects the 2.5 description.
    return iFbPrior == nfb40 ? *fConnectionInfofb40 : *fConnectionInfoFb25;
}

bool TqxDbServerSettings::IsServerLocalByParam(UStringView serverName)
{
    UString s = LowerCase(Trim(serverName));
    return s.empty() || s.starts_with(u"127.0.0.1") || s.starts_with(u"localhost");
}

UString TqxDbServerSettings::getDbServerNameByConnectionString(UStringView cs)
{
    std::size_t colons = 0;
    for (UChar c : cs)
        if (c == u':') ++colons;
    // A Linux-style name such as "srv:/data/x.fdb" needs one colon to have a server part. A
    // Windows name such as "srv:c:\x.fdb" needs two, because the drive letter brings its own
    // colon. A bare "c:\x.fdb" therefore yields no server.
    const std::size_t needed = isLinuxServerByParam(cs) ? 1 : 2;
    UString candidate = colons >= needed ? Trim(before(cs, u":")) : UString();
    return IsServerLocalByParam(candidate) ? UString() : candidate;
}

UString TqxDbServerSettings::GetServerIpIfServername(UStringView name)
{
    // Any dot marks the text as an address, so a dotted host name is returned unresolved.
    if (name.find(u'.') != UStringView::npos) return UString(name);
    auto it = fHostCache.find(UString(name));
    if (it != fHostCache.end()) return it->second;
    UString ip = ResolveHostIPv4(name);
    // Only a successful lookup is cached, because a failure throws before this point and is
    // retried on the next call.
    fHostCache.emplace(UString(name), ip);
    return ip;
}

UString TqxDbServerSettings::NewFBGetServerWithNewPort(UStringView iservername, TQuorvexFirebirdVersions ifbVPrior)
{
    UString host(iservername);
    // An empty host means the local server, and because it contains dots it is never sent to the
    // resolver.
    if (host.empty()) host = u"127.0.0.1";
    UString port;
    std::size_t slash = host.find(u'/');
    // For 4.0 the configured 4.0 port always wins and any port in the name is dropped. For 2.5 a
    // port written after "/" is kept unless it equals one of the two configured ports. With 3050
    // and 6648, "srv/3051" keeps 3051, while "srv/6648" under 2.5 becomes 3050.
    if (ifbVPrior == nfb40) {
        port = ffb40Port;
        if (slash != UString::npos) host.erase(slash);
    } else {
        port = ffb25port;
        if (slash != UString::npos) {
            UString given = host.substr(slash + 1);
            host.erase(slash);
            if (given != ffb25port && given != ffb40Port) port = given;
        }
    }
    // The host is resolved only after the port has been cut off, so the resolver sees the bare
    // name.
    host = GetServerIpIfServername(host);
    return host + u"/" + port;
}

UString TqxDbServerSettings::NewFBReplacePath(UStringView name, TQuorvexFirebirdVersions ifbVPrior)
{
    UString server, path;
    std::size_t colon = name.find(u':');
    // Without a colon the whole name is the path and the server is empty. The empty server later
    // becomes 127.0.0.1.
    if (colon == UStringView::npos) {
        path = UString(name);
    } else if (colon == 1) {
        // A drive letter: no server part.
        path = UString(name);
        // Index 1 is taken as a drive letter, so "c:\db\x.fdb" stays whole as the path on the
        // local server.
        server = u"127.0.0.1";
    } else {
        server = UString(name.substr(0, colon));
        path = UString(name.substr(colon + 1));
    }
    server = NewFBGetServerWithNewPort(server, ifbVPrior);
    UString result = server.empty() ? path : server + u":" + path;
    // The check runs on the whole result, whose "address/port" part already holds one "/". A path
    // only needs one more "/" and no backslash to be treated as Linux.
    if (isLinuxServer(result)) result = convertDatabaseNameToLinuxLowercase(result);
    return result;
}

bool TqxDbServerSettings::isLinuxServerByParam(UStringView databaseName)
{
    std::size_t slashes = 0;
    for (UChar c : databaseName) {
        // Any backslash rules out Linux at once, however many slashes came before it.
        if (c == u'\\') return false;
        if (c == u'/') ++slashes;
    }
    return slashes >= 2;
}

UString TqxDbServerSettings::convertDatabaseNameToLinuxLowercase(UStringView databaseName)
{
    static constexpr UStringView marker = u"/QUORVEX.WIN/";
    // ASCII folding keeps every position: a full case mapping may change the
    // length of the text before the marker (ß becomes SS).
    std::size_t at = Pos(marker, AnsiUpperAscii(databaseName));
    // Pos is treated as 1-based, with 0 meaning the marker is absent. If the marker starts at
    // index 5, Pos gives 6, and keep = 5 + 13 = 18 characters are left as written.
    if (at == 0) return UString(databaseName);
    std::size_t keep = at - 1 + marker.size();
    return UString(databaseName.substr(0, keep)) + LowerCase(databaseName.substr(keep));
}

std::unique_ptr<StringList> TqxDbServerSettings::SaveSettingsAsStringListCoded() const
{
    auto list = std::make_unique<StringList>();
    // Only the four credentials pass through ProtectCredentialForIni. Server, paths, protocol and
    // ports are written as plain text, and FBPrior is written as its key text.
    list->Add(u"ServerName=" + fServerName);
    list->Add(u"DatabasePath=" + fDatabasePath);
    list->Add(u"SharedPath=" + fSharedPath);
    list->Add(u"Protocol=" + IntToStr(fProtocol));
    list->Add(u"fb40Port=" + ffb40Port);
    list->Add(u"fb25port=" + ffb25port);
    list->Add(u"username=" + ProtectCredentialForIni(fusername));
    list->Add(u"PassWord=" + ProtectCredentialForIni(fPassWord));
    list->Add(u"usernamefb40=" + ProtectCredentialForIni(fusernamefb40));
    list->Add(u"passwordfb40=" + ProtectCredentialForIni(fpasswordfb40));
    list->Add(u"FBPrior=" + QuorvexFirebirdVersionKey(fFBPrior));
    // The line is written only when Embedded is set; loading reads a missing line as 0.
    if (Embedded) list->Add(u"Embedded=1");
    return list;
}

void TqxDbServerSettings::LoadSettingsFromList(const StringList& l)
{
    SetServerName(l.Values(u"ServerName"));
    SetDatabasePath(l.Values(u"DatabasePath"));
    SetSharedPath(l.Values(u"SharedPath"));
    // A missing or non-numeric Protocol becomes 0.
    SetProtocol(StrToIntDef(l.Values(u"Protocol"), 0));
    Setfb40Port(l.Values(u"fb40Port"));
    Setfb25port(l.Values(u"fb25port"));
    Setusername(UnprotectSettingText(l.Values(u"username")));
    SetPassWord(UnprotectSettingText(l.Values(u"PassWord")));
    Setusernamefb40(UnprotectSettingText(l.Values(u"usernamefb40")));
    Setpasswordfb40(UnprotectSettingText(l.Values(u"passwordfb40")));
    Embedded = StrToIntDef(l.Values(u"Embedded"), 0) != 0;
    UString prior = l.Values(u"FBPrior");
    // An empty FBPrior leaves the current preference, so loading into a fresh object keeps nfb25.
    if (!prior.empty()) SetFBPrior(GetQuorvexFirebirdVersionByStr(prior));
}

// ---- loader ---------------------------------------------------------------

UString ResolveHostIPv4(UStringView hostName)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // The AF_INET hint limits answers to IPv4, and only the first address in the list is used.
    int rc = ::getaddrinfo(ToUtf8(hostName).c_str(), nullptr, &hints, &res);
    if (rc != 0 || !res)
        throw Exception(u"ResolveHostIPv4 > " + UString(hostName) + u": " + FromUtf8(::gai_strerror(rc)));
    char buf[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
    const char* ok = ::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf);
    ::freeaddrinfo(res);
    if (!ok) throw Exception(u"ResolveHostIPv4 > " + UString(hostName) + u": no IPv4 address");
    return FromUtf8(buf);
}

bool IsLocalHostName(UStringView name)
{
    // "localhost/3050:x" is cut at ":" to "localhost/3050" and then at "/" to "localhost", which
    // is local. Unlike IsServerLocalByParam, an empty name and "localhost2" are not local here.
    UString s = LowerCase(Trim(before(before(name, u":"), u"/")));
    return s == u"localhost" || s == u"127.0.0.1";
}

void ApplyConnectionSettings(TqxDbServerSettings& s, const TConnectionSettings& c)
{
    s.SetDatabasePath(c.Path);
    s.Setusername(c.UserName);
    s.SetPassWord(c.password);
    s.Setfb40Port(c.Portfb40);
    s.SetFBPrior(c.fbprior);
    s.Setusernamefb40(c.UserNamefb40);
    s.Setpasswordfb40(c.passwordfb40);
    // A local connection clears the server name and the shared folder. IsServerLocalBySettings
    // then answers true, and BuildPaths uses the database path for file-system paths as well.
    if (c.local) {
        s.SetServerName(u"");
        s.SetSharedPath(u"");
    } else {
        s.SetServerName(c.Server);
        UString shared = c.SharedFolder;
        if (!shared.empty()) {
            // The separator follows the folder's own style: "/data/share" becomes "/data/share/",
            // while a folder without "/" gets a backslash.
            UChar sep = shared.find(u'/') != UString::npos ? u'/' : u'\\';
            if (shared.back() != sep) shared += sep;
        }
        s.SetSharedPath(shared);
    }
    s.SetProtocol(c.Protocol);
    // FBTerminalServer and Embedded are copied from the connection; FBClassicServer, TimeOut and
    // the host cache keep their current values.
    s.FBTerminalServer = c.TerminalServer;
    s.Embedded = c.Embedded;
}

bool GetQuorvexDefaultFirebirdServerSpecificConnectionSettingsByQWinIniFn(
    UStringView qwinIniFn, UStringView serverName, int coProgYear, std::shared_ptr<TqxDbServerSettings>& settings,
    bool raiseIfMissing)
{
    UString fn = ResolveFileNameCase(qwinIniFn);
    if (!FileExists(fn)) {
        if (raiseIfMissing)
            throw Exception(
                u"GetQuorvexDefaultFirebirdServerSpecificConnectionSettingsByQWinIniFn > NOT fileExists( qwinIniFn ) "
                u"> " +
                UString(qwinIniFn));
        return false;
    }
    TQuorvexIniSettings ini;
    ini.Load(fn);
    auto loaded = std::make_shared<TqxDbServerSettings>();
    // A blank server name selects the local section.
    if (Trim(serverName).empty()) {
        ApplyConnectionSettings(*loaded, ini.Local);
    } else {
        ApplyConnectionSettings(*loaded, ini.GetRemoteConnectionInfosByServername(serverName));
        // When a local host is asked for by name but the remote entry names another server, the
        // local section is applied over it and overwrites every value set before.
        if (IsLocalHostName(serverName) && !IsLocalHostName(loaded->ServerName()))
            ApplyConnectionSettings(*loaded, ini.Local);
    }
    // Only the caller's pointer is rebound, so other holders of the previous object keep it
    // unchanged.
    settings = std::move(loaded);
    return true;
}

}  // namespace qx
