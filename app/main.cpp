// tarvelo: imports the tax authority's monthly fuel prices into the firm's
// database. Started by ROVA with: database path, user name, password and,
// optionally, the database server's name.
#include <cstring>
#include <string>
#include <vector>

#include "app/tarvelo_app.h"
#include "settings/command_info.h"

namespace {

constexpr const char* kUsage =
    "Használat: tarvelo ADATBÁZIS FELHASZNÁLÓ JELSZÓ [KISZOLGÁLÓ]\n"
    "           tarvelo --help | --version\n"
    "\n"
    "Letölti a NAV havi üzemanyagárait, és rögzíti őket a cég USER adatbázisában.\n"
    "A ROVA indítja a fenti parancssorral:\n"
    "  ADATBÁZIS    a cég USER adatbázisának (user.fdb) elérési útja\n"
    "  FELHASZNÁLÓ  a ROVA felhasználója\n"
    "  JELSZÓ       a ROVA jelszava (a kapcsolódás fiókját és jelszavát a beállítási\n"
    "               fájl adja: qwin2026.ini a program mellett, csomagból telepítve\n"
    "               /etc/tarvelo/qwin2026.ini)\n"
    "  KISZOLGÁLÓ   az adatbázis-kiszolgáló neve; elhagyható\n"
    "A letöltendő oldal címét a USER adatbázis USERCNF táblájának TarveloNavLink sora adja.\n"
    "Grafikus felület DISPLAY mellett, különben a konzolon fut (TARVELO_UI=gui|console).\n"
    "Kilépési kód: 1, ha az árak rögzítése végigfutott, különben 0.\n";


// Position of the password among the arguments.
constexpr int kPasswordArgument = 3;

}  // namespace

int main(int argc, char** argv)
{
    if (qx::AnswerHelpOrVersion(argc, argv, "tarvelo", kUsage, qx::TCommandLanguage::Hungarian)) return 0;
    // First of all: the password leaves the process's argument memory (which
    // the process list shows) before any other start-up work. The run gets
    // private copies of the arguments. NUL bytes, so that nothing of it shows.
    std::vector<std::string> args(argv, argv + argc);
    if (argc > kPasswordArgument) std::memset(argv[kPasswordArgument], 0, std::strlen(argv[kPasswordArgument]));
    std::vector<char*> own;
    own.reserve(args.size() + 1);
    for (auto& a : args) own.push_back(a.data());
    own.push_back(nullptr);
    return qx::RunTarvelo(argc, own.data());
}
