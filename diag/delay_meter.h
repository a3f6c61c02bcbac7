// Delay and duration meters: per named item, how often it was started and
// stopped and how long it took (total, longest, shortest, average) on the
// high-resolution counter; reported as labelled text or tab-separated
// values, in counter ticks or in milliseconds.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>

#include "platform/stringlist.h"
#include "platform/ustring.h"

namespace qx {

// The figures of one measured item.
class TqxDelayMeterMeasureInfo {
public:
    TqxDelayMeterMeasureInfo() { reset(); }
    virtual ~TqxDelayMeterMeasureInfo() = default;

    // totalActiveTicks / totalStartCount, 0 without a start.
    virtual std::int64_t avgActiveTicks() const;
    // Trimmed and ASCII upper-cased.
    static UString normalizeItemName(UStringView name);
    virtual void markStart();
    virtual void markStop();
    virtual void reset();

    std::int64_t tickOnLastStart = 0;
    std::int64_t tickOnLastStop = 0;
    std::int64_t totalStartCount = 0;
    std::int64_t totalStopCount = 0;
    std::int64_t totalActiveTicks = 0;
    std::int64_t maxActiveTicks = 0;
    std::int64_t minActiveTicks = std::numeric_limits<std::int64_t>::max();
};

class TqxDelayMeter {
public:
    TqxDelayMeter();
    virtual ~TqxDelayMeter();

    bool MeasureEnabled() const { return fMeasureEnabled; }
    void SetMeasureEnabled(bool value) { fMeasureEnabled = value; }

    // The seven column names, each followed by `separator`.
    virtual UString getHeaderLine(UStringView separator);
    // "measuredItemName", "TotalActiveTicks", "MaxActiveTicks",
    // "AvgActiveTicks", "MinActiveTicks", "TotalStartCount",
    // "TotalStopCount" for 0..6; empty otherwise.
    virtual UString getColumnName(int index);
    virtual bool isTickColumn(int index);
    // The item's name and six values, each followed by `separator` (and
    // preceded by its column name and " = " with labels); tick values are
    // divided by `ticksInMs` when it is not 0. Empty for an unknown item.
    virtual UString getDataLine(UStringView measuredItemName, UStringView separator, std::int64_t ticksInMs,
                                bool withLabels);
    virtual void Start(UStringView measuredItemName, UStringView parentItemName = u"");
    virtual void Stop(UStringView measuredItemName);
    virtual UString getAllMeasureDataTxt(bool displayTimesInMillisecs);
    virtual UString getAllMeasureDataTsv(bool displayTimesInMillisecs);
    virtual UString getMeasureDataStr(UStringView measuredItemName);
    virtual void clearMeasureData(UStringView measuredItemName);
    virtual void clearAllMeasureData();
    // The items of the tree under `parentItemName`, level by level, each
    // line indented by (depth * 2 + 2) spaces.
    virtual void orderMeasureData(UStringView parentItemName, StringList& results);
    // Counter ticks per millisecond, measured over `measureLengthInMs` (> 0)
    // milliseconds of busy waiting.
    static std::int64_t getTicksInAMillisec(std::int32_t measureLengthInMs);

    // The figures of an item, or null.
    const TqxDelayMeterMeasureInfo* Find(UStringView measuredItemName) const;
    // "name=parent" per started item, in first-start order.
    const StringList& ItemList() const { return fItemList; }

protected:
    bool fMeasureEnabled = true;
    std::map<UString, std::unique_ptr<TqxDelayMeterMeasureInfo>> measureStore;
    StringList fItemList;
};

// A meter owned by a connection; every operation forwards to it.
class TqxDurationMeter {
public:
    TqxDurationMeter();
    virtual ~TqxDurationMeter();

    virtual void clearAllMeasureData();
    virtual void Start(UStringView measuredItemName, UStringView parentItemName = u"");
    virtual void Stop(UStringView measuredItemName);
    virtual UString getAllMeasureDataTxt(bool displayTimesInMillisecs);
    virtual UString getAllMeasureDataTsv(bool displayTimesInMillisecs);

    TqxDelayMeter& Meter() { return *fDurationMeter; }

protected:
    std::unique_ptr<TqxDelayMeter> fDurationMeter;
};

}  // namespace qx
