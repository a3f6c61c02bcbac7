// The database side of the main window: the connect, the page address from
// the configuration table and the storage of the prices.
#include "app/main_frm.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "app/db_error_reason.h"
#include "app/run_options.h"
#include "app/run_outcome.h"
#include "db/qx_field_helpers.h"
#include "db/qx_quorvex_database.h"
#include "platform/error_handling.h"
#include "platform/files.h"
#include "platform/run_stop.h"
#include "platform/stringlist.h"
#include "settings/app_version.h"
#include "settings/db_server_settings.h"

namespace qx {

namespace {

// The grid slot of a fuel type (-1: none); a later match overrides an
// earlier one, every test is case-sensitive.
int slotOfFuel(const TUza& uza)
{
    int slot = -1;
    if (Pos(u"Benzin ESZ-95", uza.megnev) > 0) slot = uza.PiaciAras ? slotBenzinPiaci : slotBenzin;
    if (uza.megnev == U("Keverék")) slot = slotKeverek;
    if (Pos(U("Gázolaj"), uza.megnev) > 0) slot = uza.PiaciAras ? slotGazolajPiaci : slotGazolaj;
    if (uza.megnev == U("LPG autógáz")) slot = slotLpg;
    return slot;
}

}  // namespace

void TMainFrm::CreateDatabaseComponents()
{
    Quorvex = std::make_unique<TqxDatabase>();
    ConfigureQuorvexDatabase(*Quorvex);
    Quorvex->SetDoNtLockDatabase(false);
    auto makeStatement = [this](UStringView name) {
        auto s = std::make_unique<TqxSQL>(Quorvex.get());
        s->SetName(UString(name));
        s->SetOwnerName(u"MainFrm");
        s->FetchOptions().Unidirectional = true;
        s->ResourceOptions().DirectExecute = true;
        s->ResourceOptions().MacroCreate = false;
        s->ResourceOptions().MacroExpand = false;
        s->ResourceOptions().EscapeExpand = false;
        s->SetParamsCheck(true);
        s->SetdirectParamsCheck(false);
        return s;
    };
    QrS = makeStatement(u"QrS");
    QrI = makeStatement(u"QrI");
}

UString TMainFrm::TwoDigitMonth(int month)
{
    UString s = IntToStr(month);
    return s.size() == 1 ? u"0" + s : s;
}

// ---- configuration lookup -------------------------------------------------

bool TMainFrm::ConnectDatabase()
{
    RunOutcome() = TRunOutcome::SettingsFile;
    EnsureAppVersion();
    const UString qwinIniFn =
        IncludeTrailingPathDelimiter(ExtractFilePath(ExeName())) + u"qwin" + AppVersion->Progyear + u".ini";
    // A settings file that exists but cannot be read would connect with
    // empty credentials: that is a failed connect with its reason.
    if (FileExists(qwinIniFn)) {
        try {
            ReadFileBytes(qwinIniFn);
        } catch (const std::exception& e) {
            Application().MessageDlg(U("Nem sikerült a kapcsolódás a USER adatbázishoz!") + u"\r\n" +
                                         SettingsFileUnreadableExplanation(qwinIniFn, ExceptionMessage(e)),
                                     TMsgDlgType::mtError);
            return false;
        }
    }
    // A missing settings file is not caught here: the run stops on it.
    InitQuorvexConnection(*Quorvex, qwinIniFn, server, adatbazis);
    // What the run's database errors concern: the address the connect
    // really uses, known once it has been tried.
    auto noteErrorContext = [&] {
        SetDbErrorContext({Quorvex->databaseName(), Quorvex->Params().Values(u"User_Name"), qwinIniFn,
                           DbServerSettings && DbServerSettings->Embedded});
    };
    try {
        RunOutcome() = TRunOutcome::ServerUnreachable;
        RunBusy(TBusyKind::Connect, [this] { Quorvex->SetConnected(true); });
    } catch (const std::exception& e) {
        RunOutcome() = ConnectFailureOutcome(e);
        noteErrorContext();
        // Whatever the connect left half done is undone; the explanation
        // follows the message.
        IgnoreErrors("the connect failed already; its error is the one shown", [&] { Quorvex->SetConnected(false); });
        Application().MessageDlg(U("Nem sikerült a kapcsolódás a USER adatbázishoz!") + u"\r\n" +
                                     DbErrorExplanation(e, DbErrorContext()),
                                 TMsgDlgType::mtError);
        return false;
    }
    noteErrorContext();
    return true;
}

UString TMainFrm::ReadNavSiteLink()
{
    QrS->setSqlText(u"SELECT ADAT FROM USERCNF WHERE NEV = :NEV");
    setParamAsString(QrS->ParamByName(u"NEV"), NavLinkKey);
    UString result;
    try {
        QrS->Open();
        if (!QrS->Eof()) result = getFieldAsString(getFieldByName(QrS.get(), u"ADAT"));
    } catch (...) {
        QrS->Close();
        throw;
    }
    QrS->Close();
    return result;
}

// ---- price storage ----------------------------------------------------------

void TMainFrm::SetPriceParams(TqxSQL& q, const TUza& uza, TDateTime datum, float price)
{
    setParamAsString(q.ParamByName(u"JELLEG"), u"AA");
    setParamAsString(q.ParamByName(u"MEGJ"), U("NAV ÁR"));
    setParamAsInteger(q.ParamByName(u"UZAID"), uza.uzaid);
    q.ParamByName(u"DATUM").SetAsDate(datum);
    setParamAsFloat(q.ParamByName(u"UZAAR"), static_cast<double>(price));
    setParamAsString(q.ParamByName(u"UZANEV"), uza.umegnev);
}

float TMainFrm::StoredPrice(const TUza& uza, TDateTime datum)
{
    setParamAsInteger(QrS->ParamByName(u"ID"), uza.uzaid);
    QrS->ParamByName(u"DATUM").SetAsDate(datum);
    // The first positive price among the rows: a zero or empty row kept
    // beside a real one does not count as the stored price.
    QrS->ExecQuery();
    float stored = 0;
    try {
        while (!QrS->Eof()) {
            const float value = static_cast<float>(getFieldAsFloat(getFieldByName(QrS.get(), u"UZAAR")));
            if (value > 0) {
                stored = value;
                break;
            }
            QrS->Next();
        }
    } catch (...) {
        QrS->Close();
        throw;
    }
    QrS->Close();
    return stored;
}

std::map<TDateTime, float> TMainFrm::StoredPricesOfYear(const TUza& uza)
{
    // One query for the year's twelve dates instead of one per date; the
    // first positive price of a date's rows is its stored price.
    QrI->setSqlText(
        u"SELECT DATUM, UZAAR FROM UZAAR WHERE UZAID = :ID AND DATUM BETWEEN :ELSO AND :UTOLSO "
        u"AND UZAAR > 0");
    setParamAsInteger(QrI->ParamByName(u"ID"), uza.uzaid);
    QrI->ParamByName(u"ELSO").SetAsDate(StrToDate(UString(ImportYear) + u".01.01"));
    QrI->ParamByName(u"UTOLSO").SetAsDate(StrToDate(UString(ImportYear) + u".12.01"));
    std::map<TDateTime, float> prices;
    QrI->ExecQuery();
    try {
        while (!QrI->Eof()) {
            prices.try_emplace(getFieldByName(QrI.get(), u"DATUM")->AsDateTime(),
                               static_cast<float>(getFieldAsFloat(getFieldByName(QrI.get(), u"UZAAR"))));
            QrI->Next();
        }
    } catch (...) {
        QrI->Close();
        throw;
    }
    QrI->Close();
    return prices;
}

void TMainFrm::LockFuelType(const TUza& uza)
{
    // Another import holds the row while it writes a price of this fuel
    // type; its transaction is short, so a short wait is enough.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(FuelTypeLockWaitMs);
    QrI->setSqlText(u"SELECT UZAID FROM UZA WHERE UZAID = :ID WITH LOCK");
    for (;;) {
        setParamAsInteger(QrI->ParamByName(u"ID"), uza.uzaid);
        try {
            QrI->ExecQuery();
            QrI->Close();
            return;
        } catch (const Exception& e) {
            QrI->Close();
            if (ClassifyDbError(e) != TDbErrorKind::LockConflict || std::chrono::steady_clock::now() >= giveUp) throw;
        }
        // The failed statement undid nothing of this transaction but
        // itself; the next attempt runs in the same one.
        Sleep(FuelTypeLockRetryMs);
    }
}

TMainFrm::TWriteOutcome TMainFrm::WritePrice(const TUza& uza, TDateTime datum, float price, float storedSeen,
                                             bool replace)
{
    // The check and the write of one price are one transaction under the
    // fuel type's row lock, so that another import cannot store the same
    // price in between. The transaction starts only now: no question is on
    // screen while it is open.
    Quorvex->startTransaction(u"TMainFrm.AdatBetolt");
    try {
        LockFuelType(uza);
        const float stored = StoredPrice(uza, datum);
        if (stored != storedSeen) {
            Quorvex->rollback();
            return {false, stored};
        }
        if (replace) {
            QrI->setSqlText(u"DELETE FROM UZAAR WHERE UZAID = :ID AND DATUM = :DATUM");
            setParamAsInteger(QrI->ParamByName(u"ID"), uza.uzaid);
            QrI->ParamByName(u"DATUM").SetAsDate(datum);
            QrI->ExecQuery();
        }
        InsertPriceRow(uza, datum, price);
        Quorvex->commit();
        return {true, price};
    } catch (...) {
        IgnoreErrors("the step failed already; its error is the one raised", [&] { Quorvex->rollback(); });
        throw;
    }
}

void TMainFrm::InsertPriceRow(const TUza& uza, TDateTime datum, float price)
{
    QrI->SQL().Clear();
    QrI->SQL().Add(u"INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ)");
    QrI->SQL().Add(u"VALUES (:UZAID, :DATUM, :UZAAR, :JELLEG, :UZANEV, :MEGJ)");
    SetPriceParams(*QrI, uza, datum, price);
    QrI->ExecQuery();
}

void TMainFrm::InsertMissingPrices(std::vector<TArTetel>& tetelek)
{
    auto missing = [](const TArTetel& t) { return t.price > 0 && t.stored <= 0; };
    if (std::none_of(tetelek.begin(), tetelek.end(), missing)) return;
    // Nothing is asked about these: one transaction holds them all, under
    // the row locks of their fuel types, each checked again once locked.
    Quorvex->startTransaction(u"TMainFrm.AdatBetolt");
    try {
        // Per fuel type, once locked: the prices stored now, by date.
        std::map<std::int32_t, std::map<TDateTime, float>> storedNow;
        for (TArTetel& t : tetelek) {
            if (!missing(t)) continue;
            auto [fuel, first] = storedNow.try_emplace(t.uza->uzaid);
            if (first) {
                LockFuelType(*t.uza);
                fuel->second = StoredPricesOfYear(*t.uza);
            }
            const auto found = fuel->second.find(t.datum);
            const float stored = found == fuel->second.end() ? 0.0f : found->second;
            if (stored != t.stored) {
                // Stored meanwhile: handled afterwards like any stored price.
                t.stored = stored;
                continue;
            }
            InsertPriceRow(*t.uza, t.datum, t.price);
            // A second fuel type of the same identifier finds this row.
            fuel->second[t.datum] = t.price;
            t.done = true;
        }
        Quorvex->commit();
    } catch (...) {
        for (TArTetel& t : tetelek) t.done = false;
        IgnoreErrors("the step failed already; its error is the one raised", [&] { Quorvex->rollback(); });
        throw;
    }
    // Committed: on record at once, whatever ends the run next.
    std::lock_guard<std::mutex> lock(fEredmenyMutex);
    for (const TArTetel& t : tetelek) {
        if (!t.done || !t.cell) continue;
        t.cell->outcome = TPriceOutcome::New;
        t.cell->after = t.price;
    }
}

TPriceOutcome TMainFrm::StoreMonthPrice(const TUza& uza, TDateTime datum, float price, float stored, float& after,
                                        const std::function<void(bool replaced)>& committed)
{
    // Each round either ends or follows a price another import stored
    // meanwhile; the rounds are bounded all the same.
    for (int round = 0; round < 10; ++round) {
        after = stored;
        bool replace = false;
        if (stored > 0 && stored != price && price > 0) {
            // Nobody to ask: a differing stored price is kept, and listed.
            if (fUnattended) return TPriceOutcome::KeptDiffering;
            const UString question =
                U("Az alábbi üzemanyag típusnál: ") + PrintableText(uza.megnev) + u" a " +
                FormatDateTime(FormatSettings().ShortDateFormat, datum) + U(" dátumhoz rögzített ár: ") +
                FormatFloat(u"###.00", static_cast<double>(stored)) + U(" eltér a NAV által megadott ártól: ") +
                FormatFloat(u"###.00", static_cast<double>(price)) + u"\r\r" +
                U("Kívánja az NAV által megadott árat rögzíteni?");
            const auto decision = fKerdes.Decide([&](TMsgDlgButtons buttons) {
                return Application().MessageDlg(question, TMsgDlgType::mtConfirmation, buttons, TModalResult::mrYes);
            });
            if (decision == TReplaceQuestionPolicy::Decision::Stop || StopWanted()) throw ERunStopped{};
            if (decision == TReplaceQuestionPolicy::Decision::Keep) return TPriceOutcome::KeptDiffering;
            // All rows of the date go; the one new row takes their place.
            replace = true;
        } else if (!(price > 0 && stored != price)) {
            return stored > 0 ? TPriceOutcome::Unchanged : TPriceOutcome::NoPrice;
        }
        TWriteOutcome outcome{};
        RunBusy(TBusyKind::Database, [&] {
            outcome = WritePrice(uza, datum, price, stored, replace);
            // On record before a stop that came meanwhile ends the step.
            if (outcome.written) committed(replace);
        });
        if (outcome.written) {
            after = price;
            return replace ? TPriceOutcome::Replaced : TPriceOutcome::New;
        }
        stored = outcome.stored;
    }
    throw EDatabaseError(U("Az ár tárolása közben egy másik program többször is módosította: ") +
                         PrintableText(uza.megnev) + u" " + FormatDateTime(FormatSettings().ShortDateFormat, datum));
}

bool TMainFrm::AdatBetolt()
{
    std::vector<TArTetel> tetelek;
    RunBusy(TBusyKind::Database, [&] { tetelek = ReadStoredPrices(); });

    // The result: one column per fuel type in use, in list order.
    std::vector<TResultFuel> fuels;
    // The names as the result shows and logs them (the stored ones stay as
    // they are).
    for (const TUza& uza : Uzemanyagok)
        fuels.push_back({uza.uzaid, PrintableText(uza.umegnev), PrintableText(uza.megnev)});
    {
        std::lock_guard<std::mutex> lock(fEredmenyMutex);
        Eredmeny.Reset(std::move(fuels));
        Eredmeny.year = UString(ImportYear);
    }
    const std::size_t fuelCount = std::max<std::size_t>(1, Uzemanyagok.size());
    int differing = 0;
    for (std::size_t i = 0; i < tetelek.size(); ++i) {
        TArTetel& t = tetelek[i];
        TPriceCell& cell = Eredmeny.cells[i / fuelCount][i % fuelCount];
        t.cell = &cell;
        cell.page = t.price;
        cell.before = cell.after = t.stored > 0 ? t.stored : 0.0f;
        cell.outcome = cell.before > 0 ? TPriceOutcome::Unchanged : TPriceOutcome::NoPrice;
        if (t.stored > 0 && t.price > 0 && t.stored != t.price) ++differing;
    }
    // With more than one differing price, the question offers the answers
    // for all of them.
    fKerdes = TReplaceQuestionPolicy(differing);

    // The missing prices at once; then, month by month, the differing ones,
    // each asked about and written on its own. Each write is on record in
    // Eredmeny as soon as it is committed.
    RunBusy(TBusyKind::Database, [&] { InsertMissingPrices(tetelek); });
    const UString user = LoginUserName();
    for (std::size_t i = 0; i < tetelek.size(); ++i) {
        const TArTetel& t = tetelek[i];
        TPriceCell& cell = *t.cell;
        if (t.done) continue;
        const int month = static_cast<int>(i / fuelCount) + 1;
        auto committed = [&](bool replaced) {
            std::lock_guard<std::mutex> lock(fEredmenyMutex);
            cell.after = t.price;
            cell.outcome = replaced ? TPriceOutcome::Replaced : TPriceOutcome::New;
            if (replaced)
                Eredmeny.replacements.push_back({PrintableText(t.uza->umegnev), month, t.stored, t.price, user});
        };
        float after = t.stored;
        const TPriceOutcome outcome = StoreMonthPrice(*t.uza, t.datum, t.price, t.stored, after, committed);
        std::lock_guard<std::mutex> lock(fEredmenyMutex);
        cell.outcome = outcome;
        cell.after = after > 0 ? after : 0.0f;
    }
    return true;
}

void TMainFrm::Elonezet()
{
    const std::vector<TArTetel> tetelek = ReadStoredPrices();
    PrintLine(U("Előnézet, az adatbázis nem változik: ") + PageSource());
    int uj = 0, azonos = 0, elter = 0;
    auto price = [](float value) { return HungarianNumberText(static_cast<double>(value)); };
    for (const TArTetel& t : tetelek) {
        // What the page gives no price for is not touched by storing either.
        if (!(t.price > 0)) continue;
        UString what;
        if (!(t.stored > 0)) {
            ++uj;
            what = U("új: ") + price(t.price);
        } else if (t.stored == t.price) {
            ++azonos;
            // What stays as it is only with --all: the lines show what
            // would change.
            if (!RunOptions().all) continue;
            what = U("azonos: ") + price(t.price);
        } else {
            ++elter;
            what = U("eltér: ") + price(t.stored) + U(" → ") + price(t.price);
        }
        PrintLine(FormatDateTime(FormatSettings().ShortDateFormat, t.datum) + u". " + PrintableText(t.uza->megnev) +
                  u" (" + PrintableText(t.uza->umegnev) + u"): " + what);
    }
    for (const UString& s : fKihagyottArak) PrintLine(U("kihagyva: ") + s);
    PrintLine(U("Összesen: új: ") + IntToStr(uj) + U(", azonos: ") + IntToStr(azonos) + U(", eltérő: ") +
              IntToStr(elter) + U(", kihagyott: ") + IntToStr(static_cast<int>(fKihagyottArak.size())) + u".");
}

std::vector<TMainFrm::TArTetel> TMainFrm::ReadStoredPrices()
{
    // Every query of this step's reading shares one read-only transaction
    // instead of a transaction each; it ends before anything is asked.
    Quorvex->AcquireInternalReadTransaction();
    try {
        std::vector<TArTetel> tetelek = ReadStoredPricesInOneTransaction();
        Quorvex->DecreaseInteralCursorDepCount();
        return tetelek;
    } catch (...) {
        IgnoreErrors("the reading failed already; its error is the one raised",
                     [&] { Quorvex->DecreaseInteralCursorDepCount(); });
        throw;
    }
}

std::vector<TMainFrm::TArTetel> TMainFrm::ReadStoredPricesInOneTransaction()
{
    QrS->setSqlText(
        u"SELECT UZA_ID, UZA_MEGNEV, UZA.UZANEV, COALESCE(UZA.PIACI_ARAS, 0) AS PIACI_ARAS FROM UZA_APEH "
        u"INNER JOIN UZA ON (UZA_APEH.UZA_ID = UZA.UZAID) WHERE (UZA_ID > 0)");
    QrS->ExecQuery();
    Uzemanyagok.clear();
    while (!QrS->Eof()) {
        TUza uza;
        uza.uzaid = getFieldAsInteger(getFieldByName(QrS.get(), u"UZA_ID"));
        uza.megnev = getFieldAsString(getFieldByName(QrS.get(), u"UZA_MEGNEV"));
        uza.umegnev = getFieldAsString(getFieldByName(QrS.get(), u"UZANEV"));
        uza.PiaciAras = getFieldAsBoolean(getFieldByName(QrS.get(), u"PIACI_ARAS"));
        Uzemanyagok.push_back(std::move(uza));
        QrS->Next();
    }
    QrS->Close();

    // What is stored, read first, without a transaction of this step's own.
    QrS->setSqlText(u"SELECT UZAAR FROM UZAAR WHERE UZAID = :ID AND DATUM = :DATUM");
    std::vector<TArTetel> tetelek;
    for (int month = 1; month <= 12; ++month) {
        for (const TUza& uza : Uzemanyagok) {
            const TDateTime datum = StrToDate(UString(ImportYear) + u"." + TwoDigitMonth(month) + u".01");
            const int slot = slotOfFuel(uza);
            float price =
                slot >= 0 ? haviarak[static_cast<std::size_t>(month - 1)][static_cast<std::size_t>(slot)] : 0.0f;
            const float stored = StoredPrice(uza, datum);
            // A price too far off is not stored, and not asked about.
            if (price > 0 && DoubtPagePrice(month, slot, stored, uza.megnev)) price = 0;
            tetelek.push_back({&uza, datum, price, stored, false});
        }
    }
    return tetelek;
}

}  // namespace qx
