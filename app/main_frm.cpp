#include "app/main_frm.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "app/db_error_reason.h"
#include "app/download_error_reason.h"
#include "app/page_charset.h"
#include "app/price_table.h"
#include "app/run_log.h"
#include "app/run_options.h"
#include "app/run_outcome.h"
#include "app/saved_page.h"
#include "http/get_url.h"
#include "platform/error_handling.h"
#include "platform/files.h"
#include "platform/run_stop.h"
#include "platform/stringlist.h"
#include "platform/syslog_sender.h"
#include "settings/app_version.h"
#include "settings/builtin_values.h"
#include "settings/firm_paths.h"
#include "text/number_path_utils.h"
#include "text/text_utils.h"

namespace qx {

namespace {

// Start tag of the price table in the older page layout, alone on its line.
constexpr std::u16string_view StyledTableStart =
    u"<table class=\"style9\" style=\"margin-left: auto; margin-right: auto;\">";
constexpr std::u16string_view StyledTableEnd = u"</table>";
// The centred cell of the newer layout.
constexpr std::u16string_view CentredCell = u"<td style=\"text-align: center;\">";
// Splits the newer layout's table line into work file lines; never written.
constexpr UChar LineSeparator = u'\u0110';
// Pages of at least this many lines have the older layout.
constexpr int StyledLayoutMinLines = 50;
// How long a stopped run waits for a saved page's read to give up before it
// ends without it.
constexpr int PageReadGraceMs = 500;

struct MonthName {
    const char* name;
    int number;
};
const MonthName MonthNames[] = {
    {"január", 1}, {"február", 2},   {"március", 3},    {"április", 4},  {"május", 5},     {"június", 6},
    {"július", 7}, {"augusztus", 8}, {"szeptember", 9}, {"október", 10}, {"november", 11}, {"december", 12},
};

// Drops a work file left by an earlier run; one that cannot be removed
// would be read as this page's table, so that is an error.
void removeWorkFile(const UString& workFile)
{
    if (!FileExists(workFile)) return;
    if (!DeleteFile(workFile)) throw EInOutError(SystemErrorMessage(errno, workFile));
}

// How the skipped-prices message names a grid slot.
const char* slotName(int slot)
{
    switch (slot) {
    case slotBenzin: return "benzin";
    case slotBenzinPiaci: return "benzin (piaci ár)";
    case slotKeverek: return "keverék";
    case slotGazolaj: return "gázolaj";
    case slotGazolajPiaci: return "gázolaj (piaci ár)";
    default: return "LPG";
    }
}

const char* monthName(int month) { return MonthNames[month - 1].name; }

}  // namespace

namespace {

std::mutex& postedMutex()
{
    static std::mutex m;
    return m;
}

std::deque<std::function<void()>>& posted()
{
    static std::deque<std::function<void()>> q;
    return q;
}

}  // namespace

void PostToMainThread(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(postedMutex());
    posted().push_back(std::move(work));
}

void RunPostedToMainThread()
{
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(postedMutex());
            if (posted().empty()) return;
            work = std::move(posted().front());
            posted().pop_front();
        }
        work();
    }
}

int DbAnswerTimeoutFromEnvironment()
{
    if (const char* text = std::getenv("TARVELO_DB_ANSWER_TIMEOUT"); text && *text) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        if (end && *end == '\0' && seconds > 0 && seconds <= 24 * 3600) return static_cast<int>(seconds * 1000);
    }
    return DefaultDbAnswerTimeoutMs;
}

int ResultWindowSecondsFromEnvironment()
{
    if (const char* text = std::getenv("TARVELO_RESULT_WINDOW_SECONDS"); text && *text) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        if (end && *end == '\0' && seconds >= 0 && seconds <= 3600) return static_cast<int>(seconds);
    }
    return DefaultResultWindowSeconds;
}

UString DbNoAnswerMessage(int timeoutMs)
{
    return U("Az adatbázis-kiszolgáló ") + IntToStr(timeoutMs / 1000) +
           U(" másodperce nem válaszol, a műveletet a program megszakította. A még le nem zárt változtatások nem "
             "kerültek rögzítésre, a már rögzített árak megmaradtak. Ellenőrizze, hogy az adatbázis-kiszolgáló fut-e "
             "és elérhető-e, majd indítsa újra az árak frissítését.");
}

UString NoPriceTableMessage() { return U("A letöltött oldalon nem található üzemanyagár-táblázat."); }

UString NotFoundPageMessage(UStringView address)
{
    return U("A megadott címen nem található a NAV üzemanyagár-oldala: ") + UString(address) + u"\r\n" +
           U("Lehet, hogy az idei árak még nem jelentek meg, vagy a cím megváltozott (USERCNF, TarveloNavLink).");
}

bool IsNotFoundStatus(int httpStatus) { return httpStatus == 404 || httpStatus == 410; }

UString SkippedPricesMessage(const std::vector<UString>& skipped)
{
    UString text = U("A letöltött oldal alábbi adatai nem kerültek rögzítésre:");
    for (const auto& line : skipped) text += u"\r\n" + line;
    return text;
}

UString OtherYearMessage(UStringView tableYear)
{
    // Every year of this century is read "kétezer...": the article is "a".
    return U("A letöltött oldal a ") + UString(tableYear) + U(". évi árakat tartalmazza, nem a ") +
           UString(ImportYear) + U(". évieket. Az árak nem kerültek rögzítésre.");
}

// ---- process-wide formats -------------------------------------------------

