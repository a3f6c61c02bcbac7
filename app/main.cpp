// tarvelo: imports the tax authority's monthly fuel prices into the firm's
// database. Started by ROVA with: database path, user name, password and,
// optionally, the database server's name.
#include <cstring>
#include <string>
#include <vector>

#include "app/run_options.h"
#include "app/tarvelo_app.h"

namespace {

// Position of the password among the positional arguments.
constexpr int kPasswordArgument = 3;

}  // namespace

int main(int argc, char** argv)
{
    // First of all: the password leaves the process's argument memory (which
    // the process list shows) before any other start-up work. The run gets
    // private copies of the arguments. NUL bytes, so that nothing of it shows.
    std::vector<std::string> args(argv, argv + argc);
    // Options stand before the positional arguments and move the password.
    const int password = qx::ParseRunOptions(argc, argv).firstPositional + kPasswordArgument - 1;
    if (argc > password) std::memset(argv[password], 0, std::strlen(argv[password]));
    std::vector<char*> own;
    own.reserve(args.size() + 1);
    for (auto& a : args) own.push_back(a.data());
    own.push_back(nullptr);
    return qx::RunTarvelo(argc, own.data());
}
