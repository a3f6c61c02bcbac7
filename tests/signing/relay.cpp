#include "relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "settings/aes_crypt.h"

namespace {

void setTimeouts(int fd)
{
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool sendAll(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        data += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace

// ---- listener -------------------------------------------------------------

LoopbackListener::LoopbackListener(std::function<void(int)> serve) : fServe(std::move(serve))
{
    fListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fListen, 16) != 0)
        throw std::runtime_error("loopback listener: bind/listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(fListen, reinterpret_cast<sockaddr*>(&addr), &len);
    fPort = ntohs(addr.sin_port);
    fThread = std::thread([this] {
        while (!fStop) {
            pollfd p{fListen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            setTimeouts(c);
            fServe(c);
            ::close(c);
        }
    });
}

LoopbackListener::~LoopbackListener()
{
    fStop = true;
    fThread.join();
    ::close(fListen);
}

int ConnectLoopback(int port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(s);
        return -1;
    }
    setTimeouts(s);
    return s;
}

// ---- relay ----------------------------------------------------------------

RelayEnd PlainEnd(int fd)
{
    RelayEnd e;
    e.fd = fd;
    e.read = [fd](char* buf, std::size_t n) { return ::recv(fd, buf, n, 0); };
    e.write = [fd](const char* buf, std::size_t n) { return sendAll(fd, buf, n); };
    e.closeWrite = [fd] { ::shutdown(fd, SHUT_WR); };
    return e;
}

void Relay(RelayEnd& a, RelayEnd& b)
{
    bool aOpen = true, bOpen = true;
    int idleMs = 0;
    auto pump = [](RelayEnd& from, RelayEnd& to, bool& open, short revents) {
        if (!open || !(revents & (POLLIN | POLLHUP | POLLERR) || from.pending())) return false;
        char buf[16384];
        ssize_t k = from.read(buf, sizeof buf);
        if (k > 0 && to.write(buf, static_cast<std::size_t>(k))) return true;
        open = false;
        to.closeWrite();
        return true;
    };
    while ((aOpen || bOpen) && idleMs < 5000) {
        pollfd p[2] = {{a.fd, static_cast<short>(aOpen ? POLLIN : 0), 0},
                       {b.fd, static_cast<short>(bOpen ? POLLIN : 0), 0}};
        bool buffered = (aOpen && a.pending()) || (bOpen && b.pending());
        if (::poll(p, 2, buffered ? 0 : 50) < 0) break;
        bool moved = pump(a, b, aOpen, p[0].revents);
        moved = pump(b, a, bOpen, p[1].revents) || moved;
        idleMs = moved ? 0 : idleMs + 50;
    }
}

// ---- certificates ---------------------------------------------------------

namespace {

void addExt(X509* cert, X509* issuer, int nid, const char* value)
{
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
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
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

}  // namespace

TestPki::TestPki()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelo-pki-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fDir = tmpl;
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    X509* ca = makeCert(caKey, "Tarvelo Test CA", nullptr, caKey, 1);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* leaf = makeCert(key, "127.0.0.1", ca, caKey, 2);
    fCaFile = fDir + "/ca.pem";
    FILE* f = std::fopen(fCaFile.c_str(), "w");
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
    std::filesystem::remove_all(fDir, ec);
}

TestPki& Pki()
{
    static TestPki pki;
    return pki;
}

// ---- TLS front ------------------------------------------------------------

TlsFront::TlsFront(int backendPort) : fBackendPort(backendPort), fListener([this](int fd) { serve(fd); }) {}

void TlsFront::serve(int fd)
{
    SSL* ssl = SSL_new(Pki().ServerContext());
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        int backend = ConnectLoopback(fBackendPort);
        if (backend >= 0) {
            RelayEnd client;
            client.fd = fd;
            client.read = [ssl](char* buf, std::size_t n) -> ssize_t {
                return SSL_read(ssl, buf, static_cast<int>(n));
            };
            client.write = [ssl](const char* buf, std::size_t n) {
                return SSL_write(ssl, buf, static_cast<int>(n)) == static_cast<int>(n);
            };
            client.pending = [ssl] { return SSL_pending(ssl) > 0; };
            client.closeWrite = [ssl] { SSL_shutdown(ssl); };
            RelayEnd server = PlainEnd(backend);
            Relay(client, server);
            ::close(backend);
        }
    }
    SSL_free(ssl);
}

// ---- proxy ----------------------------------------------------------------

LoopbackProxy::LoopbackProxy(std::string user, std::string password)
    : fExpected(user.empty() ? "" : "Basic " + qx::Base64EncodeMime(user + ":" + password)),
      fListener([this](int fd) { serve(fd); })
{
}

std::vector<LoopbackProxy::Seen> LoopbackProxy::Requests()
{
    std::lock_guard lock(fMutex);
    return fSeen;
}

void LoopbackProxy::serve(int fd)
{
    std::string buf;
    std::size_t headEnd;
    char tmp[16384];
    while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
        ssize_t k = ::recv(fd, tmp, sizeof tmp, 0);
        if (k <= 0) return;
        buf.append(tmp, static_cast<std::size_t>(k));
    }
    std::string first = buf.substr(0, buf.find("\r\n"));
    std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    Seen seen{first.substr(0, sp1), first.substr(sp1 + 1, sp2 - sp1 - 1), ""};
    // The header lines without the proxy's own ones.
    std::string headers;
    std::size_t pos = first.size() + 2;
    while (pos < headEnd) {
        std::size_t e = buf.find("\r\n", pos);
        std::string line = buf.substr(pos, e - pos);
        pos = e + 2;
        std::string lower = line;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.rfind("proxy-authorization:", 0) == 0) {
            seen.proxyAuthorization = line.substr(line.find(':') + 1);
            seen.proxyAuthorization.erase(0, seen.proxyAuthorization.find_first_not_of(' '));
        } else if (lower.rfind("proxy-connection:", 0) != 0) {
            headers += line + "\r\n";
        }
    }
    {
        std::lock_guard lock(fMutex);
        fSeen.push_back(seen);
    }
    if (!fExpected.empty() && seen.proxyAuthorization != fExpected) {
        const char answer[] =
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(fd, answer, sizeof answer - 1);
        return;
    }
    const std::string local = "127.0.0.1:";
    int backend = -1;
    if (seen.method == "CONNECT") {
        if (seen.target.rfind(local, 0) == 0) backend = ConnectLoopback(std::stoi(seen.target.substr(local.size())));
        if (backend < 0) return;
        const char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
        sendAll(fd, ok, sizeof ok - 1);
        // Bytes the client sent after the request line belong to the tunnel.
        std::string rest = buf.substr(headEnd + 4);
        if (!rest.empty()) sendAll(backend, rest.data(), rest.size());
    } else {
        const std::string origin = "http://" + local;
        if (seen.target.rfind(origin, 0) != 0) return;
        std::size_t slash = seen.target.find('/', origin.size());
        backend = ConnectLoopback(std::stoi(seen.target.substr(origin.size())));
        if (backend < 0) return;
        std::string path = slash == std::string::npos ? "/" : seen.target.substr(slash);
        std::string head = seen.method + " " + path + " HTTP/1.1\r\n" + headers + "\r\n" + buf.substr(headEnd + 4);
        sendAll(backend, head.data(), head.size());
    }
    RelayEnd client = PlainEnd(fd);
    RelayEnd server = PlainEnd(backend);
    Relay(client, server);
    ::close(backend);
}
