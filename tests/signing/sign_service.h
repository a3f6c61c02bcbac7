// A scripted signing service on 127.0.0.1, over http or https: each route
// gives the answer the test has set; requests are recorded as received.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ustring.h"
#include "relay.h"
#include "test_support/loopback_server.h"

// A JSON answer.
HttpAnswer JsonAnswer(const std::string& json, int status = 200, const std::string& reason = "OK");
// {"result":"ERROR","error_code":code}
HttpAnswer ErrorAnswer(int code);
HttpAnswer PdfAnswer(const std::string& bytes, const std::string& contentType = "application/pdf");

// The bytes of the signed PDF the service hands out by default.
extern const std::string SignedPdf;
// The token the service hands out by default.
extern const std::string ServiceToken;

class SignService {
public:
    // Routes: GET api/getToken/*, GET api/getUsage/*, POST api/signPdf,
    // GET and DELETE files/* ; "{FILE}" in the signing answer stands for
    // FileURL().
    HttpAnswer token = JsonAnswer(R"({"result":"SUCCESS","token":")" + ServiceToken + R"(","left":7})");
    HttpAnswer usage = JsonAnswer(R"({"result":"SUCCESS","limit":10,"used":3})");
    HttpAnswer sign = JsonAnswer(R"({"result":"SUCCESS","file":"{FILE}"})");
    HttpAnswer download = PdfAnswer(SignedPdf);
    HttpAnswer remove = JsonAnswer(R"({"result":"SUCCESS","file":""})");

    explicit SignService(bool tls);
    qx::UString BaseURL() const { return qx::FromUtf8(Origin() + "/api/"); }
    std::string Origin() const;
    std::string FileURL() const { return Origin() + "/files/alairt-1.pdf"; }
    // "METHOD target" of every request, in order.
    std::vector<std::string> Calls();
    std::vector<HttpRequest> Requests() { return fServer.Requests(); }

private:
    HttpAnswer answer(const HttpRequest& request);

    std::mutex fMutex;
    LoopbackServer fServer;
};

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string transferEncoding;
    std::string content;
};
// The parts as a service reads them from the body and its Content-Type.
std::vector<FormPart> ParseMultipart(const std::string& contentType, const std::string& body);
