// Shared set-up of the client-dataset query tests: a fresh embedded
// database with a connected database component, and reads through a
// connection of its own (which sees only committed data).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "db/qx_database.h"
#include "db/qx_field_helpers.h"
#include "db/qx_query.h"
#include "test_support/firebird_test_db.h"

namespace qx_test {

class QueryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fDb = std::make_unique<qx::TqxDatabase>();
        fDb->initConnection(qx::QxDbFirebird, fFile.DatabasePath(), FirebirdTestDb::UserName(),
                            FirebirdTestDb::Password(), fFile.Charset(), qx::QxTrReadCommitted, nullptr);
        fDb->SetConnected(true);
    }
    void TearDown() override
    {
        if (fDb) fDb->SetConnected(false);
    }

    // Runs statements on a connection of its own, each committed.
    void Exec(std::initializer_list<std::u16string_view> statements) { fFile.Exec(statements); }

    // The first column of the first row, read by a second connection.
    qx::UString Other(qx::UStringView sql) const { return QueryText(fFile, sql); }

    std::unique_ptr<qx::TqxQuery> Open(qx::UStringView sql)
    {
        auto q = fDb->createQxQuery(nullptr, qx::UString(sql));
        q->open();
        return q;
    }

    FirebirdTestDb fFile;
    std::unique_ptr<qx::TqxDatabase> fDb;
};

inline qx::UString Str(const qx::TDataSet& ds, qx::UStringView field)
{
    return qx::getFieldAsString(qx::getFieldByName(ds, field));
}

}  // namespace qx_test
