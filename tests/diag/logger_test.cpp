/*
 * Checks the line-appending helpers, TqxLogger and the logged-user global. appendLineToFile writes
 * one CP1250 line ending in CR LF, creates missing folders, and sends blank names to the dump
 * file. appendTimedLineIfFileExists writes only into a file that already exists beside the
 * executable. The logger tests cover how the folder and file-name properties interact, the line
 * format of each log method, the error dialog hook, and the tab indentation that logWithState
 * derives from _START and _END states. Local helpers read raw bytes, split on CR LF and count
 * leading tabs.
 */
#include "diag/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

#include "diag/logged_user.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "test_support/clock_readings.h"
#include "test_support/temp_dir.h"

using namespace qx;

namespace {

// Returns the raw bytes, so encodings can be compared byte for byte.
std::string readAll(const UString& path) { return ReadFileBytes(path); }

// Splits on CR LF. A trailing fragment without CR LF fails the expectation and is not returned.
std::vector<std::string> lines(const UString& path)
{
    std::string s = readAll(path);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t p = s.find("\r\n", start);
        EXPECT_NE(p, std::string::npos) << "every line ends with CR LF";
        if (p == std::string::npos) break;
        out.push_back(s.substr(start, p - start));
        start = p + 2;
    }
    return out;
}

// Counts consecutive tabs starting at from; the state tests use this count as the indent depth.
int leadingTabs(const std::string& s, std::size_t from)
{
    int n = 0;
    while (from + n < s.size() && s[from + n] == '\t') ++n;
    return n;
}

// Points the dump file at a test path for the scope and sets it back to an empty name when the
// scope ends.
class DumpFileGuard {
public:
    explicit DumpFileGuard(const UString& file) { SetDumpFileName(file); }
    ~DumpFileGuard() { SetDumpFileName(u""); }
};

}  // namespace

