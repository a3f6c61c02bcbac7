// A TLS server on 127.0.0.1 with a self-signed certificate for 127.0.0.1,
// which no client trusts: every handshake fails on the client's side.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/ustring.h"

namespace qx_test {

using qx::IntToStr;
using qx::UString;

// Accepts and handles one connection at a time on a background thread. Handshakes() counts only
// completed TLS handshakes, so a test can check that a client never finished one.
class SelfSignedTlsServer {
public:
    SelfSignedTlsServer()
    {
        // The context is made first because the key and certificate built below are loaded into
        // it.
        fCtx = SSL_CTX_new(TLS_server_method());
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // The validity window is given in seconds from now: from one minute before construction to
        // one hour after.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1");
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
        X509_sign(cert, key, EVP_sha256());
        SSL_CTX_use_certificate(fCtx, cert);
        SSL_CTX_use_PrivateKey(fCtx, key);
        // SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey give the context its own references,
        // so the local ones are released here.
        X509_free(cert);
        EVP_PKEY_free(key);

        fListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname
        // then reads back which one it chose.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fListen, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fListen, reinterpret_cast<sockaddr*>(&addr), &len);
        fPort = ntohs(addr.sin_port);
        // The thread starts last because run() reads fListen and fCtx, which must already be set.
        fThread = std::thread([this] { run(); });
    }
    ~SelfSignedTlsServer()
    {
        // The flag is set before join because run() checks it only between 50 ms polls. The
        // listening socket is closed after join so the thread never polls a closed descriptor.
        fStop = true;
        fThread.join();
        ::close(fListen);
        SSL_CTX_free(fCtx);
    }
    UString Url() const { return u"https://127.0.0.1:" + IntToStr(fPort) + u"/"; }
    int Port() const { return fPort; }
    int Handshakes() const { return fHandshakes; }

private:
    void run()
    {
        while (!fStop) {
            pollfd p{fListen, POLLIN, 0};
            // A timeout (0) or an error goes back to the loop test, so fStop is seen within about
            // 50 ms while no client connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // A two-second receive timeout bounds each blocking read in the handshake and in
            // SSL_read, so a silent client cannot hold the loop indefinitely.
            timeval tv{2, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            SSL* ssl = SSL_new(fCtx);
            SSL_set_fd(ssl, c);
            // SSL_accept returns 1 only when the handshake completes; every other result skips
            // straight to cleanup.
            if (SSL_accept(ssl) == 1) {
                ++fHandshakes;
                // Content-Length 6 is the length of the body "secret".
                const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret";
                char buf[4096];
                // Reads one chunk of the request and ignores its content.
                SSL_read(ssl, buf, sizeof buf);
                // sizeof answer - 1 leaves out the terminating NUL.
                SSL_write(ssl, answer, sizeof answer - 1);
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            ::close(c);
        }
    }

    SSL_CTX* fCtx = nullptr;
    int fListen = -1;
    int fPort = 0;
    // Atomic because the destructor writes it on another thread while run() reads it.
    std::atomic<bool> fStop{false};
    // Incremented by the server thread and read by the test thread through Handshakes().
    std::atomic<int> fHandshakes{0};
    std::thread fThread;
};

}  // namespace qx_test
