#include "diag/activation_listener.h"

#include <execinfo.h>
#include <cmath>
#include <cstdio>

#include "diag/logger.h"
#include "platform/error_handling.h"
#include "platform/stringlist.h"
#include "text/text_utils.h"

namespace qx {

// InitDbActivationListener sets this listener's bound to 50; the form listener keeps the class
// default of 200.
std::unique_ptr<TActivationListener> dbActivationListener;
std::unique_ptr<TActivationListener> formActivationListener;

namespace {

// mergeListener cuts headers at this width to keep what follows the time part, so this must match
// the width ActivationListenerHeader pads to.
constexpr std::size_t HeaderWidth = 43;
constexpr std::size_t KindWidth = 15;
const UString CrLf = u"\r\n";

// TDateTime counts days, so a day is 86,400,000 ms; for example, 0.5 gives 43,200,000.
long long toMs(TDateTime dt) { return std::llround(dt * 86400000.0); }

// Walks the std::nested_exception chain recursively, adding each inner message on a new line;
// rethrow_if_nested does nothing for an error without a nested cause. A cause that is not a
// std::exception escapes the catch and ends the walk inside IgnoreErrors.
void nestedMessages(const std::exception& e, UString& out)
{
    IgnoreErrors("a cause that is no std::exception has no message to list", [&] {
        try {
            std::rethrow_if_nested(e);
        } catch (const std::exception& inner) {
            out += CrLf + ExceptionMessage(inner);
            nestedMessages(inner, out);
        }
    });
}

// Every line of `text` prefixed by `margin` spaces and ended by CR LF.
UString indentLines(UStringView text, std::size_t margin)
{
    StringList lines;
    lines.SetText(text);
    UString prefix = StringOfChar(u' ', margin);
    UString out;
    for (const UString& line : lines) out += prefix + line + CrLf;
    return out;
}

// Gives "sender -> database", CR LF, then the statement, with both names trimmed.
UString sqlText(UStringView sqlStr, UStringView databaseName, UStringView senderName)
{
    return Trim(senderName) + u" -> " + Trim(databaseName) + CrLf + UString(sqlStr);
}

UString namedCaption(const TListenedObject& obj, UStringView caption)
{
    // Appended piece by piece: a literal put in front of a string makes the
    // optimizer see a copy that may overlap (a false -Wrestrict of GCC 12).
    UString text(u"[");
    text.append(obj.Name()).append(u"]   >   ").append(caption);
    return text;
}

// Only the first 17 digits are kept, and only when the header has more than 16 digits; otherwise
// the key is empty and sorts before every non-empty key. Keys of equal length compare digit by
// digit as text.
UString sortKey(UStringView header)
{
    UString digits = KeepDigits(header);
    return digits.size() > 16 ? digits.substr(0, 17) : UString();
}

}  // namespace

// The gap is made positive by llabs, so the order of the two times does not matter. For example, a
// gap of 1234 ms gives " ( 1 sec 234 ms )". When previous is 0, only the stamp is shown.
UString ActivationListenerHeader(TDateTime when, TDateTime previous)
{
    UString header = DiagTimeStamp(when);
    if (previous != 0) {
        long long ms = std::llabs(toMs(when) - toMs(previous));
        long long s = ms / 1000;
        header += u" ( " + IntToStr(s) + u" sec " + IntToStr(ms - 1000 * s) + u" ms )";
    }
    return PadText(u' ', header, HeaderWidth, false);
}

// For example, an error "A" with nested cause "B" gives "A", CR LF, "B   >   A".
UString ExceptionDescription(const std::exception& E)
{
    UString own = ExceptionMessage(E);
    UString full = own;
    nestedMessages(E, full);
    return full + u"   >   " + own;
}

// At most 128 frames are listed, including this function's own frame. Each address is zero-padded
// to at least 8 hex digits.
UString CallStackText()
{
    void* frames[128];
    int n = ::backtrace(frames, 128);
    UString out;
    for (int i = 0; i < n; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "$%8.8llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(frames[i])));
        if (i) out += u", ";
        out += FromUtf8(buf);
    }
    return out;
}

TActivationListenerToList::TActivationListenerToList() = default;
TActivationListenerToList::~TActivationListenerToList() = default;

void TActivationListenerToList::storeEvent(UStringView kind, UStringView text) { storeEvent(kind, text, Now()); }

// At the bound, the oldest entry is removed before the new one is added, so the count stays at the
// bound. The gap is measured from the last event stored, even if that entry has since been
// dropped.
void TActivationListenerToList::storeEvent(UStringView kind, UStringView text, TDateTime when)
{
    if (!fRecordedEventsList.empty() && static_cast<long long>(fRecordedEventsList.size()) >= fmaxListItemCount)
        fRecordedEventsList.pop_front();
    Entry entry;
    entry.body = PadText(u' ', kind, KindWidth, false) + u"  >  " + UString(text);
    entry.header = ActivationListenerHeader(when, fLastStoredEventTs);
    fRecordedEventsList.push_back(std::move(entry));
    fLastStoredEventTs = when;
}

// A sender that is not a TListenedForm records nothing; the deactivate and menu handlers below
// filter their senders the same way.
void TActivationListenerToList::callActivate(const TListenedObject* sender)
{
    if (auto* form = dynamic_cast<const TListenedForm*>(sender))
        storeEvent(u"FormActivate", namedCaption(*form, form->Caption()));
}

void TActivationListenerToList::callDeactivate(const TListenedObject* sender)
{
    if (auto* form = dynamic_cast<const TListenedForm*>(sender))
        storeEvent(u"FormDeactivate", namedCaption(*form, form->Caption()));
}

void TActivationListenerToList::callMenureplay(const TListenedObject* sender)
{
    if (auto* item = dynamic_cast<const TListenedMenuItem*>(sender))
        storeEvent(u"MenuReplay", namedCaption(*item, item->Caption()));
}

void TActivationListenerToList::callSqlUnknown(UStringView sqlStr, UStringView databaseName, UStringView senderName)
{
    storeEvent(u"SQL.Unknown", sqlText(sqlStr, databaseName, senderName));
}

void TActivationListenerToList::callSqlOpen(UStringView sqlStr, UStringView databaseName, UStringView senderName)
{
    storeEvent(u"OPENSQL", sqlText(sqlStr, databaseName, senderName));
}

void TActivationListenerToList::callSqlExec(UStringView sqlStr, UStringView databaseName, UStringView senderName)
{
    storeEvent(u"EXECSQL", sqlText(sqlStr, databaseName, senderName));
}

void TActivationListenerToList::callCustom(UStringView str) { storeEvent(u"Custom", str); }

// The call stack entry is stored before the exception entry, so the exception is the newer of the
// two. If the stack cannot be read, the text of that error is recorded in its place.
void TActivationListenerToList::callExceptionWithForm(const TListenedForm* exceptionOnThisForm, const std::exception& E)
{
    if (!exceptionOnThisForm) {
        callExceptionWithoutForm(E);
        return;
    }
    IgnoreErrors("the listener records what it can; the exception's own entry below matters more", [&] {
        UString stack;
        try {
            stack = CallStackText();
        } catch (const std::exception& err) {
            if (!stack.empty()) stack += u", ";
            stack += u"Error looking up StackFrame('" + ExceptionMessage(err) + u"')";
        }
        storeEvent(u"Call_Stack", stack);
    });
    storeEvent(u"Exception", namedCaption(*exceptionOnThisForm, exceptionOnThisForm->Caption()) + u"   >>>   " +
                                 ExceptionDescription(E));
}

void TActivationListenerToList::callExceptionWithoutForm(const std::exception& E)
{
    storeEvent(u"Exception", ExceptionDescription(E));
}

void TActivationListenerToList::callMessageDialog(UStringView dlgTypeStr, UStringView msg)
{
    // The body starts with CR LF, so the message lines begin below the header line, each indented
    // by 10 spaces.
    storeEvent(u"MessageDlg  [ " + UString(dlgTypeStr) + u" ]", CrLf + indentLines(msg, 10));
}

// Reads the deque back to front so the output is newest first. If this fails, the handler, when
// set, receives the message and the result is empty.
UString TActivationListenerToList::getStoredDataToText()
{
    try {
        UString out;
        for (auto it = fRecordedEventsList.rbegin(); it != fRecordedEventsList.rend(); ++it)
            out += it->header + u"  >>>  " + it->body + CrLf;
        return out;
    } catch (const std::exception& e) {
        if (fOnException) fOnException(u"TActivationListenerToList.getStoredDataToText >>> " + ExceptionMessage(e));
        return {};
    }
}

// A source that is not a TActivationListenerToList is ignored. Merged entries are not trimmed to
// fMaxListItemCount.
void TActivationListenerToList::mergeListener(TActivationListener* sourceListener, std::int32_t leftMargin)
{
    auto* source = dynamic_cast<TActivationListenerToList*>(sourceListener);
    if (!source) return;
    // Copy first: merging a listener into itself must not walk a growing list.
    std::deque<Entry> incoming = source->fRecordedEventsList;
    for (const Entry& src : incoming) {
        UString key = sortKey(src.header);
        auto pos = fRecordedEventsList.begin();
        while (pos != fRecordedEventsList.end() && !(sortKey(pos->header) > key)) ++pos;
        Entry copy{src.header, leftMargin > 0 ? indentLines(src.body, static_cast<std::size_t>(leftMargin)) : src.body};
        fRecordedEventsList.insert(pos, std::move(copy));
    }
    if (fRecordedEventsList.empty()) return;

    auto timeOf = [](const UString& header, bool& ok) -> TDateTime {
        TDateTime when = 0;
        ok = IgnoreErrors("a header that is no time stamp shows no gap", [&] { when = DigitsToDateTime(header); });
        return ok ? when : 0;
    };
    Entry& first = fRecordedEventsList.front();
    bool ok = false;
    TDateTime previous = timeOf(first.header, ok);
    // The first entry has no predecessor, so its header is cut at "(" and padded again without a
    // gap.
    std::size_t paren = first.header.find(u'(');
    if (paren != UString::npos) first.header = PadText(u' ', first.header.substr(0, paren), HeaderWidth, false);
    TDateTime lastGood = 0;
    // Each later header is rebuilt with the gap from the entry before it. A header that cannot be
    // read as a time takes the last readable time (0 if none), which then also serves as the
    // previous time. Text beyond the header width is kept.
    for (std::size_t i = 1; i < fRecordedEventsList.size(); ++i) {
        Entry& e = fRecordedEventsList[i];
        TDateTime t = timeOf(e.header, ok);
        if (ok)
            lastGood = t;
        else
            t = lastGood;
        UString rest = e.header.size() > HeaderWidth ? e.header.substr(HeaderWidth) : UString();
        e.header = ActivationListenerHeader(t, previous) + rest;
        previous = t;
    }
}

// Calling this again keeps the existing listener and its entries.
void InitDbActivationListener()
{
    if (dbActivationListener) return;
    auto listener = std::make_unique<TActivationListenerToList>();
    listener->SetMaxListItemCount(50);
    dbActivationListener = std::move(listener);
}

void FinalizeDbActivationListener()
{
    // The global is moved out first, so it is already empty while the listener is being destroyed.
    auto listener = std::move(dbActivationListener);
    dbActivationListener.reset();
    listener.reset();
}

void InitFormActivationListener()
{
    if (!formActivationListener) formActivationListener = std::make_unique<TActivationListenerToList>();
}

void FinalizeFormActivationListener()
{
    auto listener = std::move(formActivationListener);
    formActivationListener.reset();
    listener.reset();
}

}  // namespace qx