// The missing folders a/b are created, non-ASCII text is encoded in CP1250, and the file mode is
// 0600: read and write for the owner only.
TEST(AppendLineToFile, CreatesFoldersAppendsInCodePage1250WithCrLfOwnerOnly)
{
    TempDir dir;
    UString file = dir.Path(u"a/b/log.txt");
    EXPECT_TRUE(appendLineToFile(U("első sor ő"), file));
    EXPECT_TRUE(appendLineToFile(u"second", file));
    EXPECT_EQ(readAll(file), ToCp1250(U("első sor ő")) + "\r\nsecond\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(ToUtf8(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Both an empty name and a whitespace-only name count as blank. The dump file is deleted on each
// pass, so each check sees exactly one line.
TEST(AppendLineToFile, BlankNameWritesToTheDumpFile)
{
    TempDir dir;
    for (UString blank : {UString(), UString(u"  \t")}) {
        UString dump = dir.Path(u"QUORVEX.WIN/qxDump.txt");
        DumpFileGuard guard(dump);
        EXPECT_TRUE(appendLineToFile(u"x", blank));
        EXPECT_EQ(readAll(dump), "x\r\n");
        DeleteFile(dump);
    }
}

// HOME is changed before DumpFileName is read, and the default dump file is then
// QUORVEX.WIN/qxDump.txt under it.
TEST(AppendLineToFile, DefaultDumpFileIsUnderHome)
{
    TempDir dir;
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", dir.Native().c_str(), 1);
    EXPECT_EQ(DumpFileName(), dir.Path(u"QUORVEX.WIN/qxDump.txt"));
    EXPECT_TRUE(appendLineToFile(u"dumped", u""));
    EXPECT_EQ(readAll(dir.Path(u"QUORVEX.WIN/qxDump.txt")), "dumped\r\n");
    ::setenv("HOME", oldHome.c_str(), 1);
}

// A directory as the target, and a path that runs through a regular file, both give false rather
// than an exception.
TEST(AppendLineToFile, UnwritableTargetAnswersFalse)
{
    TempDir dir;
    UString asFolder = dir.Path(u"folder");
    ASSERT_TRUE(ForceDirectories(asFolder));
    EXPECT_FALSE(appendLineToFile(u"x", asFolder));
    UString blocker = dir.Path(u"file");
    WriteFileBytes(blocker, "x");
    EXPECT_FALSE(appendLineToFile(u"x", blocker + u"/sub/log.txt"));
}

// The process id in the name keeps parallel runs apart. With no file, the call returns false and
// creates nothing. The name given with spaces around it is trimmed before use.
TEST(AppendTimedLineIfFileExists, WritesOnlyWhenTheMarkerExistsBesideTheExecutable)
{
    UString name = u"tarvelo-diag-test-" + IntToStr(::getpid()) + u".log";
    UString path = ExtractFilePath(ExeName()) + name;
    DeleteFile(path);
    EXPECT_FALSE(appendTimedLineIfFileExists(u"nothing", name));
    EXPECT_FALSE(FileExists(path));

    WriteFileBytes(path, "");
    EXPECT_TRUE(appendTimedLineIfFileExists(u"hello", u"  " + name + u" "));
    auto l = lines(path);
    DeleteFile(path);
    ASSERT_EQ(l.size(), 1u);
    // yyyy.mm.dd hh:nn:ss.zzz TAB line
    ASSERT_EQ(l[0].size(), 23u + 1 + 5);
    // Index 4 is the dot after the year and index 19 the dot before the milliseconds.
    EXPECT_EQ(l[0][4], '.');
    EXPECT_EQ(l[0][19], '.');
    EXPECT_EQ(l[0].substr(23), "\thello");
}

// A blank folder falls back to the executable's folder. ReadAround reads the month before and
// after the calls, so a month change during the test still matches one of them.
TEST(Logger, EmptyFolderWritesTheMonthlyDiaryBesideTheExecutable)
{
    TqxLogger logger(u"  ");
    EXPECT_EQ(logger.logFolder(), ExtractFilePath(ExeName()));
    UString name, full;
    const auto month = qx_test::ReadAround([] { return FormatDateTime(u"yyyymm", Now()); },
                                           [&] {
                                               name = logger.logOnlyFileName();
                                               full = logger.logFullFileName();
                                           });
    auto diary = [](const UString& yyyymm) { return u"Diary" + yyyymm + u".txt"; };
    EXPECT_THAT(name, ::testing::AnyOf(diary(month.before), diary(month.after)));
    EXPECT_THAT(full, ::testing::AnyOf(ExtractFilePath(ExeName()) + diary(month.before),
                                       ExtractFilePath(ExeName()) + diary(month.after)));
    // Only the year and month go into the name, so the last day of one month and the first day of
    // the next give different files.
    EXPECT_EQ(DiaryFileName(EncodeDate(2026, 1, 31)), u"Diary202601.txt");
    EXPECT_EQ(DiaryFileName(EncodeDate(2026, 2, 1)), u"Diary202602.txt");
}

// The constructor creates the nested folder and stores it with a trailing slash.
// SetLogOnlyFileName trims the name.
TEST(Logger, CreatesItsFolderAndFormatsLines)
{
    TempDir dir;
    UString folder = dir.Path(u"logs/deep");
    TqxLogger logger(folder);
    EXPECT_TRUE(DirectoryExists(folder));
    EXPECT_EQ(logger.logFolder(), folder + u"/");
    logger.SetLogOnlyFileName(u"  my.log ");
    EXPECT_EQ(logger.logFullFileName(), folder + u"/my.log");

    logger.log(u"plain");
    logger.logTime(u"timed");
    logger.logTimeAndDelay(u"delayed");
    logger.logError(u"bad", false);
    auto l = lines(folder + u"/my.log");
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], "plain");
    // "YYYY.MM.DD HH:NN:SS" is 19 characters
    EXPECT_EQ(l[1].substr(19), "\t -> \ttimed");
    // Index 4 is the dot in the date and index 13 the colon between hour and minute.
    EXPECT_EQ(l[1][4], '.');
    EXPECT_EQ(l[1][13], ':');
    // After the stamp, logTimeAndDelay writes "   (", then nothing but digits up to " ms)".
    EXPECT_EQ(l[2].substr(19, 4), "   (");
    std::size_t close = l[2].find(" ms)\t -> \tdelayed");
    ASSERT_NE(close, std::string::npos);
    for (std::size_t i = 23; i < close; ++i) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(l[2][i])));
    EXPECT_EQ(l[3].substr(19), "\t -> \terror.bad");
}

// showError writes one line to the log and passes the message to the dialog handler. The message
// lines are separated by a lone CR. The handler is reset to nullptr afterwards.
TEST(Logger, ShowErrorLogsAndCallsTheDialog)
{
    TempDir dir;
    TqxLogger logger(dir.Dir());
    logger.SetLogOnlyFileName(u"e.log");
    UString shown;
    SetErrorDialogHandler([&](UStringView t) { shown = UString(t); });
    logger.showError(u"disk full");
    SetErrorDialogHandler(nullptr);
    EXPECT_EQ(shown, U("Hiba történt a művelet végrehajtása során.\rA hiba bekerült a program naplójába.\r"
                       "A hiba leírása:\rdisk full"));
    ASSERT_EQ(lines(dir.Path(u"e.log")).size(), 1u);
}

// A blank folder is ignored. A non-blank one is trimmed and stored without an added delimiter, yet
// log still writes inside it and creates it when missing. SetLogFullFileName splits the path into
// the folder, with its slash, and the file name.
TEST(Logger, PropertyWritesFollowTheirRules)
{
    TempDir dir;
    TqxLogger logger(dir.Dir());
    UString before = logger.logFolder();
    logger.SetLogFolder(u"   ");
    EXPECT_EQ(logger.logFolder(), before);
    logger.SetLogFolder(u" " + dir.Path(u"other") + u" ");
    EXPECT_EQ(logger.logFolder(), dir.Path(u"other"));  // no delimiter added
    logger.log(u"x");                                   // the folder is created when missing
    EXPECT_TRUE(FileExists(dir.Path(u"other/") + logger.logOnlyFileName()));

    logger.SetLogFullFileName(dir.Path(u"full/name.txt"));
    EXPECT_EQ(logger.logFolder(), dir.Path(u"full/"));
    EXPECT_EQ(logger.logOnlyFileName(), u"name.txt");
    logger.log(u"y");
    EXPECT_EQ(readAll(dir.Path(u"full/name.txt")), "y\r\n");
}

