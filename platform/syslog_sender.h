// Lines for the system log, sent by the program itself over the log's unix
// datagram socket (the format of RFC 3164, as the C library's syslog()).
//
// The socket is /dev/log. TARVELO_SYSLOG_SOCKET, when set and not empty,
// names another socket: a knob for tests and for administrators who collect
// the program's lines elsewhere.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/ustring.h"

namespace qx {

inline constexpr int SyslogFacilityUser = 1;
enum class TSyslogSeverity { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// The socket the lines go to.
std::string SyslogSocketPath();

// One datagram per line: "<PRI>Mmm dd hh:mm:ss ident[pid]: line", facility
// user. Control characters of a line become blanks. Never blocks the run: a
// log that does not take a line waits for room at most a fifth of a second,
// and not at all once it let a line wait in vain. Answers false when a line
// could not be handed over; such lines are counted (a machine without a
// system log, no socket at the path, counts nothing but is told once).
bool SendToSyslog(UStringView ident, TSyslogSeverity severity, const std::vector<UString>& lines);

// The lines the log did not take so far in this process.
long UndeliveredSyslogLines();
// Once per process, when lines were not delivered: their count and why, as
// one line on `to` (standard error); and once, when there was no log socket
// at all, a line that says so.
void ReportUndeliveredSyslogLines(std::ostream& to);

// The datagram of one line (for tests).
std::string SyslogDatagram(UStringView ident, TSyslogSeverity severity, UStringView line);

}  // namespace qx
