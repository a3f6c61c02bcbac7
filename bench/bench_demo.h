// The demo firm's database as the import benchmarks build it: the
// statements of data/demo/create_demo_db.sql, one by one.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ustring.h"

namespace qx::bench {

// The demo database's statements, without CREATE DATABASE, SET and COMMIT.
inline std::vector<qx::UString> demoSchema()
{
    const qx::UString script = qx::FromUtf8(
        qx::ReadFileBytes(qx::FromUtf8(std::string(TARVELO_SOURCE_DIR) + "/data/demo/create_demo_db.sql")));
    std::vector<qx::UString> statements;
    qx::UString current;
    for (std::size_t start = 0, end; start < script.size(); start = end + 1) {
        end = std::min(script.find(u'\n', start), script.size());
        const qx::UString line = qx::Trim(script.substr(start, end - start));
        if (line.empty() || line.starts_with(u"--")) continue;
        current += (current.empty() ? u"" : u"\n") + line;
        if (line.back() != u';') continue;
        current.pop_back();
        const qx::UString upper = qx::UpperCase(current);
        if (!upper.starts_with(u"SET ") && !upper.starts_with(u"CREATE DATABASE") && upper != u"COMMIT")
            statements.push_back(current);
        current.clear();
    }
    return statements;
}

}  // namespace qx::bench
