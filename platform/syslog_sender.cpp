#include "platform/syslog_sender.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace qx {

namespace {

// A datagram longer than this is cut (the log's own limit is about 8 KiB).
constexpr std::size_t kMaxLine = 4000;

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
    std::string text = ToUtf8(line);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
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
    const std::string path = SyslogSocketPath();
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool all = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    for (const UString& line : lines) {
        if (!all) break;
        const std::string datagram = SyslogDatagram(ident, severity, line);
        all = ::send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(datagram.size());
    }
    ::close(fd);
    return all;
}

}  // namespace qx
