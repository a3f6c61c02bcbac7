// The fuel price import: the main window TMainFrm, its run sequence and the
// import steps (download, table extraction, monthly price parsing).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/import_result.h"
#include "db/qx_database.h"
#include "db/qx_sql.h"
#include "platform/datetime.h"
#include "platform/ustring.h"
#include "platform/window/window.h"

namespace qx {

// The year whose prices the program imports.
inline constexpr std::u16string_view ImportYear = u"2026";
// The year before; a December row labelled with it belongs to that year.
inline constexpr std::u16string_view PreviousYear = u"2025";
// USERCNF key of the price page's address.
inline constexpr std::u16string_view NavLinkKey = u"TarveloNavLink";

// The work file the price table is reduced to, beside the page file (in the
// run's own work folder).
inline constexpr std::u16string_view WorkFileName = u"temp.txt";
// Shown when the run was stopped (a signal, the window's close button, the
// cancel button).
inline constexpr std::u16string_view RunStoppedMessage = u"A futás megszakadt; a már rögzített árak megmaradtak.";
// How long a database operation may go without an answer before it is
// cancelled, unless TARVELO_DB_ANSWER_TIMEOUT (seconds; a knob for tests and
// administrators) says otherwise.
inline constexpr int DefaultDbAnswerTimeoutMs = 60000;
// The time-out in effect (the environment's, or the default).
int DbAnswerTimeoutFromEnvironment();
// How long the result window stays before it closes by itself: 60 seconds,
// unless TARVELO_RESULT_WINDOW_SECONDS (0 to 3600; 0: until OK) says
// otherwise.
inline constexpr int DefaultResultWindowSeconds = 60;
int ResultWindowSecondsFromEnvironment();
// The error of a database operation that had no answer in time.
UString DbNoAnswerMessage(int timeoutMs);

// Raised where the run notices that it was asked to stop. Deliberately not
// a std::exception: no error handler of a step takes it for an error.
struct ERunStopped {
    // The work in progress could not be called back (a connect under way):
    // the process must end without waiting for it.
    bool abandoned = false;
    // Empty: the run was asked to stop. Otherwise why the run could not go on
    // (a database call that did not return after its cancel): told after the
    // record of what was committed, instead of the stop message.
    UString reason;
};

// Queues work for the windows' thread (a box asked for by work that runs
// beside the window); TMainFrm::RunBusy runs it while it waits.
void PostToMainThread(std::function<void()> work);
// Runs what was queued, in order (on the windows' thread).
void RunPostedToMainThread();

// What a piece of work run beside the window is, for how it is stopped: a
// download, a saved page's read and the page's parse are called back with
// a flag (a read held up in the file system is left behind after a short
// grace), a connect is left behind, a database call is cancelled.
enum class TBusyKind { Download, Connect, Database, PageFile, Parse };
// The marker file that switches debug mode on, in the current directory.
inline constexpr std::u16string_view DebugMarkerFileName = u"debugtv.txt";

// One fuel type the firm uses.
struct TUza {
    std::int32_t uzaid = 0;
    UString megnev;   // the tax authority's name of the fuel type
    UString umegnev;  // the firm's own name of the fuel
    bool PiaciAras = false;
};

// Slots of a month's row in the price grid.
enum HaviArSlot : int {
    slotBenzin = 0,        // unleaded petrol (ESZ-95)
    slotBenzinPiaci = 1,   // unleaded petrol, market price
    slotKeverek = 2,       // two-stroke mixture
    slotGazolaj = 3,       // diesel
    slotGazolajPiaci = 4,  // diesel, market price
    slotLpg = 5,           // LPG
};

// 12 months (January first) x 6 slots; zero means no price.
using THaviArak = std::array<std::array<float, 6>, 12>;

// The information shown instead of storing a table of another year.
UString OtherYearMessage(UStringView tableYear);
// The error shown when the page gives no price at all.
UString NoPriceTableMessage();
// The information shown when the address answers that there is no such
// page (HTTP 404 or 410, or a page that says so).
UString NotFoundPageMessage(UStringView address);
bool IsNotFoundStatus(int httpStatus);
// The information on the prices the page gave but the import left out,
// one line each ("március, gázolaj: ...").
UString SkippedPricesMessage(const std::vector<UString>& skipped);

// One line per differing stored price the run kept ("Megtartott eltérő ár:
// Benzin 95, 2026.03.01: tárolt 512.30, oldal 645.00").
std::vector<UString> KeptDifferingLines(const TImportResult& result);

// Sets the process-wide number and date formats to the Hungarian ones the
// program relies on.
void SetHungarianFormatSettings(TFormatSettings& fs = FormatSettings());

class TMainFrm : public TForm {
public:
    explicit TMainFrm(TApplication& app);
    ~TMainFrm() override;

