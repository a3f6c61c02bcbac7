/*
 * Reads and writes the installation settings file through IniFile. Each TConnectionSettings stands
 * for one section: the local one, the remote one, or, with FromSection, a section named by its
 * Server text. TQuorvexIniSettings loads Local, Remote and the recent servers listed under Count
 * and ItemN, and writes them back. Credentials go into the file through ProtectCredentialForIni
 * and come back through UnprotectSettingText, both with the built-in values of that same file.
 * Writers open the file with IniFileAccess::Update and end with UpdateFile, so a method that
 * writes in steps commits each step before the next one opens the file.
 */
#include "settings/qwin_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "diag/logged_user.h"
#include "platform/files.h"
#include "platform/inifile.h"
#include "settings/app_version.h"
#include "settings/builtin_values.h"
#include "settings/value_protection.h"

namespace qx {

namespace {

UString iniPath(UStringView iini) { return ResolveFileNameCase(iini); }

// "h:n[:s[.z]]" with the time separator of the format settings (or ":").
bool tryStrToTime(UStringView text, TDateTime& result)
{
    // Parts are runs of at most four digits. "8:05:30.250" gives 8, 5, 30 and 250, and "8:05" is
    // enough. "8", "8:05:" (a separator with no digits after it) and anything after a fourth part
    // are refused.
    const UChar sep = FormatSettings().TimeSeparator;
    int parts[4] = {0, 0, 0, 0};
    int count = 0;
    std::size_t i = 0;
    while (count < 4) {
        std::size_t start = i;
        long v = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i - start < 4) v = v * 10 + (text[i++] - u'0');
        if (i == start) return false;
        parts[count++] = static_cast<int>(v);
        if (i == text.size()) break;
        UChar c = text[i];
        // After the first and second part the format's time separator or ":" may follow, after the
        // third "." or ",", and after the fourth nothing.
        if (count < 3 ? (c != sep && c != u':') : (count == 3 ? c != u'.' && c != u',' : true)) return false;
        ++i;
    }
    if (i != text.size() || count < 2) return false;
    // Four digits allow milliseconds up to 9999, so this check is what keeps them below 1000.
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59 || parts[3] > 999) return false;
    result = EncodeTime(parts[0], parts[1], parts[2], parts[3]);
    return true;
}

TDateTime readDateTime(const IniFile& ini, UStringView section, UStringView key, TDateTime def)
{
    // The value is a date, optionally followed by a blank and a time. If either part fails to
    // parse, the whole value falls back to `def`, never to the date alone.
    UString s = Trim(ini.ReadString(section, key, u""));
    if (s.empty()) return def;
    std::size_t blank = s.find(u' ');
    TDateTime date = 0, time = 0;
    if (!TryStrToDate(s.substr(0, blank), date)) return def;
    if (blank != UString::npos && !tryStrToTime(Trim(s.substr(blank + 1)), time)) return def;
    return date + time;
}

// Key names of the last-firm values: per signed-in user when the
// installation keeps them per user.
UString userKey(UStringView suffix)
{
    // With per-user keys the signed-in user's name is the prefix, as in "name_LastFirm"; with no
    // signed-in user the key is "_LastFirm".
    if (!PerUserLastFirm) return UString(suffix);
    UString name = LoggedUser ? LoggedUser->LoggedUserName() : UString();
    return name + u"_" + UString(suffix);
}

void readCredentials(const IniFile& ini, UStringView section, TQuorvexFirebirdVersions version, UString& user,
                     UString& pass)
{
    // Only nfb40 uses the "40" keys and the debug-password fallback; every other version reads
    // "UserName" and "PassWord".
    const bool fb40 = version == nfb40;
    // The file's own built-in values protect what it stores. A value the
    // section does not hold is the built-in default as it would come back
    // from the file (through code page 1250); only stored values are read
    // back through the protection.
    const TBuiltInValues values(ini);
    auto read = [&](UStringView key, BuiltIn fallback) {
        if (!ini.ValueExists(section, key)) return FromCp1250(ToCp1250(values.Value(fallback)));
        return UnprotectSettingText(ini.ReadString(section, key, u""), values);
    };
    user = read(fb40 ? u"UserName40" : u"UserName", BuiltIn::DefaultUserName);
    pass = read(fb40 ? u"PassWord40" : u"PassWord", fb40 ? BuiltIn::DebugPassword : BuiltIn::DefaultPassword);
}

}  // namespace

