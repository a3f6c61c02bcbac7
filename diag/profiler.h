// A wall-clock profiler for hand-placed measurements: named groups
// (Csoport) hold a sequence of named events (Esemeny); every start and end
// is stamped with the millisecond tick count; the report gives per-event,
// per-group and total durations in Hungarian.
//
// Two process-wide instances exist, one per report form: QProfiler writes
// whole milliseconds with " ms", qxProfiler the general number form with a
// single blank after it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/stringlist.h"
#include "platform/ustring.h"

namespace qx {

enum class TQProfilerNumberForm {
    pnfIntegerMs,     // "120 ms"
    pnfGeneralFloat,  // "120 "
};

class TQProfilerEsemenyItem {
public:
    explicit TQProfilerEsemenyItem(UStringView Nev);

    UString EsemenyNev;
    std::int32_t EsemenyTickCountKezdet = 0;
    std::int32_t EsemenyTickCountVege = -1;  // -1 while open
};

class TQProfilerCsoportItem {
public:
    explicit TQProfilerCsoportItem(UStringView Nev);
    virtual ~TQProfilerCsoportItem();

    UString CsoportNev;
    std::int32_t CsoportTickCountKezdet = 0;
    std::int32_t CsoportTickCountVege = -1;  // -1 while open
    std::vector<std::unique_ptr<TQProfilerEsemenyItem>> Esemenyek;
};

// Names compare equal when they match with the letters a..z folded; other
// letters must match exactly. Misuse raises qx::Exception with a Hungarian
// message before anything changes.
class TQProfiler {
public:
    explicit TQProfiler(TQProfilerNumberForm numberForm = TQProfilerNumberForm::pnfIntegerMs);
    virtual ~TQProfiler();

    // Starts the whole run afresh: total clock, no groups.
    void ProfilerIndit();
    // Closes the group started last, then the total (once).
    void ProfilerLezar();
    TQProfilerCsoportItem* GetCsoportItem(UStringView CsoportNev);
    // A group of the same name is discarded; the new one goes to the end.
    void CsoportIndit(UStringView CsoportNev);
    void CsoportLezar(UStringView CsoportNev);
    void CsoportLezar();
    // Closes the group's last event and appends a new one.
    void EsemenyIndit(UStringView CsoportNev, UStringView EsemenyNev);
    void EsemenyIndit(UStringView EsemenyNev);
    void UtolsoEsemenyLezar(UStringView CsoportNev);
    void UtolsoEsemenyLezar();
    // The report, one line per entry.
    std::unique_ptr<StringList> GetAsString();
    // The report as a code page 1250 text file, CR LF after every line.
    void SaveToFile(UStringView FileName);

    TQProfilerNumberForm NumberForm() const { return fNumberForm; }

    std::int32_t TotalTickCountKezdet = 0;
    std::int32_t TotalTickCountVege = -1;
    std::vector<std::unique_ptr<TQProfilerCsoportItem>> Csoportok;
    TQProfilerCsoportItem* UtolsoCsoportItem = nullptr;

private:
    TQProfilerCsoportItem& requireGroup(UStringView CsoportNev, const UString& message);
    TQProfilerCsoportItem& requireLastGroup();
    UString number(double value) const;
    UString durationText(std::int32_t start, std::int32_t end) const;

    TQProfilerNumberForm fNumberForm;
};

namespace QProfiler {
// Whole milliseconds with " ms".
extern std::unique_ptr<TQProfiler> globalProfiler;
void InitUnit();
void FinalizeUnit();
}  // namespace QProfiler

namespace qxProfiler {
// General number form followed by one blank.
extern std::unique_ptr<TQProfiler> globalProfiler;
void InitUnit();
void FinalizeUnit();
}  // namespace qxProfiler

}  // namespace qx
