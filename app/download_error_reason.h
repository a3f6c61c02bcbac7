// The reasons of a failed page download, worded for the user: what
// happened, what it concerns (the server, the address) and what to do, with
// the HTTP client's own text on a line of its own after them.
#pragma once

#include <exception>

#include "platform/ustring.h"

namespace qx {

// The server answered the page's address with an error status (400 or
// more); the page it sent instead is not the price page.
class EPageStatusError : public Exception {
public:
    EPageStatusError(int status, UStringView statusText);
    int Status() const { return fStatus; }
    const UString& StatusText() const { return fStatusText; }

private:
    int fStatus;
    UString fStatusText;
};

enum class TDownloadErrorKind {
    Other,
    HostNotFound,  // the server's name does not resolve
    Refused,       // nothing listens at the server's port
    NotAnswering,  // no answer in time
    Tls,           // the secure connection failed (certificate, protocol)
    Status,        // an error status (404 ...)
    RedirectLoop,  // more redirects than the client follows
    Downgrade,     // a redirect from https to http, which the client refuses
};

// The kind of the failure `e` of a download (an EUrlGetError, an
// EPageStatusError or any other error).
TDownloadErrorKind ClassifyDownloadError(const std::exception& e);

// What follows "Hibaüzenet: " in the download's error box: for a failure
// of a known kind the component's wording when it has one of its own, the
// reason with what it concerns, "Teendő: " and what to do, and the client's
// text as the technical details; for any other error its message.
UString DownloadErrorMessage(UStringView url, const std::exception& e);

}  // namespace qx