    // ---- the run's state ----
    THaviArak haviarak{};
    UString ProgramDir;
    UString TempFile;
    bool indithiba = false;
    UString adatbazis;
    UString username;
    UString password;
    UString server;
    std::vector<TUza> Uzemanyagok;
    bool debug = false;
    UString fNavSiteLink;
    // The year the downloaded table names for itself; empty when it names
    // none. Set by Feldolgoz.
    UString fOldalEv;
    // The Content-Type header the page came with. Set by OldalLetolt.
    UString fOldalContentType;
    // The HTTP status the page came with; 0 when unknown. Set by OldalLetolt.
    int fOldalHttpStatus = 0;
    // Feldolgoz found a price table (or the work file of one) on the page.
    bool fArTablazat = false;
    // Feldolgoz found neither a price nor a table, and the page says that
    // it was not found.
    bool fOldalNemTalalhato = false;
    // What Feldolgoz left out of the grid, one text per month and fuel (a
    // price out of range, a row that does not fit the header).
    std::vector<UString> fKihagyottArak;

    // ---- the run's options (taken from RunOptions when created) ----
    // Compare the page with the database and print; write nothing.
    bool fPreview = false;
    // Ask nothing: missing prices are stored, differing ones kept.
    bool fUnattended = false;
    // A saved page read instead of the download; empty: download.
    UString fPageFile;

    // ---- the database components (the window owns them) ----
    std::unique_ptr<TqxDatabase> Quorvex;  // the user database
    std::unique_ptr<TqxSQL> QrS;           // the queries
    std::unique_ptr<TqxSQL> QrI;           // the writes

    // ---- the window's controls ----
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label4;
    TButton* Button1;      // hidden: runs OldalLetolt alone
    TButton* Button2;      // hidden: runs Feldolgoz alone
    TButton* ButtonMegse;  // "Mégse": stops the run

    // ---- events ----
    void FormCreate() override;
    void FormActivate() override;

    // ---- the import steps ----
    // Connects the database; on failure the user has already been told.
    virtual bool ConnectDatabase();
    // The price page's address; empty when none is configured.
    virtual UString ReadNavSiteLink();
    // Downloads the page into TempFile; on failure the user has been told.
    virtual bool OldalLetolt();
    // Fills haviarak from TempFile.
    void Feldolgoz();
    // Stores the prices; true when it went through all months.
    virtual bool AdatBetolt();
    // Compares the page's prices with the stored ones and prints, per month
    // and fuel type, what storing would do, and the counts; writes nothing
    // (the stored prices are read in one read-only transaction).
    void Elonezet();

    // Reduce a page to its price table in the work file.
    void ExtractStyledTable(UStringView pageFile);
    void ExtractScriptTable(UStringView pageFile);
    // The same for a page already split into its lines (PageRawLines).
    void ExtractStyledTable(const std::vector<std::string_view>& lines);
    void ExtractScriptTable(const std::vector<std::string_view>& lines);
    // The work file: "temp.txt" in the folder of TempFile.
    UString WorkFile() const;

    // ---- the run's work folder, stop and result ----
    // The run's private work folder (with its trailing separator); empty
    // before the download.
    UString RunFolder;
    // What the storing step did; filled by AdatBetolt as each write is
    // committed (a stopped or failed run still knows what it stored).
    TImportResult Eredmeny;
    // Something the storing step wrote was committed: a new or a replaced
    // price.
    bool SomethingCommitted() const;
    // The run was asked to stop: a signal, the close button or "Mégse".
    bool StopWanted() const;
    // Runs `work` on a thread of its own while the window stays responsive;
    // a stop request cancels it (the download is given up, a database call
    // cancelled) and raises ERunStopped, and a database call without an
    // answer for DbAnswerTimeoutMs is cancelled and raised as an error.
    // Errors of `work` are raised here.
    void RunBusy(TBusyKind kind, const std::function<void()>& work);
    // Creates the run's work folder below the program's private temporary
    // folder; sets RunFolder and TempFile.
    void MakeRunFolder();
    // Removes the work folder with everything in it (kept in debug mode).
    void RemoveRunFolder();

protected:
    // The body of the price page at `url`, as the server sent it.
    virtual std::string GetPageBody(UStringView url);
    // Prints one line of the preview (standard output).
    virtual void PrintLine(UStringView line);
    // Where the page comes from: the saved page's file, or the address.
    UString PageSource() const;