void SetHungarianFormatSettings(TFormatSettings& fs)
{
    fs.CurrencyString = u"Ft";
    fs.CurrencyFormat = 0;
    fs.NegCurrFormat = 1;
    fs.ThousandSeparator = u' ';
    fs.DecimalSeparator = u'.';
    fs.DateSeparator = u'.';
    fs.ShortDateFormat = u"yyyy.MM.dd";
    fs.LongDateFormat = u"yyyy MMMM dd, dddd";
    fs.TimeSeparator = u':';
    fs.TimeAMString = u"de";
    fs.TimePMString = u"du";
    fs.ShortTimeFormat = u"hh:mm";
    fs.LongTimeFormat = u"hh:mm:ss";
    const char* shortMonths[12] = {"jan.", "febr.", "márc.",  "ápr.", "máj.", "jún.",
                                   "júl.", "aug.",  "szept.", "okt.", "nov.", "dec."};
    const char* longMonths[12] = {"Január", "Február",   "Március",    "Április", "Május",    "Június",
                                  "Július", "Augusztus", "Szeptember", "Október", "November", "December"};
    for (int i = 0; i < 12; ++i) {
        fs.ShortMonthNames[static_cast<std::size_t>(i)] = U(shortMonths[i]);
        fs.LongMonthNames[static_cast<std::size_t>(i)] = U(longMonths[i]);
    }
    const char* shortDays[7] = {"Vas", "Hét", "Kedd", "Szer", "Csüt", "Pén", "Szom"};
    const char* longDays[7] = {"Vasárnap", "Hétfô", "Kedd", "Szerda", "Csütörtök", "Péntek", "Szombat"};
    for (int i = 0; i < 7; ++i) {
        fs.ShortDayNames[static_cast<std::size_t>(i)] = U(shortDays[i]);
        fs.LongDayNames[static_cast<std::size_t>(i)] = U(longDays[i]);
    }
    fs.LocaleId = 1038;
    fs.PrimaryLanguage = 14;
    fs.SubLanguage = 0;
    fs.FarEast = false;
    fs.MiddleEast = false;
}

// ---- the window -----------------------------------------------------------

TMainFrm::TMainFrm(TApplication& app)
    : TForm(app), DbAnswerTimeoutMs(DbAnswerTimeoutFromEnvironment()), DownloadDeadlineMs(GetURLAsStreamDeadlineMs)
{
    Caption = U("NAV üzemanyagár letöltő");
    ClientWidth = 542;
    ClientHeight = 105;
    FontName = u"Tahoma";
    FontHeight = 12;
    CenterOnScreen = true;
    // The close button stops the run.
    TitleBarButtons = true;

    Label1 = AddControl<TLabel>(u"Label1", 8, 8);
    Label1->SetCaption(U("NAV üzemanyagárak frissítése a következő helyről:"));
    Label2 = AddControl<TLabel>(u"Label2", 8, 28, 516, 14, false);
    Label3 = AddControl<TLabel>(u"Label3", 8, 56);
    Label3->SetCaption(U("Aktuális folyamat:"));
    Label4 = AddControl<TLabel>(u"Label4", 8, 76, 516, 14, false);
    Button1 = AddControl<TButton>(u"Button1", 192, 48, 75, 25);
    Button1->SetCaption(u"Button1");
    Button1->SetVisible(false);
    Button1->OnClick = [this] { OldalLetolt(); };
    Button2 = AddControl<TButton>(u"Button2", 304, 64, 75, 25);
    Button2->SetCaption(u"Feldolgoz");
    Button2->SetVisible(false);
    Button2->OnClick = [this] { Feldolgoz(); };
    ButtonMegse = AddControl<TButton>(u"ButtonMegse", 459, 50, 75, 25);
    ButtonMegse->SetCaption(U("Mégse"));
    ButtonMegse->OnClick = [] { RequestStop(); };
    CreateDatabaseComponents();
    fPreview = RunOptions().preview;
    fUnattended = RunOptions().unattended;
    fPageFile = RunOptions().pageFile;
}

TMainFrm::~TMainFrm()
{
    if (Application().Backend().StopQuery) Application().Backend().StopQuery = nullptr;
    RemoveRunFolder();
}

UString TMainFrm::WorkFile() const
{
    const UString folder = ExtractFilePath(TempFile);
    return folder.empty() ? UString(WorkFileName) : IncludeTrailingPathDelimiter(folder) + UString(WorkFileName);
}

bool TMainFrm::StopWanted() const { return StopRequested() || (fRunning && Closed()); }

namespace {

// The folder at `path` opened, when it is a folder (not a link) of this
// user that nobody else may enter; -1 otherwise. The check is made on what
// was opened, so the folder cannot be swapped between the check and its use.
int openPrivateFolder(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Makes "tarvelo-XXXXXX" (a random name, owner only) in the opened folder;
// answers its name.
std::string makeRunFolderIn(int folderFd, const std::string& shownPath)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "tarvelo-";
        for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
        if (::mkdirat(folderFd, name.c_str(), 0700) == 0) return name;
        if (errno != EEXIST)
            throw EInOutError(U("A letöltés munkamappája nem hozható létre: ") +
                              SystemErrorMessage(errno, FromUtf8(shownPath + "/" + name)));
    }
    throw EInOutError(U("A letöltés munkamappája nem hozható létre: ") +
                      SystemErrorMessage(EEXIST, FromUtf8(shownPath + "/tarvelo-XXXXXX")));
}

}  // namespace