UString ProtectCredentialForIni(UStringView clear, const TBuiltInValues& values)
{
    return StringReplaceAll(StringReplaceAll(ProtectSettingText(clear, values), u"\r", u""), u"\n", u"");
}

int YearFromPath(UStringView path)
{
    // The path is split only at the separator that occurs last. In "D:/a/2023\x.ini" that is the
    // backslash, so the parts are "D:/a/2023" and "x.ini", and the result is 9999.
    std::size_t back = path.rfind(u'\\');
    std::size_t slash = path.rfind(u'/');
    UChar sep = u'\\';
    if (slash != UStringView::npos && (back == UStringView::npos || slash > back)) sep = u'/';
    std::vector<UString> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = path.find(sep, start);
        parts.emplace_back(path.substr(start, at == UStringView::npos ? UStringView::npos : at - start));
        if (at == UStringView::npos) break;
        start = at + 1;
    }
    // Components are tried from the end, so "C:\Q\2025\qwin2025.ini" gives 2025. A "0" component
    // gives 9999, and "-9999" is passed over.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        int v = 0;
        if (TryStrToInt(*it, v) && v != -9999) return v == 0 ? 9999 : v;
    }
    return 9999;
}

bool IsCredentialKey(UStringView key)
{
    for (UStringView k : {u"UserName", u"PassWord", u"UserName40", u"PassWord40", u"UserNamefb40", u"Passwordfb40",
                          u"ProxyServerPassword"})
        if (SameText(Trim(key), k)) return true;
    return false;
}

UString SettingsDateTimeToStr(TDateTime dt)
{
    const TFormatSettings& fs = FormatSettings();
    UString s = FormatDateTime(fs.ShortDateFormat, dt);
    int h = 0, m = 0, sec = 0, ms = 0;
    DecodeTime(dt, h, m, sec, ms);
    // Only a value with a time of day gets the time, so midnight is stored as the date alone,
    // which readDateTime reads back with time 0.
    if (h || m || sec || ms) {
        s += u' ';
        s += FormatDateTime(fs.LongTimeFormat, dt);
    }
    return s;
}

// ---- TConnectionSettings ----------------------------------------------------

TConnectionSettings::TConnectionSettings(bool isLocal) : local(isLocal), DefPath(LocalInstallPath) {}

UString TConnectionSettings::GetSectionbyLOcal() const
{
    if (local) return UString(QwinLocalSection);
    if (FromSection) return Server;
    return UString(QwinRemoteSection);
}

void TConnectionSettings::readFromIni(UStringView iini)
{
    IniFile ini(iniPath(iini));
    const int year = YearFromPath(iini);
    use = ini.ReadBool(GetSectionbyLOcal(), u"Use", false);
    readCredentials(ini, GetSectionbyLOcal(), nfb25, UserName, password);
    readCredentials(ini, GetSectionbyLOcal(), nfb40, UserNamefb40, passwordfb40);
    Portfb40 = ini.ReadString(GetSectionbyLOcal(), u"Portfb40", u"6648");
    // The year in the file's path sets the default: fb40 for years after 2023, else fb25. A path
    // with no year gives 9999 and so also fb40.
    fbprior = GetQuorvexFirebirdVersionByStr(
        ini.ReadString(GetSectionbyLOcal(), u"fbprior", year > 2023 ? u"fb40" : u"fb25"));
    Path = ini.ReadString(GetSectionbyLOcal(), u"Path", DefPath);
    ClassicServer = ini.ReadInteger(GetSectionbyLOcal(), u"ClassicServer", 0) == 1;
    TerminalServer = ini.ReadInteger(GetSectionbyLOcal(), u"TerminalServer", 0) == 1;
    Embedded = ini.ReadBool(GetSectionbyLOcal(), u"Embedded", false);
    if (!local) {
        // A recent-server entry's section follows Server from here on.
        Server = ini.ReadString(GetSectionbyLOcal(), u"Server", u"interbase");
        SharedFolder =
            ini.ReadString(GetSectionbyLOcal(), u"SharedFolder", u"\\\\" + Server + Copy(LocalInstallPath, 3));
    }
    const UString section = GetSectionbyLOcal();
    // With per-user keys and no stored entry for this user, userDatas keep the values they already
    // had.
    if (!PerUserLastFirm || ini.ValueExists(section, userKey(u"LastFirm"))) {
        userDatas._LastFirm = ini.ReadString(section, userKey(u"LastFirm"), u"");
        userDatas._Elotars = ini.ReadInteger(section, userKey(u"Elotars"), 0);
        userDatas._Telephely = ini.ReadInteger(section, userKey(u"Telephely"), 0);
    }
    // A missing or unparsable LastIn or LastOut becomes 0.
    lastIn = readDateTime(ini, section, u"LastIn", 0);
    lastOut = readDateTime(ini, section, u"LastOut", 0);
}

