#include "signing/sign_server.h"

#include "diag/logger.h"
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
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : ToUtf8(taxNumber)) {
        if ((c >= '0' && c <= '9') || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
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
    if (it->is_string()) return FromUtf8(it->get<std::string>());
    if (it->is_number()) return FromUtf8(it->dump());
    return {};
}

int jsonInt(const json& o, const char* key)
{
    auto it = o.find(key);
    if (it == o.end()) return 0;
    if (it->is_number_integer() || it->is_number_unsigned() || it->is_number_float()) {
        double v = it->get<double>();
        return v < -2147483648.0 || v > 2147483647.0 ? 0 : static_cast<int>(v);
    }
    int v = 0;
    if (it->is_string() && TryStrToInt(Trim(FromUtf8(it->get<std::string>())), v)) return v;
    return 0;
}

// The media type of a Content-Type value without its parameters is
// application/pdf.
bool IsPdfType(UStringView contentType)
{
    UStringView type = contentType.substr(0, contentType.find(u';'));
    return SameText(Trim(type), u"application/pdf");
}

TSignServerSettings SettingsBesideExecutable()
{
    try {
        return ReadSignServerSettings(BuiltInSettingsFile());
    } catch (const Exception& e) {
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
    const bool withCredentials = settings.ProxyServerBasicAuthentication;
    FHttp = std::make_unique<TqHttpCommunication>(
        settings.ProxyServerEnable, settings.ProxyServerBasicAuthentication, settings.ProxyServerAddress,
        withCredentials ? settings.ProxyServerUsername : UString(),
        withCredentials ? settings.ProxyServerPassword : UString(), settings.ProxyServerPort);
    FHttp->SetSecureProtocols({THTTPSecureProtocol::TLS12, THTTPSecureProtocol::TLS13});
    FHttp->Client().MaxResponseSize = MaxSignedPdfBytes;
}

TQuorvexSignServerObject::~TQuorvexSignServerObject() = default;

bool TQuorvexSignServerObject::canSend() const { return FHttp && fSettings.Configured(); }

UString TQuorvexSignServerObject::masked(UStringView text) const
{
    UString out(text);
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

int TQuorvexSignServerObject::send(UStringView operation, UStringView url, Tqhttpmethod method, UString& body)
{
    UString error;
    body = FHttp->HttpCall(url, error, method);
    IHTTPResponse response = FHttp->lastresponse();
    if (!error.empty() || !response) {
        trace(operation, u"error: " + error);
        return -1;
    }
    const int status = response->StatusCode();
    if (status < 200 || status > 299) {
        trace(operation, u"error: HTTP " + IntToStr(status) + u" " + response->StatusText());
        return status;
    }
    return 0;
}

int TQuorvexSignServerObject::answerCode(UStringView body)
{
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
    UString url = Trim(FSignedFileURL);
    if (url.empty()) return {};
    if (UrlScheme(url) != UrlScheme(fSettings.BaseURL)) {
        fLastProblem = U("az aláírt fájl címe más sémájú, mint a szolgáltatásé, ezért nem használható: ") + url;
        trace(operation, u"refused address: " + url);
        return {};
    }
    return url;
}

int TQuorvexSignServerObject::GetToken(UStringView ATaxID)
{
    FSignToken.clear();
    if (!canSend()) return 0;
    const UString op = u"GetToken";
    trace(op, u"taxNumber: " + UString(ATaxID));
    UString body;
    int code = send(op, fSettings.BaseURL + u"getToken/" + PathSegment(ATaxID), qhM_get, body);
    if (code != 0) return code;
    code = answerCode(body);
    if (FSuperObject.contains("token")) {
        json shown = FSuperObject;
        shown["token"] = ToUtf8(Masked);
        trace(op, u"response: " + FromUtf8(shown.dump(-1, ' ', false, json::error_handler_t::replace)));
    } else {
        trace(op, u"response: " + UString(body));
    }
    if (code == 200) {
        FSignToken = jsonText(FSuperObject, "token");
        FSignLeft = jsonInt(FSuperObject, "left");
    }
    FSuperObject = json::object();
    return code;
}

int TQuorvexSignServerObject::GetUsage(UStringView ATaxID, int& error_code)
{
    error_code = -1;
    if (!canSend()) return 0;
    UString body;
    int code = send(u"GetUsage", fSettings.BaseURL + u"getUsage/" + PathSegment(ATaxID), qhM_get, body);
    if (code != 0) {
        error_code = code;
        return 0;
    }
    code = answerCode(body);
    int left = 0;
    if (code == 200) {
        FSignLimit = jsonInt(FSuperObject, "limit");
        fSignUsed = jsonInt(FSuperObject, "used");
        left = FSignLimit - fSignUsed;
        error_code = 0;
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
        std::string encoded = Base64EncodeMime(ToUtf8(Password));
        std::erase(encoded, '\r');
        std::erase(encoded, '\n');
        form.AddField(u"password", FromUtf8(encoded), "binary");
    }
    UString body;
    int code;
    {
        LentForm lent(*FHttp, form);
        code = send(op, fSettings.BaseURL + u"signPdf", qhM_post, body);
    }
    if (code != 0) return code;
    code = answerCode(body);
    trace(op, u"response: " + UString(body));
    if (code == 200) FSignedFileURL = Trim(jsonText(FSuperObject, "file"));
    FSuperObject = json::object();
    return code;
}

int TQuorvexSignServerObject::GetSignedPDF(UStringView ATaxID, UStringView APDFFile)
{
    fLastProblem.clear();
    if (!canSend()) return 0;
    const UString op = u"GetSignedPDF";
    const UString url = usableFileURL(op);
    if (url.empty()) return 0;
    const UString unchanged = U("; az aláíratlan fájl változatlan");
    StreamMode streamMode(*FHttp);
    UString ignored;
    int code = send(op, url, qhM_get, ignored);
    if (code != 0) return code;
    IHTTPResponse response = FHttp->lastresponse();
    const UString contentType = response->HeaderValue(u"Content-Type");
    trace(op, u"address: " + url + u", content type: " + contentType);
    const std::string& bytes = FHttp->methodgetDataStream()->Bytes();
    if (response->StatusCode() == 200 && IsPdfType(contentType) && !bytes.empty()) {
        try {
            ReplaceFileBytes(APDFFile, bytes);
        } catch (const Exception& e) {
            fLastProblem = U("az aláírt PDF nem írható ki: ") + e.Message() + unchanged;
            trace(op, u"error: " + e.Message());
            return 0;
        }
        return 200;
    }
    fLastProblem = IsPdfType(contentType) ? U("a letöltött PDF üres")
                                          : U("a letöltött válasz nem PDF (") + contentType + u")";
    fLastProblem += unchanged;
    code = answerCode(FromUtf8(bytes));
    FSuperObject = json::object();
    return code == 200 ? 0 : code;
}

int TQuorvexSignServerObject::DeleteSignedFileOnServer()
{
    if (!canSend()) return 0;
    const UString op = u"DeleteSignedFileOnServer";
    const UString url = usableFileURL(op);
    if (url.empty()) return 0;
    UString body;
    int code = send(op, url, qhM_delete, body);
    if (code != 0) return code;
    code = answerCode(body);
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
        return fLastProblem.empty() ? text : text + u" (" + fLastProblem + u")";
    };
    int code = GetToken(taxNumber);
    if (code == 200) {
        code = SignPDF(taxNumber, pdfFile, deletable, password);
        if (code != 200) message = withProblem(SignStepMessage(code, taxNumber));
    } else {
        message = TokenStepMessage(code, taxNumber);
    }
    if (code == 200) {
        code = GetSignedPDF(taxNumber, pdfFile);
        if (code != 200) message = DownloadStepMessage(code, fLastProblem);
    }
    if (code == 200) {
        signedFileURL = FSignedFileURL;
        if (deletable) {
            code = DeleteSignedFileOnServer();
            if (code != 200) message = DeleteStepMessage(code);
        }
    }
    message = masked(message);
    return code;
}

}  // namespace qx
