// Every folder and database path of one firm and one program year, as the
// workstation sees it (coFS...) and as the database server sees it (coDB...,
// optionally with the server name), and the per-user folders.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/stringlist.h"
#include "platform/ustring.h"
#include "settings/db_server_settings.h"

namespace qx {

enum TFirmType : std::uint8_t {
    ftNormal,
    ftElotarsasag,
    ftFelszamolas,
    ftVegelszamolas,
    ftEVA,
    ftOstermelo,
    ftElteroUzletiEvParatlan,
    ftElteroUzletiEvParos,
    ftMaganszemely,
    ftKisvallalatiAdo,
    ftKisadozoTetelesAdo,
    ftNormal2,
    ftvaunormal,
    ftvaukiva,
    ftvaukata,
    ftvendra,
};
constexpr int FirmTypeCount = 16;

// Display names per firm type; the two "Eltérő üzleti év" names carry the
// program year and the previous year after InitFirmPathsUnit.
extern UString FirmTypeNames[FirmTypeCount];
// Separator of workstation paths: this system's path separator.
extern UString FsSeparator;
// Separator of server paths: "/" when the database path holds one, else "\".
extern UString DbSeparator;
// An archive folder chosen for the installation; empty unless set.
extern UString ArchivFolderSetting;

// Unit start-up: EnsureAppVersion, then the year names of FirmTypeNames.
void InitFirmPathsUnit();
// Releases FirmPaths.
void FinalizeFirmPathsUnit();

// The per-user folders below Documents and the application-data folder.
class TQuorvexEnvironmentPaths {
public:
    static UString LocalUserDocumentsQuorvexWinPath();
    static UString LocalUserDocumentsQuorvexYearPath(UStringView iyear);
    static UString LocalUserDocumentsQuorvexYearDefaultExportPath(UStringView iyear);
    static UString LocalUserAPPDATAQuorvexWinPath();
    static UString LocalUserAPPDATAQuorvexYearPath(UStringView iyear);
    static UString LocalUserAPPDATAQuorvexLogPath(UStringView iyear);
    static UString LocalUserAPPDATAQuorvexTempPath(UStringView iyear);
    static UString Selftest(UStringView iyear);
};

class TqxFirmPaths {
public:
    // Uses `iqxdbserversettings`, or DbServerSettings when none is given.
    TqxFirmPaths(UStringView aAdoszam, TFirmType aCegforma, std::int32_t aTelephely, bool Idei,
                 std::shared_ptr<TqxDbServerSettings> iqxdbserversettings = nullptr);
    virtual ~TqxFirmPaths() = default;

    void SetFirm(UStringView aAdoszam, TFirmType aCegforma, std::int32_t aTelephely, bool Idei);
    UString MakeFirmDirName() const;
    static UString MakeFirmDirName(UStringView iadoszam, TFirmType icegforma, std::int32_t itelephely);
    // Member number as a digit or a letter from "a", then the site in at least two digits.
    static UString FirmTypeCode(TFirmType c, std::int32_t n);
    static UString GetFileSystemCegNev(UStringView icegnev, UStringView iadoszam, TFirmType icegforma,
                                       std::int32_t itelephely);
    UString coFSExportPath(bool BekerniHaNincs) const { return FcoFSExportPath; }
    UString coFSExportFirmPath(bool BekerniHaNincs) const { return FcoFSExportFirmPath; }
    virtual void LoadExportPath() {}
    virtual void LoadExportPath(UStringView firmId) {}
    void LoadArchivPath();
    void BuildArchivPath(UStringView iev, UString& icoFsArchivFilePath, UString& icoFSArchivPathYear,
                         UString& icoFSArchivFirmPath);
    void buildAlmappa(UStringView iev, bool Evszammal, UString& ipath, UString& ipathyear, UString& ipathyearfirm);
    void ChangeSMDir(UStringView isuffix);
    UString GetDatabaseName(UStringView dnType) const;
    std::unique_ptr<StringList> Selftest() const;

    const std::shared_ptr<TqxDbServerSettings>& ServerSettings() const { return fSettings; }
    // The part of a path up to its second-to-last separator (S or D).
    static UString ParentFolder(UStringView p);

    UString YearAlabontas;
    UString Adoszam;
    TFirmType Cegforma = ftNormal;
    std::int32_t Telephely = 0;

