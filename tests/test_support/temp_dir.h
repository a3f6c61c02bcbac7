// A temporary folder for one test, removed with everything in it.
#pragma once

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ustring.h"

// Owns one folder made by mkdtemp under the system temp directory. Copying is deleted so that only
// one object ever removes it.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelo-test-XXXXXX").string();
        // mkdtemp fills in the six X's in place, so the template must be writable. It returns null
        // on failure, which is turned into an exception.
        char* made = ::mkdtemp(tmpl.data());
        if (!made) throw std::runtime_error("mkdtemp failed");
        fPath = made;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code form keeps the destructor from throwing, even if the folder is already
        // gone.
        std::filesystem::remove_all(fPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Native() const { return fPath; }
    qx::UString Dir() const { return qx::FromUtf8(fPath); }
    qx::UString Path(std::u16string_view name) const { return Dir() + u"/" + qx::UString(name); }

private:
    std::string fPath;
};

// Runs a block with the current directory switched, restoring it after.
class CurrentDirGuard {
public:
    // The old directory is captured before switching. If the switch throws, the guard is never
    // built and nothing is restored.
    explicit CurrentDirGuard(const std::string& dir) : fOld(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~CurrentDirGuard()
    {
        std::error_code ec;
        std::filesystem::current_path(fOld, ec);
    }

private:
    std::filesystem::path fOld;
};
