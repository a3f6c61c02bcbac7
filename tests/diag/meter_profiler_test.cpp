/*
 * Checks the tick helpers, TqxDelayMeter, TqxDurationMeter, TQProfiler and the global diagnostics
 * units. Delay-meter items are keyed by their trimmed, upper-cased name, may name a parent, and
 * gather start and stop counts and active ticks. These are reported as lines, TSV, plain text and
 * a parent-ordered tree. The profiler tests build Csoport groups holding Esemeny events, then
 * overwrite their tick fields so that GetAsString prints exact durations in both number forms.
 * They also check that misuse raises Exception and leaves the report unchanged.
 */
#include <gtest/gtest.h>

#include "diag/delay_meter.h"
#include "diag/diag_units.h"
#include "diag/profiler.h"
#include "diag/ticks.h"
#include "platform/files.h"
#include "test_support/temp_dir.h"

using namespace qx;

TEST(Ticks, WrappingDifferenceAndMonotonicCounter)
{
    // TickDiff is first minus second, wrapped to 32 bits: 5 - (-3) = 8, and (INT32_MIN + 4) -
    // (INT32_MAX - 5) = 10 - 2^32, which wraps to 10.
    EXPECT_EQ(TickDiff(5, -3), 8);
    EXPECT_EQ(TickDiff(INT32_MIN + 4, INT32_MAX - 5), 10);  // across the 32-bit wrap
    std::int64_t a = QueryPerformanceCounter();
    std::int64_t b = QueryPerformanceCounter();
    EXPECT_LE(a, b);
    EXPECT_GT(TqxDelayMeter::getTicksInAMillisec(2), 0);
}

// " load ", "LOAD" and "Load" all fold to the single item LOAD. The parent is upper-cased too, and
// ItemList holds the pair as LOAD=ROOT. The second Start resets the start tick, so the one
// interval is last stop minus last start. The average divides the total by the start count of 2.
TEST(DelayMeter, StartsStopsAndFigures)
{
    TqxDelayMeter m;
    m.Start(u" load ", u"root");
    m.Start(u"LOAD");
    m.Stop(u"Load");
    const TqxDelayMeterMeasureInfo* info = m.Find(u"load");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->totalStartCount, 2);
    EXPECT_EQ(info->totalStopCount, 1);
    std::int64_t interval = info->tickOnLastStop - info->tickOnLastStart;
    EXPECT_EQ(info->totalActiveTicks, interval);
    EXPECT_EQ(info->maxActiveTicks, interval);
    EXPECT_EQ(info->minActiveTicks, interval);
    EXPECT_EQ(info->avgActiveTicks(), interval / 2);
    EXPECT_EQ(m.ItemList().Text(), u"LOAD=ROOT\r\n");
}

// With no stop, the minimum stays at INT64_MAX. getDataLine with 1000 shows that value divided by
// 1000, with ";" after every field including the last. An unknown name gives an empty string.
TEST(DelayMeter, StartedNeverStoppedShowsTheLargestMinimum)
{
    TqxDelayMeter m;
    m.Start(u"a");
    EXPECT_EQ(m.getMeasureDataStr(u"A"),
              u"A   TotalActiveTicks = 0   MaxActiveTicks = 0   AvgActiveTicks = 0   "
              u"MinActiveTicks = 9223372036854775807   TotalStartCount = 1   TotalStopCount = 0   ");
    EXPECT_EQ(m.getDataLine(u"a", u";", 1000, false), u"A;0;0;0;9223372036854775;1;0;");
    EXPECT_EQ(m.getMeasureDataStr(u"unknown"), u"");
}

// A Stop without a Start still creates the item, measured from tick 0. The all-item reports skip
// it, leaving only the TSV header, while getMeasureDataStr still shows it.
TEST(DelayMeter, StopOfANeverStartedItemIsStoredButNotReported)
{
    TqxDelayMeter m;
    m.Stop(u"ghost");
    const TqxDelayMeterMeasureInfo* info = m.Find(u"GHOST");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->totalStopCount, 1);
    EXPECT_EQ(info->totalActiveTicks, info->tickOnLastStop);  // measured from 0
    EXPECT_EQ(m.getAllMeasureDataTxt(false), u"");
    EXPECT_EQ(m.getAllMeasureDataTsv(false), m.getHeaderLine(u"\t") + u"\r\n");
    EXPECT_NE(m.getMeasureDataStr(u"ghost"), u"");
}

