/*
 * Builds every file-system and database path of one firm for the current or previous program year,
 * and keeps the process's private temporary folder. A TqxFirmPaths object takes shared server
 * settings, adds trailing separators to their shared and database paths in place, and BuildPaths
 * derives everything else from those, the local install path and the program year. File-system
 * paths use the platform separator; database paths use the separator found in the database path,
 * stored in DbSeparator. The temporary folder is made with owner-only rights, or replaced by a
 * fresh unpredictable one, and is held with a shared flock until FinalizeFirmPathsUnit.
 */
#include "settings/firm_paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "settings/app_version.h"
#include "text/number_path_utils.h"

namespace qx {

UString FirmTypeNames[FirmTypeCount];
UString FsSeparator(1, PathDelim);
// Every BuildPaths call overwrites this global, so the object built last decides it for
// ParentFolder and for every other object.
UString DbSeparator = u"\\";
UString ArchivFolderSetting;
std::unique_ptr<TqxFirmPaths> FirmPaths;

namespace {

void setDefaultFirmTypeNames()
{
    static const char* const names[FirmTypeCount] = {
        "Normál",
        "Előtársaság",
        "Felszámolás alatt",
        "Végelszámolás alatt",
        "\"EVA\"",
        "Őstermelő",
        "(2011)Eltérő üzleti év",
        "(2010)Eltérő üzleti év",
        "Magánszemély",
        "Kisvállalati adó",
        "Kisadózó tételes adó(Társaság)",
        "Normál - Kisadózó tételesből",
        "VA. utáni Normál",
        "VA. utáni kisvállalati adó",
        "VA. utáni kisadózó tételes adó(Társ.)",
        "Vendra",
    };
    for (int i = 0; i < FirmTypeCount; ++i) FirmTypeNames[i] = U(names[i]);
}

// The names are filled during static initialization. InitFirmPathsUnit fills them again before it
// stamps the years.
const bool kNamesSet = (setDefaultFirmTypeNames(), true);

// Puts the last two digits of `year` over the last two of the four digits
// in the name's parentheses.
void setNameYear(UString& name, UStringView year)
{
    // Indexes 3 and 4 are the last two digits inside "(2011)", and they take the last two
    // characters of the year text. Names of five characters or fewer are left alone.
    if (name.size() > 5 && year.size() >= 2) name.replace(3, 2, year.substr(year.size() - 2));
}

UString driveLetterOf(UStringView path)
{
    // Only an ASCII letter followed by ":" counts. "/opt/x" gives empty text, so the temporary
    // name becomes "Quorvex--" followed by the year.
    if (path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')))
        return UString(1, path[0]);
    return UString();
}

enum class FolderCheck { Usable, Foreign, Failed };

// An existing entry is usable when it is a folder (not a link) of this user;
// group and other rights are taken away.
FolderCheck checkExisting(const std::string& p)
{
    // lstat does not follow links, so a symbolic link at the name is reported as Foreign instead
    // of being judged by its target.
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return FolderCheck::Failed;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return FolderCheck::Foreign;
    // An owned folder with group or other rights is narrowed to 0700. If that fails, the folder is
    // treated as foreign.
    if ((st.st_mode & 077) != 0 && ::chmod(p.c_str(), 0700) != 0) return FolderCheck::Foreign;
    return FolderCheck::Usable;
}

FolderCheck makeOrCheck(const UString& folder)
{
    std::string p = ToUtf8(ExcludeTrailingPathDelimiter(folder));
    // The umask can only clear bits, so a folder made here has at most owner rights. Any failure
    // other than EEXIST counts as Failed, not Foreign.
    if (::mkdir(p.c_str(), 0700) == 0) return FolderCheck::Usable;
    return errno == EEXIST ? checkExisting(p) : FolderCheck::Failed;
}

// The program's temporary folder this process holds: a shared lock on it
// (flock) for as long as the process may use it. A process removes the
// folder only with the lock to itself, so never while another run of the
// user holds it.
struct HeldTempFolder {
    std::string path;
    // A descriptor of -1 means that no folder is held.
    int fd = -1;
};
HeldTempFolder& heldTempFolder()
{
    static HeldTempFolder held;
    return held;
}

void releaseTempFolder(bool removeWhenUnused)
{
    HeldTempFolder& held = heldTempFolder();
    // With nothing held there is nothing to release or remove.
    if (held.fd < 0) return;
    // The shared lock becomes the only one, or stays shared; a folder
    // another run still keeps files in is not empty, and rmdir leaves it.
    if (removeWhenUnused && ::flock(held.fd, LOCK_EX | LOCK_NB) == 0) ::rmdir(held.path.c_str());
    ::close(held.fd);
    // Resetting the record makes a second release do nothing, so FinalizeFirmPathsUnit may run
    // more than once.
    held = HeldTempFolder();
}

// Takes the shared lock on `folder`; false when the folder went (another run
// removed it in between) and has to be made again.
bool holdTempFolder(const UString& folder)
{
    const std::string path = ToUtf8(ExcludeTrailingPathDelimiter(folder));
    HeldTempFolder& held = heldTempFolder();
    // The same folder already held keeps its lock instead of opening a second descriptor.
    if (held.fd >= 0 && held.path == path) return true;
    // A different folder held before is let go without removing it.
    releaseTempFolder(false);
    // O_NOFOLLOW refuses a link at the final name, and O_DIRECTORY refuses anything that is not a
    // folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Only a vanished folder (ENOENT) asks for another attempt. Any other open failure answers
    // true, so the caller keeps the folder without a lock.
    if (fd < 0) return errno != ENOENT;
    // The name is checked again after the lock is taken. A folder removed while open has no links
    // left, and one made again under the same name has a different inode or device; either case
    // closes the descriptor and retries.
    struct stat opened {
    }, named{};
    // A remover holds the lock alone while it removes: once the shared lock
    // is ours, the folder is either still the named one or gone.
    if (::flock(fd, LOCK_SH) != 0 || ::fstat(fd, &opened) != 0 || opened.st_nlink == 0 ||
        ::lstat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
        ::close(fd);
        return false;
    }
    // The descriptor stays open, keeping the lock, until releaseTempFolder closes it.
    held.path = path;
    held.fd = fd;
    return true;
}

}  // namespace

UString HoldPrivateTempFolder(UStringView tempFolder, UStringView name)
{
    // At most eleven attempts are made, counted from 0 to 10. After the last one the folder is
    // returned even if no lock was taken, and an empty folder is returned at once.
    for (int attempt = 0;; ++attempt) {
        UString folder = EnsurePrivateTempFolder(tempFolder, name);
        if (folder.empty() || holdTempFolder(folder) || attempt == 10) return folder;
    }
}

UString EnsurePrivateTempFolder(UStringView tempFolder, UStringView name)
{
    // ForceDirectories makes the base folder together with its missing parents.
    UString base = IncludeTrailingPathDelimiter(tempFolder);
    ForceDirectories(base);
    // The shared name is tried first, then a name carrying the effective user id, such as
    // "Quorvex-c-<year>-1000/".
    UString first = base + UString(name) + PathDelim;
    FolderCheck firstCheck = makeOrCheck(first);
    if (firstCheck == FolderCheck::Usable) return first;
    UString own = base + UString(name) + u"-" + IntToStr(::geteuid()) + PathDelim;
    FolderCheck ownCheck = makeOrCheck(own);
    if (ownCheck == FolderCheck::Usable) return own;
    // Someone else's folder or link is never used in place of ours: a
    // fresh folder of an unpredictable name takes their place.
    if (firstCheck == FolderCheck::Foreign || ownCheck == FolderCheck::Foreign) {
        // mkdtemp replaces the six X characters and creates the folder with owner-only rights, so
        // no existing entry can be taken over.
        std::string pattern = ToUtf8(base + UString(name)) + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw Exception(u"EnsurePrivateTempFolder > no private temporary folder: " + first + u" and " + own +
                            u" are not folders of this user, and " + SystemErrorMessage(errno, FromUtf8(pattern)));
        return FromUtf8(pattern) + PathDelim;
    }
    // Empty when both attempts failed for reasons other than a foreign owner; BuildPaths then
    // falls back to the plain name without checks.
    return UString();
}

void InitFirmPathsUnit()
{
    EnsureAppVersion();
    setDefaultFirmTypeNames();
    const UString& y = AppVersion->Progyear;
    const UString& prev = AppVersion->Progyearre;
    // Each of the two different-business-year names gets Progyear when its parity matches
    // CoProgYear, and Progyearre otherwise.
    const bool even = AppVersion->CoProgYear % 2 == 0;
    setNameYear(FirmTypeNames[ftElteroUzletiEvParos], even ? y : prev);
    setNameYear(FirmTypeNames[ftElteroUzletiEvParatlan], even ? prev : y);
}

void FinalizeFirmPathsUnit()
{
    // The program's temporary folder goes with the process when nothing is
    // left in it and no other run of the user holds it.
    FirmPaths.reset();
    // The firm paths are dropped before the lock is released, and only then is removal tried.
    releaseTempFolder(true);
}

// ---- TQuorvexEnvironmentPaths -------------------------------------------------

UString TQuorvexEnvironmentPaths::LocalUserDocumentsQuorvexWinPath()
{
    // Each per-user path extends the one before it and ends in FsSeparator, so "Export", "Log" and
    // "Temp" sit under the year folder.
    return DocumentsFolder() + u"Quorvex.win" + FsSeparator;
}
UString TQuorvexEnvironmentPaths::LocalUserDocumentsQuorvexYearPath(UStringView iyear)
{
    return LocalUserDocumentsQuorvexWinPath() + UString(iyear) + FsSeparator;
}
UString TQuorvexEnvironmentPaths::LocalUserDocumentsQuorvexYearDefaultExportPath(UStringView iyear)
{
    return LocalUserDocumentsQuorvexYearPath(iyear) + u"Export" + FsSeparator;
}
UString TQuorvexEnvironmentPaths::LocalUserAPPDATAQuorvexWinPath()
{
    return AppDataFolder() + u"Quorvex.win" + FsSeparator;
}
UString TQuorvexEnvironmentPaths::LocalUserAPPDATAQuorvexYearPath(UStringView iyear)
{
    return LocalUserAPPDATAQuorvexWinPath() + UString(iyear) + FsSeparator;
}
UString TQuorvexEnvironmentPaths::LocalUserAPPDATAQuorvexLogPath(UStringView iyear)
{
    return LocalUserAPPDATAQuorvexYearPath(iyear) + u"Log" + FsSeparator;
}
UString TQuorvexEnvironmentPaths::LocalUserAPPDATAQuorvexTempPath(UStringView iyear)
{
    return LocalUserAPPDATAQuorvexYearPath(iyear) + u"Temp" + FsSeparator;
}

UString TQuorvexEnvironmentPaths::Selftest(UStringView iyear)
{
    // Each line joins a label with the path computed for iyear, and the lines are returned as one
    // text.
    StringList l;
    l.Add(u"LocalUserDocumentsQuorvexWinPath=" + LocalUserDocumentsQuorvexWinPath());
    l.Add(u"LocalUserDocumentsQuorvexYearPath ( iyear)=" + LocalUserDocumentsQuorvexYearPath(iyear));
    l.Add(u"LocalUserDocumentsQuorvexYearDefaultExportPath(iyear) =" +
          LocalUserDocumentsQuorvexYearDefaultExportPath(iyear));
    l.Add(u"LocalUserAPPDATAQuorvexWinPath    =" + LocalUserAPPDATAQuorvexWinPath());
    l.Add(u"LocalUserAPPDATAQuorvexYearPath(iyear) =" + LocalUserAPPDATAQuorvexYearPath(iyear));
    l.Add(u"LocalUserAPPDATAQuorvexLogPath(iyear) =" + LocalUserAPPDATAQuorvexLogPath(iyear));
    l.Add(u"LocalUserAPPDATAQuorvexTempPath(iyear) =" + LocalUserAPPDATAQuorvexTempPath(iyear));
    return l.Text();
}

// ---- TqxFirmPaths ---------------------------------------------------------------

TqxFirmPaths::TqxFirmPaths(UStringView aAdoszam, TFirmType aCegforma, std::int32_t aTelephely, bool Idei,
                           std::shared_ptr<TqxDbServerSettings> iqxdbserversettings)
    : fSettings(iqxdbserversettings ? std::move(iqxdbserversettings) : DbServerSettings)
{
    // An explicit settings object is used as given; a null one falls back to DbServerSettings as
    // it is now, so later replacement of the global does not reach this object.
    SetFirm(aAdoszam, aCegforma, aTelephely, Idei);
}

void TqxFirmPaths::SetFirm(UStringView aAdoszam, TFirmType aCegforma, std::int32_t aTelephely, bool Idei)
{
    Adoszam = UString(aAdoszam);
    Cegforma = aCegforma;
    Telephely = aTelephely;
    // Checked again here because SetFirm may run on its own. With no global settings either, a
    // default object supplies empty paths and the default ports.
    if (!fSettings) fSettings = DbServerSettings;
    // Paths are built from empty parts when there are no server settings at all.
    if (!fSettings) fSettings = std::make_shared<TqxDbServerSettings>();
    // BuildPaths writes trailing separators into the shared settings object, so every other holder
    // of it sees that change.
    BuildPaths(Idei);
}

UString TqxFirmPaths::FirmTypeCode(TFirmType c, std::int32_t n)
{
    // Members 0 to 9 become digits, and from 10 on lowercase letters (10 + 87 = 97, which is 'a').
    // The site number is padded to two digits with the sign in front: member 11 with site -3 gives
    // "b-03", member 0 with site 5 gives "005".
    const int member = static_cast<int>(c);
    UString code =
        member < 10 ? UString(1, static_cast<UChar>(u'0' + member)) : UString(1, static_cast<UChar>(member + 87));
    // The value is negated as long long, so the smallest int32 value cannot overflow.
    UString site = IntToStr(n < 0 ? -static_cast<long long>(n) : n);
    if (site.size() < 2) site.insert(0, 2 - site.size(), u'0');
    return code + (n < 0 ? u"-" : u"") + site;
}

UString TqxFirmPaths::MakeFirmDirName(UStringView t, TFirmType c, std::int32_t n)
{
    UString code = FirmTypeCode(c, n);
    // Copy takes 1-based positions here. For producer and private-person types with a number
    // starting with '8', the dot is followed by the type character and characters 9–10 of the
    // number instead of the site part.
    if ((c == ftOstermelo || c == ftMaganszemely) && !t.empty() && t[0] == u'8')
        return Copy(t, 1, 8) + u"." + code.substr(0, 1) + Copy(t, 9, 2);
    return Copy(t, 1, 8) + u"." + code;
}

UString TqxFirmPaths::MakeFirmDirName() const { return MakeFirmDirName(Adoszam, Cegforma, Telephely); }

UString TqxFirmPaths::GetFileSystemCegNev(UStringView icegnev, UStringView t, TFirmType c, std::int32_t n)
{
    // Hungarian accented vowels in both cases survive the filter.
    static const UString accented = U("íéáűúőóüöÍÉÁŰÚŐÓÜÖ");
    UString r;
    for (UChar ch : icegnev) {
        // Hyphens become underscores before filtering, so they survive, while other punctuation
        // except "." and space is dropped: "Alfa-Béta Kft." becomes "Alfa_Béta Kft.".
        if (ch == u'-') ch = u'_';
        bool keep = (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') ||
                    ch == u'_' || ch == u'.' || ch == u' ' || accented.find(ch) != UString::npos;
        if (keep) r += ch;
    }
    r = Trim(r);
    if (!t.empty()) {
        if (!r.empty()) r += u" - ";
        // An 11-character number is shown in 8-1-2 groups, so "12345678211" becomes
        // "12345678-2-11". Other lengths appear as given.
        if (t.size() == 11)
            r += Copy(t, 1, 8) + u"-" + Copy(t, 9, 1) + u"-" + Copy(t, 10, 2);
        else
            r += UString(t);
    }
    if (c != ftNormal) {
        if (!r.empty()) r += u" - ";
        // The double quotes around "EVA" are removed from the type name.
        r += StringReplaceAll(FirmTypeNames[c], u"\"", u"");
    }
    if (n != 0) {
        if (!r.empty()) r += u" - ";
        // A non-zero site adds "T" and its number, for example "T5". Parts are joined by " - "
        // only when something precedes them.
        r += u"T" + IntToStr(n);
    }
    return r;
}

UString TqxFirmPaths::ParentFolder(UStringView p)
{
    if (p.size() < 2) return UString();
    // The scan starts at the second-to-last character, so a trailing separator is skipped and the
    // cut falls on the one before it: "a/b/c/" gives "a/b/". Either separator counts.
    for (std::size_t i = p.size() - 1; i-- > 0;) {
        UStringView ch = p.substr(i, 1);
        if (ch == FsSeparator || ch == DbSeparator) return UString(p.substr(0, i + 1));
    }
    return UString();
}

void TqxFirmPaths::BuildPaths(bool Idei)
{
    EnsureAppVersion();
    TqxDbServerSettings& X = *fSettings;
    const UString& S = FsSeparator;
    // The database separator comes from the settings' database path: any "/" selects "/",
    // otherwise "\" is used.
    DbSeparator = X.DatabasePath().find(u'/') != UString::npos ? u"/" : u"\\";
    const UString& D = DbSeparator;
    const UString E = u"fdb";
    const UString firm = MakeFirmDirName();
    const UString& progyear = AppVersion->Progyear;
    const UString& progyearre = AppVersion->Progyearre;

    // 2. The settings object's paths get their trailing separators.
    if (!X.SharedPath().empty() && !X.SharedPath().ends_with(S)) X.SetSharedPath(X.SharedPath() + S);
    // Adding the separators changes the shared settings object, not a copy.
    if (!X.DatabasePath().empty() && !X.DatabasePath().ends_with(D)) X.SetDatabasePath(X.DatabasePath() + D);

    // 3-4. Local installation and the program's temporary folder.
    coFSLocalPath = LocalInstallPath;
    // Without a drive letter the temporary name has two hyphens in a row, and it varies with the
    // program year.
    UString tempName = u"Quorvex-" + driveLetterOf(coFSLocalPath) + u"-" + progyear;
    coLocalQuorvexTempDir = HoldPrivateTempFolder(TempFolder(), tempName);
    // The fallback path is used without any check of owner or rights.
    if (coLocalQuorvexTempDir.empty()) coLocalQuorvexTempDir = TempFolder() + tempName + S;

    // 5-6.
    std::size_t at = Pos(progyear, coFSLocalPath);
    // Pos is treated as 1-based. Without the year in the install path, the path becomes the
    // Quorvex.win base and the year is added below it. With "/opt/qx/<year>/", the base is
    // "/opt/qx/", the text before the year.
    if (at == 0) {
        if (!coFSLocalPath.empty() && !coFSLocalPath.ends_with(S)) coFSLocalPath += S;
        coFSQuorvexWinPath = coFSLocalPath;
        coFSLocalPath = coFSLocalPath + progyear + S;
    } else {
        coFSQuorvexWinPath = coFSLocalPath.substr(0, at - 1);
    }
    // The browser runtime folder sits directly under the Quorvex.win base, shared by all years.
    coLocalCefPAth = coFSQuorvexWinPath + u"cef_4" + S;
    coLocalCefPAthLib = coLocalCefPAth + u"libcef.dll";

    // 7. Per-user folders.
    coLocalUserQuorvexWinPath = TQuorvexEnvironmentPaths::LocalUserDocumentsQuorvexWinPath();
    coLocalUserQuorvexYearPath = TQuorvexEnvironmentPaths::LocalUserDocumentsQuorvexYearPath(progyear);
    coLocalNewDefaultExportPath = TQuorvexEnvironmentPaths::LocalUserDocumentsQuorvexYearDefaultExportPath(progyear);
    coLocalUserAPPDATAQuorvexWinPath = TQuorvexEnvironmentPaths::LocalUserAPPDATAQuorvexWinPath();
    coLocalUserAPPDATAQuorvexYearPath = TQuorvexEnvironmentPaths::LocalUserAPPDATAQuorvexYearPath(progyear);

    // 8.
    if (!coFSLocalPath.ends_with(S)) coFSLocalPath += S;
    // The local path ends in a separator from here on, whichever branch produced it.
    coFSLocalDocsPath = coFSLocalPath + u"docs" + S;
    coLocalUserPath = coFSLocalPath + u"user" + S;
    coLocalUserHtmlPath = coFSLocalPath + u"user" + S + u"HTML" + S;

    // 9. Year base.
    UString Y, sh, db;
    // For the previous year the year is replaced only where it stands as a whole folder between
    // separators; a year inside a folder name is left as it is.
    if (Idei) {
        Y = progyear;
        sh = X.SharedPath();
        db = X.DatabasePath();
    } else {
        Y = progyearre;
        sh = StringReplaceAll(X.SharedPath(), S + progyear + S, S + progyearre + S);
        db = StringReplaceAll(X.DatabasePath(), D + progyear + D, D + progyearre + D);
    }
    // With a shared folder, file-system paths come from it and database paths from the database
    // path with "server:" in front. Without one, the database path serves both and has no server
    // prefix.
    if (!sh.empty()) {
        coFSYearAlabontasPath = sh;
        coDBYearAlabontasPath = db;
        coDBYearAlabontasPathWithServerName = X.ServerName() + u":" + db;
    } else {
        coFSYearAlabontasPath = db;
        coDBYearAlabontasPath = db;
        coDBYearAlabontasPathWithServerName = db;
    }

    // 10. Year folder and the sub-division below it.
    auto cut = [&Y](const UString& path, const UString& sep, UString* rest) {
        // The path is split after the first "<sep><year><sep>"; "/srv/qx/<year>/branch/" gives
        // "/srv/qx/<year>/" and the rest "branch/". With no marker, or nothing after it, the whole
        // path is the year folder and the rest is empty.
        UString marker = sep + Y + sep;
        std::size_t p = path.find(marker);
        if (p == UString::npos || p + marker.size() >= path.size()) {
            if (rest) rest->clear();
            return path;
        }
        if (rest) *rest = path.substr(p + marker.size());
        return path.substr(0, p + marker.size());
    };
    // Only the database variant records the subdivision below the year folder; the other two cuts
    // discard it.
    coDBYearPath = cut(coDBYearAlabontasPath, D, &YearAlabontas);
    coDBYearPathWithServerName = cut(coDBYearAlabontasPathWithServerName, D, nullptr);
    coFSYearPath = cut(coFSYearAlabontasPath, S, nullptr);

    // 11.
    const UString& FA = coFSYearAlabontasPath;
    // The "A" bases include the subdivision below the year folder, while install, conf and
    // languages hang on the bare year folder.
    const UString& DA = coDBYearAlabontasPath;
    const UString& DAS = coDBYearAlabontasPathWithServerName;
    coDBInstallPath = coDBYearPath + u"install" + D;
    coFSInstallPath = coFSYearPath + u"install" + S;
    coFSInstallQuorvexFDBPath = coFSInstallPath + u"quorvex." + E;
    coFSInstallNydFDBPath = coFSInstallPath + u"nyd." + E;
    coFSInstallSmFDBPath = coFSInstallPath + u"sm." + E;
    coFSInstallUserFDBPath = coFSInstallPath + u"user." + E;
    coFSConfPath = coFSYearPath;
    coDBConfPath = coDBYearPath;
    coDBConfPathWithServerName = coDBYearPathWithServerName;
    // The user folder follows the subdivision, while the "original" one stays directly under the
    // year folder.
    coFSUserPath = FA + u"user" + S;
    coFSUserOriginalPath = coFSYearPath + u"user" + S;
    coDBUserPath = DA + u"user" + D;
    coDBUserPathWithServerName = DAS + u"user" + D;
    coFSAdatPath = FA + u"adat" + S;
    coDBAdatPath = DA + u"adat" + D;
    coDBAdatPathWithServerName = DAS + u"adat" + D;
    coFSFirmPath = coFSAdatPath + firm + S;
    coDBFirmPath = coDBAdatPath + firm + D;
    coDBFirmPathWithServerName = coDBAdatPathWithServerName + firm + D;
    coFSSajatSablonPath = FA + u"SajatSablon" + S;
    coFSListaPath = coFSFirmPath;
    coFsArchivDefaultPath = FA + u"Csatolt" + S;
    coServerOrLocalSharedDatasFilePath = FA + u"SharedDatas" + S;
    coServerOrLocalSharedDatasFileFirmPath = coServerOrLocalSharedDatasFilePath + firm + S;
    coLocalSharedDatasFileFirmPath = coFSLocalPath + u"SharedDatas" + S + firm + S;
    coDBServerOrLocalSharedDatasFilePath = DA + u"SharedDatas" + D;
    coDBServerOrLocalSharedDatasFileFirmPath = coDBServerOrLocalSharedDatasFilePath + firm + D;
    FcoFSExportPath = FA + u"Export" + S;
    FcoFSExportFirmPath = FcoFSExportPath + firm + S;
    coFSTempPath = FA + u"temp" + S;
    coDBTempPath = DA + u"temp" + D;

    coFSConfFDBPath = coFSConfPath + u"conf." + E;
    coDBConfFDBPath = coDBConfPath + u"conf." + E;
    coDBConfFDBPathWithServerName = coDBConfPathWithServerName + u"conf." + E;
    coFSConfTempFDBPath = coFSConfPath + u"conf_temp." + E;
    coDBConfTempFDBPath = coDBConfPath + u"conf_temp." + E;
    coDBConfTempFDBPathWithServerName = coDBConfPathWithServerName + u"conf_temp." + E;
    coFSConfFBKPath = coFSConfPath + u"conf.fbk";
    coDBConfFBKPath = coDBConfPath + u"conf.fbk";

    coFSUserFDBPath = coFSUserPath + u"user." + E;
    coDBUserFDBPath = coDBUserPath + u"user." + E;
    coDBUserFDBPathWithServerName = coDBUserPathWithServerName + u"user." + E;
    coFSUserTempFDBPath = coFSUserPath + u"user_temp." + E;
    coDBUserTempFDBPath = coDBUserPath + u"user_temp." + E;
    coDBUserTempFDBPathWithServerName = coDBUserPathWithServerName + u"user_temp." + E;
    coFSUserFBKPath = coFSUserPath + u"user.fbk";
    coDBUserFBKPath = coDBUserPath + u"user.fbk";

    coFSQuorvexFDBPath = coFSFirmPath + u"quorvex." + E;
    coDBQuorvexFDBPath = coDBFirmPath + u"quorvex." + E;
    coDBQuorvexFDBPathWithServerName = coDBFirmPathWithServerName + u"quorvex." + E;
    coFSQuorvexTempFDBPath = coFSFirmPath + u"quorvex_temp." + E;
    coDBQuorvexTempFDBPath = coDBFirmPath + u"quorvex_temp." + E;
    coDBQuorvexTempFDBPathWithServerName = coDBFirmPathWithServerName + u"quorvex_temp." + E;
    coFSQuorvexFBKPath = coFSFirmPath + u"quorvex.fbk";
    coDBQuorvexFBKPath = coDBFirmPath + u"quorvex.fbk";

    coFSNydFDBPath = coFSFirmPath + u"nyd." + E;
    coDBNydFDBPath = coDBFirmPath + u"nyd." + E;
    coDBNydFDBPathWithServerName = coDBFirmPathWithServerName + u"nyd." + E;

    // The sm databases sit in the subdivision's temp folder until ChangeSMDir moves them one level
    // deeper.
    coFSSmFDBPath = FA + u"temp" + S + u"sm." + E;
    coDBSmFDBPath = DA + u"temp" + D + u"sm." + E;
    coDBSmFDBPathWithServerName = DAS + u"temp" + D + u"sm." + E;
    coFSSmTempFDBPath = FA + u"temp" + S + u"sm_temp." + E;
    coDBSmTempFDBPath = DA + u"temp" + D + u"sm_temp." + E;
    coDBSmTempFDBPathWithServerName = DAS + u"temp" + D + u"sm_temp." + E;
    coFSSmFBKPath = FA + u"temp" + S + u"sm.fbk";
    coDBSmFBKPath = DA + u"temp" + D + u"sm.fbk";

    // The common database sits one level above the year or subdivision folder: the parent of
    // "/srv/qx/<year>/" is "/srv/qx/".
    coFSDefaultKozosFDBPath = ParentFolder(FA) + u"kozos2.fdb";
    coDBDefaultKozosFDBPath = ParentFolder(DA) + u"kozos2.fdb";
    coDBDefaultKozosFDBPathWithServerName = ParentFolder(DAS) + u"kozos2.fdb";
    coDBQuorvexAvi = coFSQuorvexWinPath + u"quorvex.avi";
    coFSLanguagesDir = coFSYearPath + u"languages" + S;
    coDBLanguagesDir = coDBYearPath + u"languages" + D;
}

void TqxFirmPaths::buildAlmappa(UStringView iev, bool Evszammal, UString& ipath, UString& ipathyear,
                                UString& ipathyearfirm)
{
    const UString& S = FsSeparator;
    if (!ipath.empty() && !ipath.ends_with(S)) ipath += S;
    // A year folder is put between the base and the firm folder only when asked for.
    ipathyear = Evszammal ? ipath + UString(iev) + S : ipath;
    ipathyearfirm = ipathyear + MakeFirmDirName() + S;
}

void TqxFirmPaths::BuildArchivPath(UStringView iev, UString& icoFsArchivFilePath, UString& icoFSArchivPathYear,
                                   UString& icoFSArchivFirmPath)
{
    bool Evszammal;
    // An empty archive path takes the default and gets no year folder. Any other path gets one, so
    // "/arch" gives "/arch/<year>/<firm>/".
    if (icoFsArchivFilePath.empty()) {
        icoFsArchivFilePath = coFsArchivDefaultPath;
        Evszammal = false;
    } else {
        Evszammal = icoFsArchivFilePath != coFsArchivDefaultPath;
    }
    buildAlmappa(iev, Evszammal, icoFsArchivFilePath, icoFSArchivPathYear, icoFSArchivFirmPath);
}

void TqxFirmPaths::LoadArchivPath()
{
    EnsureAppVersion();
    // A non-empty global archive setting replaces the stored path before the year and firm folders
    // are built.
    if (!ArchivFolderSetting.empty()) coFsArchivFilePath = ArchivFolderSetting;
    BuildArchivPath(AppVersion->Progyear, coFsArchivFilePath, coFSArchivPathYear, coFSArchivFirmPath);
}

void TqxFirmPaths::ChangeSMDir(UStringView isuffix)
{
    const UString& S = FsSeparator;
    const UString& D = DbSeparator;
    const UString suffix(isuffix);
    const UString& FA = coFSYearAlabontasPath;
    const UString& DA = coDBYearAlabontasPath;
    const UString& DAS = coDBYearAlabontasPathWithServerName;
    // Only the sm paths move into the named temp subfolder; the next BuildPaths puts them back
    // into temp.
    const UString fsT = u"temp" + S + suffix + S;
    const UString dbT = u"temp" + D + suffix + D;
    coFSSmFDBPath = FA + fsT + u"sm.fdb";
    coDBSmFDBPath = DA + dbT + u"sm.fdb";
    coDBSmFDBPathWithServerName = DAS + dbT + u"sm.fdb";
    coFSSmTempFDBPath = FA + fsT + u"sm_temp.fdb";
    coDBSmTempFDBPath = DA + dbT + u"sm_temp.fdb";
    coDBSmTempFDBPathWithServerName = DAS + dbT + u"sm_temp.fdb";
    coFSSmFBKPath = FA + fsT + u"sm.fbk";
    coDBSmFBKPath = DA + dbT + u"sm.fbk";
}

UString TqxFirmPaths::GetDatabaseName(UStringView dnType) const
{
    // Column: user, conf, sm, install/quorvex, install/nyd, install/sm, the firm's own.
    int col = 6;
    // Column 6, the firm's own databases, applies unless the firm's number is one of the special
    // names below.
    static const char16_t* const special[] = {u"user",        u"conf",      u"sm", u"install/quorvex",
                                              u"install/nyd", u"install/sm"};
    // The firm's number doubles as a selector here and is matched without regard to letter case.
    for (int i = 0; i < 6; ++i)
        if (SameText(Adoszam, special[i])) {
            col = i;
            break;
        }
    static const char16_t* const dbNames[] = {u"quorvex", u"nyd", u"sm"};
    // Used only for columns 3 to 5, which map to quorvex, nyd and sm in that order.
    auto install = [&](const UString& base, UStringView suffix) { return base + dbNames[col - 3] + UString(suffix); };
    if (SameText(dnType, u"DBFDBPath")) {
        const UString* p[] = {&coDBUserFDBPath, &coDBConfFDBPath, &coDBSmFDBPath};
        if (col < 3) return *p[col];
        // A firm number of "install/nyd" gives column 4, so the name is the install database path
        // followed by "nyd.fdb".
        return col < 6 ? install(coDBInstallPath, u".fdb") : coDBQuorvexFDBPath;
    }
    if (SameText(dnType, u"DBFBKPath")) {
        const UString* p[] = {&coDBUserFBKPath, &coDBConfFBKPath, &coDBSmFBKPath};
        if (col < 3) return *p[col];
        return col < 6 ? install(coDBInstallPath, u".fbk") : coDBQuorvexFBKPath;
    }
    if (SameText(dnType, u"DBTempFDBPath")) {
        const UString* p[] = {&coDBUserTempFDBPath, &coDBConfTempFDBPath, &coDBSmTempFDBPath};
        if (col < 3) return *p[col];
        return col < 6 ? install(coDBInstallPath, u"_temp.fdb") : coDBQuorvexTempFDBPath;
    }
    if (SameText(dnType, u"FSFDBPath")) {
        const UString* p[] = {&coFSUserFDBPath,           &coFSConfFDBPath,       &coFSSmFDBPath,
                              &coFSInstallQuorvexFDBPath, &coFSInstallNydFDBPath, &coFSInstallSmFDBPath,
                              &coFSQuorvexFDBPath};
        // Every column has a stored field for file-system database names, so no name is assembled
        // here.
        return *p[col];
    }
    if (SameText(dnType, u"FSFBKPath")) {
        const UString* p[] = {&coFSUserFBKPath, &coFSConfFBKPath, &coFSSmFBKPath};
        if (col < 3) return *p[col];
        return col < 6 ? install(coFSInstallPath, u".fbk") : coFSQuorvexFBKPath;
    }
    if (SameText(dnType, u"FSTempFDBPath")) {
        const UString* p[] = {&coFSUserTempFDBPath, &coFSConfTempFDBPath, &coFSSmTempFDBPath};
        if (col < 3) return *p[col];
        return col < 6 ? install(coFSInstallPath, u"_temp.fdb") : coFSQuorvexTempFDBPath;
    }
    if (SameText(dnType, u"DefaultBackupLines")) {
        // The line counts are returned as text, one per column, in the order of the column comment
        // above.
        static const char16_t* const v[] = {u"2200", u"3600", u"320", u"17000", u"15000", u"320", u"17000"};
        return v[col];
    }
    if (SameText(dnType, u"DefaultRestoreLines")) {
        static const char16_t* const v[] = {u"2000", u"3600", u"270", u"15800", u"14000", u"270", u"15800"};
        return v[col];
    }
    // An unknown type name gives empty text.
    return UString();
}

std::unique_ptr<StringList> TqxFirmPaths::Selftest() const
{
    // Each row pairs a label with a pointer to a string member, so one loop can print every path.
    const struct {
        const char16_t* label;
        UString TqxFirmPaths::*field;
    } rows[] = {
        {u"coFSLocalDocsPath=", &TqxFirmPaths::coFSLocalDocsPath},
        {u"coFSSajatSablonPath=", &TqxFirmPaths::coFSSajatSablonPath},
        {u"coFSListaPath=", &TqxFirmPaths::coFSListaPath},
        {u"coFSExportPath=", &TqxFirmPaths::FcoFSExportPath},
        {u"coFSExportFirmPath=", &TqxFirmPaths::FcoFSExportFirmPath},
        {u"coFsTempListaPath=", &TqxFirmPaths::coFsTempListaPath},
        {u"coFsArchivDefaultPath=", &TqxFirmPaths::coFsArchivDefaultPath},
        {u"coFsArchivFilePath=", &TqxFirmPaths::coFsArchivFilePath},
        {u"coFSArchivPathYear", &TqxFirmPaths::coFSArchivPathYear},
        {u"coFSArchivFirmPath", &TqxFirmPaths::coFSArchivFirmPath},
        {u"coFSDefaultExportFirmPath=", &TqxFirmPaths::coFSDefaultExportFirmPath},
        {u"coFSTempPath=", &TqxFirmPaths::coFSTempPath},
        {u"coDBTempPath=", &TqxFirmPaths::coDBTempPath},
        {u"coDBInstallPath=", &TqxFirmPaths::coDBInstallPath},
        {u"coFSInstallPath=", &TqxFirmPaths::coFSInstallPath},
        {u"coFSInstallQuorvexFDBPath=", &TqxFirmPaths::coFSInstallQuorvexFDBPath},
        {u"coFSInstallNydFDBPath=", &TqxFirmPaths::coFSInstallNydFDBPath},
        {u"coFSInstallSmFDBPath=", &TqxFirmPaths::coFSInstallSmFDBPath},
        {u"coFSInstallUserFDBPath=", &TqxFirmPaths::coFSInstallUserFDBPath},
        {u"coFSYearPath=", &TqxFirmPaths::coFSYearPath},
        {u"coDBYearPath=", &TqxFirmPaths::coDBYearPath},
        {u"coDBYearPathWithServerName=", &TqxFirmPaths::coDBYearPathWithServerName},
        {u"coFSYearAlabontasPath=", &TqxFirmPaths::coFSYearAlabontasPath},
        {u"coDBYearAlabontasPath=", &TqxFirmPaths::coDBYearAlabontasPath},
        {u"coDBYearAlabontasPathWithServerName=", &TqxFirmPaths::coDBYearAlabontasPathWithServerName},
        {u"coFSConfPath=", &TqxFirmPaths::coFSConfPath},
        {u"coDBConfPath=", &TqxFirmPaths::coDBConfPath},
        {u"coDBConfPathWithServerName=", &TqxFirmPaths::coDBConfPathWithServerName},
        {u"coFSUserPath=", &TqxFirmPaths::coFSUserPath},
        {u"coFSUserOriginalPath=", &TqxFirmPaths::coFSUserOriginalPath},
        {u"coDBUserPath=", &TqxFirmPaths::coDBUserPath},
        {u"coDBUserPathWithServerName=", &TqxFirmPaths::coDBUserPathWithServerName},
        {u"coFSAdatPath=", &TqxFirmPaths::coFSAdatPath},
        {u"coDBAdatPath=", &TqxFirmPaths::coDBAdatPath},
        {u"coDBAdatPathWithServerName=", &TqxFirmPaths::coDBAdatPathWithServerName},
        {u"coFSFirmPath=", &TqxFirmPaths::coFSFirmPath},
        {u"coDBFirmPath=", &TqxFirmPaths::coDBFirmPath},
        {u"coDBFirmPathWithServerName=", &TqxFirmPaths::coDBFirmPathWithServerName},
        {u"coFSConfFDBPath=", &TqxFirmPaths::coFSConfFDBPath},
        {u"coDBConfFDBPath=", &TqxFirmPaths::coDBConfFDBPath},
        {u"coDBConfFDBPathWithServerName=", &TqxFirmPaths::coDBConfFDBPathWithServerName},
        {u"coFSConfTempFDBPath=", &TqxFirmPaths::coFSConfTempFDBPath},
        {u"coDBConfTempFDBPath=", &TqxFirmPaths::coDBConfTempFDBPath},
        {u"coDBConfTempFDBPathWithServerName=", &TqxFirmPaths::coDBConfTempFDBPathWithServerName},
        {u"coFSConfFBKPath=", &TqxFirmPaths::coFSConfFBKPath},
        {u"coDBConfFBKPath=", &TqxFirmPaths::coDBConfFBKPath},
        {u"coFSUserFDBPath=", &TqxFirmPaths::coFSUserFDBPath},
        {u"coDBUserFDBPath=", &TqxFirmPaths::coDBUserFDBPath},
        {u"coDBUserFDBPathWithServerName=", &TqxFirmPaths::coDBUserFDBPathWithServerName},
        {u"coFSUserTempFDBPath=", &TqxFirmPaths::coFSUserTempFDBPath},
        {u"coDBUserTempFDBPath=", &TqxFirmPaths::coDBUserTempFDBPath},
        {u"coDBUserTempFDBPathWithServerName=", &TqxFirmPaths::coDBUserTempFDBPathWithServerName},
        {u"coFSUserFBKPath=", &TqxFirmPaths::coFSUserFBKPath},
        {u"coDBUserFBKPath=", &TqxFirmPaths::coDBUserFBKPath},
        {u"coFSQuorvexFDBPath=", &TqxFirmPaths::coFSQuorvexFDBPath},
        {u"coDBQuorvexFDBPath=", &TqxFirmPaths::coDBQuorvexFDBPath},
        {u"coDBQuorvexFDBPathWithServerName=", &TqxFirmPaths::coDBQuorvexFDBPathWithServerName},
        {u"coFSQuorvexTempFDBPath=", &TqxFirmPaths::coFSQuorvexTempFDBPath},
        {u"coDBQuorvexTempFDBPath=", &TqxFirmPaths::coDBQuorvexTempFDBPath},
        {u"coDBQuorvexTempFDBPathWithServerName=", &TqxFirmPaths::coDBQuorvexTempFDBPathWithServerName},
        {u"coFSQuorvexFBKPath=", &TqxFirmPaths::coFSQuorvexFBKPath},
        {u"coDBQuorvexFBKPath=", &TqxFirmPaths::coDBQuorvexFBKPath},
        {u"coFSNydFDBPath=", &TqxFirmPaths::coFSNydFDBPath},
        {u"coDBNydFDBPath=", &TqxFirmPaths::coDBNydFDBPath},
        {u"coDBNydFDBPathWithServerName=", &TqxFirmPaths::coDBNydFDBPathWithServerName},
        {u"coFSSmFDBPath=", &TqxFirmPaths::coFSSmFDBPath},
        {u"coDBSmFDBPath=", &TqxFirmPaths::coDBSmFDBPath},
        {u"coDBSmFDBPathWithServerName=", &TqxFirmPaths::coDBSmFDBPathWithServerName},
        {u"coFSSmTempFDBPath=", &TqxFirmPaths::coFSSmTempFDBPath},
        {u"coDBSmTempFDBPath=", &TqxFirmPaths::coDBSmTempFDBPath},
        {u"coDBSmTempFDBPathWithServerName=", &TqxFirmPaths::coDBSmTempFDBPathWithServerName},
        {u"coFSSmFBKPath=", &TqxFirmPaths::coFSSmFBKPath},
        {u"coDBSmFBKPath=", &TqxFirmPaths::coDBSmFBKPath},
        {u"coFSDefaultKozosFDBPath=", &TqxFirmPaths::coFSDefaultKozosFDBPath},
        {u"coDBDefaultKozosFDBPath=", &TqxFirmPaths::coDBDefaultKozosFDBPath},
        {u"coDBDefaultKozosFDBPathWithServerName=", &TqxFirmPaths::coDBDefaultKozosFDBPathWithServerName},
        {u"coDBQuorvexAvi=", &TqxFirmPaths::coDBQuorvexAvi},
        {u"coFSLanguagesDir=", &TqxFirmPaths::coFSLanguagesDir},
        {u"coDBLanguagesDir=", &TqxFirmPaths::coDBLanguagesDir},
        {u"coLocalQuorvexTempDir=", &TqxFirmPaths::coLocalQuorvexTempDir},
        {u"coLocalCefPAth=", &TqxFirmPaths::coLocalCefPAth},
        {u"coLocalCefPAthLib=", &TqxFirmPaths::coLocalCefPAthLib},
        {u"coLocalUserPath: string=", &TqxFirmPaths::coLocalUserPath},
        {u"coLocalUserHtmlPath:string=", &TqxFirmPaths::coLocalUserHtmlPath},
        {u"coLocalUserQuorvexWinPath  =", &TqxFirmPaths::coLocalUserQuorvexWinPath},
        {u"coLocalUserQuorvexYearPath =", &TqxFirmPaths::coLocalUserQuorvexYearPath},
        {u"coLocalUserAPPDATAQuorvexWinPath  =", &TqxFirmPaths::coLocalUserAPPDATAQuorvexWinPath},
        {u"coLocalUserAPPDATAQuorvexYearPath =", &TqxFirmPaths::coLocalUserAPPDATAQuorvexYearPath},
        {u"coLocalNewDefaultExportPath=", &TqxFirmPaths::coLocalNewDefaultExportPath},
        {u"coLocalNewDefaultExportFirmPath=", &TqxFirmPaths::coLocalNewDefaultExportFirmPath},
        {u"coLocalNewDefaultExportFirmTempPath =", &TqxFirmPaths::coLocalNewDefaultExportFirmTempPath},
        {u"FirmCegnevAfterLoadExportPath=", &TqxFirmPaths::FirmCegnevAfterLoadExportPath},
        {u"coServerOrLocalSharedDatasFilePath :string=", &TqxFirmPaths::coServerOrLocalSharedDatasFilePath},
        {u"coServerOrLocalSharedDatasFileFirmPath=", &TqxFirmPaths::coServerOrLocalSharedDatasFileFirmPath},
        {u"coLocalSharedDatasFileFirmPath=", &TqxFirmPaths::coLocalSharedDatasFileFirmPath},
        {u"coDBServerOrLocalSharedDatasFilePath=", &TqxFirmPaths::coDBServerOrLocalSharedDatasFilePath},
        {u"coDBServerOrLocalSharedDatasFileFirmPath=", &TqxFirmPaths::coDBServerOrLocalSharedDatasFileFirmPath},
    };
    auto list = std::make_unique<StringList>();
    // this->*r.field reads the pointed-to member of this object.
    for (const auto& r : rows) list->Add(r.label + this->*r.field);
    return list;
}

}  // namespace qx
