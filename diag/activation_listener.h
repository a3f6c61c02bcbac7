// A short, bounded history of what the program did just before a problem:
// window activations, menu commands, message boxes, SQL statements and
// errors. Kept in memory oldest first; written out newest first.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

#include "platform/datetime.h"
#include "platform/ustring.h"

namespace qx {

// What the listener reads of the objects that report to it.
class TListenedObject {
public:
    virtual ~TListenedObject() = default;
    virtual UString Name() const = 0;
};
class TListenedForm : public TListenedObject {
public:
    virtual UString Caption() const = 0;
};
class TListenedMenuItem : public TListenedObject {
public:
    virtual UString Caption() const = 0;
};

// The listener interface.
class TActivationListener {
public:
    virtual ~TActivationListener() = default;
    virtual void callActivate(const TListenedObject* sender) = 0;
    virtual void callDeactivate(const TListenedObject* sender) = 0;
    virtual void callMenureplay(const TListenedObject* sender) = 0;
    virtual void callSqlUnknown(UStringView sqlStr, UStringView databaseName, UStringView senderName) = 0;
    virtual void callSqlOpen(UStringView sqlStr, UStringView databaseName, UStringView senderName) = 0;
    virtual void callSqlExec(UStringView sqlStr, UStringView databaseName, UStringView senderName) = 0;
    virtual void callCustom(UStringView str) = 0;
    virtual void callExceptionWithForm(const TListenedForm* exceptionOnThisForm, const std::exception& E) = 0;
    virtual void callExceptionWithoutForm(const std::exception& E) = 0;
    virtual void callMessageDialog(UStringView dlgTypeStr, UStringView msg) = 0;
    virtual UString getStoredDataToText() = 0;
    virtual void mergeListener(TActivationListener* sourceListener, std::int32_t leftMargin) = 0;
};

// The listener that records every event as one entry of a bounded list.
// An entry is a header (time and elapsed time since the event before,
// padded to 43 characters) and a body (the event kind padded to 15
// characters, "  >  " and the event's text).
class TActivationListenerToList : public TActivationListener {
public:
    struct Entry {
        UString header;
        UString body;
    };

    TActivationListenerToList();
    ~TActivationListenerToList() override;

    void callActivate(const TListenedObject* sender) override;
    void callDeactivate(const TListenedObject* sender) override;
    void callMenureplay(const TListenedObject* sender) override;
    void callSqlUnknown(UStringView sqlStr, UStringView databaseName, UStringView senderName) override;
    void callSqlOpen(UStringView sqlStr, UStringView databaseName, UStringView senderName) override;
    void callSqlExec(UStringView sqlStr, UStringView databaseName, UStringView senderName) override;
    void callCustom(UStringView str) override;
    void callExceptionWithForm(const TListenedForm* exceptionOnThisForm, const std::exception& E) override;
    void callExceptionWithoutForm(const std::exception& E) override;
    void callMessageDialog(UStringView dlgTypeStr, UStringView msg) override;
    // One line per entry, newest first: header, "  >>>  ", body, CR LF.
    UString getStoredDataToText() override;
    // Interleaves another list listener's entries by time and stamps the
    // elapsed times again across the whole list.
    void mergeListener(TActivationListener* sourceListener, std::int32_t leftMargin) override;

    std::int32_t maxListItemCount() const { return fmaxListItemCount; }
    void SetMaxListItemCount(std::int32_t value) { fmaxListItemCount = value; }
    using TExceptionEvent = std::function<void(UStringView message)>;
    const TExceptionEvent& OnExceptionEvent() const { return fOnException; }
    void SetOnExceptionEvent(TExceptionEvent handler) { fOnException = std::move(handler); }

    // The recorded entries, oldest first.
    const std::deque<Entry>& Entries() const { return fRecordedEventsList; }

protected:
    // Stores one event that happened at `when`.
    void storeEvent(UStringView kind, UStringView text, TDateTime when);
    void storeEvent(UStringView kind, UStringView text);

    std::int32_t fmaxListItemCount = 200;
    TDateTime fLastStoredEventTs = 0;
    std::deque<Entry> fRecordedEventsList;
    TExceptionEvent fOnException;
};

// Header of an event at `when` after an event at `previous` (0: none).
UString ActivationListenerHeader(TDateTime when, TDateTime previous);
// The text the listener records for an error: its message, the messages of
// its nested errors one per line, "   >   " and its own message again.
UString ExceptionDescription(const std::exception& E);
// The return addresses of the active calls, innermost first, "$%8.8x"
// each (64-bit addresses in full), separated by ", ".
UString CallStackText();

// The process-wide listeners: the database connections' (bound 50) and the
// forms toolkit's (bound 200). Empty until their start-up.
extern std::unique_ptr<TActivationListener> dbActivationListener;
extern std::unique_ptr<TActivationListener> formActivationListener;
void InitDbActivationListener();
void FinalizeDbActivationListener();
void InitFormActivationListener();
void FinalizeFormActivationListener();

}  // namespace qx
