// The client of the maker's PDF signing web service: a firm that has ordered
// a signing package sends a PDF with its tax number, gets it back signed,
// and may have the service delete its copy.
//
// Every operation answers an integer code: 200 for success, the service's
// "error_code" when its answer says "ERROR", 0 when the answer says neither
// (and when nothing was sent: no service configured, no file address), the
// HTTP status of an answer outside 2xx, and -1 for a request that failed
// without an HTTP status (refused, timed out, too large, truncated, a
// redirect refused, TLS) and for a download that is not a PDF; LastProblem
// then says why. Nothing raises.
//
// Requests go to the service's own address only: a request with a body
// (the upload) and a DELETE follow no redirect; a GET follows one only to
// the same scheme, host and port; the signed file's address must have the
// scheme and host of the service's base address. Each request, its
// redirects included, ends within the deadline (Settings().DeadlineMs).
//
// Tracing: GetToken, SignPDF and GetSignedPDF write lines to
// "quorvexeszamla.log" in the program folder when that file exists. The
// token and the value sent for it appear there, and in messages, only as
// "***"; the password never.
#pragma once

#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "http/qhttp_communication.h"
#include "platform/ustring.h"
#include "signing/sign_settings.h"

namespace qx {

// Largest signed PDF (and service answer) accepted, in bytes.
inline constexpr std::int64_t MaxSignedPdfBytes = std::int64_t(64) << 20;

class TQuorvexSignServerObject {
public:
    // From the installation settings file beside the executable.
    TQuorvexSignServerObject();
    explicit TQuorvexSignServerObject(const TSignServerSettings& settings);
    virtual ~TQuorvexSignServerObject();
    TQuorvexSignServerObject(const TQuorvexSignServerObject&) = delete;
    TQuorvexSignServerObject& operator=(const TQuorvexSignServerObject&) = delete;

    // On success the token and the signatures left.
    int GetToken(UStringView ATaxID);
    // Limit minus used on success (error_code 0); otherwise 0 with
    // error_code the code the other operations would give (-1 also for an
    // answer that is neither a success nor an error, and for limit or used
    // that are not non-negative integers within 64 bits, so that 0 always
    // means "no error").
    std::int64_t GetUsage(UStringView ATaxID, int& error_code);
    // Uploads the PDF; on success SignedFileURL is the signed file's address.
    // A PDF that is not a regular file (a folder) is -1, nothing sent.
    int SignPDF(UStringView ATaxID, UStringView APDFFile, bool deletable, UStringView Password);
    // On success the signed PDF has replaced APDFFile (through a link to its
    // target, owner and mode kept: TFileReplacement); anything else leaves
    // APDFFile as it was. A body that does not start with "%PDF-" (after
    // white space) or holds no "%%EOF" is not a PDF: -1.
    int GetSignedPDF(UStringView ATaxID, UStringView APDFFile);
    int DeleteSignedFileOnServer();
    // The published state: {"SignedFileURL": ...}.
    nlohmann::json ToJson() const;

    // The whole exchange: token, upload, download, and the deletion on the
    // service when `deletable`. `message` is empty when all went well; the
    // result is the last code.
    int SignPdfOnServer(UStringView taxNumber, UStringView pdfFile, UStringView password, bool deletable,
                        UString& signedFileURL, UString& message);

    const UString& SignedFileURL() const { return FSignedFileURL; }
    int SignLeft() const { return FSignLeft; }
    std::int64_t SignLimit() const { return FSignLimit; }
    std::int64_t SignUsed() const { return fSignUsed; }
    const TSignServerSettings& Settings() const { return fSettings; }
    // Why the last operation failed when it failed on this side or on the
    // way (file not readable or not a file, time-out, answer too large or
    // truncated, redirect or address refused, not a PDF, malformed usage
    // figures, write error), in the user's words; empty otherwise.
    const UString& LastProblem() const { return fLastProblem; }
    // The HTTP component (time-outs, trusted certificate authorities).
    TqHttpCommunication& Http() { return *FHttp; }

private:
    // Sends; 0 when a 2xx answer arrived (its body in `body`), else the
    // status or -1 (with LastProblem). Failures are traced under `operation`.
    int send(UStringView operation, UStringView url, Tqhttpmethod method, UString& body);
    // Starts the deadline of one operation.
    void startOperation();
    // 200 for "SUCCESS", "error_code" for "ERROR", 0 otherwise; the parsed
    // answer stays in FSuperObject.
    int answerCode(UStringView body);
    bool canSend() const;
    // The signed file's address, or empty (traced) when it may not be used.
    UString usableFileURL(UStringView operation);
    UString masked(UStringView text) const;
    void trace(UStringView operation, UStringView text) const;

    UString FSignToken;
    int FSignLeft = 0;
    std::int64_t FSignLimit = 0;
    std::int64_t fSignUsed = 0;
    UString FSignedFileURL;
    std::unique_ptr<TqHttpCommunication> FHttp;
    nlohmann::json FSuperObject;
    TSignServerSettings fSettings;
    UString fLastProblem;
};

}  // namespace qx