// The working directory is the temp folder, so a relative write would show up there. A bare name
// leaves the folder empty, and neither log nor logTime then writes anywhere.
TEST(Logger, BareFullFileNameLeavesNoFolderAndLogWritesNothing)
{
    TempDir dir;
    CurrentDirGuard cwd(dir.Native());
    TqxLogger logger(dir.Dir());
    logger.SetLogFullFileName(u"bare.txt");
    EXPECT_EQ(logger.logFolder(), u"");
    logger.log(u"lost");
    logger.logTime(u"lost");
    EXPECT_FALSE(FileExists(dir.Path(u"bare.txt")));
    EXPECT_FALSE(FileExists(u"/bare.txt"));
}

// calls holds state/text pairs, depths the expected leading tabs, and states the expected trimmed,
// upper-cased state.
struct StateCase {
    std::vector<std::pair<const char*, const char*>> calls;
    std::vector<int> depths;
    std::vector<std::string> states;
};

class LoggerState : public ::testing::TestWithParam<StateCase> {};

// With timestamps off, each line is depth tabs, the state, a tab and the text.
TEST_P(LoggerState, IndentsByStartAndEnd)
{
    TempDir dir;
    TqxLogger logger(dir.Dir());
    logger.SetLogOnlyFileName(u"s.log");
    logger.SetEnableTimeStampsInLogWithState(false);
    for (auto& [state, text] : GetParam().calls) logger.logWithState(FromUtf8(state), FromUtf8(text));
    auto l = lines(dir.Path(u"s.log"));
    ASSERT_EQ(l.size(), GetParam().depths.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
        int depth = leadingTabs(l[i], 0);
        EXPECT_EQ(depth, GetParam().depths[i]) << i;
        EXPECT_EQ(l[i].substr(depth), GetParam().states[i] + "\t" + GetParam().calls[i].second);
    }
}

// From the cases, depth starts at 1. A _START state is written at the current depth and then
// deepens it by one. An _END state lowers the depth before writing, but never below 1. Other
// states are written at the current depth. The suffix match ignores case.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggerState,
    ::testing::Values(StateCase{{{"LOAD_START", "a"}, {"work", "b"}, {"LOAD_END", "c"}, {"after", "d"}},
                                {1, 2, 1, 1},
                                {"LOAD_START", "WORK", "LOAD_END", "AFTER"}},
                      StateCase{{{" x_end ", "a"}, {"y_start", "b"}, {"y_start", "c"}, {"z", "d"}, {"Y_END", "e"}},
                                {1, 1, 2, 3, 2},
                                {"X_END", "Y_START", "Y_START", "Z", "Y_END"}}));

// With timestamps on, one tab follows the 23-character stamp, then come the depth tabs. a_start is
// written at depth 1 and raises the depth to 2, which logWithState then uses. The blank-name call
// neither writes nor changes the depth.
TEST(Logger, StateLinesToAFileShareTheDepthAndCarryTimeStamps)
{
    TempDir dir;
    TqxLogger logger(dir.Dir());
    logger.SetLogOnlyFileName(u"main.log");
    UString other = dir.Path(u"other.log");
    logger.logWithStateToFile(u"a_start", u"one", u"  " + other);
    logger.logWithStateToFile(u"b_start", u"ignored", u"   ");  // blank name: nothing at all
    logger.logWithState(u"inner", u"two");
    auto o = lines(other);
    auto m = lines(dir.Path(u"main.log"));
    ASSERT_EQ(o.size(), 1u);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(o[0].substr(23), "\t\tA_START\tone");
    EXPECT_EQ(m[0].substr(23), "\t\t\tINNER\ttwo");
}

// The defaults are an empty name, access level '7' and lock id 0. Ids 1 through 6 have program
// names, and ids outside that range give an empty string. Finalize clears the global.
TEST(LoggedUser, DefaultsAndProgramNames)
{
    InitLoggedUserUnit();
    ASSERT_TRUE(LoggedUser);
    EXPECT_EQ(LoggedUser->LoggedUserName(), u"");
    EXPECT_EQ(LoggedUser->LoggedUserAccessLevel(), '7');
    EXPECT_EQ(LoggedUser->LockUserAppID(), 0);
    for (int id = 1; id <= 6; ++id) EXPECT_FALSE(TqxLoggedUser::GetPrgNameByLockUserId(id).empty()) << id;
    for (int id : {0, 7, -1}) EXPECT_EQ(TqxLoggedUser::GetPrgNameByLockUserId(id), u"") << id;
    FinalizeLoggedUserUnit();
    EXPECT_FALSE(LoggedUser);
}
