// Helpers of the structure-information tests: installation settings files
// for the embedded engine and runs of the qwin-dbinfo program.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/firebird_test_db.h"
#include "test_support/run_command.h"
#include "test_support/settings_file.h"

namespace qx_test {

inline std::string DbInfoProgram() { return std::string(TARVELO_BINARY_DIR) + "/bin/qwin-dbinfo"; }

// qwin-dbinfo --settings FILE DATABASE args...
inline CommandResult DbInfo(const SettingsFile& settings, const qx::UString& database,
                            const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"--settings", settings.Native(), qx::ToUtf8(database)};
    all.insert(all.end(), args.begin(), args.end());
    return RunCommand(DbInfoProgram(), all);
}

// The lines of a text (the last line break ends the last line).
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace qx_test