    UString coFSQuorvexWinPath, coFSLocalPath, coFSLocalDocsPath, coFSSajatSablonPath, coFSListaPath, FcoFSExportPath,
        FcoFSExportFirmPath, coFsTempListaPath, coFsArchivDefaultPath, coFsArchivFilePath, coFSArchivPathYear,
        coFSArchivFirmPath, coFSDefaultExportFirmPath, coFSTempPath, coDBTempPath, coDBInstallPath, coFSInstallPath,
        coFSInstallQuorvexFDBPath, coFSInstallNydFDBPath, coFSInstallSmFDBPath, coFSInstallUserFDBPath, coFSYearPath,
        coDBYearPath, coDBYearPathWithServerName, coFSYearAlabontasPath, coDBYearAlabontasPath,
        coDBYearAlabontasPathWithServerName, coFSConfPath, coDBConfPath, coDBConfPathWithServerName, coFSUserPath,
        coFSUserOriginalPath, coDBUserPath, coDBUserPathWithServerName, coFSAdatPath, coDBAdatPath,
        coDBAdatPathWithServerName, coFSFirmPath, coDBFirmPath, coDBFirmPathWithServerName;
    UString coFSConfFDBPath, coDBConfFDBPath, coDBConfFDBPathWithServerName, coFSConfTempFDBPath, coDBConfTempFDBPath,
        coDBConfTempFDBPathWithServerName, coFSConfFBKPath, coDBConfFBKPath;
    UString coFSUserFDBPath, coDBUserFDBPath, coDBUserFDBPathWithServerName, coFSUserTempFDBPath, coDBUserTempFDBPath,
        coDBUserTempFDBPathWithServerName, coFSUserFBKPath, coDBUserFBKPath;
    UString coFSQuorvexFDBPath, coDBQuorvexFDBPath, coDBQuorvexFDBPathWithServerName, coFSQuorvexTempFDBPath,
        coDBQuorvexTempFDBPath, coDBQuorvexTempFDBPathWithServerName, coFSQuorvexFBKPath, coDBQuorvexFBKPath;
    UString coFSNydFDBPath, coDBNydFDBPath, coDBNydFDBPathWithServerName;
    UString coFSSmFDBPath, coDBSmFDBPath, coDBSmFDBPathWithServerName, coFSSmTempFDBPath, coDBSmTempFDBPath,
        coDBSmTempFDBPathWithServerName, coFSSmFBKPath, coDBSmFBKPath;
    UString coFSDefaultKozosFDBPath, coDBDefaultKozosFDBPath, coDBDefaultKozosFDBPathWithServerName, coDBQuorvexAvi,
        coFSLanguagesDir, coDBLanguagesDir, coLocalQuorvexTempDir, coLocalCefPAth, coLocalCefPAthLib, coLocalUserPath,
        coLocalUserHtmlPath, coLocalUserQuorvexWinPath, coLocalUserQuorvexYearPath, coLocalUserAPPDATAQuorvexWinPath,
        coLocalUserAPPDATAQuorvexYearPath, coLocalNewDefaultExportPath, coLocalNewDefaultExportFirmPath,
        coLocalNewDefaultExportFirmTempPath, FirmCegnevAfterLoadExportPath, coServerOrLocalSharedDatasFilePath,
        coServerOrLocalSharedDatasFileFirmPath, coLocalSharedDatasFileFirmPath, coDBServerOrLocalSharedDatasFilePath,
        coDBServerOrLocalSharedDatasFileFirmPath;

protected:
    virtual void BuildPaths(bool Idei);

private:
    std::shared_ptr<TqxDbServerSettings> fSettings;
};

extern std::unique_ptr<TqxFirmPaths> FirmPaths;

// The program's temporary folder below `tempFolder`, created owner-only when
// missing. An existing one that is not a folder of this user is not used:
// the user's own "<name>-<uid>" folder is made instead; when that one is not
// the user's either, a fresh owner-only folder "<name>-XXXXXX" of a random
// name (mkdtemp) is made. Answers the folder (with its trailing separator),
// or empty text when neither could be created.
UString EnsurePrivateTempFolder(UStringView tempFolder, UStringView name);
// EnsurePrivateTempFolder, and the folder held for this process until
// FinalizeFirmPathsUnit: the unit removes the folder at the end only when it
// is empty and no other process of the user holds it (made again when
// another run removed it in between).
UString HoldPrivateTempFolder(UStringView tempFolder, UStringView name);

}  // namespace qx
