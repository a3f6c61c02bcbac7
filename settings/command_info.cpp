/*
 * Prints a command's usage text and a version line built from the program year and version, in
 * English or Hungarian, and answers a lone "--help" or "--version" argument.
 */
#include "settings/command_info.h"

#include <cstring>
#include <iostream>
#include <string>

#include "settings/app_version.h"

namespace qx {

std::string CommandVersionLine(std::string_view commandName, TCommandLanguage language)
{
    EnsureAppVersion();
    const std::string year = ToUtf8(AppVersion->Progyear);
    const std::string version = ToUtf8(AppVersion->Coversion);
    if (language == TCommandLanguage::Hungarian)
        return std::string(commandName) + " " + year + " (programév: " + year + ", verzió: " + version + ")";
    return std::string(commandName) + " " + year + " (program year " + year + ", version " + version + ")";
}

void PrintCommandHelp(std::ostream& out, std::string_view commandName, std::string_view usage,
                      TCommandLanguage language)
{
    out << usage;
    // A usage text without a final line break gets one, and then a blank line sets the version
    // line apart.
    if (!usage.empty() && usage.back() != '\n') out << '\n';
    out << '\n' << CommandVersionLine(commandName, language) << '\n';
}

bool AnswerHelpOrVersion(int argc, char** argv, std::string_view commandName, std::string_view usage,
                         TCommandLanguage language)
{
    // Only a single argument counts: "--help extra" gives argc 3, so the function returns false.
    if (argc != 2 || !argv[1]) return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        PrintCommandHelp(std::cout, commandName, usage, language);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::cout << CommandVersionLine(commandName, language) << '\n';
    } else {
        return false;
    }
    // The stream is flushed so the answer is written before the caller ends the process.
    std::cout.flush();
    return true;
}

}  // namespace qx