// The TSV header ends with a tab, like every row. Each row ends with the start and stop counts:
// "one" was started and stopped once, and "two" only started. Each plain-text line matches
// getMeasureDataStr for its item.
TEST(DelayMeter, ReportsInTicksAndMilliseconds)
{
    TqxDelayMeter m;
    EXPECT_EQ(m.getAllMeasureDataTsv(true),
              u"measuredItemName\tTotalActiveTicks\tMaxActiveTicks\tAvgActiveTicks\tMinActiveTicks\t"
              u"TotalStartCount\tTotalStopCount\t\r\n");
    m.Start(u"one");
    m.Stop(u"one");
    m.Start(u"two", u"one");
    UString tsv = m.getAllMeasureDataTsv(true);
    StringList lines;
    lines.SetText(tsv);
    ASSERT_EQ(lines.Count(), 3);
    EXPECT_EQ(lines[1].rfind(u"ONE\t", 0), 0u);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 5), u"\t1\t1\t");
    EXPECT_EQ(lines[2].rfind(u"TWO\t", 0), 0u);
    EXPECT_EQ(lines[2].substr(lines[2].size() - 5), u"\t1\t0\t");
    UString txt = m.getAllMeasureDataTxt(false);
    lines.SetText(txt);
    ASSERT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines[0], m.getMeasureDataStr(u"one"));
    EXPECT_EQ(txt.substr(txt.size() - 2), u"\r\n");
}

// While measuring is disabled, Start, Stop and both clears are ignored: x keeps its data and y is
// never created. Reading still works. Once measuring is enabled again, clearMeasureData resets an
// item but keeps it, and clearAllMeasureData removes every item.
TEST(DelayMeter, DisabledMeterChangesNothingButStillReports)
{
    TqxDelayMeter m;
    m.Start(u"x");
    m.Stop(u"x");
    UString before = m.getMeasureDataStr(u"x");
    m.SetMeasureEnabled(false);
    m.Start(u"x");
    m.Stop(u"x");
    m.Start(u"y");
    m.clearMeasureData(u"x");
    m.clearAllMeasureData();
    EXPECT_EQ(m.getMeasureDataStr(u"x"), before);
    EXPECT_EQ(m.Find(u"y"), nullptr);
    m.SetMeasureEnabled(true);
    m.clearMeasureData(u"x");
    EXPECT_EQ(m.Find(u"x")->totalStartCount, 0);
    EXPECT_EQ(m.ItemList().Count(), 1);
    m.clearAllMeasureData();
    EXPECT_EQ(m.ItemList().Count(), 0);
    EXPECT_EQ(m.Find(u"x"), nullptr);
}

// Parent names match after trimming and ignoring case. results is cleared first. Entries come
// level by level, indented two spaces per level: root at 2, a and b at 4, c at 6.
TEST(DelayMeter, OrderMeasureDataListsLevelByLevel)
{
    TqxDelayMeter m;
    m.Start(u"root");
    m.Start(u"a", u"root");
    m.Start(u"c", u"a");
    m.Start(u"b", u" ROOT");
    StringList results{u"stale"};
    m.orderMeasureData(u"Root", results);
    ASSERT_EQ(results.Count(), 4);
    EXPECT_EQ(results[0], u"  " + m.getMeasureDataStr(u"root"));
    EXPECT_EQ(results[1], u"    " + m.getMeasureDataStr(u"a"));
    EXPECT_EQ(results[2], u"    " + m.getMeasureDataStr(u"b"));
    EXPECT_EQ(results[3], u"      " + m.getMeasureDataStr(u"c"));
}

// Names are folded the same way as in the meter, and every call goes to Meter().
TEST(DurationMeter, ForwardsToItsMeter)
{
    TqxDurationMeter d;
    d.Start(u"validateParameters");
    d.Stop(u"validateparameters");
    EXPECT_EQ(d.Meter().Find(u"VALIDATEPARAMETERS")->totalStopCount, 1);
    EXPECT_EQ(d.getAllMeasureDataTxt(false), d.Meter().getAllMeasureDataTxt(false));
    d.clearAllMeasureData();
    EXPECT_EQ(d.getAllMeasureDataTsv(false), d.Meter().getHeaderLine(u"\t") + u"\r\n");
}

