/*
 * Implements the loopback test servers: a few socket helpers, a port held bound but never
 * listening, a listener whose thread polls and hands each accepted connection to a callback,
 * OpenSSL certificate generation, and the HTTP server built on the listener. LoopbackServer gives
 * its listener a lambda calling serve(int), which wraps the socket in a Connection (after a TLS
 * handshake when a context is set), parses one request, records it under fMutex, asks the handler
 * for an HttpAnswer and plays it out. Each wait in that path checks the listener's stop flag, so
 * destroying a server cuts delayed, dripping or hanging answers short. The two TLS contexts are
 * built once per run and shared by all servers.
 */
#include "test_support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace {

void setTimeouts(int fd)
{
    // Five-second receive and send limits, so a blocking read or write on the socket fails instead
    // of waiting forever.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

sockaddr_in loopbackAddress(const std::string& address, int port)
{
    // Port 0 here lets bind pick a free port; a text that is not a dotted IPv4 address throws
    // instead of yielding a zero address.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        throw std::runtime_error("loopback server: not an address: " + address);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

int boundPort(int fd)
{
    // Reads back the port the kernel assigned after binding to port 0, converted from network byte
    // order.
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

}  // namespace

// ---- ports -----------------------------------------------------------------

int ConnectLoopback(int port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopbackAddress("127.0.0.1", port);
    // On failure the socket is closed here and -1 returned, so the caller owns a descriptor only
    // when one comes back.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(s);
        return -1;
    }
    setTimeouts(s);
    return s;
}

ClosedPort::ClosedPort()
{
    // No SO_REUSEADDR: nobody else may bind the port while it is held. A
    // bound TCP socket that does not listen answers every connection with
    // a reset, that is "connection refused".
    fSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0: the kernel picks a free port, which boundPort reads back.
    const sockaddr_in addr = loopbackAddress("127.0.0.1", 0);
    if (fSocket < 0 || ::bind(fSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("closed port: bind failed");
    fPort = boundPort(fSocket);
}

ClosedPort::~ClosedPort() { ::close(fSocket); }

// ---- listener --------------------------------------------------------------

LoopbackListener::LoopbackListener(std::function<void(int)> serve, const std::string& address, bool timeouts)
    : fServe(std::move(serve)), fAddress(address)
{
    const sockaddr_in addr = loopbackAddress(address, 0);
    fListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR lets the bind succeed even while earlier connections on the port linger in
    // TIME_WAIT; the listen backlog is 16.
    int one = 1;
    ::setsockopt(fListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fListen, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fListen, 16) != 0) {
        ::close(fListen);
        throw std::runtime_error("loopback listener: bind/listen failed");
    }
    fPort = boundPort(fListen);
    // Accepts and serves on this one thread, so connections are handled strictly one after
    // another. The 50 ms poll timeout means fStop is seen at least that often between connections,
    // and the listener closes each descriptor after fServe returns, so fServe must not close it.
    fThread = std::thread([this, timeouts] {
        while (!fStop) {
            pollfd p{fListen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // LoopbackServer passes true only for TLS, whose SSL_accept and SSL_write block on the
            // socket directly; plain connections rely on ReadMore's own polling.
            if (timeouts) setTimeouts(c);
            fServe(c);
            ::close(c);
        }
    });
}

LoopbackListener::~LoopbackListener()
{
    // The flag is set before joining so the loop, and any serve that watches Stopping(), ends
    // before the listening socket is closed.
    fStop = true;
    if (fThread.joinable()) fThread.join();
    ::close(fListen);
}

// ---- certificates ------------------------------------------------------------

namespace {

void addExt(X509* cert, X509* issuer, int nid, const char* value)
{
    // The context names issuer and subject so the "hash" and "keyid:always" values can compute key
    // identifiers; X509_add_ext stores its own copy, so the extension is freed here.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("test certificate: bad extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, long serial)
{
    X509* cert = X509_new();
    // Value 2 means X.509 v3, which the extensions require; validity runs from an hour back to a
    // day ahead.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    // A root signs itself, so its authority key identifier equals its own subject key identifier.
    X509* signer = issuer ? issuer : cert;
    addExt(cert, signer, NID_subject_key_identifier, "hash");
    addExt(cert, signer, NID_authority_key_identifier, "keyid:always");
    if (issuer) {
        addExt(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExt(cert, signer, NID_key_usage, "critical,digitalSignature");
        addExt(cert, signer, NID_ext_key_usage, "serverAuth");
        addExt(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    } else {
        addExt(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    X509_sign(cert, issuerKey, EVP_sha256());
    return cert;
}

// A self-signed certificate for 127.0.0.1 (not an authority), one for the
// whole run.
SSL_CTX* selfSignedContext()
{
    static SSL_CTX* const ctx = [] {
        SSL_CTX* c = SSL_CTX_new(TLS_server_method());
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        addExt(cert, cert, NID_subject_alt_name, "IP:127.0.0.1");
        X509_sign(cert, key, EVP_sha256());
        SSL_CTX_use_certificate(c, cert);
        SSL_CTX_use_PrivateKey(c, key);
        X509_free(cert);
        EVP_PKEY_free(key);
        return c;
    }();
    return ctx;
}

}  // namespace

TestPki::TestPki()
{
    // A private folder made by mkdtemp; only the CA certificate goes to disk, for clients to load
    // as trust anchor, while the leaf and its key stay in fCtx.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelo-pki-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fDir = tmpl;
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    // Serial 1 for the authority, 2 for the leaf it signs.
    X509* ca = makeCert(caKey, "Tarvelo Test CA", nullptr, caKey, 1);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* leaf = makeCert(key, "127.0.0.1", ca, caKey, 2);
    fCaFile = fDir + "/ca.pem";
    FILE* f = std::fopen(fCaFile.c_str(), "w");
    if (!f) throw std::runtime_error("test authority: cannot write " + fCaFile);
    PEM_write_X509(f, ca);
    std::fclose(f);
    fCtx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(fCtx, leaf);
    SSL_CTX_use_PrivateKey(fCtx, key);
    X509_free(leaf);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(caKey);
}

TestPki::~TestPki()
{
    SSL_CTX_free(fCtx);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(fDir, ec);
}

TestPki& Pki()
{
    // Created on first use and destroyed at exit, so ca.pem exists for the rest of the run.
    static TestPki pki;
    return pki;
}

// ---- http server -------------------------------------------------------------

// One accepted connection, plain or TLS.
class LoopbackServer::Connection {
public:
    Connection(int fd, SSL* ssl) : fFd(fd), fSsl(ssl) {}

    // Reads what arrives within five seconds; false when the connection
    // ended, nothing came or the server stops.
    bool ReadMore(std::string& buf, const LoopbackListener& listener)
    {
        // Up to 100 polls of 50 ms (five seconds), rechecking Stopping() each round. Bytes already
        // decrypted into the SSL buffer do not show on the socket, so poll is skipped when
        // SSL_pending reports some. It returns after the first chunk; callers loop.
        for (int waited = 0; waited < 5000 && !listener.Stopping(); waited += 50) {
            if (!(fSsl && SSL_pending(fSsl) > 0)) {
                pollfd p{fFd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
            }
            char tmp[65536];
            const ssize_t n = fSsl ? SSL_read(fSsl, tmp, sizeof tmp) : ::recv(fFd, tmp, sizeof tmp, 0);
            if (n <= 0) return false;
            buf.append(tmp, static_cast<std::size_t>(n));
            return true;
        }
        return false;
    }
    // All of it; false when the connection broke.
    bool Send(const char* data, std::size_t size)
    {
        // Loops over partial writes; MSG_NOSIGNAL makes a send to a closed peer fail instead of
        // raising SIGPIPE.
        while (size > 0) {
            const ssize_t n =
                fSsl ? SSL_write(fSsl, data, static_cast<int>(size)) : ::send(fFd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    void ShutdownWrite()
    {
        // TLS sends its close_notify first; the half-close tells the client the answer ended while
        // the server can still read.
        if (fSsl) SSL_shutdown(fSsl);
        ::shutdown(fFd, SHUT_WR);
    }
    void Reset()
    {
        // Linger on with a zero timeout makes the listener's later close send a reset instead of
        // an orderly close.
        linger l{1, 0};
        ::setsockopt(fFd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }

private:
    int fFd;
    SSL* fSsl;
};

LoopbackServer::LoopbackServer(Handler handler, const std::string& address)
    : fHandler(std::move(handler)), fListener([this](int fd) { serve(fd); }, address, false)
{}

// fTls is declared before fListener, so it is set when the listener's constructor reads it to
// decide on time-outs.
LoopbackServer::LoopbackServer(Handler handler, LoopbackTls tls)
    : fHandler(std::move(handler)),
      fTls(tls == LoopbackTls::TestCa       ? Pki().ServerContext()
           : tls == LoopbackTls::SelfSigned ? selfSignedContext()
                                            : nullptr),
      fListener([this](int fd) { serve(fd); }, "127.0.0.1", fTls != nullptr)
{}

LoopbackServer::~LoopbackServer() = default;

std::string LoopbackServer::Origin() const
{
    return std::string(fTls ? "https://" : "http://") + fListener.Address() + ":" + std::to_string(Port());
}

std::vector<HttpRequest> LoopbackServer::Requests()
{
    // A copy under the lock, because the listener thread appends concurrently.
    std::lock_guard lock(fMutex);
    return fRequests;
}

bool LoopbackServer::pause(int ms) const
{
    // Sleeps in 20 ms steps: ms = 50 sleeps at 0, 20 and 40, so 60 ms in all; ms = 0 returns at
    // once.
    for (int waited = 0; waited < ms; waited += 20) {
        if (fListener.Stopping()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !fListener.Stopping();
}

void LoopbackServer::serve(int fd)
{
    if (!fTls) {
        Connection c(fd, nullptr);
        serve(c);
        return;
    }
    SSL* ssl = SSL_new(fTls);
    SSL_set_fd(ssl, fd);
    // A failed handshake drops the connection uncounted and unrecorded; the listener then closes
    // the descriptor.
    if (SSL_accept(ssl) == 1) {
        ++fHandshakes;
        Connection c(fd, ssl);
        serve(c);
    }
    SSL_free(ssl);
}

void LoopbackServer::serve(Connection& c)
{
    auto readMore = [&](std::string& into) { return c.ReadMore(into, fListener); };

    std::string buf;
    std::size_t headEnd;
    // Reads until the blank line ending the head; if the connection ends first, nothing is
    // recorded.
    while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos)
        if (!readMore(buf)) return;
    HttpRequest req;
    std::string head = buf.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    // The target lies between the first and last space: "GET /x HTTP/1.1" gives sp1 = 3, sp2 = 6,
    // target "/x".
    std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    req.method = first.substr(0, sp1);
    req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    // Header lines split at their first colon with leading spaces trimmed; lines without a colon
    // are skipped.
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string line = head.substr(pos, e - pos);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string v = line.substr(colon + 1);
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            req.headers.emplace_back(line.substr(0, colon), v);
        }
        pos = e + 2;
    }
    std::size_t length = 0;
    if (req.HasHeader("Content-Length")) length = std::stoul(req.Header("Content-Length"));
    // Bytes read past the head count toward the body; without Content-Length it is empty, and
    // bytes beyond the length are dropped.
    std::string body = buf.substr(headEnd + 4);
    while (body.size() < length)
        if (!readMore(body)) break;
    req.body = body.substr(0, length);
    {
        // Recorded before the handler runs, so a test sees the request even when no answer ever
        // comes.
        std::lock_guard lock(fMutex);
        fRequests.push_back(req);
    }
    HttpAnswer a = fHandler(req);
    // The delay comes first for every kind of answer, so a stopping server ends it here.
    if (!pause(a.delayMs)) return;
    if (a.resetConnection) {
        c.Reset();
        return;
    }
    if (a.hang) {
        while (pause(20)) {
        }
        return;
    }
    // Returning lets the listener close the socket: the client sees an orderly close with no
    // bytes.
    if (a.noAnswer) return;
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + a.reason + "\r\n";
    bool hasLength = false;
    for (const auto& [n, v] : a.headers) {
        out += n + ": " + v + "\r\n";
        if (strcasecmp(n.c_str(), "Content-Length") == 0) hasLength = true;
    }
    // Added unless the handler set one or asked to omit it; every answer carries Connection:
    // close.
    if (!hasLength && !a.omitLength) out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    // HEAD gets the head, Content-Length included, but no body.
    const bool withBody = req.method != "HEAD";
    if (withBody && a.dripMs > 0) {
        // The head and the first bytes at once, then the rest a byte at a
        // time until it is sent, the client goes away or the server stops.
        const std::size_t atOnce = std::min(a.dripAfter, a.body.size());
        // Body "abcdef", dripAfter 2, dripMs 10: the head and "ab" go at once, then c, d, e and f
        // about 10 ms apart.
        out += a.body.substr(0, atOnce);
        if (!c.Send(out.data(), out.size())) return;
        for (std::size_t i = atOnce; i < a.body.size(); ++i)
            if (!pause(a.dripMs) || !c.Send(a.body.data() + i, 1)) return;
    } else {
        if (withBody) out += a.body;
        c.Send(out.data(), out.size());
    }
    c.ShutdownWrite();
    // let the client read everything before the close
    std::string rest;
    // Waits up to five seconds for the client to close or send before the listener closes the
    // socket.
    readMore(rest);
}
