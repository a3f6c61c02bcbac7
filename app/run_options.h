// The options of a run, given before the positional arguments (the
// database path, user name, password and server name that ROVA passes,
// which never passes options):
//   --preview     compare the page with the database, print what would
//                 change, write nothing
//   --all         with --preview: also the prices that stay as they are
//   --page FILE   read a saved page instead of downloading
//   --unattended  ask nothing; missing prices stored, differing ones kept
// "--" ends the options.
#pragma once

#include "platform/ustring.h"

namespace qx {

struct TRunOptions {
    bool preview = false;
    bool all = false;  // the preview also lists the unchanged prices
    bool unattended = false;
    UString pageFile;  // empty: download
};

struct TParsedOptions {
    TRunOptions options;
    // Index in argv of the first positional argument (argc when none).
    int firstPositional = 1;
    // Empty, or what is wrong with the options.
    UString error;
};

// Reads the options from argv[1] on; argv[0] is the program.
TParsedOptions ParseRunOptions(int argc, char** argv);

// The usage line shown with an error in the options.
UString RunOptionsUsage();

// The options of this process's run (set by RunTarvelo).
TRunOptions& RunOptions();

}  // namespace qx
