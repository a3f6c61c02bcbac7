// A small HTTP/1.1 server on 127.0.0.1 for the tests: one connection at a
// time, every answer closes its connection.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Filled by serve from one request: method and target from the request line, headers in arrival
// order with duplicates and the sender's spelling kept, body cut to Content-Length.
struct HttpRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (case-insensitive); "" when absent.
    std::string Header(const std::string& name) const
    {
        // Scans in arrival order, so with a repeated header the earliest value wins.
        for (const auto& [n, v] : headers)
            if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
        return "";
    }
    // Tells a header sent with an empty value apart from an absent one; Header returns "" in both
    // cases.
    bool HasHeader(const std::string& name) const
    {
        for (const auto& h : headers)
            if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
        return false;
    }
};

// The handler's script for one answer; serve applies the delay first, then reset, then noAnswer,
// then the normal write.
struct HttpAnswer {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Slept in 20 ms steps and cut short when the server stops, so 50 gives three sleeps, 60 ms.
    int delayMs = 0;          // wait this long before answering
    bool noAnswer = false;    // close the connection without a word
    // Done with SO_LINGER set to zero, so the close in run aborts the connection.
    bool resetConnection = false;  // abort the connection (the client sees a reset)
    // A Content-Length the handler put in headers is still sent; this only stops the one serve
    // would add.
    bool omitLength = false;  // no Content-Length: the body ends with the connection
    // Ignored for HEAD requests, whose body is never sent.
    int dripMs = 0;           // send the body one byte at a time, this long apart
};

class LoopbackServer {
public:
    using Handler = std::function<HttpAnswer(const HttpRequest&)>;

    // `address`: the loopback address listened on (127.0.0.1, 127.0.0.2 ...).
    explicit LoopbackServer(Handler handler, const std::string& address = "127.0.0.1")
        : fHandler(std::move(handler)), fAddress(address)
    {
        fListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Lets the bind succeed while an earlier socket on the port is still lingering.
        int one = 1;
        ::setsockopt(fListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
            throw std::runtime_error("loopback server: not an address: " + address);
        // Port 0 makes the kernel pick a free port; getsockname below reads back which one.
        addr.sin_port = 0;
        // Connections made while another is served wait in the backlog of 16.
        if (::bind(fListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fListen, 16) != 0)
            throw std::runtime_error("loopback server: bind/listen failed");
        socklen_t len = sizeof addr;
        ::getsockname(fListen, reinterpret_cast<sockaddr*>(&addr), &len);
        fPort = ntohs(addr.sin_port);
        // Started in the body, after every member is constructed and fPort is known, because run
        // uses them at once.
        fThread = std::thread([this] { run(); });
    }

    // run, readMore and the delay and drip loops all check fStop within about 50 ms, so the join
    // ends soon even mid-answer.
    ~LoopbackServer()
    {
        fStop = true;
        if (fThread.joinable()) fThread.join();
        ::close(fListen);
    }

    int Port() const { return fPort; }
    std::string Url(const std::string& path = "/") const
    {
        return "http://" + fAddress + ":" + std::to_string(fPort) + path;
    }
    std::u16string UUrl(const std::string& path = "/") const
    {
        std::string u = Url(path);
        // Widens each byte to one char16_t, which keeps ASCII URLs as they are.
        return std::u16string(u.begin(), u.end());
    }
    std::vector<HttpRequest> Requests()
    {
        std::lock_guard lock(fMutex);
        // Returns a copy under the lock, since the server thread may be appending meanwhile.
        return fRequests;
    }

    // A port on 127.0.0.1 where nothing listens.
    static int ClosedPort()
    {
        // Binding to port 0 takes a free port; the socket never listens and is closed before
        // returning.
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(s);
        return ntohs(addr.sin_port);
    }

private:
    // Serves one connection fully before the next accept; the 50 ms poll keeps fStop checked while
    // idle.
    void run()
    {
        while (!fStop) {
            pollfd p{fListen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            serve(c);
            ::close(c);
        }
    }

    bool readMore(int c, std::string& buf)
    {
        // Waits at most 5000 ms in 50 ms polls; false on timeout, stop, peer close or error, true
        // after one recv of up to 64 KiB.
        for (int waited = 0; waited < 5000 && !fStop; waited += 50) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char tmp[65536];
            ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
            if (n <= 0) return false;
            buf.append(tmp, static_cast<std::size_t>(n));
            return true;
        }
        return false;
    }

    void serve(int c)
    {
        std::string buf;
        std::size_t headEnd;
        // Reads until the blank line ending the head; anything received past it is the start of
        // the body.
        while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos)
            if (!readMore(c, buf)) return;
        HttpRequest req;
        std::string head = buf.substr(0, headEnd);
        std::size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        // For "GET /x HTTP/1.1", sp1 is 3 and sp2 is 6, so the target is the 2 bytes from 4: "/x".
        std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            std::size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                // Leading spaces are stripped, trailing ones kept.
                std::string v = line.substr(colon + 1);
                while (!v.empty() && v.front() == ' ') v.erase(0, 1);
                req.headers.emplace_back(line.substr(0, colon), v);
            }
            // Skips the CRLF; after the last line pos passes head.size() and the loop ends.
            pos = e + 2;
        }
        std::size_t length = 0;
        if (req.HasHeader("Content-Length")) length = std::stoul(req.Header("Content-Length"));
        // Body bytes that arrived with the head; anything beyond Content-Length is dropped at the
        // cut below.
        std::string body = buf.substr(headEnd + 4);
        while (body.size() < length)
            if (!readMore(c, body)) break;
        req.body = body.substr(0, length);
        {
            std::lock_guard lock(fMutex);
            // Logged before the handler runs, so a test can see the request while its answer is
            // still delayed.
            fRequests.push_back(req);
        }
        HttpAnswer a = fHandler(req);
        for (int waited = 0; waited < a.delayMs && !fStop; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (a.resetConnection) {
            linger l{1, 0};
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            return;
        }
        if (a.noAnswer || fStop) return;
        std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + a.reason + "\r\n";
        bool hasLength = false;
        for (const auto& [n, v] : a.headers) {
            out += n + ": " + v + "\r\n";
            if (strcasecmp(n.c_str(), "Content-Length") == 0) hasLength = true;
        }
        // Body "abcdefgh" gives Content-Length: 8; a HEAD answer also gets the length of the body
        // it omits.
        if (!hasLength && !a.omitLength) out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        if (req.method != "HEAD" && a.dripMs == 0) out += a.body;
        if (a.dripMs > 0 && req.method != "HEAD") {
            // The head at once, then the body a byte at a time until it is
            // sent, the client goes away or the server stops.
            if (::send(c, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return;
            // Emptied so the send loop below has nothing left after the drip.
            out.clear();
            for (std::size_t i = 0; i < a.body.size() && !fStop; ++i) {
                for (int waited = 0; waited < a.dripMs && !fStop; waited += 20)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (::send(c, a.body.data() + i, 1, MSG_NOSIGNAL) != 1) return;
            }
        }
        // Loops because send may take only part of the buffer.
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::send(c, out.data() + done, out.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::shutdown(c, SHUT_WR);
        // let the client read everything before the close
        std::string rest;
        // Returns when the client closes its side, or after at most 5 s.
        readMore(c, rest);
    }

    Handler fHandler;
    std::string fAddress;
    int fListen = -1;
    int fPort = 0;
    // Atomic because the destructor's thread writes it while the server thread reads it.
    std::atomic<bool> fStop{false};
    std::thread fThread;
    // Guards fRequests only.
    std::mutex fMutex;
    std::vector<HttpRequest> fRequests;
};
