// An installation settings file in a folder of its own, for the
// administrator commands run as their own processes.
#pragma once

#include <string>

#include "settings/qwin_settings.h"
#include "test_support/embedded_settings.h"
#include "test_support/temp_dir.h"

namespace qx_test {

// A settings file in a folder of its own.
class SettingsFile {
public:
    explicit SettingsFile(const qx::TConnectionSettings& connection = EmbeddedLocalSettings())
    {
        qx::TConnectionSettings copy = connection;
        copy.WriteToIni(Path());
    }
    qx::UString Path() const { return fDir.Path(u"qwin2026.ini"); }
    std::string Native() const { return qx::ToUtf8(Path()); }

private:
    TempDir fDir;
};

}  // namespace qx_test