    // Length of the two pauses of the run (in a window only); only tests
    // change it.
    unsigned PauseMilliseconds = 1000;
    // How long a database call may go without an answer.
    int DbAnswerTimeoutMs;
    // How long after a cancel the call is ended by closing the connection
    // (a server that no longer answers does not take the cancel).
    int DbCancelGraceMs = 5000;
    // The whole download's deadline; only tests change it.
    int DownloadDeadlineMs;
    // How long a price's write waits for another import's lock on the fuel
    // type, and how often it looks again.
    unsigned FuelTypeLockWaitMs = 15000;
    unsigned FuelTypeLockRetryMs = 50;

private:
    // The run sequence of FormActivate after the start-up values are set.
    void RunSequence();
    // A stopped run: the open transaction rolled back, the work folder
    // removed, the message shown and logged.
    void FinishStopped(const ERunStopped& stopped);
    // One of the run's pauses between steps: in a window only; it ends
    // early when the run is stopped.
    void Pause();
    // Shows the result and writes it to the system log; `onScreen` false:
    // the screen part goes to standard output instead of a window (a run
    // stopped by a signal, nobody may be at the screen).
    void ReportResult(bool onScreen = true);
    // Guards Eredmeny: a write's work records its commit on the work's
    // thread.
    mutable std::mutex fEredmenyMutex;
    // Set while the run sequence runs (the close button then stops it).
    bool fRunning = false;
    // Set to give the download, the saved page's read or the parse up.
    std::atomic<bool> fDownloadCancel{false};
    // The replacement question's answers for all.
    TReplaceQuestionPolicy fKerdes;

    void CreateDatabaseComponents();
    // The month's number as two digits ("01" to "12").
    static UString TwoDigitMonth(int month);
    // The parameters of a price row, in the order JELLEG, MEGJ, UZAID,
    // DATUM, UZAAR, UZANEV.
    static void SetPriceParams(TqxSQL& q, const TUza& uza, TDateTime datum, float price);
    // The stored price of a fuel type and date (the first positive one of
    // its rows); 0 when there is none.
    float StoredPrice(const TUza& uza, TDateTime datum);
    // One month's price of one fuel type: the page's and the stored one.
    struct TArTetel {
        const TUza* uza;
        TDateTime datum;
        float price;
        float stored;
        bool done;                   // written by InsertMissingPrices
        TPriceCell* cell = nullptr;  // its cell in Eredmeny (storing only)
    };
    // The fuel types in use (into Uzemanyagok) and, for each month and fuel
    // type, the page's and the stored price, read in one read-only
    // transaction.
    std::vector<TArTetel> ReadStoredPrices();
    std::vector<TArTetel> ReadStoredPricesInOneTransaction();
    // Inserts every price the database does not hold yet, in one
    // transaction; a price stored meanwhile is left for StoreMonthPrice.
    void InsertMissingPrices(std::vector<TArTetel>& tetelek);
    // Stores the page's price of one month, `stored` being the price last
    // seen: inserts a missing one, asks before replacing a differing one,
    // leaves an equal one.
    // Answers what became of the price (and its stored value in `after`);
    // `committed` is called (on the work's thread) as soon as a write of it
    // is committed, with true for a replacement.
    TPriceOutcome StoreMonthPrice(const TUza& uza, TDateTime datum, float price, float stored, float& after,
                                  const std::function<void(bool replaced)>& committed);
    void InsertPriceRow(const TUza& uza, TDateTime datum, float price);
    struct TWriteOutcome {
        bool written;  // false: the stored price was no longer `storedSeen`
        float stored;  // the stored price the write found
    };
    // In one transaction under the fuel type's row lock: when the stored
    // price is still `storedSeen`, inserts the new row, or with `replace`
    // puts it in place of every row of the date.
    TWriteOutcome WritePrice(const TUza& uza, TDateTime datum, float price, float storedSeen, bool replace);
    // The stored prices of the fuel type in the import year, by date (the
    // first positive one of a date's rows), read in the open transaction.
    std::map<TDateTime, float> StoredPricesOfYear(const TUza& uza);
    // Locks the fuel type's UZA row in the open transaction, waiting a
    // bounded time for another import's lock.
    void LockFuelType(const TUza& uza);

    bool IsCurrentDecember(UStringView line) const;
    // The month a line names (the last name in calendar order, December
    // only of the imported year); 0 when none.
    int MonthOfLine(UStringView line) const;
    // Fills haviarak from a table whose header names its price columns.
    void ReadPriceColumns(const struct TPriceTable& table);
    // The layout whose table the page holds; the line count decides when
    // it holds both or neither.
    bool HasStyledLayout(const std::vector<std::string_view>& lines) const;
    // Feldolgoz's work on the page's bytes (UTF-8).
    void ReadGrid(const std::string& page);
    // Puts a cell's price into the grid, or notes why it was left out.
    void TakePrice(int month, int slot, const struct TCellPrice& price, UStringView cellText, float& into);
    // Whether the page's price of a month's column is too far off to be
    // stored (outside its fuel's band, or a misplaced decimal comma by its
    // neighbouring months and the stored price); if so, it is listed with
    // the reason among the data not stored.
    bool DoubtPagePrice(int month, int slot, float stored, UStringView fuelName);
    bool GridHasPrice() const;
};

}  // namespace qx
