// Servers on the loopback interface for the tests, one mechanism for every
// test group: a listener that hands each connection to a function, an
// HTTP/1.1 server (plain or TLS) with scripted answers — delayed, dripped,
// withheld, reset — and a port where nothing listens.
//
// Each server serves one connection at a time on a thread of its own, and
// every answer closes its connection. Destroying a server stops it: a
// delayed, dripping or hanging answer ends there.
#pragma once

#include <openssl/ssl.h>
#include <strings.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (case-insensitive); "" when absent.
    std::string Header(const std::string& name) const
    {
        for (const auto& [n, v] : headers)
            if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
        return "";
    }
    bool HasHeader(const std::string& name) const
    {
        for (const auto& h : headers)
            if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
        return false;
    }
};

struct HttpAnswer {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int delayMs = 0;               // wait this long before answering
    bool noAnswer = false;         // close the connection without a word
    bool hang = false;             // keep the connection open without a word until the server stops
    bool resetConnection = false;  // abort the connection (the client sees a reset)
    bool omitLength = false;       // no Content-Length: the body ends with the connection
    int dripMs = 0;                // send the body one byte at a time, this long apart ...
    std::size_t dripAfter = 0;     // ... after this many bytes sent with the head at once
};

// A connection to 127.0.0.1:port (send and receive time-outs of five
// seconds), or -1.
int ConnectLoopback(int port);

// A port on 127.0.0.1 where nothing listens, for as long as this object
// lives: the socket stays bound (and never listens), so no other test can
// take the port in the meantime and every connection is refused.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int Port() const { return fPort; }
    std::string Text() const { return std::to_string(fPort); }

private:
    int fSocket = -1;
    int fPort = 0;
};

// A listening socket on a loopback address whose connections one thread
// hands to `serve`, one after the other; the listener closes each after
// `serve`.
class LoopbackListener {
public:
    // `address`: the loopback address listened on (127.0.0.1, 127.0.0.2 ...);
    // `timeouts`: send and receive time-outs of five seconds on each
    // connection.
    explicit LoopbackListener(std::function<void(int fd)> serve, const std::string& address = "127.0.0.1",
                              bool timeouts = true);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    int Port() const { return fPort; }
    const std::string& Address() const { return fAddress; }
    bool Stopping() const { return fStop; }

private:
    std::function<void(int)> fServe;
    std::string fAddress;
    int fListen = -1;
    int fPort = 0;
    std::atomic<bool> fStop{false};
    std::thread fThread;
};

// Which certificate an https server shows.
enum class LoopbackTls {
    None,        // plain http
    TestCa,      // a certificate for 127.0.0.1 and localhost from the test authority (TestPki)
    SelfSigned,  // a self-signed certificate for 127.0.0.1 that no client trusts
};

// A test certificate authority and a server certificate for 127.0.0.1 and
// localhost signed by it; the authority's certificate is in a PEM file.
class TestPki {
public:
    TestPki();
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;
    const std::string& CaFile() const { return fCaFile; }
    // A server context with the leaf certificate.
    SSL_CTX* ServerContext() const { return fCtx; }

private:
    std::string fDir;
    std::string fCaFile;
    SSL_CTX* fCtx = nullptr;
};
// One for the whole test run.
TestPki& Pki();

class LoopbackServer {
public:
    using Handler = std::function<HttpAnswer(const HttpRequest&)>;

    // `address`: the loopback address listened on (127.0.0.1, 127.0.0.2 ...).
    explicit LoopbackServer(Handler handler, const std::string& address = "127.0.0.1");
    // https on 127.0.0.1 with the certificate `tls` names.
    LoopbackServer(Handler handler, LoopbackTls tls);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return fListener.Port(); }
    // The scheme, address and port, without a path ("http://127.0.0.1:4711").
    std::string Origin() const;
    std::string Url(const std::string& path = "/") const { return Origin() + path; }
    std::u16string UUrl(const std::string& path = "/") const
    {
        std::string u = Url(path);
        return std::u16string(u.begin(), u.end());
    }
    std::vector<HttpRequest> Requests();
    // TLS handshakes the server completed.
    int Handshakes() const { return fHandshakes; }

private:
    class Connection;
    void serve(int fd);
    void serve(Connection& c);
    // Waits up to `ms` unless the server is stopping; false when stopping.
    bool pause(int ms) const;

    Handler fHandler;
    SSL_CTX* fTls = nullptr;  // one for the whole run (not owned)
    std::atomic<int> fHandshakes{0};
    std::mutex fMutex;
    std::vector<HttpRequest> fRequests;
    LoopbackListener fListener;  // last: its thread stops before the rest goes
};
