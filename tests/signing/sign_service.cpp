/*
 * Builds canned HTTP answers, a scripted signing service, and a parser for multipart form bodies.
 * JsonAnswer, ErrorAnswer and PdfAnswer fill HttpAnswer values that tests assign to the service's
 * public route fields. For each request the loopback server passes in, answer picks one of these
 * fields by method and target. Calls and ParseMultipart let a test check what the client sent.
 */
#include "sign_service.h"

#include <strings.h>

const std::string SignedPdf = "%PDF-1.7\n% signed\n1 0 obj << /Type /Sig >> endobj\n%%EOF\n";
const std::string ServiceToken = "tK7-q9ZrX2-wv";

HttpAnswer JsonAnswer(const std::string& json, int status, const std::string& reason)
{
    HttpAnswer a;
    a.status = status;
    a.reason = reason;
    a.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    a.body = json;
    return a;
}

HttpAnswer ErrorAnswer(int code)
{
    return JsonAnswer(R"({"result":"ERROR","error_code":)" + std::to_string(code) + "}");
}

// Sets no status or reason, leaving HttpAnswer's own starting values.
HttpAnswer PdfAnswer(const std::string& bytes, const std::string& contentType)
{
    HttpAnswer a;
    a.headers = {{"Content-Type", contentType}};
    a.body = bytes;
    return a;
}

// With tls the server uses the test CA, so only clients trusting that CA can connect.
SignService::SignService(bool tls)
    : fServer([this](const HttpRequest& r) { return answer(r); }, tls ? LoopbackTls::TestCa : LoopbackTls::None)
{}

std::string SignService::Origin() const { return fServer.Origin(); }

std::vector<std::string> SignService::Calls()
{
    std::vector<std::string> calls;
    for (const auto& r : fServer.Requests()) calls.push_back(r.method + " " + r.target);
    return calls;
}

HttpAnswer SignService::answer(const HttpRequest& r)
{
    // Route fields are read under fMutex and returned by copy.
    std::lock_guard lock(fMutex);
    auto starts = [&](const char* prefix) { return r.target.rfind(prefix, 0) == 0; };
    if (r.method == "GET" && starts("/api/getToken/")) return token;
    if (r.method == "GET" && starts("/api/getUsage/")) return usage;
    if (r.method == "POST" && r.target == "/api/signPdf") {
        HttpAnswer a = sign;
        // Only the first "{FILE}" is replaced, and 6 is its length. The default sign answer thus
        // names FileURL() as its file.
        if (auto at = a.body.find("{FILE}"); at != std::string::npos) a.body.replace(at, 6, FileURL());
        return a;
    }
    if (r.method == "GET" && starts("/files/")) return download;
    if (r.method == "DELETE" && starts("/files/")) return remove;
    // Any other method or target gets a JSON 404.
    return JsonAnswer(R"({"result":"ERROR","error_code":404})", 404, "Not Found");
}

std::vector<FormPart> ParseMultipart(const std::string& contentType, const std::string& body)
{
    std::vector<FormPart> parts;
    std::size_t b = contentType.find("boundary=");
    if (b == std::string::npos) return parts;
    // The boundary is everything after "boundary=". A quoted one keeps only the text between the
    // quotes, so boundary="ab" gives ab.
    std::string boundary = contentType.substr(b + 9);
    if (!boundary.empty() && boundary.front() == '"') boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    const std::string delimiter = "--" + boundary;
    std::size_t pos = body.find(delimiter);
    while (pos != std::string::npos) {
        pos += delimiter.size();
        // A delimiter followed by "--" is the closing one and ends parsing.
        if (body.compare(pos, 2, "--") == 0) break;
        pos += 2;  // CR LF after the delimiter
        std::size_t headEnd = body.find("\r\n\r\n", pos);
        std::size_t next = body.find("\r\n" + delimiter, headEnd);
        // A missing head end or next delimiter stops parsing, keeping the parts found so far.
        if (headEnd == std::string::npos || next == std::string::npos) break;
        FormPart part;
        std::string head = body.substr(pos, headEnd - pos) + "\r\n";
        for (std::size_t h = 0, e; (e = head.find("\r\n", h)) != std::string::npos; h = e + 2) {
            std::string line = head.substr(h, e - h);
            std::size_t colon = line.find(':');
            // The value starts two characters past the colon, skipping ": ".
            std::string name = line.substr(0, colon), value = line.substr(colon + 2);
            auto param = [&](const std::string& key) {
                // Only quoted parameters written as '; key="..."' are found; 4 skips the "; ", the
                // "=" and the opening quote.
                std::size_t at = value.find("; " + key + "=\"");
                if (at == std::string::npos) return std::string();
                at += key.size() + 4;
                return value.substr(at, value.find('"', at) - at);
            };
            if (strcasecmp(name.c_str(), "Content-Disposition") == 0) {
                part.name = param("name");
                part.fileName = param("filename");
            } else if (strcasecmp(name.c_str(), "Content-Type") == 0) {
                part.contentType = value;
            } else if (strcasecmp(name.c_str(), "Content-Transfer-Encoding") == 0) {
                part.transferEncoding = value;
            }
        }
        part.content = body.substr(headEnd + 4, next - headEnd - 4);
        parts.push_back(part);
        // pos moves onto the next delimiter, so the loop steps over it on the next round.
        pos = next + 2;
    }
    return parts;
}
