// serve-files: a tiny HTTP server for the demo. It serves the files of one
// folder on 127.0.0.1 (GET and HEAD only, no subfolders), writes the port it
// listens on to standard output (or to a file) and runs until it is killed.
//
//   serve-files FOLDER [PORT] [PORT_FILE]     PORT 0 (default) picks a free one
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Loops because send may take only part of the buffer; on an error or a closed peer it returns
// silently and the rest is not sent. MSG_NOSIGNAL stops a vanished client from raising SIGPIPE.
void sendAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Picks the type by suffix, compared case-sensitively: "page.html" gives text/html, while
// "PAGE.HTML" or "a.png" give application/octet-stream.
std::string contentType(const std::string& name)
{
    auto ends = [&](const char* ext) {
        std::size_t n = std::strlen(ext);
        return name.size() >= n && name.compare(name.size() - n, n, ext) == 0;
    };
    if (ends(".html") || ends(".htm")) return "text/html; charset=utf-8";
    if (ends(".txt")) return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

void answer(int fd, const std::string& folder)
{
    std::string request;
    char buf[4096];
    // Reads until the blank line that ends the headers, or until 64 KiB have arrived; a request
    // body is never read.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, static_cast<std::size_t>(n));
    }
    // Only the request line is parsed: "GET /a.txt?x=1 HTTP/1.1" gives method "GET" and target
    // "/a.txt?x=1", and then name "a.txt".
    std::istringstream line(request.substr(0, request.find("\r\n")));
    std::string method, target;
    line >> method >> target;
    std::string name = target.substr(0, target.find('?'));
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    std::string body;
    int status = 200;
    // Only plain file names of the folder: no subfolders, no way out of it.
    if ((method != "GET" && method != "HEAD") || name.empty() || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos) {
        // A rejected name under GET or HEAD gives 404; any other method gives 405.
        status = method == "GET" || method == "HEAD" ? 404 : 405;
    } else {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        if (!in) {
            status = 404;
        } else {
            std::ostringstream ss;
            ss << in.rdbuf();
            body = ss.str();
        }
    }
    if (status != 200) body = "<html><body>" + std::to_string(status) + "</body></html>";
    // Content-Length is always the body size, so a HEAD answer announces the size a GET would
    // send.
    std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") + "\r\n" +
                       "Content-Type: " + (status == 200 ? contentType(name) : "text/html") + "\r\n" +
                       "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    sendAll(fd, method == "HEAD" ? head : head + body);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: serve-files FOLDER [PORT] [PORT_FILE]\n";
        return 2;
    }
    std::string folder = argv[1];
    // atoi gives 0 for a non-numeric argument, so a bad PORT also makes the kernel choose a free
    // port.
    int port = argc > 2 ? std::atoi(argv[2]) : 0;
    int srv = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(srv, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(srv, 16) != 0) {
        std::perror("serve-files");
        return 1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(srv, reinterpret_cast<sockaddr*>(&addr), &len);
    int actual = ntohs(addr.sin_port);
    if (argc > 3) {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the first accept.
        std::ofstream(argv[3]) << actual << "\n";
    } else {
        std::cout << actual << std::endl;
    }
    // Writes to sockets the client has already closed then fail with an error and do not end the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // Serves one connection at a time: each is read, answered and closed before the next accept,
    // and a failed accept is simply retried.
    for (;;) {
        int fd = ::accept(srv, nullptr, nullptr);
        if (fd < 0) continue;
        answer(fd, folder);
        ::close(fd);
    }
}
