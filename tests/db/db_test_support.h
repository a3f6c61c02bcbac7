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

// The first column of the first row of a query run on a connection of its
// own (so it sees only committed data); empty text without a row.
inline qx::UString QueryText(const FirebirdTestDb& db, qx::UStringView sql)
{
    qx::TFbConnection con;
    db.Apply(con);
    con.Open();
    qx::UString result;
    {
        qx::TFbQuery q(&con);
        q.SQL().SetText(sql);
        q.Open();
        if (!q.Eof()) result = q.Fields(0)->AsString();
        q.Close();
    }
    con.Close();
    return result;
}

inline int QueryInt(const FirebirdTestDb& db, qx::UStringView sql)
{
    const qx::UString t = QueryText(db, sql);
    return t.empty() ? 0 : qx::StrToInt(t);
}

}  // namespace qx_test
