/*
 * Times named groups of named events in GetTickCount ticks; -1 marks an end that is not yet
 * recorded. Starting an event in a group closes that group's previous open event, so only the last
 * event can be open. Starting a group whose name is already in use drops the old group and its
 * events and adds the new one at the end. The methods without a group name act on the last started
 * group and throw when there is none. There are two process-wide profilers, QProfiler and
 * qxProfiler, and they differ only in how they print numbers.
 */
#include "diag/profiler.h"

#include "diag/ticks.h"
#include "platform/datetime.h"
#include "platform/files.h"

namespace qx {

namespace {

const char* const NoGroupYet = "Nem történt még egyetlen csoport indítás sem";

// Group names match without regard to ASCII case.
bool sameName(UStringView a, UStringView b) { return AnsiUpperAscii(a) == AnsiUpperAscii(b); }

void closeLastEvent(TQProfilerCsoportItem& group)
{
    // Closing twice keeps the first end time.
    if (!group.Esemenyek.empty() && group.Esemenyek.back()->EsemenyTickCountVege == -1)
        group.Esemenyek.back()->EsemenyTickCountVege = GetTickCount();
}

}  // namespace

TQProfilerEsemenyItem::TQProfilerEsemenyItem(UStringView Nev)
    : EsemenyNev(Nev), EsemenyTickCountKezdet(GetTickCount()), EsemenyTickCountVege(-1)
{}

TQProfilerCsoportItem::TQProfilerCsoportItem(UStringView Nev)
    : CsoportNev(Nev), CsoportTickCountKezdet(GetTickCount()), CsoportTickCountVege(-1)
{}

TQProfilerCsoportItem::~TQProfilerCsoportItem() = default;

TQProfiler::TQProfiler(TQProfilerNumberForm numberForm) : fNumberForm(numberForm) { ProfilerIndit(); }

TQProfiler::~TQProfiler() = default;

void TQProfiler::ProfilerIndit()
{
    TotalTickCountKezdet = GetTickCount();
    TotalTickCountVege = -1;
    UtolsoCsoportItem = nullptr;
    // Restarting drops every group and clears the last-group pointer together with them.
    Csoportok.clear();
}

void TQProfiler::ProfilerLezar()
{
    if (UtolsoCsoportItem) CsoportLezar(UtolsoCsoportItem->CsoportNev);
    // The total end is recorded only once, so later calls keep it.
    if (TotalTickCountVege == -1) TotalTickCountVege = GetTickCount();
}

TQProfilerCsoportItem* TQProfiler::GetCsoportItem(UStringView CsoportNev)
{
    for (auto& group : Csoportok)
        if (sameName(group->CsoportNev, CsoportNev)) return group.get();
    return nullptr;
}

TQProfilerCsoportItem& TQProfiler::requireGroup(UStringView CsoportNev, const UString& message)
{
    TQProfilerCsoportItem* group = GetCsoportItem(CsoportNev);
    if (!group) throw Exception(message + UString(CsoportNev));
    return *group;
}

TQProfilerCsoportItem& TQProfiler::requireLastGroup()
{
    if (!UtolsoCsoportItem) throw Exception(U(NoGroupYet));
    return *UtolsoCsoportItem;
}

void TQProfiler::CsoportIndit(UStringView CsoportNev)
{
    for (auto it = Csoportok.begin(); it != Csoportok.end(); ++it) {
        if (sameName((*it)->CsoportNev, CsoportNev)) {
            // The pointer is cleared before erase destroys the group, so it never points to a
            // freed group.
            if (UtolsoCsoportItem == it->get()) UtolsoCsoportItem = nullptr;
            Csoportok.erase(it);
            break;
        }
    }
    Csoportok.push_back(std::make_unique<TQProfilerCsoportItem>(CsoportNev));
    UtolsoCsoportItem = Csoportok.back().get();
}

void TQProfiler::CsoportLezar(UStringView CsoportNev)
{
    TQProfilerCsoportItem& group = requireGroup(CsoportNev, U("Nem létező csoport lezárása: "));
    closeLastEvent(group);
    // Closing a group that is not the last one leaves the last-group pointer unchanged.
    if (group.CsoportTickCountVege == -1) group.CsoportTickCountVege = GetTickCount();
}

void TQProfiler::CsoportLezar() { CsoportLezar(UString(requireLastGroup().CsoportNev)); }

void TQProfiler::EsemenyIndit(UStringView CsoportNev, UStringView EsemenyNev)
{
    TQProfilerCsoportItem& group = requireGroup(CsoportNev, U("Nem létező csoportban indított esemény: "));
    closeLastEvent(group);
    group.Esemenyek.push_back(std::make_unique<TQProfilerEsemenyItem>(EsemenyNev));
}

void TQProfiler::EsemenyIndit(UStringView EsemenyNev)
{
    EsemenyIndit(UString(requireLastGroup().CsoportNev), EsemenyNev);
}

void TQProfiler::UtolsoEsemenyLezar(UStringView CsoportNev)
{
    closeLastEvent(requireGroup(CsoportNev, U("Nem létező csoportban indított esemény: ")));
}

void TQProfiler::UtolsoEsemenyLezar() { UtolsoEsemenyLezar(UString(requireLastGroup().CsoportNev)); }

UString TQProfiler::number(double value) const
{
    // The integer form truncates toward zero and adds " ms"; the other form prints the general
    // float followed by a space.
    if (fNumberForm == TQProfilerNumberForm::pnfIntegerMs) return IntToStr(static_cast<long long>(value)) + u" ms";
    return FloatToStr(value) + u" ";
}

UString TQProfiler::durationText(std::int32_t start, std::int32_t end) const
{
    if (end == -1) return U("időtartam: nem lezárt");
    return U("időtartam: ") + number(TickDiff(end, start));
}

std::unique_ptr<StringList> TQProfiler::GetAsString()
{
    auto out = std::make_unique<StringList>();
    for (const auto& group : Csoportok) {
        out->Add(u"Csoport: " + group->CsoportNev);
        double sum = 0;
        for (const auto& ev : group->Esemenyek) {
            out->Add(u"  " + ev->EsemenyNev + u", " +
                     durationText(ev->EsemenyTickCountKezdet, ev->EsemenyTickCountVege));
            // Only closed events add to the group's event sum.
            if (ev->EsemenyTickCountVege != -1) sum += TickDiff(ev->EsemenyTickCountVege, ev->EsemenyTickCountKezdet);
        }
        bool hasEvents = !group->Esemenyek.empty();
        bool closed = group->CsoportTickCountVege != -1;
        // -1 stands for an open group so that the comparisons below can still run.
        double groupDuration = closed ? TickDiff(group->CsoportTickCountVege, group->CsoportTickCountKezdet) : -1;
        if (hasEvents) out->Add(u"  -----------------");
        out->Add(u"  Csoport teljes " + durationText(group->CsoportTickCountKezdet, group->CsoportTickCountVege));
        // The event-sum and remainder lines appear only when the sum differs from the group's
        // duration. The remainder also needs a closed group: a group of 1000 with events of 300
        // and 500 shows 800 and 200.
        if (hasEvents && sum != groupDuration) out->Add(U("  Csoport események időtartam: ") + number(sum));
        if (hasEvents && closed && sum != groupDuration)
            out->Add(U("  Csoport egyéb időtartam: ") + number(groupDuration - sum));
        out->Add(u"");
    }
    out->Add(U("Totál teljes ") + durationText(TotalTickCountKezdet, TotalTickCountVege));
    return out;
}

void TQProfiler::SaveToFile(UStringView FileName)
{
    std::unique_ptr<StringList> report = GetAsString();
    std::string bytes;
    // Written as code page 1250 with CR LF after every line.
    for (const UString& line : *report) bytes += ToCp1250(line) + "\r\n";
    WriteFileBytesPrivate(FileName, bytes);
}

namespace QProfiler {
std::unique_ptr<TQProfiler> globalProfiler;
void InitUnit()
{
    // A repeated start-up keeps the existing profiler and its data.
    if (!globalProfiler) globalProfiler = std::make_unique<TQProfiler>(TQProfilerNumberForm::pnfIntegerMs);
}
void FinalizeUnit() { globalProfiler.reset(); }
}  // namespace QProfiler

namespace qxProfiler {
std::unique_ptr<TQProfiler> globalProfiler;
void InitUnit()
{
    if (!globalProfiler) globalProfiler = std::make_unique<TQProfiler>(TQProfilerNumberForm::pnfGeneralFloat);
}
void FinalizeUnit() { globalProfiler.reset(); }
}  // namespace qxProfiler

}  // namespace qx
