// A relay on 127.0.0.1 in front of a server's port that counts the client's
// turns: how many times the client spoke after the server had answered (or
// first). A request-answer protocol such as Firebird's makes one turn per
// round trip, however the client splits or batches its writes.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>

#include "test_support/loopback_server.h"

class TurnCountingRelay {
public:
    explicit TurnCountingRelay(int targetPort)
        : fTarget(targetPort), fListener([this](int client) { Relay(client); }, "127.0.0.1", false)
    {}
    int Port() const { return fListener.Port(); }
    // The client's turns since the last reset, over every connection relayed.
    int Turns() const { return fTurns; }
    void Reset() { fTurns = 0; }

private:
    void Relay(int client)
    {
        const int server = ConnectLoopback(fTarget);
        if (server < 0) return;
        bool clientSpoke = false;
        char buf[16384];
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (!fListener.Stopping()) {
            if (::poll(fds, 2, 100) < 0) break;
            bool ended = false;
            for (int i = 0; i < 2 && !ended; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    ended = true;
                    break;
                }
                const bool fromClient = i == 0;
                if (fromClient && !clientSpoke) ++fTurns;
                clientSpoke = fromClient;
                for (ssize_t sent = 0; sent < n;) {
                    const ssize_t w = ::write(fds[1 - i].fd, buf + sent, static_cast<size_t>(n - sent));
                    if (w <= 0) {
                        ended = true;
                        break;
                    }
                    sent += w;
                }
            }
            if (ended) break;
        }
        ::close(server);
    }

    int fTarget;
    std::atomic<int> fTurns{0};
    LoopbackListener fListener;
};
