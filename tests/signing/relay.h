// Byte relays on 127.0.0.1 for the signing tests: a TLS front that serves
// https for a plain loopback server, and an http proxy (forwarding and
// CONNECT) that can ask for basic credentials. One connection at a time.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A listening socket on 127.0.0.1 whose connections one thread hands to
// `serve`, one after the other.
class LoopbackListener {
public:
    explicit LoopbackListener(std::function<void(int fd)> serve);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    int Port() const { return fPort; }
    bool Stopping() const { return fStop; }

private:
    std::function<void(int)> fServe;
    int fListen = -1;
    int fPort = 0;
    std::atomic<bool> fStop{false};
    std::thread fThread;
};

// A connection to 127.0.0.1:port, or -1.
int ConnectLoopback(int port);

// One side of a relayed connection.
struct RelayEnd {
    int fd = -1;
    std::function<ssize_t(char*, std::size_t)> read;       // > 0 bytes, else closed
    std::function<bool(const char*, std::size_t)> write;   // false: closed
    std::function<bool()> pending = [] { return false; };  // buffered bytes to read
    std::function<void()> closeWrite;
};
RelayEnd PlainEnd(int fd);
// Copies both ways until both directions have ended (or nothing moved for
// five seconds).
void Relay(RelayEnd& a, RelayEnd& b);

// A test certificate authority and a server certificate for 127.0.0.1 and
// localhost signed by it; the authority's certificate is in a PEM file.
class TestPki {
public:
    TestPki();
    ~TestPki();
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

// https on its own port for the plain server on `backendPort`.
class TlsFront {
public:
    explicit TlsFront(int backendPort);
    int Port() const { return fListener.Port(); }

private:
    void serve(int fd);
    int fBackendPort;
    LoopbackListener fListener;
};

// An http proxy: forwards absolute-form requests and tunnels CONNECT, to
// 127.0.0.1 only. With `user` set it answers 407 unless the request carries
// those basic credentials.
class LoopbackProxy {
public:
    struct Seen {
        std::string method;
        std::string target;
        std::string proxyAuthorization;
    };
    LoopbackProxy(std::string user = "", std::string password = "");
    int Port() const { return fListener.Port(); }
    std::vector<Seen> Requests();

private:
    void serve(int fd);
    std::string fExpected;  // the whole Proxy-Authorization value, or empty
    std::mutex fMutex;
    std::vector<Seen> fSeen;
    LoopbackListener fListener;
};
