/*
 * Decides, for each database name, whether a connection goes to the Firebird 2.5 or the 4.0
 * server, rewrites the name for that server and fills the connection parameters with that
 * version's credentials. GetdatabaseNameBeforeConnect sets ffbprior and AdjustParamsBeforeConnect
 * then reads it, so the name has to be resolved before the parameters are adjusted. Every instance
 * reads one shared server settings object, and a clone starts its version again from that object's
 * FBPrior.
 */
#include "db/qx_quorvex_connect_settings.h"

#include "platform/error_handling.h"
#include "settings/app_version.h"
#include "settings/firebird_server_type.h"
#include "settings/qwin_settings.h"
#include "text/text_utils.h"

namespace qx {

namespace {

// A result above zero counts as found; callers pass an upper-cased name, so `what` must be upper
// case too for the match to ignore case.
bool containsText(const UString& upperName, UStringView what) { return Pos(what, upperName) > 0; }

}  // namespace

TqxQuorvexDefaultFBServerSpecificConnectSettings::TqxQuorvexDefaultFBServerSpecificConnectSettings(
    std::shared_ptr<TqxDbServerSettings> iQuorvexDbServerSettings, int icoprogyear)
    : fServerSettings(std::move(iQuorvexDbServerSettings)), fcoprogyear(icoprogyear)
{
    ffbprior = fServerSettings ? fServerSettings->FBPrior() : nfb25;
}

UString TqxQuorvexDefaultFBServerSpecificConnectSettings::LocalPathOfDatabaseName(UStringView idatabasename)
{
    // For "D:\db\a.fdb" the first colon sits at index 1, so the whole name is a local path; for
    // "host/3050:D:\db\a.fdb" everything before the first colon is the server part.
    const std::size_t colon = idatabasename.find(u':');
    // No server part, or a drive letter.
    if (colon == UStringView::npos || colon == 1) return UString(idatabasename);
    // Only a local server part gives back the text after the first colon; any other server gives
    // the empty string, which GetdatabaseNameBeforeConnect reads as not local.
    if (TqxDbServerSettings::IsServerLocalByParam(idatabasename.substr(0, colon)))
        return UString(idatabasename.substr(colon + 1));
    return UString();
}

UString TqxQuorvexDefaultFBServerSpecificConnectSettings::GetdatabaseNameBeforeConnect(const UString& idatabasename)
{
    // The year taken from the name's path decides the version chosen below.
    const int year = YearFromPath(idatabasename);
    // While no server newer than 2.5 is in use, every database goes to 2.5, whatever its year.
    if (MaxFirebirdVersionInUse == nfb25) {
        ffbprior = nfb25;
    } else if (year > 2023) {
        ffbprior = nfb40;
    } else {
        // Years before 2023 go to 2.5; year 2023 keeps the version held so far unless a rule below
        // changes it.
        if (year < 2023) ffbprior = nfb25;
        const UString upper = UpperCase(idatabasename);
        // These four file names go to 2.5 for 2023 and earlier, whatever was chosen before.
        if (containsText(upper, u"USER.FDB") || containsText(upper, u"CONF.FDB") || containsText(upper, u"KULSO.FDB") ||
            containsText(upper, u"SM.FDB"))
            ffbprior = nfb25;
        // This rule runs last and so decides: a 2023 name containing QUORVEX.FDB goes to 4.0 only
        // when the program year is past 2023; with program year 2023 the earlier choice stays.
        if (fcoprogyear > 2023 && year == 2023 && containsText(upper, u"QUORVEX.FDB")) ffbprior = nfb40;
    }
    // Without server settings the name is passed on unchanged, although ffbprior has still been
    // updated.
    if (!fServerSettings) return idatabasename;
    if (fServerSettings->Embedded) {
        UString path = LocalPathOfDatabaseName(idatabasename);
        // An embedded setup whose name points at a non-local server falls through to the server
        // rewrite.
        if (!path.empty()) return path;
    }
    return fServerSettings->NewFBReplacePath(idatabasename, static_cast<TQuorvexFirebirdVersions>(ffbprior));
}

void TqxQuorvexDefaultFBServerSpecificConnectSettings::AdjustParamsBeforeConnect(StringList& iconnectionParams)
{
    // Without server settings the parameters stay exactly as the caller gave them.
    if (!fServerSettings) return;
    const TFbConnectionCore& core =
        fServerSettings->GetSettingsByPrior(static_cast<TQuorvexFirebirdVersions>(ffbprior));
    SetNameValue(iconnectionParams, u"User_Name", UpperCase(core.UserName));
    SetNameValue(iconnectionParams, u"Password", core.PasswordForConnect());
    // Only the Database rewrite is guarded; a failure here keeps the user name and password
    // already set.
    IgnoreErrors("a server whose kind cannot be told keeps the database name as given", [&] {
        if (iconnectionParams.IndexOfName(u"Database") >= 0) {
            const UString database = iconnectionParams.Values(u"Database");
            if (fServerSettings->isLinuxServer(database))
                SetNameValue(iconnectionParams, u"Database",
                             TqxDbServerSettings::convertDatabaseNameToLinuxLowercase(database));
        }
    });
    // Only a 4.0 connection gets this IBAdvanced entry; a 2.5 connection gets none from here.
    if (ffbprior == nfb40) SetNameValue(iconnectionParams, u"IBAdvanced", u"Config=WireCompression=false");
}

std::unique_ptr<TqxDbServerSpecificConnectSettings> TqxQuorvexDefaultFBServerSpecificConnectSettings::clone() const
{
    return std::make_unique<TqxQuorvexDefaultFBServerSpecificConnectSettings>(fServerSettings, fcoprogyear);
}

std::unique_ptr<TqxQuorvexDefaultFBServerSpecificConnectSettings> createDefaultQuorvexConnectSettings()
{
    // Must run before the next line reads AppVersion.
    EnsureAppVersion();
    return std::make_unique<TqxQuorvexDefaultFBServerSpecificConnectSettings>(DbServerSettings, AppVersion->CoProgYear);
}

}  // namespace qx
