/*
 * Keeps start and stop timings per named item on the high-resolution counter and reports them as
 * text. Names are trimmed and ASCII upper-cased before any lookup. Start files a new item in
 * measureStore and also appends a "NAME=PARENT" entry to fItemList. The reports walk fItemList, so
 * they list only started items, in first-start order. orderMeasureData follows the parent links in
 * those entries to print a tree. TqxDurationMeter owns one meter and forwards its calls to it.
 */
#include "diag/delay_meter.h"

#include <chrono>
#include <vector>

#include "diag/ticks.h"

namespace qx {

namespace {

const UString CrLf = u"\r\n";

// Splits an fItemList entry at its first '=' and keeps the item name; an entry without '=' is
// taken whole.
UString namePart(UStringView entry)
{
    std::size_t eq = entry.find(u'=');
    return UString(eq == UStringView::npos ? entry : entry.substr(0, eq));
}

// The part after the first '=' is the parent name; for "A=" it is empty, and an entry without '='
// has no parent.
UString parentPart(UStringView entry)
{
    std::size_t eq = entry.find(u'=');
    return eq == UStringView::npos ? UString() : UString(entry.substr(eq + 1));
}

}  // namespace

// ---- TqxDelayMeterMeasureInfo ---------------------------------------------

std::int64_t TqxDelayMeterMeasureInfo::avgActiveTicks() const
{
    // Integer division by the start count, not the stop count: 3 starts and 2 stops totalling 900
    // ticks give 300.
    return totalStartCount == 0 ? 0 : totalActiveTicks / totalStartCount;
}

// " foo " and "FOO" name the same item, so every lookup ignores ASCII case and outer blanks.
UString TqxDelayMeterMeasureInfo::normalizeItemName(UStringView name) { return AnsiUpperAscii(Trim(name)); }

void TqxDelayMeterMeasureInfo::markStart()
{
    ++totalStartCount;
    tickOnLastStart = QueryPerformanceCounter();
}

void TqxDelayMeterMeasureInfo::markStop()
{
    ++totalStopCount;
    tickOnLastStop = QueryPerformanceCounter();
    // The interval runs from the latest start, so two stops after one start both measure from that
    // same start.
    std::int64_t interval = tickOnLastStop - tickOnLastStart;
    totalActiveTicks += interval;
    if (interval > maxActiveTicks) maxActiveTicks = interval;
    if (interval < minActiveTicks) minActiveTicks = interval;
}

void TqxDelayMeterMeasureInfo::reset()
{
    tickOnLastStart = tickOnLastStop = totalStartCount = totalStopCount = totalActiveTicks = maxActiveTicks = 0;
    // Setting the minimum to the largest value lets the first interval replace it; an item never
    // stopped reports this value as its minimum.
    minActiveTicks = std::numeric_limits<std::int64_t>::max();
}

// ---- TqxDelayMeter --------------------------------------------------------

TqxDelayMeter::TqxDelayMeter() = default;
TqxDelayMeter::~TqxDelayMeter() = default;

UString TqxDelayMeter::getHeaderLine(UStringView separator)
{
    UString out;
    // Columns 0 to 6 give seven names, each followed by the separator, the last one included.
    for (int i = 0; i <= 6; ++i) out += getColumnName(i) + UString(separator);
    return out;
}

UString TqxDelayMeter::getColumnName(int index)
{
    static const char16_t* const names[] = {u"measuredItemName", u"TotalActiveTicks", u"MaxActiveTicks",
                                            u"AvgActiveTicks",   u"MinActiveTicks",   u"TotalStartCount",
                                            u"TotalStopCount"};
    return index >= 0 && index <= 6 ? UString(names[index]) : UString();
}

bool TqxDelayMeter::isTickColumn(int index) { return index >= 1 && index <= 4; }

UString TqxDelayMeter::getDataLine(UStringView measuredItemName, UStringView separator, std::int64_t ticksInMs,
                                   bool withLabels)
{
    UString name = TqxDelayMeterMeasureInfo::normalizeItemName(measuredItemName);
    auto it = measureStore.find(name);
    if (it == measureStore.end()) return {};
    const TqxDelayMeterMeasureInfo& info = *it->second;
    // values[i] holds column i + 1; columns 1 to 4 are ticks, 5 and 6 are counts.
    const std::int64_t values[] = {info.totalActiveTicks, info.maxActiveTicks,  info.avgActiveTicks(),
                                   info.minActiveTicks,   info.totalStartCount, info.totalStopCount};
    UString line = name + UString(separator);
    for (int col = 1; col <= 6; ++col) {
        std::int64_t v = values[col - 1];
        // Only tick columns are scaled, and the division truncates: 52000 ticks at 10000 ticks per
        // ms show as 5. With ticksInMs 0 the raw ticks are shown.
        if (isTickColumn(col) && ticksInMs != 0) v /= ticksInMs;
        if (withLabels) line += getColumnName(col) + u" = ";
        line += IntToStr(v) + UString(separator);
    }
    return line;
}

void TqxDelayMeter::Start(UStringView measuredItemName, UStringView parentItemName)
{
    if (!fMeasureEnabled) return;
    UString name = TqxDelayMeterMeasureInfo::normalizeItemName(measuredItemName);
    auto it = measureStore.find(name);
    // A known item is only restarted; its fItemList entry, and so its parent, stays as given at
    // its first start.
    if (it != measureStore.end()) {
        it->second->markStart();
        return;
    }
    auto info = std::make_unique<TqxDelayMeterMeasureInfo>();
    info->markStart();
    measureStore.emplace(name, std::move(info));
    // An empty parent gives "NAME=", which puts the item under the empty root in orderMeasureData.
    fItemList.Add(name + u"=" + TqxDelayMeterMeasureInfo::normalizeItemName(parentItemName));
}

void TqxDelayMeter::Stop(UStringView measuredItemName)
{
    if (!fMeasureEnabled) return;
    UString name = TqxDelayMeterMeasureInfo::normalizeItemName(measuredItemName);
    auto it = measureStore.find(name);
    if (it != measureStore.end()) {
        it->second->markStop();
        return;
    }
    // Never started: stored, measured from counter value 0, not listed.
    auto info = std::make_unique<TqxDelayMeterMeasureInfo>();
    // The item is stored but gets no fItemList entry, so the list reports never show it; Find and
    // getMeasureDataStr still reach it.
    info->markStop();
    measureStore.emplace(name, std::move(info));
}

UString TqxDelayMeter::getAllMeasureDataTxt(bool displayTimesInMillisecs)
{
    // Each millisecond report busy-waits about 10 ms to calibrate. A divisor of 0 leaves the
    // values in raw ticks.
    std::int64_t divisor = displayTimesInMillisecs ? getTicksInAMillisec(10) : 0;
    UString out;
    for (const UString& entry : fItemList) out += getDataLine(namePart(entry), u"   ", divisor, true) + CrLf;
    return out;
}

UString TqxDelayMeter::getAllMeasureDataTsv(bool displayTimesInMillisecs)
{
    std::int64_t divisor = displayTimesInMillisecs ? getTicksInAMillisec(10) : 0;
    UString out = getHeaderLine(u"\t") + CrLf;
    for (const UString& entry : fItemList) out += getDataLine(namePart(entry), u"\t", divisor, false) + CrLf;
    return out;
}

UString TqxDelayMeter::getMeasureDataStr(UStringView measuredItemName)
{
    // Uses labels, three-space separators and raw ticks; the result is empty for an unknown item.
    return getDataLine(measuredItemName, u"   ", 0, true);
}

void TqxDelayMeter::clearMeasureData(UStringView measuredItemName)
{
    if (!fMeasureEnabled) return;
    auto it = measureStore.find(TqxDelayMeterMeasureInfo::normalizeItemName(measuredItemName));
    // The item keeps its place in the store and in fItemList, so it is still reported with zeroed
    // figures.
    if (it != measureStore.end()) it->second->reset();
}

void TqxDelayMeter::clearAllMeasureData()
{
    if (!fMeasureEnabled) return;
    fItemList.Clear();
    // Destroys every stored record, so pointers returned by Find no longer point to live records.
    measureStore.clear();
}

void TqxDelayMeter::orderMeasureData(UStringView parentItemName, StringList& results)
{
    results.Clear();
    StringList output;
    // The root is printed too, at depth 0 with two spaces; a root that is not a known item prints
    // only those spaces.
    std::vector<UString> current{TqxDelayMeterMeasureInfo::normalizeItemName(parentItemName)};
    std::vector<UString> visited;
    auto contains = [](const std::vector<UString>& v, const UString& s) {
        for (const UString& x : v)
            if (x == s) return true;
        return false;
    };
    for (int depth = 0;; ++depth) {
        std::vector<UString> next;
        for (const UString& name : current) {
            output.Add(StringOfChar(u' ', static_cast<std::size_t>(depth) * 2 + 2) + getMeasureDataStr(name));
            visited.push_back(name);
            for (const UString& entry : fItemList) {
                UString child = namePart(entry);
                // A name is taken as a child once. Names already printed are skipped, which stops
                // a cycle of parent links from repeating forever.
                if (parentPart(entry) == name && !contains(visited, child) && !contains(next, child))
                    next.push_back(child);
            }
        }
        if (next.empty()) break;
        current = std::move(next);
    }
    // results is replaced only once the whole tree has been built.
    results = output;
}

std::int64_t TqxDelayMeter::getTicksInAMillisec(std::int32_t measureLengthInMs)
{
    // Clamped so the final division never divides by zero.
    if (measureLengthInMs <= 0) measureLengthInMs = 1;
    using clock = std::chrono::system_clock;
    auto wallStart = clock::now();
    std::int64_t counterStart = QueryPerformanceCounter();
    // Busy-waits on the wall clock, so a clock adjustment during the wait changes the result. A
    // counter slower than one tick per ms gives 0, and the reports then show raw ticks.
    while (std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - wallStart).count() <
           measureLengthInMs) {
    }
    std::int64_t counterEnd = QueryPerformanceCounter();
    return (counterEnd - counterStart) / measureLengthInMs;
}

