// The connection section of an installation settings file for a local
// database opened by the embedded engine, as SYSDBA.
#pragma once

#include "settings/qwin_settings.h"

namespace qx_test {

inline qx::TConnectionSettings EmbeddedLocalSettings()
{
    qx::TConnectionSettings local(true);
    local.Path = u"/";
    local.UserName = u"sysdba";
    local.password = u"masterkey";
    local.UserNamefb40 = u"sysdba";
    local.passwordfb40 = u"masterkey";
    local.fbprior = qx::nfb40;
    local.Embedded = true;
    return local;
}

}  // namespace qx_test
