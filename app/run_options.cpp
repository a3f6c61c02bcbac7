/*
 * Reads the leading double-dash options of argv into a TParsedOptions and keeps the run's options
 * in one process-wide TRunOptions. The first argument that does not start with "--" ends the
 * options, so option-like words after it stay positionals.
 */
#include "app/run_options.h"

#include <string_view>

namespace qx {

TParsedOptions ParseRunOptions(int argc, char** argv)
{
    TParsedOptions parsed;
    int i = 1;
    for (; i < argc && argv[i]; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") {
            // A lone "--" is skipped itself, so the argument after it is the first positional.
            ++i;
            break;
        }
        if (a.size() < 2 || a.substr(0, 2) != "--") break;
        if (a == "--preview") {
            parsed.options.preview = true;
        } else if (a == "--all") {
            parsed.options.all = true;
        } else if (a == "--unattended") {
            parsed.options.unattended = true;
        } else if (a == "--page" || a.substr(0, 7) == "--page=") {
            std::string_view file;
            if (a == "--page") {
                if (i + 1 >= argc || !argv[i + 1]) {
                    parsed.error = U("A --page kapcsoló után meg kell adni a mentett oldal fájlját.");
                    break;
                }
                // The pre-increment consumes the file name, so the loop does not read it as an
                // option.
                file = argv[++i];
            } else {
                file = a.substr(7);
            }
            if (file.empty()) {
                parsed.error = U("A --page kapcsoló után meg kell adni a mentett oldal fájlját.");
                break;
            }
            parsed.options.pageFile = FromUtf8(file);
        } else {
            parsed.error = U("Ismeretlen kapcsoló: ") + FromUtf8(a);
            break;
        }
    }
    // For example, "prog --preview db u pw" gives 2. After an error, i is the index of the
    // offending argument.
    parsed.firstPositional = i;
    if (parsed.error.empty() && parsed.options.all && !parsed.options.preview)
        parsed.error = U("Az --all kapcsoló csak a --preview kapcsolóval együtt használható.");
    return parsed;
}

UString RunOptionsUsage()
{
    return U(
        "Használat: tarvelo [--preview [--all]] [--page FÁJL] [--unattended] ADATBÁZIS FELHASZNÁLÓ JELSZÓ "
        "[KISZOLGÁLÓ]");
}

TRunOptions& RunOptions()
{
    static TRunOptions options;
    return options;
}

}  // namespace qx
