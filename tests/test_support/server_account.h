// An account on the test server for a program run as its own process: the
// statements that create it and grant it tables, and the settings section
// that reaches the server as 127.0.0.1 with it (the server knows the account
// by the password the client derives from the stored one).
#pragma once

#include <initializer_list>
#include <vector>

#include "settings/firebird_server_type.h"
#include "settings/qwin_settings.h"

namespace qx_test {

inline std::vector<qx::UString> ServerAccountStatements(const qx::UString& user, const qx::UString& storedPassword,
                                                        std::initializer_list<const char16_t*> tables)
{
    std::vector<qx::UString> statements = {u"CREATE OR ALTER USER " + user + u" PASSWORD '" +
                                           qx::DeriveFb40Password(storedPassword) + u"' USING PLUGIN Srp"};
    for (const char16_t* table : tables)
        statements.push_back(u"GRANT ALL ON " + qx::UString(table) + u" TO USER " + user);
    return statements;
}

// `folder`: the data and shared folder of the section.
inline qx::TConnectionSettings ServerAccountSettings(int port, const qx::UString& folder, const qx::UString& user,
                                                     const qx::UString& storedPassword)
{
    qx::TConnectionSettings remote(false);
    remote.Server = u"127.0.0.1";
    remote.Path = folder;
    remote.SharedFolder = folder;
    remote.UserName = u"nincs";
    remote.password = u"nincs";
    remote.UserNamefb40 = user;
    remote.passwordfb40 = storedPassword;
    remote.Portfb40 = qx::IntToStr(port);
    remote.fbprior = qx::nfb40;
    return remote;
}

}  // namespace qx_test