// ---- profiler -------------------------------------------------------------

namespace {

// Fixes the ticks of everything in the profiler so reports are exact.
void setEvent(TQProfilerEsemenyItem& e, int start, int end)
{
    e.EsemenyTickCountKezdet = start;
    e.EsemenyTickCountVege = end;
}

}  // namespace

// A fresh profiler has no groups and an open total, so the report is one total line.
TEST(Profiler, FreshReportIsTheOpenTotal)
{
    TQProfiler p;
    auto r = p.GetAsString();
    EXPECT_EQ(r->Text(), U("Totál teljes időtartam: nem lezárt\r\n"));
}

struct ReportCase {
    TQProfilerNumberForm form;
    std::vector<const char*> lines;
};

class ProfilerReport : public ::testing::TestWithParam<ReportCase> {};

// "load" stays open: read is fixed at 1000–1120 (120) and write is open, marked by -1. "exact"
// runs 0–50 with one event over the same span. "other" runs 100–400 with one event at 100–250.
// "empty" runs 7–9 with no events.
TEST_P(ProfilerReport, MatchesTheReportForm)
{
    TQProfiler p(GetParam().form);
    p.CsoportIndit(u"load");
    p.EsemenyIndit(u"read");
    p.EsemenyIndit(u"load", u"write");
    auto* load = p.GetCsoportItem(u"LOAD");
    ASSERT_TRUE(load);
    setEvent(*load->Esemenyek[0], 1000, 1120);
    load->Esemenyek[1]->EsemenyTickCountVege = -1;

    p.CsoportIndit(u"exact");
    p.EsemenyIndit(u"e1");
    p.CsoportLezar();
    auto* exact = p.GetCsoportItem(u"exact");
    exact->CsoportTickCountKezdet = 0;
    exact->CsoportTickCountVege = 50;
    setEvent(*exact->Esemenyek[0], 0, 50);

    p.CsoportIndit(u"other");
    p.EsemenyIndit(u"o1");
    p.CsoportLezar(u"OTHER");
    auto* other = p.GetCsoportItem(u"other");
    other->CsoportTickCountKezdet = 100;
    other->CsoportTickCountVege = 400;
    setEvent(*other->Esemenyek[0], 100, 250);

    p.CsoportIndit(u"empty");
    p.CsoportLezar(u"empty");
    p.GetCsoportItem(u"empty")->CsoportTickCountKezdet = 7;
    p.GetCsoportItem(u"empty")->CsoportTickCountVege = 9;

    std::vector<UString> expected;
    for (const char* l : GetParam().lines) expected.push_back(U(l));
    EXPECT_EQ(p.GetAsString()->Items(), expected);
}

