// An http proxy on 127.0.0.1 for the signing tests (forwarding and
// CONNECT) that can ask for basic credentials, on the shared loopback
// listener. One connection at a time.
#pragma once

#include <sys/types.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_support/loopback_server.h"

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
