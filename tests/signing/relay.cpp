/*
 * Copies bytes between two sockets in both directions and runs a small HTTP proxy on top of that
 * copy. Relay polls both ends and pumps each readable side into the other, half-closing the writer
 * when a side ends; PlainEnd wraps a raw socket as such an end. The listener's callback hands each
 * socket to serve. serve reads the request head, records method, target and Proxy-Authorization
 * under fMutex, and checks the credentials. It then opens a CONNECT tunnel or rewrites an
 * absolute-form request before relaying both sides. Requests copies the records under the same
 * mutex.
 */
#include "relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "settings/aes_crypt.h"

namespace {

// Loops because send may take fewer bytes than asked. MSG_NOSIGNAL makes writing to a closed peer
// fail instead of raising SIGPIPE. A result of zero or less returns false, so callers learn only
// that the peer stopped taking data.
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

// ---- relay ----------------------------------------------------------------

RelayEnd PlainEnd(int fd)
{
    // pending keeps its default of no buffered bytes. The lambdas capture fd by value and none of
    // them closes it.
    RelayEnd e;
    e.fd = fd;
    e.read = [fd](char* buf, std::size_t n) { return ::recv(fd, buf, n, 0); };
    e.write = [fd](const char* buf, std::size_t n) { return sendAll(fd, buf, n); };
    e.closeWrite = [fd] { ::shutdown(fd, SHUT_WR); };
    return e;
}

// idleMs grows by 50 for each round in which nothing moved, whatever poll actually waited. So 100
// quiet rounds end the loop, as does a poll error.
void Relay(RelayEnd& a, RelayEnd& b)
{
    bool aOpen = true, bOpen = true;
    int idleMs = 0;
    auto pump = [](RelayEnd& from, RelayEnd& to, bool& open, short revents) {
        // Reads only when this direction is open and poll flagged input, hangup or error, or the
        // end holds bytes poll cannot see. A read of zero or less, or a failed write, closes this
        // direction and half-closes the destination. Both outcomes count as activity.
        if (!open || !(revents & (POLLIN | POLLHUP | POLLERR) || from.pending())) return false;
        char buf[16384];
        ssize_t k = from.read(buf, sizeof buf);
        if (k > 0 && to.write(buf, static_cast<std::size_t>(k))) return true;
        open = false;
        to.closeWrite();
        return true;
    };
    while ((aOpen || bOpen) && idleMs < 5000) {
        // A closed direction keeps its slot with no requested events, so p[0] and p[1] always
        // match a and b.
        pollfd p[2] = {{a.fd, static_cast<short>(aOpen ? POLLIN : 0), 0},
                       {b.fd, static_cast<short>(bOpen ? POLLIN : 0), 0}};
        bool buffered = (aOpen && a.pending()) || (bOpen && b.pending());
        // Buffered bytes make poll return at once, so they are pumped without a 50 ms wait.
        if (::poll(p, 2, buffered ? 0 : 50) < 0) break;
        bool moved = pump(a, b, aOpen, p[0].revents);
        // pump runs before the OR, so the second direction is served even when the first moved
        // data.
        moved = pump(b, a, bOpen, p[1].revents) || moved;
        idleMs = moved ? 0 : idleMs + 50;
    }
}

// ---- proxy ----------------------------------------------------------------

LoopbackProxy::LoopbackProxy(std::string user, std::string password)
    : fExpected(user.empty() ? "" : "Basic " + qx::Base64EncodeMime(user + ":" + password)),
      fListener([this](int fd) { serve(fd); })
{}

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
    // A peer that closes before the blank line ends serve with nothing recorded. Body bytes read
    // past the head stay in buf and are forwarded below.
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
        // Proxy-Authorization is kept in the record with leading spaces removed and is never
        // forwarded; Proxy-Connection is dropped.
        if (lower.rfind("proxy-authorization:", 0) == 0) {
            seen.proxyAuthorization = line.substr(line.find(':') + 1);
            seen.proxyAuthorization.erase(0, seen.proxyAuthorization.find_first_not_of(' '));
        } else if (lower.rfind("proxy-connection:", 0) != 0) {
            headers += line + "\r\n";
        }
    }
    {
        std::lock_guard lock(fMutex);
        // Recorded before the credential check, so refused requests also appear in Requests.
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
    // Only the backend opened here is closed by serve.
    Relay(client, server);
    ::close(backend);
}