// Open spans print "nem lezárt". A group with events prints its total and the sum of its closed
// events (load: 120). When a remainder exists it is printed as well, as for other: 300 - 150 =
// 150. For exact, the sum equals the total, so both lines are left out. pnfIntegerMs appends "ms",
// while pnfGeneralFloat leaves only the space.
INSTANTIATE_TEST_SUITE_P(Forms, ProfilerReport,
                         ::testing::Values(ReportCase{TQProfilerNumberForm::pnfIntegerMs,
                                                      {"Csoport: load",
                                                       "  read, időtartam: 120 ms",
                                                       "  write, időtartam: nem lezárt",
                                                       "  -----------------",
                                                       "  Csoport teljes időtartam: nem lezárt",
                                                       "  Csoport események időtartam: 120 ms",
                                                       "",
                                                       "Csoport: exact",
                                                       "  e1, időtartam: 50 ms",
                                                       "  -----------------",
                                                       "  Csoport teljes időtartam: 50 ms",
                                                       "",
                                                       "Csoport: other",
                                                       "  o1, időtartam: 150 ms",
                                                       "  -----------------",
                                                       "  Csoport teljes időtartam: 300 ms",
                                                       "  Csoport események időtartam: 150 ms",
                                                       "  Csoport egyéb időtartam: 150 ms",
                                                       "",
                                                       "Csoport: empty",
                                                       "  Csoport teljes időtartam: 2 ms",
                                                       "",
                                                       "Totál teljes időtartam: nem lezárt"}},
                                           ReportCase{TQProfilerNumberForm::pnfGeneralFloat,
                                                      {"Csoport: load",
                                                       "  read, időtartam: 120 ",
                                                       "  write, időtartam: nem lezárt",
                                                       "  -----------------",
                                                       "  Csoport teljes időtartam: nem lezárt",
                                                       "  Csoport események időtartam: 120 ",
                                                       "",
                                                       "Csoport: exact",
                                                       "  e1, időtartam: 50 ",
                                                       "  -----------------",
                                                       "  Csoport teljes időtartam: 50 ",
                                                       "",
                                                       "Csoport: other",
                                                       "  o1, időtartam: 150 ",
                                                       "  -----------------",
                                                       "  Csoport teljes időtartam: 300 ",
                                                       "  Csoport események időtartam: 150 ",
                                                       "  Csoport egyéb időtartam: 150 ",
                                                       "",
                                                       "Csoport: empty",
                                                       "  Csoport teljes időtartam: 2 ",
                                                       "",
                                                       "Totál teljes időtartam: nem lezárt"}}));

// Case folding covers only ASCII letters. Restarting "load" drops the old group with its events,
// appends the new one at the end and makes it UtolsoCsoportItem. "álom" and "Álom" stay separate
// groups, so four remain.
TEST(Profiler, NamesFoldOnlyAsciiLetters)
{
    TQProfiler p;
    p.CsoportIndit(u"Load");
    p.EsemenyIndit(u"x");
    p.CsoportIndit(u"second");
    p.CsoportIndit(u"load");  // replaces the first, appended at the end
    ASSERT_EQ(p.Csoportok.size(), 2u);
    EXPECT_EQ(p.Csoportok[0]->CsoportNev, u"second");
    EXPECT_EQ(p.Csoportok[1]->CsoportNev, u"load");
    EXPECT_TRUE(p.Csoportok[1]->Esemenyek.empty());
    EXPECT_EQ(p.UtolsoCsoportItem, p.Csoportok[1].get());

    p.CsoportIndit(U("álom"));
    p.CsoportIndit(U("Álom"));
    EXPECT_EQ(p.Csoportok.size(), 4u);
}

// A new event starts open (-1). Starting the next one closes it at exactly the new event's start
// tick. Later closes never overwrite an end that is already set: the event keeps 12345 and the
// group keeps groupEnd - 1. On a group with no events, UtolsoEsemenyLezar does nothing.
TEST(Profiler, StartingAnEventClosesThePreviousAndClosingIsIdempotent)
{
    TQProfiler p;
    p.CsoportIndit(u"g");
    p.EsemenyIndit(u"a");
    EXPECT_EQ(p.GetCsoportItem(u"g")->Esemenyek[0]->EsemenyTickCountVege, -1);
    p.EsemenyIndit(u"b");
    auto& events = p.GetCsoportItem(u"g")->Esemenyek;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0]->EsemenyTickCountVege, -1);
    EXPECT_EQ(events[0]->EsemenyTickCountVege, events[1]->EsemenyTickCountKezdet);
    events[0]->EsemenyTickCountVege = 12345;
    p.UtolsoEsemenyLezar();
    p.CsoportLezar(u"g");
    int groupEnd = p.GetCsoportItem(u"g")->CsoportTickCountVege;
    p.GetCsoportItem(u"g")->CsoportTickCountVege = groupEnd - 1;
    p.CsoportLezar(u"g");
    EXPECT_EQ(p.GetCsoportItem(u"g")->CsoportTickCountVege, groupEnd - 1);
    EXPECT_EQ(events[0]->EsemenyTickCountVege, 12345);
    p.CsoportIndit(u"empty");
    p.UtolsoEsemenyLezar(u"empty");  // no events: nothing
    EXPECT_TRUE(p.GetCsoportItem(u"empty")->Esemenyek.empty());
}

