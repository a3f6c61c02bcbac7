/*
 * Client for a remote PDF signing service over HTTP: it gets a token for a tax number, uploads a
 * PDF to be signed, downloads the signed copy over the original file and can delete the server's
 * copy. SignPdfOnServer chains these steps in that order, running each one only after the previous
 * step returns 200. Each step sets a deadline, then calls send, which follows only same-origin GET
 * redirects and words transport failures into fLastProblem. answerCode then reads the JSON answer
 * into FSuperObject, which each step resets afterwards. FSignToken from GetToken feeds SignPDF,
 * and FSignedFileURL from SignPDF feeds GetSignedPDF and DeleteSignedFileOnServer, so the steps
 * depend on that order.
 */
#include "signing/sign_server.h"

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <limits>
#include <optional>

#include "diag/logger.h"
#include "platform/error_handling.h"
#include "platform/files.h"
#include "settings/aes_crypt.h"
#include "settings/builtin_values.h"
#include "signing/sign_messages.h"
#include "signing/token_magic.h"
#include "text/text_utils.h"

namespace qx {

namespace {

using nlohmann::json;

const UString ClassName = u"TQuorvexSignServerObject";
const UString TraceFile = u"quorvexeszamla.log";
const UString Masked = u"***";

// Digits and "-" as they are, every other UTF-8 byte as %XX.
UString PathSegment(UStringView taxNumber)
{
    // For example, "12345678-1-42" passes unchanged, "A" becomes "%41", and "é" (two UTF-8 bytes)
    // becomes "%C3%A9".
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : ToUtf8(taxNumber)) {
        if ((c >= '0' && c <= '9') || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high nibble is written first, then the low nibble.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return FromUtf8(out);
}

UString jsonText(const json& o, const char* key)
{
    auto it = o.find(key);
    if (it == o.end()) return {};
    // Strings are returned as they are and numbers as their JSON text (42 gives "42"). Absent keys
    // and other kinds give empty.
    if (it->is_string()) return FromUtf8(it->get<std::string>());
    if (it->is_number()) return FromUtf8(it->dump());
    return {};
}

int jsonInt(const json& o, const char* key)
{
    auto it = o.find(key);
    if (it == o.end()) return 0;
    if (it->is_number_integer() || it->is_number_unsigned() || it->is_number_float()) {
        // Any JSON number is read as a double and truncated toward zero: 3.9 gives 3, and 3e10 is
        // out of int range and gives 0. A string such as " 17 " is trimmed and gives 17. In every
        // failing case 0 comes back, the same as an absent key.
        double v = it->get<double>();
        return v < -2147483648.0 || v > 2147483647.0 ? 0 : static_cast<int>(v);
    }
    int v = 0;
    if (it->is_string() && TryStrToInt(Trim(FromUtf8(it->get<std::string>())), v)) return v;
    return 0;
}

// A usage figure: a non-negative integer within 64 bits, as a JSON number
// or as decimal digits in a string; nothing otherwise (absent, negative,
// fractional, too large).
std::optional<std::int64_t> jsonFigure(const json& o, const char* key)
{
    auto it = o.find(key);
    if (it == o.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        // Unsigned values above the int64 maximum are rejected rather than wrapped to a negative
        // number.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        return v < 0 ? std::nullopt : std::optional<std::int64_t>(v);
    }
    if (it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        std::int64_t v = 0;
        const char* end = text.data() + text.size();
        // Only plain digits are accepted, so "+5", "-3" and " 5" are refused before from_chars.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const auto [ptr, ec] = std::from_chars(text.data(), end, v);
        // from_chars reports out of range for values like "99999999999999999999", and that also
        // gives nothing.
        if (ec != std::errc() || ptr != end) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

// A PDF starts with "%PDF-" (after white space) and holds its end marker
// "%%EOF"; an error page sent as application/pdf does not.
bool LooksLikePdf(const std::string& bytes)
{
    // The explicit length 6 keeps the NUL in the set; without it the literal would end at the NUL.
    const std::size_t start = bytes.find_first_not_of(std::string_view(" \t\r\n\f\0", 6));
    // For example, "  %PDF-1.7 … %%EOF" passes, while an HTML page or an empty body fails, since
    // an empty body leaves start at npos.
    return start != std::string::npos && bytes.compare(start, 5, "%PDF-") == 0 &&
           bytes.find("%%EOF", start + 5) != std::string::npos;
}

bool IsRedirectStatus(int status)
{
    // Other 3xx codes, such as 300 and 304, are not followed; send treats them as non-2xx
    // statuses.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One line of a multi-line error text.
UString OneLine(UStringView text)
{
    UString out;
    for (UChar c : text) {
        const bool lineBreak = c == u'\r' || c == u'\n';
        // A run of CR/LF collapses into one space, and breaks at the start or after a space are
        // dropped. "a\r\nb" gives "a b", "\nx" gives "x", and "a\n" gives "a ".
        if (lineBreak && (out.empty() || out.back() == u' ')) continue;
        out += lineBreak ? u' ' : c;
    }
    return out;
}

// The media type of a Content-Type value without its parameters is
// application/pdf.
bool IsPdfType(UStringView contentType)
{
    // With no ';', find returns npos and substr keeps the whole value.
    UStringView type = contentType.substr(0, contentType.find(u';'));
    return SameText(Trim(type), u"application/pdf");
}

TSignServerSettings SettingsBesideExecutable()
{
    try {
        return ReadSignServerSettings(BuiltInSettingsFile());
    } catch (const Exception& e) {
        // The message is rewrapped so that a settings read failure names this class.
        throw Exception(u"error during Construction of " + ClassName + u": " + e.Message());
    }
}

// Releases a multipart body lent to the component when the call ends.
struct LentForm {
    TqHttpCommunication& http;
    LentForm(TqHttpCommunication& h, TMultipartFormData& form) : http(h) { http.postDatas = &form; }
    ~LentForm() { http.postDatas = nullptr; }
};

// The component's GET stream mode for one call.
struct StreamMode {
    TqHttpCommunication& http;
    explicit StreamMode(TqHttpCommunication& h) : http(h) { http.SetMethodGetisInStreamMode(true); }
    ~StreamMode() { http.SetMethodGetisInStreamMode(false); }
};

}  // namespace

TQuorvexSignServerObject::TQuorvexSignServerObject() : TQuorvexSignServerObject(SettingsBesideExecutable()) {}

TQuorvexSignServerObject::TQuorvexSignServerObject(const TSignServerSettings& settings)
    : FSuperObject(json::object()), fSettings(settings)
{
    // Proxy credentials are passed only with basic authentication; otherwise they are empty.
    const bool withCredentials = settings.ProxyServerBasicAuthentication;
    FHttp = std::make_unique<TqHttpCommunication>(settings.ProxyServerEnable, settings.ProxyServerBasicAuthentication,
                                                  settings.ProxyServerAddress,
                                                  withCredentials ? settings.ProxyServerUsername : UString(),
                                                  withCredentials ? settings.ProxyServerPassword : UString(),
                                                  settings.ProxyServerPort);
    FHttp->SetSecureProtocols({THTTPSecureProtocol::TLS12, THTTPSecureProtocol::TLS13});
    // This limit caps every response, including the signed PDF download. A larger response arrives
    // as an error that send words with MaxSignedPdfBytes.
    FHttp->Client().MaxResponseSize = MaxSignedPdfBytes;
    // Redirects are followed by send, which knows which ones may be.
    FHttp->Client().HandleRedirects = false;
}

TQuorvexSignServerObject::~TQuorvexSignServerObject() = default;

// When this is false, each public step returns 0 without any request; 0 is neither the success
// code 200 nor an HTTP status.
bool TQuorvexSignServerObject::canSend() const { return FHttp && fSettings.Configured(); }

UString TQuorvexSignServerObject::masked(UStringView text) const
{
    UString out(text);
    // Both the raw token and its TokenMagic form are masked, because SignPDF sends the latter.
    // With no token, nothing is replaced.
    if (!FSignToken.empty()) {
        out = StringReplaceAll(out, FSignToken, Masked);
        out = StringReplaceAll(out, TokenMagic(FSignToken), Masked);
    }
    return out;
}

void TQuorvexSignServerObject::trace(UStringView operation, UStringView text) const
{
    appendTimedLineIfFileExists(ClassName + u"." + UString(operation) + u" " + masked(text), TraceFile);
}

void TQuorvexSignServerObject::startOperation()
{
    // The deadline covers the whole step, including redirects and the download, and is set once
    // per step rather than per hop. For example, DeadlineMs 30000 allows 30 seconds from now.
    FHttp->Client().Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(fSettings.DeadlineMs);
}

// Returns 0 for 2xx, the status for other non-redirect answers, and -1 for transport failures or
// refused redirects; only -1 sets fLastProblem. body holds the last response's body.
int TQuorvexSignServerObject::send(UStringView operation, UStringView url, Tqhttpmethod method, UString& body)
{
    constexpr int MaxRedirects = 10;
    UString address(url);
    for (int hop = 0;; ++hop) {
        UString error;
        body = FHttp->HttpCall(address, error, method);
        IHTTPResponse response = FHttp->lastresponse();
        if (!error.empty() || !response) {
            const UString detail = OneLine(error);
            // The user's wording of a time-out (the error arrives worded so).
            static const UString timeOutText =
                Trim(OneLine(TranslateHttpErrorMessage(SocketErrorMessage(10060, u""))).substr(0, 40));
            const bool timedOut = detail.find(u"10060") != UString::npos || detail.find(timeOutText) != UString::npos;
            const auto left = FHttp->Client().Deadline - std::chrono::steady_clock::now();
            // Under one second left means the step's own deadline ran out, so the message gives
            // DeadlineMs in whole seconds (45000 gives 45). Otherwise an earlier time-out is shown
            // with its detail.
            if (timedOut && left < std::chrono::seconds(1))
                fLastProblem = U("időtúllépés: a szolgáltatás nem válaszolt ") + IntToStr(fSettings.DeadlineMs / 1000) +
                               U(" másodpercen belül");
            else if (timedOut)
                fLastProblem = U("időtúllépés (") + detail + u")";
            else if (detail.find(u"larger than the allowed") != UString::npos)
                fLastProblem = U("a válasz túl nagy (legfeljebb ") + IntToStr(MaxSignedPdfBytes) + U(" bájt)");
            else if (detail.find(u"transfer closed with") != UString::npos)
                fLastProblem = U("a válasz csonka: a kapcsolat a vége előtt megszakadt (") + detail + u")";
            else
                fLastProblem = U("a kérés nem sikerült (") + detail + u")";
            trace(operation, u"error: " + error);
            return -1;
        }
        const int status = response->StatusCode();
        // A redirect status without a Location header is not followed; it falls through to the
        // status check and comes back as, for example, 302.
        const UString location = Trim(response->HeaderValue(u"Location"));
        if (IsRedirectStatus(status) && !location.empty()) {
            UString target, refused;
            try {
                target = ResolveRedirectTarget(address, location);
            } catch (const std::exception& e) {
                refused = ExceptionMessage(e);
            }
            // A resolve failure already holds its text in refused. Otherwise the checks run in
            // order: non-GET methods, other origins, then the hop count, so at most 10 redirects
            // are followed.
            if (!refused.empty()) {
            } else if (method != qhM_get) {
                refused = U("csak lekérés követhet átirányítást: ") + target;
            } else if (!SameUrlOrigin(target, address)) {
                refused = U("más címre vezet: ") + target;
            } else if (hop >= MaxRedirects) {
                refused = U("túl sok átirányítás (több mint ") + IntToStr(MaxRedirects) + u")";
            }
            if (refused.empty()) {
                // The next hop repeats the call with the same method, and body is overwritten by
                // that answer.
                address = target;
                continue;
            }
            fLastProblem = U("átirányítás elutasítva (HTTP ") + IntToStr(status) + u", " + refused + u")";
            trace(operation, u"refused redirect: HTTP " + IntToStr(status) + u" to " + location);
            return -1;
        }
        if (status < 200 || status > 299) {
            trace(operation, u"error: HTTP " + IntToStr(status) + u" " + response->StatusText());
            return status;
        }
        return 0;
    }
}

int TQuorvexSignServerObject::answerCode(UStringView body)
{
    // Parsing without exceptions yields a discarded value on bad JSON, which is not an object, so
    // the result is 0. {"result":"ERROR","error_code":"501"} gives 501, "SUCCESS" gives 200, and
    // anything else gives 0. FSuperObject keeps the answer for the caller to read.
    FSuperObject = json::parse(ToUtf8(body), nullptr, false);
    if (!FSuperObject.is_object()) {
        FSuperObject = json::object();
        return 0;
    }
    const UString result = jsonText(FSuperObject, "result");
    if (result == u"SUCCESS") return 200;
    if (result == u"ERROR") return jsonInt(FSuperObject, "error_code");
    return 0;
}

UString TQuorvexSignServerObject::usableFileURL(UStringView operation)
{
    // Callers clear fLastProblem before this, so the check below sees only the problems set here.
    // Scheme and host are compared with BaseURL, but the port is not.
    UString url = Trim(FSignedFileURL);
    if (url.empty()) return {};
    // Only the service's own scheme and host: never a file or another server.
    if (UrlScheme(url) != UrlScheme(fSettings.BaseURL))
        fLastProblem = U("az aláírt fájl címe más sémájú, mint a szolgáltatásé, ezért nem használható: ") + url;
    else if (UrlHost(url).empty() || UrlHost(url) != UrlHost(fSettings.BaseURL))
        fLastProblem = U("az aláírt fájl címe más gépre mutat, mint a szolgáltatásé, ezért nem használható: ") + url;
    if (!fLastProblem.empty()) {
        trace(operation, u"refused address: " + url);
        return {};
    }
    return url;
}

int TQuorvexSignServerObject::GetToken(UStringView ATaxID)
{
    // The old token is cleared first, so a failed call leaves no stale token for SignPDF.
    FSignToken.clear();
    fLastProblem.clear();
    if (!canSend()) return 0;
    startOperation();
    const UString op = u"GetToken";
    trace(op, u"taxNumber: " + UString(ATaxID));
    UString body;
    int code = send(op, fSettings.BaseURL + u"getToken/" + PathSegment(ATaxID), qhM_get, body);
    if (code != 0) return code;
    code = answerCode(body);
    if (FSuperObject.contains("token")) {
        // FSignToken is not yet set, so masked cannot hide the token; a copy with the token
        // replaced is traced instead. The replace handler keeps invalid UTF-8 from throwing.
        json shown = FSuperObject;
        shown["token"] = ToUtf8(Masked);
        trace(op, u"response: " + FromUtf8(shown.dump(-1, ' ', false, json::error_handler_t::replace)));
    } else {
        trace(op, u"response: " + UString(body));
    }
    if (code == 200) {
        FSignToken = jsonText(FSuperObject, "token");
        // A missing or non-numeric "left" gives 0.
        FSignLeft = jsonInt(FSuperObject, "left");
    }
    FSuperObject = json::object();
    return code;
}

std::int64_t TQuorvexSignServerObject::GetUsage(UStringView ATaxID, int& error_code)
{
    // error_code stays -1 unless the figures are read, and the return is 0 on every failure, so
    // callers must check error_code rather than the result.
    error_code = -1;
    fLastProblem.clear();
    if (!canSend()) return 0;
    startOperation();
    UString body;
    int code = send(u"GetUsage", fSettings.BaseURL + u"getUsage/" + PathSegment(ATaxID), qhM_get, body);
    if (code != 0) {
        error_code = code;
        return 0;
    }
    code = answerCode(body);
    std::int64_t left = 0;
    if (code == 200) {
        const auto limit = jsonFigure(FSuperObject, "limit");
        const auto used = jsonFigure(FSuperObject, "used");
        if (limit && used) {
            FSignLimit = *limit;
            fSignUsed = *used;
            // For example, limit 100 and used 37 give 63. Used above limit gives a negative
            // result.
            left = FSignLimit - fSignUsed;
            error_code = 0;
        } else {
            fLastProblem = U("hibás válasz: a \"limit\" és a \"used\" nem 64 biten elférő nemnegatív egész: ") +
                           OneLine(UStringView(body).substr(0, 200));
            trace(u"GetUsage", u"malformed answer: " + UString(body));
        }
    } else if (code != 0) {
        error_code = code;
    }
    FSuperObject = json::object();
    return left;
}

int TQuorvexSignServerObject::SignPDF(UStringView ATaxID, UStringView APDFFile, bool deletable, UStringView Password)
{
    FSignedFileURL.clear();
    fLastProblem.clear();
    if (!canSend()) return 0;
    const UString op = u"SignPDF";
    trace(op, u"taxNumber: " + UString(ATaxID) + u", file: " + UString(APDFFile));
    struct stat st {};
    // Only existing paths that are not regular files are refused here. A missing file passes on to
    // ReadFileBytes, which reports it.
    if (::stat(ToUtf8(APDFFile).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        fLastProblem = (S_ISDIR(st.st_mode) ? U("az aláírandó PDF nem fájl, hanem mappa: ")
                                            : U("az aláírandó PDF nem szabályos fájl: ")) +
                       UString(APDFFile);
        trace(op, u"error: not a file: " + UString(APDFFile));
        return -1;
    }
    // The deadline starts only after the local checks, so they do not use up its time.
    startOperation();
    std::string pdf;
    try {
        pdf = ReadFileBytes(APDFFile);
    } catch (const Exception& e) {
        fLastProblem = U("az aláírandó fájl nem olvasható: ") + e.Message();
        trace(op, u"error: " + e.Message());
        return 0;
    }
    TMultipartFormData form;
    form.AddBytes(u"file", pdf, ExtractFileName(APDFFile), "application/pdf");
    form.AddField(u"taxNumber", ATaxID);
    form.AddField(u"token", TokenMagic(FSignToken));
    if (deletable) form.AddField(u"deletable", u"true");
    if (!Password.empty()) {
        // The password is sent as Base64 of its UTF-8, with the MIME line breaks removed so the
        // field stays one line.
        std::string encoded = Base64EncodeMime(ToUtf8(Password));
        std::erase(encoded, '\r');
        std::erase(encoded, '\n');
        form.AddField(u"password", FromUtf8(encoded), "binary");
    }
    UString body;
    int code;
    {
        // The block ends the loan before the body is parsed.
        LentForm lent(*FHttp, form);
        code = send(op, fSettings.BaseURL + u"signPdf", qhM_post, body);
    }
    if (code != 0) return code;
    code = answerCode(body);
    trace(op, u"response: " + UString(body));
    // This address is what GetSignedPDF and DeleteSignedFileOnServer later check and use.
    if (code == 200) FSignedFileURL = Trim(jsonText(FSuperObject, "file"));
    FSuperObject = json::object();
    return code;
}

int TQuorvexSignServerObject::GetSignedPDF(UStringView ATaxID, UStringView APDFFile)
{
    fLastProblem.clear();
    if (!canSend()) return 0;
    startOperation();
    const UString op = u"GetSignedPDF";
    const UString url = usableFileURL(op);
    if (url.empty()) return 0;
    // Appended to every problem from here on, so the user learns that the unsigned file is intact
    // and where the signed copy stays.
    const UString unchanged = U("; az aláíratlan fájl változatlan, az aláírt példány a szolgáltatásnál maradt: ") + url;
    // In stream mode the body is read through ContentBytes, so send's body string is ignored.
    StreamMode streamMode(*FHttp);
    UString ignored;
    int code = send(op, url, qhM_get, ignored);
    if (code != 0) {
        // Only transport or redirect failures have set fLastProblem; a non-2xx status returns
        // without text.
        if (!fLastProblem.empty()) fLastProblem += unchanged;
        return code;
    }
    IHTTPResponse response = FHttp->lastresponse();
    const UString contentType = response->HeaderValue(u"Content-Type");
    trace(op, u"address: " + url + u", content type: " + contentType);
    const std::string& bytes = response->ContentBytes();
    // Only status 200 counts; other 2xx answers take the non-PDF path below.
    if (response->StatusCode() == 200 && IsPdfType(contentType)) {
        if (!LooksLikePdf(bytes)) {
            fLastProblem = (bytes.empty() ? U("a letöltött PDF üres")
                                          : U("a letöltött fájl nem PDF (nem „%PDF-” kezdetű, vagy nincs benne "
                                              "„%%EOF”)")) +
                           unchanged;
            trace(op, u"error: the body is not a PDF");
            return -1;
        }
        try {
            // The original file is replaced only after the bytes pass the PDF check.
            ReplaceFileBytes(APDFFile, bytes);
        } catch (const Exception& e) {
            fLastProblem = U("az aláírt PDF nem írható ki: ") + e.Message() + unchanged;
            trace(op, u"error: " + e.Message());
            return 0;
        }
        return 200;
    }
    fLastProblem = U("a letöltött válasz nem PDF (") + contentType + u")" + unchanged;
    // A JSON error answer yields its error_code. A SUCCESS answer yields 0, since no PDF came.
    code = answerCode(FromUtf8(bytes));
    FSuperObject = json::object();
    return code == 200 ? 0 : code;
}

int TQuorvexSignServerObject::DeleteSignedFileOnServer()
{
    fLastProblem.clear();
    if (!canSend()) return 0;
    startOperation();
    const UString op = u"DeleteSignedFileOnServer";
    const UString url = usableFileURL(op);
    if (url.empty()) return 0;
    UString body;
    int code = send(op, url, qhM_delete, body);
    if (code != 0) return code;
    code = answerCode(body);
    // The stored address becomes the answer's "file" field, and becomes empty when that field is
    // absent.
    if (code == 200) FSignedFileURL = Trim(jsonText(FSuperObject, "file"));
    FSuperObject = json::object();
    return code;
}

json TQuorvexSignServerObject::ToJson() const { return json{{"SignedFileURL", ToUtf8(FSignedFileURL)}}; }

int TQuorvexSignServerObject::SignPdfOnServer(UStringView taxNumber, UStringView pdfFile, UStringView password,
                                              bool deletable, UString& signedFileURL, UString& message)
{
    signedFileURL.clear();
    message.clear();
    auto withProblem = [this](UString text) {
        // Appends the step's fLastProblem in brackets when there is one.
        return fLastProblem.empty() ? text : text + u" (" + fLastProblem + u")";
    };
    int code = GetToken(taxNumber);
    if (code == 200) {
        code = SignPDF(taxNumber, pdfFile, deletable, password);
        if (code != 200) message = withProblem(SignStepMessage(code, taxNumber));
    } else {
        message = withProblem(TokenStepMessage(code, taxNumber));
    }
    if (code == 200) {
        code = GetSignedPDF(taxNumber, pdfFile);
        // The download text takes fLastProblem as its bracketed detail rather than through
        // withProblem.
        if (code != 200) message = DownloadStepMessage(code, fLastProblem);
    }
    if (code == 200) {
        // The URL is copied before the delete, so the caller still gets it when the delete fails,
        // together with the delete's code.
        signedFileURL = FSignedFileURL;
        if (deletable) {
            code = DeleteSignedFileOnServer();
            if (code != 200) message = withProblem(DeleteStepMessage(code));
        }
    }
    // Problem texts can include server answers and addresses, so the whole message is masked once
    // more.
    message = masked(message);
    return code;
}

}  // namespace qx
