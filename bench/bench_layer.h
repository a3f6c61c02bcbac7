// The database layer's side of the keyed SELECTs and prepared INSERTs that
// several benchmarks time against the raw Firebird API (bench_firebird.h).
#pragma once

#include <cstddef>

#include "bench/bench_firebird.h"
#include "db/qx_connection.h"
#include "db/qx_field_helpers.h"
#include "db/qx_sql.h"

namespace qx::bench {

// `count` keyed single-row reads of "SELECT NEV FROM T WHERE ID = :ID" (ids
// 1..rows in turn) through one statement: each in the connection's own short
// read transaction, or all inside one connection transaction. Answers the
// characters of the names read.
inline std::size_t layerKeyedSelects(qx::TqxConnection& con, int count, int rows, bool oneTransaction)
{
    if (oneTransaction) con.startTransaction(u"bench");
    std::size_t total = 0;
    {
        qx::TqxSQL q(&con);
        q.setSqlText(u"SELECT NEV FROM T WHERE ID = :ID");
        for (int i = 0; i < count; ++i) {
            qx::setParamAsInteger(q.ParamByName(u"ID"), 1 + i % rows);
            q.ExecQuery();
            if (!q.Eof()) total += qx::getFieldAsString(qx::getFieldByName(q, u"NEV")).size();
            q.Close();
        }
    }
    if (oneTransaction) con.commit();
    return total;
}

// `count` parameterised INSERTs of (ID, NEV, AR) into `table` from `firstId`
// through one statement, inside one connection transaction.
inline void layerInserts(qx::TqxConnection& con, const qx::UString& table, int firstId, int count)
{
    con.startTransaction(u"bench");
    {
        qx::TqxSQL q(&con);
        q.setSqlText(u"INSERT INTO " + table + u" (ID, NEV, AR) VALUES (:ID, :NEV, :AR)");
        for (int i = 0; i < count; ++i) {
            qx::setParamAsInteger(q.ParamByName(u"ID"), firstId + i);
            qx::setParamAsString(q.ParamByName(u"NEV"), insertedName(i));
            qx::setParamAsFloat(q.ParamByName(u"AR"), 400.5 + i);
            q.ExecQuery();
        }
    }
    con.commit();
}

}  // namespace qx::bench