void TConnectionSettings::ReadUserData(UStringView iini)
{
    // The user-data part of readFromIni, without the connection keys.
    IniFile ini(iniPath(iini));
    const UString section = GetSectionbyLOcal();
    if (!PerUserLastFirm || ini.ValueExists(section, userKey(u"LastFirm"))) {
        userDatas._LastFirm = ini.ReadString(section, userKey(u"LastFirm"), u"");
        userDatas._Elotars = ini.ReadInteger(section, userKey(u"Elotars"), 0);
        userDatas._Telephely = ini.ReadInteger(section, userKey(u"Telephely"), 0);
    }
    lastIn = readDateTime(ini, section, u"LastIn", 0);
    lastOut = readDateTime(ini, section, u"LastOut", 0);
}

void TConnectionSettings::WriteToIni(UStringView iini, UStringView custom)
{
    IniFile ini(iniPath(iini), IniFileAccess::Update);
    // `custom` renames only the connection's own section; "Pass" still goes to the information
    // section.
    const UString section = custom.empty() ? GetSectionbyLOcal() : UString(custom);
    ini.WriteBool(section, u"Use", use);
    ini.WriteInteger(section, u"ClassicServer", ClassicServer ? 1 : 0);
    ini.WriteInteger(section, u"TerminalServer", TerminalServer ? 1 : 0);
    // The built-in values come from the target file, the same ones readCredentials uses to
    // unprotect what is written here.
    const TBuiltInValues values(ini);
    ini.WriteString(section, u"UserName", ProtectCredentialForIni(UserName, values));
    ini.WriteString(section, u"PassWord", ProtectCredentialForIni(password, values));
    // The plain credential keys are always written. The fb40 keys, the port and fbprior are
    // written only when a version other than nfb25 is in use.
    if (MaxFirebirdVersionInUse != nfb25) {
        // Under the keys the reader reads.
        ini.WriteString(section, u"UserName40", ProtectCredentialForIni(UserNamefb40, values));
        ini.WriteString(section, u"PassWord40", ProtectCredentialForIni(passwordfb40, values));
        ini.WriteString(section, u"Portfb40", Portfb40);
        ini.WriteString(section, u"fbprior", QuorvexFirebirdVersionKey(fbprior));
    }
    ini.WriteString(QwinInformationSection, u"Pass", u"1");
    ini.WriteString(section, u"Path", Path);
    if (!local) {
        ini.WriteString(section, u"Server", Server);
        ini.WriteString(section, u"SharedFolder", SharedFolder);
    }
    // Embedded is written when it is set or the key is already present, so a file without the key
    // stays without it while Embedded is false.
    if (Embedded || ini.ValueExists(section, u"Embedded")) ini.WriteBool(section, u"Embedded", Embedded);
    ini.WriteString(section, u"LastIn", SettingsDateTimeToStr(lastIn));
    ini.WriteString(section, u"LastOut", SettingsDateTimeToStr(lastOut));
    // userDatas are not written here; WriteUserData writes them. Protocol is written by neither
    // method.
    ini.UpdateFile();
}