// ProfilerLezar sets the total end only while it is open, and ProfilerIndit reopens it. Closing
// touches only the last group, so "first" stays open.
TEST(Profiler, ProfilerLezarClosesTheLastGroupAndTheTotalOnce)
{
    TQProfiler p;
    p.ProfilerLezar();
    EXPECT_NE(p.TotalTickCountVege, -1);
    p.TotalTickCountVege = 5;
    p.ProfilerLezar();
    EXPECT_EQ(p.TotalTickCountVege, 5);

    p.ProfilerIndit();
    EXPECT_EQ(p.TotalTickCountVege, -1);
    p.CsoportIndit(u"first");
    p.CsoportIndit(u"last");
    p.ProfilerLezar();
    EXPECT_EQ(p.GetCsoportItem(u"first")->CsoportTickCountVege, -1);
    EXPECT_NE(p.GetCsoportItem(u"last")->CsoportTickCountVege, -1);
}

struct MisuseCase {
    const char* name;
    std::function<void(TQProfiler&)> call;
    const char* message;
};

class ProfilerMisuse : public ::testing::TestWithParam<MisuseCase> {};

// The report is compared before and after, to show the failing call changed nothing.
TEST_P(ProfilerMisuse, RaisesAndChangesNothing)
{
    TQProfiler p;
    auto before = p.GetAsString()->Items();
    try {
        GetParam().call(p);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), U(GetParam().message));
    }
    EXPECT_EQ(p.GetAsString()->Items(), before);
}

// Unnamed calls with no group started share one message. Named calls on an unknown group add the
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfilerMisuse,
    ::testing::Values(
        MisuseCase{"close", [](TQProfiler& p) { p.CsoportLezar(); }, "Nem történt még egyetlen csoport indítás sem"},
        MisuseCase{"event", [](TQProfiler& p) { p.EsemenyIndit(u"e"); },
                   "Nem történt még egyetlen csoport indítás sem"},
        MisuseCase{"lastEvent", [](TQProfiler& p) { p.UtolsoEsemenyLezar(); },
                   "Nem történt még egyetlen csoport indítás sem"},
        MisuseCase{"closeNamed", [](TQProfiler& p) { p.CsoportLezar(u"nincs"); }, "Nem létező csoport lezárása: nincs"},
        MisuseCase{"eventNamed", [](TQProfiler& p) { p.EsemenyIndit(u"nincs", u"e"); },
                   "Nem létező csoportban indított esemény: nincs"},
        MisuseCase{"lastEventNamed", [](TQProfiler& p) { p.UtolsoEsemenyLezar(u"nincs"); },
                   "Nem létező csoportban indított esemény: nincs"}),
    [](const auto& info) { return std::string(info.param.name); });

// Longer old content is fully replaced, and the report is written in CP1250 with CR LF. A missing
// folder raises EInOutError instead of being created.
TEST(Profiler, SaveToFileWritesCodePage1250WithCrLf)
{
    TempDir dir;
    UString file = dir.Path(u"profile.txt");
    WriteFileBytes(file, "old content that is longer than the report");
    TQProfiler p;
    p.SaveToFile(file);
    EXPECT_EQ(ReadFileBytes(file), ToCp1250(U("Totál teljes időtartam: nem lezárt")) + "\r\n");
    EXPECT_THROW(p.SaveToFile(dir.Path(u"missing/dir/x.txt")), EInOutError);
}

// Creates two empty global profilers: QProfiler in integer-millisecond form and qxProfiler in
// general-float form. Finalize clears both pointers.
TEST(DiagnosticsUnits, CreateAndReleaseTheGlobals)
{
    InitDiagnosticsUnits();
    ASSERT_TRUE(QProfiler::globalProfiler && qxProfiler::globalProfiler);
    EXPECT_EQ(QProfiler::globalProfiler->NumberForm(), TQProfilerNumberForm::pnfIntegerMs);
    EXPECT_EQ(qxProfiler::globalProfiler->NumberForm(), TQProfilerNumberForm::pnfGeneralFloat);
    EXPECT_TRUE(QProfiler::globalProfiler->Csoportok.empty());
    FinalizeDiagnosticsUnits();
    EXPECT_FALSE(QProfiler::globalProfiler);
    EXPECT_FALSE(qxProfiler::globalProfiler);
}
