#include "platform/syslog_sender.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <ostream>

#include "platform/stringlist.h"

namespace qx {

namespace {

// A datagram longer than this is cut (the log's own limit is about 8 KiB).
constexpr std::size_t kMaxLine = 4000;

// How long one line may wait for a log that does not take it at once; a
// log that let a line wait this long in vain is not waited for again until
// it takes a line.
constexpr int kWaitMs = 200;

std::atomic<bool> gStalled{false};
std::atomic<long> gUndelivered{0};
std::atomic<bool> gReported{false};
std::mutex gReasonMutex;
std::string gReason;  // why the first undelivered line was not taken
std::atomic<bool> gNoLog{false};
std::atomic<bool> gNoLogReported{false};
std::string gNoLogPath;  // the socket that was not there (under gReasonMutex)

void noteUndelivered(long lines, const std::string& path, int error)
{
    if (lines <= 0) return;
    if (gUndelivered.fetch_add(lines) == 0) {
        std::lock_guard<std::mutex> lock(gReasonMutex);
        gReason = path + ": " +
                  (error == EAGAIN ? "a napló " + std::to_string(kWaitMs) + " ms alatt sem vette át"
                                   : std::string(std::strerror(error)));
    }
}

// Sends one datagram without blocking the run: waits for room a bounded
// time (not at all once the log has stalled). Answers 0 or the error.
int sendBounded(int fd, const std::string& datagram)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(gStalled ? 0 : kWaitMs);
    for (;;) {
        const ssize_t sent = ::send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(datagram.size())) {
            gStalled = false;  // it reads again
            return 0;
        }
        if (sent >= 0) return EMSGSIZE;
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK && error != ENOBUFS) return error;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) {
            gStalled = true;
            return EAGAIN;
        }
        // A signal ends the poll early; the loop keeps the bound.
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kWaitMs)));
    }
}

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string SyslogSocketPath()
{
    const char* own = std::getenv("TARVELO_SYSLOG_SOCKET");
    return own && *own ? std::string(own) : std::string("/dev/log");
}

std::string SyslogDatagram(UStringView ident, TSyslogSeverity severity, UStringView line)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    // The month names of the format are English whatever the locale.
    std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon % 12], local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    // Control characters (C0, C1, the line separators) become blanks.
    std::string text = ToUtf8(PrintableText(line));
    if (text.size() > kMaxLine) {
        // Not inside a UTF-8 sequence.
        std::size_t cut = kMaxLine;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    const int pri = SyslogFacilityUser * 8 + static_cast<int>(severity);
    // Built by appending: a literal put in front of a string makes the
    // optimizer see a copy that may overlap (a false -Wrestrict of GCC 12).
    std::string datagram("<");
    datagram.append(std::to_string(pri)).append(">").append(stamp).append(" ").append(ToUtf8(ident));
    datagram.append("[").append(std::to_string(::getpid())).append("]: ").append(text);
    return datagram;
}

bool SendToSyslog(UStringView ident, TSyslogSeverity severity, const std::vector<UString>& lines)
{
    if (lines.empty()) return true;
    const std::string path = SyslogSocketPath();
    const long count = static_cast<long>(lines.size());
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        noteUndelivered(count, path, ENAMETOOLONG);
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        noteUndelivered(count, path, errno);
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int error = errno;
        ::close(fd);
        // A machine without a system log: no undelivered lines, but the
        // program says once that nothing reached a log.
        if (error == ENOENT) {
            std::lock_guard<std::mutex> lock(gReasonMutex);
            if (!gNoLog.exchange(true)) gNoLogPath = path;
        } else {
            noteUndelivered(count, path, error);
        }
        return false;
    }
    long sent = 0;
    int error = 0;
    for (const UString& line : lines) {
        error = sendBounded(fd, SyslogDatagram(ident, severity, line));
        if (error != 0) break;
        ++sent;
    }
    ::close(fd);
    noteUndelivered(count - sent, path, error);
    return sent == count;
}

long UndeliveredSyslogLines() { return gUndelivered; }

void ReportUndeliveredSyslogLines(std::ostream& to)
{
    if (gNoLog && !gNoLogReported.exchange(true)) {
        std::string path;
        {
            std::lock_guard<std::mutex> lock(gReasonMutex);
            path = gNoLogPath;
        }
        to << "Figyelem: nincs rendszernapló (" << path << " nem létezik), a program sorai nem kerültek naplóba."
           << std::endl;
    }
    const long lines = gUndelivered;
    if (lines == 0 || gReported.exchange(true)) return;
    std::string reason;
    {
        std::lock_guard<std::mutex> lock(gReasonMutex);
        reason = gReason;
    }
    to << "Figyelem: " << lines << " sor nem jutott el a rendszernaplóba (" << reason << ")." << std::endl;
}

}  // namespace qx
