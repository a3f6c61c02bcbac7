// The shared loopback helpers themselves: a closed port stays closed and
// taken for as long as the test holds it; a scripted answer arrives as set.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "test_support/loopback_server.h"

namespace {

// Binds a new socket (with SO_REUSEADDR, as servers do) to 127.0.0.1:port;
// 0 or the errno of the failure.
int bindError(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const int result = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
    ::close(s);
    return result;
}

// Connects to 127.0.0.1:port; 0 or the errno of the failure.
int connectError(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const int result = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
    ::close(s);
    return result;
}

// The whole answer of a server to one request.
std::string exchange(int port, const std::string& request)
{
    const int s = ConnectLoopback(port);
    if (s < 0) return "";
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    ::close(s);
    return answer;
}

}  // namespace

// Tests in parallel take ports by binding to port 0: a port given up in
// between could be handed to another test's server, which would then answer
// where this test expects a refusal.
TEST(ClosedPortTest, RefusesAndStaysTakenWhileHeld)
{
    const ClosedPort closed;
    ASSERT_GT(closed.Port(), 0);
    EXPECT_EQ(closed.Text(), std::to_string(closed.Port()));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(connectError(closed.Port()), ECONNREFUSED);
    EXPECT_EQ(bindError(closed.Port()), EADDRINUSE);
    EXPECT_EQ(ConnectLoopback(closed.Port()), -1);
}

TEST(LoopbackServerTest, ADrippedBodyComesWholeAfterItsFirstBytes)
{
    LoopbackServer server([](const HttpRequest&) {
        HttpAnswer a;
        a.body = "abcdefgh";
        a.dripAfter = 5;
        a.dripMs = 1;
        return a;
    });
    const std::string answer = exchange(server.Port(), "GET /x HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK") << answer;
    EXPECT_NE(answer.find("Content-Length: 8\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.substr(answer.size() - 12), "\r\n\r\nabcdefgh") << answer;
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/x");
}

TEST(LoopbackServerTest, AHangingAnswerSaysNothingUntilTheServerStops)
{
    auto server = std::make_unique<LoopbackServer>([](const HttpRequest&) {
        HttpAnswer a;
        a.hang = true;
        a.body = "never";
        return a;
    });
    const int s = ConnectLoopback(server->Port());
    ASSERT_GE(s, 0);
    const std::string request = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
    ASSERT_EQ(::send(s, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // Bounded wait until the server holds the request.
    for (int i = 0; i < 500 && server->Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server->Requests().size(), 1u);
    // The server stops: the connection ends, and nothing came before.
    server.reset();
    std::string answer;
    char buf[256];
    ssize_t n;
    while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    ::close(s);
    EXPECT_EQ(n, 0) << "the connection did not end";
    EXPECT_EQ(answer, "");
}
