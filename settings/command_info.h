// The two questions every command of the installation answers the same way:
// "--help" and "--version", each as the only argument. The answer goes to
// standard output in the command's own language; the exit code is 0.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace qx {

enum class TCommandLanguage { English, Hungarian };

// The line naming the command, its program year and version, e.g.
// "qwin-data 2026 (program year 2026, version 27.00)".
std::string CommandVersionLine(std::string_view commandName, TCommandLanguage language);

// The usage text followed by the version line.
void PrintCommandHelp(std::ostream& out, std::string_view commandName, std::string_view usage,
                      TCommandLanguage language);

// When the command line is exactly "--help" or "--version": prints the
// answer to standard output and returns true; the caller then ends with
// exit code 0. Any other command line: false, nothing printed.
bool AnswerHelpOrVersion(int argc, char** argv, std::string_view commandName, std::string_view usage,
                         TCommandLanguage language);

}  // namespace qx
