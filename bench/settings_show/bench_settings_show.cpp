// qwin-settings show on a large settings file: the time of 80,000 keys
// against 20,000 keys (about 4 when show is linear, 16 when quadratic) and
// against get of the last key, which reads the whole file once.
#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/files.h"
#include "test_support/run_command.h"
#include "test_support/temp_dir.h"

namespace {

// Builds a settings file with a fixed first section, then a new section header before every 1000th
// key, so 20000 keys fall into Szakasz0 to Szakasz19 and 80000 into Szakasz0 to Szakasz79, each
// line ending in CRLF.
std::string settingsText(int keys)
{
    std::string text = "[Local InterBase]\r\nPath=/adat/\r\n";
    for (int i = 0; i < keys; ++i) {
        if (i % 1000 == 0) text += "[Szakasz" + std::to_string(i / 1000) + "]\r\n";
        text += "Kulcs" + std::to_string(i) + "=ertek" + std::to_string(i) + "\r\n";
    }
    return text;
}

// Runs qwin-settings with args three times and returns the fastest; a nonzero exit throws, so the
// benchmark stops rather than timing a failed run.
double seconds(const std::vector<std::string>& args)
{
    // Any real time is below this, so the first round always replaces it.
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double s = qx::bench::secondsOf([&] {
            const auto r = qx_test::RunCommand(QWIN_SETTINGS_EXE, args);
            if (r.exitCode != 0) throw std::runtime_error("qwin-settings failed: " + r.err);
        });
        best = std::min(best, s);
    }
    return best;
}

}  // namespace

int main()
{
    TempDir dir;
    const std::string small = dir.Native() + "/small.ini", large = dir.Native() + "/large.ini";
    qx::WriteFileBytes(qx::FromUtf8(small), settingsText(20000));
    qx::WriteFileBytes(qx::FromUtf8(large), settingsText(80000));
    const double showSmall = seconds({"show", small});
    const double showLarge = seconds({"show", large});
    // 79999 / 1000 is 79, so this asks for the very last key written, in the last section.
    const double getLarge = seconds({"get", large, "Szakasz79", "Kulcs79999"});
    std::cout << "show 20000 keys: " << qx::bench::fixed(showSmall, 3) << " s\n";
    std::cout << "show 80000 keys: " << qx::bench::fixed(showLarge, 3) << " s\n";
    std::cout << "get  80000 keys: " << qx::bench::fixed(getLarge, 3) << " s\n";
    // The second ratio sets show against one get on the same 80000-key file.
    std::cout << "show 80000/20000 keys: " << qx::bench::fixed(showLarge / showSmall, 2)
              << " (linear about 4), show/get at 80000 keys: " << qx::bench::fixed(showLarge / getLarge, 2) << "\n";
    return 0;
}