void TConnectionSettings::WriteUserData(UStringView iini)
{
    IniFile ini(iniPath(iini), IniFileAccess::Update);
    const UString section = GetSectionbyLOcal();
    ini.WriteString(section, userKey(u"LastFirm"), userDatas._LastFirm);
    ini.WriteInteger(section, userKey(u"Elotars"), userDatas._Elotars);
    ini.WriteInteger(section, userKey(u"Telephely"), userDatas._Telephely);
    ini.UpdateFile();
}

void TConnectionSettings::writeOnlyLastInLastOut(UStringView iini, TDateTime aLastIn, TDateTime aLastOut)
{
    IniFile ini(iniPath(iini), IniFileAccess::Update);
    const UString section = GetSectionbyLOcal();
    // Writes the given times, not lastIn and lastOut, which stay unchanged.
    ini.WriteString(section, u"LastIn", SettingsDateTimeToStr(aLastIn));
    ini.WriteString(section, u"LastOut", SettingsDateTimeToStr(aLastOut));
    ini.UpdateFile();
}

// ---- TConfiguration ---------------------------------------------------------

void TConfiguration::readConfiguration(UStringView iini)
{
    IniFile ini(iniPath(iini));
    LastSelected = ini.ReadInteger(QwinConfigurationSection, u"LastSelected", 0);
    LastServer = ini.ReadString(QwinConfigurationSection, u"LastServer", u"");
}

void TConfiguration::writeConfiguration(UStringView iini)
{
    IniFile ini(iniPath(iini), IniFileAccess::Update);
    ini.WriteInteger(QwinConfigurationSection, u"LastSelected", LastSelected);
    ini.WriteString(QwinConfigurationSection, u"LastServer", LastServer);
    ini.UpdateFile();
}

// ---- TQuorvexIniSettings ----------------------------------------------------

TQuorvexIniSettings::TQuorvexIniSettings() = default;

void TQuorvexIniSettings::Load(UStringView iini)
{
    // LoadAllRemoteConnection appends to RemoteConnections without clearing it.
    Local.readFromIni(iini);
    Remote.readFromIni(iini);
    LoadAllRemoteConnection(iini);
}

void TQuorvexIniSettings::LoadAllRemoteConnection(UStringView iini)
{
    // Count says how many "ItemN" keys, starting at "Item0", name recent servers; each name
    // becomes a connection whose section is that name.
    const int n = IniFile(iniPath(iini)).ReadInteger(QwinRecentSection, u"Count", 0);
    for (int i = 0; i < n; ++i) {
        auto c = std::make_unique<TConnectionSettings>(false);
        // Set before readFromIni so that GetSectionbyLOcal returns Server instead of the remote
        // section.
        c->FromSection = true;
        c->Server = IniFile(iniPath(iini)).ReadString(QwinRecentSection, u"Item" + IntToStr(i), u"");
        c->readFromIni(iini);
        RemoteConnections.push_back(std::move(c));
    }
}

TConnectionSettings& TQuorvexIniSettings::GetRemoteConnectionInfosByServername(UStringView iservername)
{
    for (auto& c : RemoteConnections)
        if (c->Server == iservername) return *c;
    return Remote;
}

bool TQuorvexIniSettings::getIsLocal() const { return !Remote.use; }

bool TQuorvexIniSettings::IsSettingsEmpty(UStringView iini)
{
    IniFile ini(iniPath(iini));
    bool noPath = ini.ReadString(QwinLocalSection, u"Path", u"").empty() &&
                  ini.ReadString(QwinRemoteSection, u"Path", u"").empty();
    bool noUse = !ini.ReadBool(QwinLocalSection, u"Use", false) && !ini.ReadBool(QwinRemoteSection, u"Use", false);
    // The file counts as empty when neither section has a Path, or when neither has Use set, so
    // paths without Use still count as empty.
    return noPath || noUse;
}

void TQuorvexIniSettings::SaveAll(UStringView iini)
{
    // Recent servers are not written here; WriteAllRemoteConnection does that.
    Local.WriteToIni(iini);
    Remote.WriteToIni(iini);
}