const TqxDelayMeterMeasureInfo* TqxDelayMeter::Find(UStringView measuredItemName) const
{
    auto it = measureStore.find(TqxDelayMeterMeasureInfo::normalizeItemName(measuredItemName));
    // The record stays owned by measureStore.
    return it == measureStore.end() ? nullptr : it->second.get();
}

// ---- TqxDurationMeter -----------------------------------------------------

TqxDurationMeter::TqxDurationMeter() : fDurationMeter(std::make_unique<TqxDelayMeter>()) {}
TqxDurationMeter::~TqxDurationMeter() = default;

void TqxDurationMeter::clearAllMeasureData() { fDurationMeter->clearAllMeasureData(); }
void TqxDurationMeter::Start(UStringView measuredItemName, UStringView parentItemName)
{
    fDurationMeter->Start(measuredItemName, parentItemName);
}
void TqxDurationMeter::Stop(UStringView measuredItemName) { fDurationMeter->Stop(measuredItemName); }
UString TqxDurationMeter::getAllMeasureDataTxt(bool displayTimesInMillisecs)
{
    return fDurationMeter->getAllMeasureDataTxt(displayTimesInMillisecs);
}
UString TqxDurationMeter::getAllMeasureDataTsv(bool displayTimesInMillisecs)
{
    return fDurationMeter->getAllMeasureDataTsv(displayTimesInMillisecs);
}

}  // namespace qx
