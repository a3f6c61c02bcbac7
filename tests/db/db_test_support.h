// Shared helpers of the database layer tests: connections of the layer on a
// fresh embedded database, row counts read through a plain client connection.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "db/qx_connection.h"
#include "db/qx_field_helpers.h"
#include "db/qx_sql.h"
#include "diag/logged_user.h"
#include "test_support/firebird_test_db.h"

namespace qx_test {

// A layer connection configured for the test database, not yet connected.
inline std::unique_ptr<qx::TqxConnection> MakeConnection(const FirebirdTestDb& db, qx::UStringView name = u"")
{
    auto c = std::make_unique<qx::TqxConnection>();
    c->SetName(qx::UString(name));
    c->initConnection(qx::QxDbFirebird, db.DatabasePath(), FirebirdTestDb::UserName(), FirebirdTestDb::Password(),
                      db.Charset(), qx::QxTrReadCommitted, nullptr);
    return c;
}

inline int QueryInt(const FirebirdTestDb& db, qx::UStringView sql)
{
    const qx::UString t = QueryText(db, sql);
    return t.empty() ? 0 : qx::StrToInt(t);
}

}  // namespace qx_test
