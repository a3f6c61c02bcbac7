// The program's temporary folder (under TMPDIR) goes with the process when
// it is empty, and stays when another run of the user still keeps a file
// in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "test_support/run_command.h"
#include "test_support/temp_dir.h"

namespace {

class TempFolderTest : public ::testing::Test {
protected:
    TempFolderTest()
    {
        const char* old = std::getenv("TMPDIR");
        if (old) fOld = old;
        fHadOld = old != nullptr;
        ::setenv("TMPDIR", fTmp.Native().c_str(), 1);
    }
    ~TempFolderTest() override
    {
        if (fHadOld)
            ::setenv("TMPDIR", fOld.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // tarvelo without ROVA's arguments: it starts, says so and ends.
    void RunTarvelo()
    {
        const auto run = qx_test::RunCommand(std::string(TARVELO_BINARY_DIR) + "/bin/tarvelo", {}, "");
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    }

    std::vector<std::string> Entries()
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(fTmp.Native()))
            names.push_back(e.path().filename().string());
        return names;
    }

    TempDir fTmp;
    std::string fOld;
    bool fHadOld = false;
};

TEST_F(TempFolderTest, AnEmptyFolderGoesWithTheProcess)
{
    RunTarvelo();
    EXPECT_EQ(Entries(), std::vector<std::string>{});
}

TEST_F(TempFolderTest, AFolderWithAnotherRunsFileStays)
{
    const std::string folder = fTmp.Native() + "/Quorvex--2026";
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    qx::WriteFileBytes(qx::FromUtf8(folder + "/masik-futas.txt"), "x");
    RunTarvelo();
    EXPECT_EQ(Entries(), std::vector<std::string>{"Quorvex--2026"});
    EXPECT_TRUE(std::filesystem::exists(folder + "/masik-futas.txt"));
}

}  // namespace