void TQuorvexIniSettings::WriteAllRemoteConnection(UStringView iini)
{
    {
        // The block ends this IniFile before each connection opens the file for its own write.
        IniFile ini(iniPath(iini), IniFileAccess::Update);
        // Items above the new Count stay in the file but are not read, as reading stops at Count.
        ini.WriteInteger(QwinRecentSection, u"Count", static_cast<int>(RemoteConnections.size()));
        ini.UpdateFile();
    }
    for (std::size_t i = 0; i < RemoteConnections.size(); ++i) {
        RemoteConnections[i]->WriteToIni(iini);
        IniFile ini(iniPath(iini), IniFileAccess::Update);
        ini.WriteString(QwinRecentSection, u"Item" + IntToStr(static_cast<long long>(i)), RemoteConnections[i]->Server);
        ini.UpdateFile();
    }
}

void TQuorvexIniSettings::WriteRemoteToRemoteConnections(UStringView iini)
{
    // The recent servers are read from the file and appended to the list before the lookup.
    LoadAllRemoteConnection(iini);
    TConnectionSettings* target = nullptr;
    // With no break, the last entry with the same server name is the one updated.
    for (auto& c : RemoteConnections)
        if (c->Server == Remote.Server) target = c.get();
    std::unique_ptr<TConnectionSettings> made;
    if (!target) {
        made = std::make_unique<TConnectionSettings>(false);
        target = made.get();
    }
    // Only these connection fields are copied; use, ClassicServer, userDatas and the last-in and
    // last-out times keep the target's values.
    target->Server = Remote.Server;
    target->Path = Remote.Path;
    target->Protocol = Remote.Protocol;
    target->SharedFolder = Remote.SharedFolder;
    target->UserName = Remote.UserName;
    target->password = Remote.password;
    target->UserNamefb40 = Remote.UserNamefb40;
    target->passwordfb40 = Remote.passwordfb40;
    target->Portfb40 = Remote.Portfb40;
    target->fbprior = Remote.fbprior;
    target->TerminalServer = Remote.TerminalServer;
    target->Embedded = Remote.Embedded;
    // FromSection makes WriteToIni write to the section named by the server.
    target->FromSection = true;
    target->local = false;
    target->WriteToIni(iini);
    // Only a new entry changes the list in the file: Count grows by one, and the new Item index
    // names it.
    if (made) {
        RemoteConnections.push_back(std::move(made));
        IniFile ini(iniPath(iini), IniFileAccess::Update);
        const int size = static_cast<int>(RemoteConnections.size());
        ini.WriteInteger(QwinRecentSection, u"Count", size);
        ini.WriteString(QwinRecentSection, u"Item" + IntToStr(size - 1), RemoteConnections.back()->Server);
        ini.UpdateFile();
    }
}

void RequireReadableSettingsFile(UStringView path)
{
    const std::string native = ToUtf8(path);
    int err = 0;
    // O_NONBLOCK keeps the open from waiting on a FIFO. An empty path is reported as missing
    // without any call.
    const int fd = native.empty() ? -1 : ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        err = native.empty() ? ENOENT : errno;
    } else {
        struct stat st {};
        char byte;
        // The checks run on the opened descriptor: a folder and any non-regular file are refused,
        // and a one-byte read shows that reading works. An empty file passes, as read then returns
        // 0.
        if (::fstat(fd, &st) != 0)
            err = errno;
        else if (S_ISDIR(st.st_mode))
            err = EISDIR;
        else if (!S_ISREG(st.st_mode))
            err = EINVAL;
        else if (::read(fd, &byte, 1) < 0)
            err = errno;
        ::close(fd);
    }
    if (err == 0) return;
    UString reason;
    // Common causes get a fixed reason text; any other error gets the system's message.
    switch (err) {
    case ENOENT: reason = U("nem létezik"); break;
    case EACCES:
    case EPERM: reason = U("nincs jog az olvasásához (permission denied)"); break;
    case EISDIR: reason = U("ez egy mappa, nem fájl"); break;
    case EINVAL: reason = U("nem szabályos fájl"); break;
    default: reason = FromUtf8(std::strerror(err)); break;
    }
    throw Exception(U("A beállítási fájl nem olvasható: ") + UString(path) + u": " + reason);
}

}  // namespace qx