void TMainFrm::MakeRunFolder()
{
    // A folder of its own for every run, so that two runs and the user's
    // files never meet, made where no other user can reach it: in the
    // user's runtime folder (a per-user tmpfs) when there is one, else in
    // the program's private temporary folder (the firm paths made and hold
    // it). Either is checked on the opened folder at the moment of use and
    // the run folder made through that descriptor.
    std::vector<std::string> bases;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        bases.push_back(ToUtf8(ExcludeTrailingPathDelimiter(FromUtf8(runtime))));
    EnsureAppVersion();
    const UString name = u"Quorvex--" + AppVersion->Progyear;
    if (FirmPaths && !FirmPaths->coLocalQuorvexTempDir.empty())
        bases.push_back(ToUtf8(ExcludeTrailingPathDelimiter(FirmPaths->coLocalQuorvexTempDir)));
    // The firm paths' folder may no longer be the user's (a run that ended
    // took it and another user made the name): then a private one anew.
    bool madeAnew = false;
    for (std::size_t b = 0; b <= bases.size(); ++b) {
        if (b == bases.size()) {
            if (madeAnew) break;
            madeAnew = true;
            const UString made = HoldPrivateTempFolder(TempFolder(), name);
            if (made.empty()) break;
            bases.push_back(ToUtf8(ExcludeTrailingPathDelimiter(made)));
        }
        const int fd = openPrivateFolder(bases[b]);
        if (fd < 0) continue;
        std::string made;
        try {
            made = makeRunFolderIn(fd, bases[b]);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        RunFolder = IncludeTrailingPathDelimiter(FromUtf8(bases[b] + "/" + made));
        TempFile = RunFolder + FormatDateTime(u"yyyy_mm_dd", Now()) + u".html";
        return;
    }
    throw EInOutError(U("A letöltés munkamappája nem hozható létre: nincs csak a felhasználó által elérhető "
                        "ideiglenes mappa (") +
                      TempFolder() + u").");
}

void TMainFrm::RemoveRunFolder()
{
    if (RunFolder.empty() || debug) return;
    std::error_code ec;
    std::filesystem::remove_all(ToUtf8(ExcludeTrailingPathDelimiter(RunFolder)), ec);
    RunFolder.clear();
}

void TMainFrm::RunBusy(TBusyKind kind, const std::function<void()>& work)
{
    using Clock = std::chrono::steady_clock;
    if (StopWanted()) throw ERunStopped{};
    struct Shared {
        std::atomic<bool> done{false};
        std::exception_ptr failure;
        // Written once the work has ended, so that the wait below wakes at
        // once instead of at its next round. Closed with the last owner (a
        // worker left to the process's end keeps it open).
        int doneFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ~Shared()
        {
            if (doneFd >= 0) ::close(doneFd);
        }
    };
    auto shared = std::make_shared<Shared>();
    fDownloadCancel = false;
    std::thread worker([shared, work] {
        BlockStopSignalsInThisThread();
        try {
            work();
        } catch (...) {
            shared->failure = std::current_exception();
        }
        shared->done = true;
        if (shared->doneFd >= 0) {
            const std::uint64_t one = 1;
            IgnoreErrors("the wait also looks at the flag every round",
                         [&] { [[maybe_unused]] const ssize_t n = ::write(shared->doneFd, &one, sizeof one); });
        }
    });

    const Clock::time_point started = Clock::now();
    Clock::time_point cancelledAt{};
    bool cancelled = false, aborted = false, timedOut = false;
    auto cancel = [&](bool abort) {
        if (kind == TBusyKind::Download || kind == TBusyKind::PageFile || kind == TBusyKind::Parse)
            fDownloadCancel = true;
        if (kind == TBusyKind::Database)
            IgnoreErrors("nothing may be under way", [&] { Quorvex->CancelOperation(abort); });
    };
    while (!shared->done) {
        pollfd fds[2] = {{shared->doneFd, POLLIN, 0}, {StopRequestFd(), POLLIN, 0}};
        // Rounds of at most 20 ms keep the window painting while the work runs.
        ::poll(fds, 2, 20);
        Application().Backend().PumpWhileBusy();
        RunPostedToMainThread();
        if (shared->done) break;
        const Clock::time_point now = Clock::now();
        if (!cancelled && StopWanted()) {
            // A connect cannot be called back: the run ends without it.
            if (kind == TBusyKind::Connect) {
                worker.detach();
                throw ERunStopped{true, {}};
            }
            cancel(false);
            cancelled = true;
            cancelledAt = now;
        }
        if (!cancelled && kind == TBusyKind::Database &&
            now - started >= std::chrono::milliseconds(DbAnswerTimeoutMs)) {
            timedOut = true;
            cancel(false);
            cancelled = true;
            cancelledAt = now;
        }
        if (cancelled && kind == TBusyKind::PageFile &&
            now - cancelledAt >= std::chrono::milliseconds(PageReadGraceMs)) {
            // The file system does not give the read back (a hung mount):
            // the run ends without it.
            worker.detach();
            throw ERunStopped{true, {}};
        }
        if (cancelled && !aborted && kind == TBusyKind::Database &&
            now - cancelledAt >= std::chrono::milliseconds(DbCancelGraceMs)) {
            cancel(true);
            aborted = true;
        }
        if (cancelled && now - cancelledAt >= std::chrono::milliseconds(3 * DbCancelGraceMs)) {
            // Nothing called the work back: it is left to the process's end.
            worker.detach();
            if (timedOut) throw ERunStopped{true, DbNoAnswerMessage(DbAnswerTimeoutMs)};
            throw ERunStopped{true, {}};
        }
    }
    worker.join();
    RunPostedToMainThread();
    if (timedOut) throw EDatabaseError(DbNoAnswerMessage(DbAnswerTimeoutMs));
    if (StopWanted()) throw ERunStopped{};
    if (shared->failure) std::rethrow_exception(shared->failure);
}

void TMainFrm::Pause()
{
    // The pauses let the user read the status window; a console run has
    // no window to read.
    if (Application().Backend().Name() == u"console") return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(PauseMilliseconds);
    while (std::chrono::steady_clock::now() < until) {
        if (StopWanted()) throw ERunStopped{};
        Application().Backend().PumpWhileBusy();
        pollfd fd{StopRequestFd(), POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        ::poll(&fd, fd.fd >= 0 ? 1 : 0, static_cast<int>(std::clamp<long long>(left.count(), 0, 20)));
    }
    if (StopWanted()) throw ERunStopped{};
}

void TMainFrm::FormCreate()
{
    fNavSiteLink.clear();
    Uzemanyagok.clear();
    debug = FileExists(DebugMarkerFileName);
    if (debug) {
        adatbazis = BuiltInValue(BuiltIn::DebugDatabase);
        username = BuiltInValue(BuiltIn::DebugUserName);
        password = BuiltInValue(BuiltIn::DebugPassword);
        server = BuiltInValue(BuiltIn::DebugServerName);
    }
    indithiba = false;
    if (ParamCount() < 3) {
        if (ParamCount() == 0)
            Application().MessageDlg(U("A program csak az ROVA programból indítható!"), TMsgDlgType::mtError);
        else
            Application().MessageDlg(U("A program nem megfelő paraméterekkel lett indítva!"), TMsgDlgType::mtError);
        indithiba = true;
        RunOutcome() = TRunOutcome::Usage;
    }
    if (debug) indithiba = false;
}

void TMainFrm::FormActivate()
{
    if (indithiba) {
        Close();
        return;
    }
    SetCursor(TCursor::crHourGlass);
    if (!debug) {
        adatbazis = ParamStr(1);
        username = ParamStr(2);
        password = ParamStr(3);
        server = ParamStr(4);
    }
    if (!server.empty()) adatbazis = server + u":" + adatbazis;
    RunLogDatabase() = adatbazis;

    // From here on a signal, the close button and "Mégse" stop the run; a
    // box on screen then closes at once.
    fRunning = true;
    Application().Backend().StopQuery = [this] { return StopWanted(); };
    try {
        RunSequence();
    } catch (const ERunStopped& stopped) {
        FinishStopped(stopped);
        return;
    } catch (...) {
        fRunning = false;
        Application().Backend().StopQuery = nullptr;
        RemoveRunFolder();
        throw;
    }
    fRunning = false;
    Application().Backend().StopQuery = nullptr;
    RemoveRunFolder();
    SetCursor(TCursor::crDefault);
    if (!debug) Close();
}

void TMainFrm::RunSequence()
{
    // Each step first records the failure it stands for: the run's end
    // tells it when the step fails (the exit code of an unattended run).
    if (!ConnectDatabase()) return;
    RunOutcome() = TRunOutcome::DatabaseError;
    // A database error of the steps below reaches the default error report
    // with its reason; the connect tells its own.
    fNavSiteLink = AddingDbErrorReason([this] {
        UString link;
        RunBusy(TBusyKind::Database, [&] { link = ReadNavSiteLink(); });
        return link;
    });
    // A saved page needs no address.
    if (fNavSiteLink.empty() && fPageFile.empty()) {
        Application().MessageDlg(U("A USER adatbázisban nem található a lekérdezéshez szükséges adat, "
                                   "a lekérdezés nem lehetséges."),
                                 TMsgDlgType::mtInformation);
        RunOutcome() = TRunOutcome::NoPageAddress;
        return;
    }
    RunOutcome() = TRunOutcome::OtherError;
    // The page and its table go into a folder of the run's own; nothing of
    // the current folder is read, written or deleted.
    ProgramDir = GetCurrentDir();
    MakeRunFolder();

    Label2->SetCaption(ElidedAddress(PageSource()));
    Label4->SetCaption(U("Adatok letöltése..."));
    Application().ProcessMessages();
    RunOutcome() = TRunOutcome::DownloadFailed;
    if (!OldalLetolt()) return;
    if (IsNotFoundStatus(fOldalHttpStatus)) {
        RunOutcome() = TRunOutcome::NotOutYet;
        // Not this year's page (yet), or a moved one: there is no price
        // table to look for.
        Application().MessageDlg(NotFoundPageMessage(PageSource()), TMsgDlgType::mtInformation);
        return;
    }
    Label4->SetCaption(U("Adatok feldolgozása..."));
    Application().ProcessMessages();
    Pause();
    RunOutcome() = TRunOutcome::OtherError;
    // Beside the window, so that a stop is taken while a large page is
    // parsed.
    RunBusy(TBusyKind::Parse, [this] {
        TParseStopScope parseStop(fDownloadCancel);
        Feldolgoz();
    });
    if (!fOldalEv.empty() && fOldalEv != ImportYear) {
        // Another year's prices must not be stored under this year's dates.
        // Last year's table: this year's is not out yet.
        RunOutcome() = fOldalEv < ImportYear ? TRunOutcome::NotOutYet : TRunOutcome::NoPrices;
        Application().MessageDlg(OtherYearMessage(fOldalEv), TMsgDlgType::mtInformation);
    } else if (!GridHasPrice() && !fArTablazat && fOldalNemTalalhato) {
        // The address answers with a page that says it is not there: the
        // user has to look at the address.
        RunOutcome() = TRunOutcome::NotOutYet;
        Application().MessageDlg(NotFoundPageMessage(PageSource()), TMsgDlgType::mtInformation);
    } else if (!GridHasPrice()) {
        // An error page, a cut-off page or one without the table: no
        // storage step, so no success reported for nothing.
        RunOutcome() = TRunOutcome::NoPrices;
        Application().MessageDlg(NoPriceTableMessage(), TMsgDlgType::mtError);
        if (!fKihagyottArak.empty())
            Application().MessageDlg(SkippedPricesMessage(fKihagyottArak), TMsgDlgType::mtInformation);
    } else if (fPreview) {
        // What storing would do, and nothing stored: the run stops before
        // the storage step.
        RunOutcome() = TRunOutcome::DatabaseError;
        AddingDbErrorReason([this] {
            RunBusy(TBusyKind::Database, [this] { Elonezet(); });
            return true;
        });
        RunOutcome() = TRunOutcome::Done;
    } else {
        Label4->SetCaption(U("Adatok beírása az adatbázisba..."));
        Application().ProcessMessages();
        Pause();
        RunOutcome() = TRunOutcome::DatabaseError;
        bool stored = false;
        try {
            stored = AddingDbErrorReason([this] { return AdatBetolt(); });
        } catch (const ERunStopped&) {
            throw;  // told with the stop
        } catch (...) {
            // What was committed before the error is on record before the
            // error is told.
            if (SomethingCommitted()) ReportResult();
            throw;
        }
        // What was not stored is told before the result, which ends the
        // run's telling.
        if (!fKihagyottArak.empty())
            Application().MessageDlg(SkippedPricesMessage(fKihagyottArak), TMsgDlgType::mtInformation);
        if (stored) {
            Application().ExitCode = 1;
            RunOutcome() = TRunOutcome::Done;
            ReportResult();
        }
    }
}

std::vector<UString> KeptDifferingLines(const TImportResult& result)
{
    std::vector<UString> lines;
    auto price = [](float value) { return HungarianNumberText(static_cast<double>(value)); };
    for (int month = 1; month <= 12; ++month) {
        for (std::size_t f = 0; f < result.fuels.size(); ++f) {
            const TPriceCell& cell = result.cells[static_cast<std::size_t>(month - 1)][f];
            if (cell.outcome != TPriceOutcome::KeptDiffering) continue;
            const UString date = result.year + u"." + (month < 10 ? u"0" : u"") + IntToStr(month) + u".01.";
            lines.push_back(U("Megtartott eltérő ár: ") + result.fuels[f].name + u", " + date + U(": tárolt ") +
                            price(cell.before) + U(", oldal ") + price(cell.page));
        }
    }
    return lines;
}

bool TMainFrm::SomethingCommitted() const
{
    std::lock_guard<std::mutex> lock(fEredmenyMutex);
    return Eredmeny.Count(TPriceOutcome::New) > 0 || Eredmeny.Count(TPriceOutcome::Replaced) > 0;
}

void TMainFrm::ReportResult(bool onScreen)
{
    TImportResult result;
    {
        std::lock_guard<std::mutex> lock(fEredmenyMutex);
        result = Eredmeny;
    }
    const UString line = ResultLine(result);
    const bool resultLogged =
        SendToSyslog(u"tarvelo", TSyslogSeverity::Info, ResultLogLines(result, adatbazis, PageSource()));
    if (fUnattended) {
        // Nobody was asked about these: the administrator finds them here
        // and in the system log (under the service the journal has them
        // once, from the log).
        const std::vector<UString> kept = KeptDifferingLines(result);
        if (!kept.empty()) {
            std::vector<UString> logged;
            for (const UString& k : kept) logged.push_back(U("Árimport: adatbázis ") + adatbazis + u": " + k);
            if (!SendToSyslog(u"tarvelo", TSyslogSeverity::Warning, logged) || !IsJournalStream(1)) {
                std::cout << ToUtf8(U("A NAV árától eltérő tárolt árak (felügyelet nélkül nem cserélhetők):")) << '\n';
                for (const UString& k : kept) std::cout << ToUtf8(JournalSafeText(PrintableText(k))) << '\n';
                std::cout.flush();
            }
        }
    }
    const TResultGrid grid = ResultGrid(result, ImportYear);
    if (onScreen) {
        // The console writes on standard error: when that is the service's
        // journal, the result line is there already, from the log.
        const bool lineInJournal = resultLogged && Application().Backend().Name() == u"console" && IsJournalStream(2);
        Application().Backend().ShowResultGrid(U("Eredmény"), lineInJournal ? UString() : line, grid);
    } else {
        // The result line is in the log already when the journal reads
        // standard output; the grid is not.
        std::cout << ToUtf8(U("[Eredmény]")) << '\n';
        if (!resultLogged || !IsJournalStream(1)) std::cout << ToUtf8(line) << '\n';
        std::cout << ToUtf8(JournalSafeText(ResultGridText(grid))) << ToUtf8(CellMarkLegend()) << std::endl;
    }
}

void TMainFrm::FinishStopped(const ERunStopped& stopped)
{
    fRunning = false;
    Application().Backend().StopQuery = nullptr;
    // A run ended by an error keeps the failure of its step.
    if (stopped.reason.empty()) RunOutcome() = TRunOutcome::Stopped;
    // The write under way was rolled back by its step; a cancel that came
    // between two calls may have hit that rollback instead: once more.
    if (!stopped.abandoned)
        for (int i = 0; i < 2 && Quorvex->Connected() && Quorvex->InTransaction(); ++i)
            IgnoreErrors("the run is ending; the server drops what is not committed", [&] { Quorvex->rollback(); });
    RemoveRunFolder();
    // The prices committed before the stop are on record before it is told:
    // on the screen, or on standard error when a signal stopped a windowed
    // run (nobody may be at the screen).
    const bool console = Application().Backend().Name() == u"console";
    if (SomethingCommitted()) ReportResult(console || StopSignal() == 0);
    if (!stopped.reason.empty()) {
        // An error ended the run: its reason is told as every error is (a
        // box, or standard error), and the window layer puts it in the
        // system log.
        Application().MessageDlg(stopped.reason, TMsgDlgType::mtError);
    } else {
        const UString message(RunStoppedMessage);
        const bool logged =
            SendToSyslog(u"tarvelo", TSyslogSeverity::Notice,
                         {U("Árimport: adatbázis ") + adatbazis + U(", oldal ") + PageSource() + u": " + message});
        // Asked by a signal, nobody may be at the screen: the message goes
        // to standard error (unless that is the journal, which has it from
        // the log) and the program ends at once. The user who pressed a
        // button sees it in a box.
        if (StopSignal() != 0 || console) {
            if (!logged || !IsJournalStream(2)) {
                // Ctrl-C shows "^C" where the cursor stands: the message
                // starts on a line of its own.
                if (StopSignal() == SIGINT) std::cerr << '\n';
                std::cerr << ToUtf8(message) << std::endl;
            }
        } else {
            Application().MessageDlg(message, TMsgDlgType::mtInformation);
        }
    }
    SetCursor(TCursor::crDefault);
    if (stopped.abandoned) {
        // Work of another thread could not be called back; the process
        // ends without waiting for it (the server drops the connection).
        const int exitCode = RunExitCode(fUnattended, false, RunOutcome());
        LogRunEnd(RunOutcome(), exitCode);
        ReportUndeliveredSyslogLines(std::cerr);
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    Close();
}

// ---- download -------------------------------------------------------------

std::string TMainFrm::GetPageBody(UStringView url)
{
    // No proxy; the stream is released when this returns, also on errors.
    int status = 0;
    std::unique_ptr<TMemoryStream> stream = GetURLAsStream(url, false, true, u"", u"", u"", 0, DownloadDeadlineMs,
                                                           &fOldalContentType, &status, &fDownloadCancel);
    fOldalHttpStatus = status;
    // An error page is not the price page. A missing page (404, 410) is
    // told as such after the download; other error statuses fail it.
    if (status >= 400 && !IsNotFoundStatus(status)) throw EPageStatusError(status, u"");
    return stream->Bytes();
}

// The address as shown and logged: a password in it stays out of sight.
UString TMainFrm::PageSource() const
{
    return fPageFile.empty() ? AddressWithoutCredentials(fNavSiteLink) : PrintableText(fPageFile);
}

void TMainFrm::PrintLine(UStringView line) { std::cout << ToUtf8(JournalSafeText(PrintableText(line))) << std::endl; }

bool TMainFrm::OldalLetolt()
{
    bool result = true;
    fOldalContentType.clear();
    fOldalHttpStatus = 0;
    try {
        // A saved page is copied: the run's page file is its own, the
        // user's file is only read.
        std::string body;
        if (fPageFile.empty()) {
            RunBusy(TBusyKind::Download, [&] { body = GetPageBody(fNavSiteLink); });
        } else {
            // Read beside the window: a file system that holds the read up
            // does not hold the stop up. The page is the reader's own until
            // it is done (a read left behind writes into nothing of ours).
            auto read = std::make_shared<std::string>();
            RunBusy(TBusyKind::PageFile, [read, path = fPageFile, cancel = &fDownloadCancel] {
                *read = ReadSavedPage(path, static_cast<std::size_t>(GetURLAsStreamMaxSize), *cancel);
            });
            body = std::move(*read);
        }
        WriteFileBytes(TempFile, body);
    } catch (const std::exception& e) {
        Application().MessageDlg(U("Hiba történt a weboldal megnyitása közben:") + u"\r\n\r\n" + PageSource() +
                                     u"\r\n\r\n" + U("Hibaüzenet: ") + DownloadErrorMessage(fNavSiteLink, e),
                                 TMsgDlgType::mtError);
        result = false;
    }
    return result;
}

// ---- extraction -----------------------------------------------------------

void TMainFrm::ExtractStyledTable(UStringView pageFile)
{
    if (!FileExists(pageFile)) return;
    const std::string bytes = ReadFileBytes(pageFile);
    ExtractStyledTable(PageRawLines(bytes));
}

void TMainFrm::ExtractStyledTable(const std::vector<std::string_view>& lines)
{
    // The lines go to the work file byte for byte, as the code page 1250
    // reader and writer would pass them.
    const std::string start = ToUtf8(StyledTableStart);
    std::optional<AnsiTextWriter> work;
    bool inside = false;
    bool searching = true;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (n % 4096 == 0) CheckParseStop();
        const std::string_view line = lines[n];
        if (searching && line == start) {
            inside = true;
            searching = false;
            work.emplace(WorkFile());
        }
        if (inside && line == "</table>") {
            inside = false;
            work->Close();
        }
        if (inside) work->WriteRawLine(line);
    }
    if (work) work->Close();
}

void TMainFrm::ExtractScriptTable(UStringView pageFile)
{
    if (!FileExists(pageFile)) return;
    const std::string bytes = ReadFileBytes(pageFile);
    ExtractScriptTable(PageRawLines(bytes));
}

void TMainFrm::ExtractScriptTable(const std::vector<std::string_view>& lines)
{
    // The markers are ASCII and the line separator is the code page 1250
    // byte of U+0110: the page's bytes are worked on as they are.
    const char separator = static_cast<char>(0xD0);
    static_assert(LineSeparator == u'\u0110');
    const std::string centredCell = ToUtf8(CentredCell);
    std::optional<std::string> table;  // of the last line that holds one
    bool inside = false;
    bool searching = true;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (n % 4096 == 0) CheckParseStop();
        std::string_view line = lines[n];
        if (searching && line.substr(0, 9) == "</script>") {
            inside = true;
            searching = false;
        }
        if (inside && line.find("(function") != std::string_view::npos) inside = false;
        if (!inside) continue;

        const std::size_t at = line.find("lmozatlan");
        if (at == std::string_view::npos) continue;
        line = line.substr(at + 1);
        const std::size_t end = line.find("</tbody>");
        if (end == std::string_view::npos) continue;
        // Up to and with the "<" of "</tbody>".
        const std::string_view kept = line.substr(0, end + 1);
        std::string accumulator;
        accumulator.reserve(kept.size() + kept.size() / 8);
        for (std::size_t i = 0; i < kept.size();) {
            if (kept.compare(i, 4, "</p>") == 0) {
                accumulator += "</p>";
                accumulator += separator;
                i += 4;
            } else if (kept.compare(i, centredCell.size(), centredCell) == 0) {
                accumulator += centredCell;
                accumulator += separator;
                i += centredCell.size();
            } else {
                accumulator += kept[i++];
            }
        }
        accumulator += separator;
        table = std::move(accumulator);
    }
    if (!table) return;
    AnsiTextWriter work(WorkFile());
    std::size_t start = 0;
    for (std::size_t i = 0; i < table->size(); ++i) {
        if ((*table)[i] != separator) continue;
        work.WriteRawLine(std::string_view(*table).substr(start, i - start));
        start = i + 1;
    }
    work.Close();
}

// ---- monthly price parsing ------------------------------------------------

bool TMainFrm::IsCurrentDecember(UStringView line) const
{
    UString digits = Trim(KeepDigits(line));
    if (digits.empty()) return true;
    return digits != PreviousYear;
}

int TMainFrm::MonthOfLine(UStringView line) const
{
    int month = 0;
    for (const auto& m : MonthNames) {
        if (Pos(U(m.name), line) == 0) continue;
        if (m.number == 12 && !IsCurrentDecember(line)) continue;
        month = m.number;
    }
    return month;
}

void TMainFrm::TakePrice(int month, int slot, const TCellPrice& price, UStringView cellText, float& into)
{
    if (price.kind == TCellPrice::Price) {
        into = price.value;
    } else if (price.kind == TCellPrice::OutOfRange) {
        fKihagyottArak.push_back(U(monthName(month)) + u", " + U(slotName(slot)) + u": " + PrintableText(cellText) +
                                 U(" (nem 1 és 10 000 Ft/l közötti ár)"));
    } else if (price.kind == TCellPrice::Unreadable) {
        fKihagyottArak.push_back(U(monthName(month)) + u", " + U(slotName(slot)) + u": " + PrintableText(cellText) +
                                 U(" (nem értelmezhető ár)"));
    }
}

bool TMainFrm::DoubtPagePrice(int month, int slot, float stored, UStringView fuelName)
{
    const auto& column = [&](int m) {
        return haviarak[static_cast<std::size_t>(m - 1)][static_cast<std::size_t>(slot)];
    };
    const TPriceBand band = slot == slotLpg ? LpgBand : LiquidFuelBand;
    auto inBand = [&](float p) { return p >= band.min && p <= band.max; };
    // The nearest months of the column with a price in the band.
    float before = 0, after = 0;
    for (int m = month - 1; m >= 1 && before == 0; --m)
        if (inBand(column(m))) before = column(m);
    for (int m = month + 1; m <= 12 && after == 0; ++m)
        if (inBand(column(m))) after = column(m);
    const float price = column(month);
    const TPriceDoubt doubt = PriceDoubt(price, band, before, after, stored);
    if (doubt == TPriceDoubt::None) return false;
    auto text = [](double value) { return HungarianNumberText(value); };
    UString reason;
    switch (doubt) {
    case TPriceDoubt::OutsideBand:
        reason = U("nem valószerű ár: ") + HungarianNumberText(band.min, u"#,##0") + U(" és ") +
                 HungarianNumberText(band.max, u"#,##0") + U(" Ft/l között várható");
        break;
    case TPriceDoubt::OffNeighbours: reason = U("nagyságrenddel eltér a szomszédos hónapok árától"); break;
    case TPriceDoubt::OffStored:
        reason = U("nagyságrenddel eltér a tárolt ártól: ") + text(static_cast<double>(stored));
        break;
    default:
        reason = U("nagyságrenddel eltér a szomszédos hónapok árától és a tárolt ártól: ") +
                 text(static_cast<double>(stored));
        break;
    }
    fKihagyottArak.push_back(U(monthName(month)) + u", " + PrintableText(fuelName) + u": " +
                             text(static_cast<double>(price)) + u" (" + reason + u")");
    return true;
}

bool TMainFrm::GridHasPrice() const
{
    for (const auto& row : haviarak)
        for (float price : row)
            if (price > 0) return true;
    return false;
}

void TMainFrm::ReadPriceColumns(const TPriceTable& table)
{
    const auto& slots = table.columnSlots;
    std::array<bool, 6> hasColumn{};
    for (int s : slots)
        if (s >= 0) hasColumn[static_cast<std::size_t>(s)] = true;
    for (std::size_t r = static_cast<std::size_t>(table.headerRow) + 1; r < table.rows.size(); ++r) {
        const auto& cells = table.rows[r];
        if (cells.empty()) continue;
        const int month = MonthOfLine(cells[0]);
        if (month == 0) continue;
        // A row with another number of cells than the header is read by the
        // header only when its cells past the header's are empty; otherwise
        // its prices may stand under other columns than their own.
        bool fits = cells.size() == slots.size();
        if (cells.size() > slots.size())
            fits = std::all_of(cells.begin() + static_cast<std::ptrdiff_t>(slots.size()), cells.end(),
                               [](const UString& cell) { return cell.empty(); });
        if (!fits) {
            // Reported when any of its cells holds digits: a price is lost.
            bool anyDigits = false;
            for (std::size_t c = 1; c < cells.size(); ++c) anyDigits = anyDigits || HasAnyDigit(cells[c]);
            if (anyDigits)
                fKihagyottArak.push_back(U(monthName(month)) +
                                         U(": a sor cellái nem illeszkednek a táblázat fejlécéhez"));
            continue;
        }
        // Every cell is one column, whatever it holds; "-", blank and other
        // cells without a price hold none.
        std::array<float, 6> price{};
        for (std::size_t c = 1; c < cells.size() && c < slots.size(); ++c) {
            const int slot = slots[c];
            if (slot < 0 || price[static_cast<std::size_t>(slot)] > 0) continue;
            TakePrice(month, slot, ReadCellPrice(cells[c]), cells[c], price[static_cast<std::size_t>(slot)]);
        }
        // With both a protected (or official) and a market column, a month
        // with only one of them gives that price to both slots.
        for (auto [ordinary, market] :
             {std::pair{slotBenzin, slotBenzinPiaci}, std::pair{slotGazolaj, slotGazolajPiaci}}) {
            if (!hasColumn[ordinary] || !hasColumn[market]) continue;
            if (price[ordinary] == 0) price[ordinary] = price[market];
            if (price[market] == 0) price[market] = price[ordinary];
        }
        auto& row = haviarak[static_cast<std::size_t>(month - 1)];
        for (std::size_t s = 0; s < row.size(); ++s)
            if (price[s] > 0) row[s] = price[s];
    }
}

bool TMainFrm::HasStyledLayout(const std::vector<std::string_view>& lines) const
{
    const bool styledTable = PriceTableMarkup(lines, true).has_value();
    const bool scriptTable = PriceTableMarkup(lines, false).has_value();
    if (styledTable != scriptTable) return styledTable;
    return static_cast<long long>(lines.size()) >= StyledLayoutMinLines;
}

void TMainFrm::Feldolgoz()
{
    fOldalEv.clear();
    fKihagyottArak.clear();
    fArTablazat = false;
    fOldalNemTalalhato = false;

    // A table left by an earlier run must not stand in for this page's.
    removeWorkFile(WorkFile());
    if (!FileExists(TempFile)) return;
    // The page is read once; from here on it is in UTF-8, whatever the
    // server sent, and so is the page file.
    std::string page = ReadFileBytes(TempFile);
    CheckParseStop();
    if (!IsValidUtf8(page)) {
        page = PageAsUtf8(page, ToUtf8(fOldalContentType));
        WriteFileBytes(TempFile, page);
    }
    ReadGrid(page);
    if (!GridHasPrice() && !fArTablazat) fOldalNemTalalhato = SaysPageNotFound(FromUtf8(page));
}

void TMainFrm::ReadGrid(const std::string& page)
{
    int month = 0;
    int counter = 0;
    const std::vector<std::string_view> lines = PageRawLines(page);
    const bool styled = HasStyledLayout(lines);
    if (styled)
        ExtractStyledTable(lines);
    else
        ExtractScriptTable(lines);

    // A table whose header names its price columns is read column by
    // column; a table of another year is not read at all. Without one in
    // the page's layout, the table the page carries as escaped text (a
    // content management system's JSON value, an attribute) is read so.
    std::optional<TPriceTable> table;
    if (std::optional<std::string> fragment = PriceTableMarkup(lines, styled))
        table = ParsePriceTable(FromUtf8(*fragment));
    if (!table || !table->HasPriceColumns()) {
        if (auto escaped = EscapedPriceTableMarkup(FromUtf8(page))) {
            table = ParsePriceTable(*escaped);
        }
    }
    if (table) {
        fOldalEv = table->year;
        const bool otherYear = !fOldalEv.empty() && fOldalEv != ImportYear;
        if (otherYear || table->HasPriceColumns()) {
            fArTablazat = true;
            if (!otherYear) ReadPriceColumns(*table);
            if (FileExists(WorkFile())) DeleteFile(WorkFile());
            return;
        }
    }
    if (!FileExists(WorkFile())) return;
    fArTablazat = true;

    // A table without a recognisable header: the prices follow each month
    // name, one paragraph each, in the order petrol, diesel, mixture, LPG.
    {
        AnsiTextReader work(WorkFile());
        UString read;
        for (std::size_t n = 0; work.ReadLine(read); ++n) {
            if (n % 4096 == 0) CheckParseStop();
            const UString line = FromUtf8(ToCp1250(read));

            const int named = MonthOfLine(line);
            if (named != 0) {
                month = named;
                // A new month starts its prices afresh, even when the one
                // before was short of prices.
                counter = 0;
                continue;
            }
            if (month == 0) continue;
            if (Copy(Trim(line), 1, 3) != u"<p>") continue;
            const UString text = CellVisibleText(line);
            const TCellPrice price = ReadCellPrice(text);
            // A line with more than a number is no price line here: which
            // fuel it would be is not known.
            if (price.kind == TCellPrice::None || price.kind == TCellPrice::Unreadable) continue;

            ++counter;
            static constexpr int slotOfCounter[] = {slotBenzin, slotGazolaj, slotKeverek, slotLpg};
            const int slot = slotOfCounter[counter - 1];
            TakePrice(month, slot, price, text,
                      haviarak[static_cast<std::size_t>(month - 1)][static_cast<std::size_t>(slot)]);
            if (counter == 4) {
                counter = 0;
                month = 0;
            }
        }
    }
    DeleteFile(WorkFile());
}

}  // namespace qx
