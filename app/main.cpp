// tarvelo: imports the tax authority's monthly fuel prices into the firm's
// database. Started by ROVA with: database path, user name, password and,
// optionally, the database server's name.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/run_options.h"
#include "app/tarvelo_app.h"
#include "settings/command_info.h"

namespace {

constexpr const char* kUsage =
    "Használat: tarvelo [--preview [--all]] [--page FÁJL] [--unattended] ADATBÁZIS FELHASZNÁLÓ JELSZÓ\n"
    "                   [KISZOLGÁLÓ]\n"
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
    "Kapcsolók (a ROVA nem ad át ilyet):\n"
    "  --preview     letölti és feldolgozza az oldalt, összeveti az adatbázissal, és\n"
    "                kiírja, mi változna (új / eltér / kihagyva); semmit nem ír\n"
    "  --all         a --preview a változatlan (azonos) árakat is kiírja\n"
    "  --page FÁJL   a böngészőből mentett oldalt olvassa letöltés helyett\n"
    "  --unattended  nem kérdez: a hiányzó árakat rögzíti, az eltérő tárolt árakat\n"
    "                megtartja és felsorolja (kimenet és rendszernapló)\n"
    "Kilépési kód: 1, ha az árak rögzítése végigfutott, 2 hibás kapcsolónál, különben 0.\n"
    "Felügyelet nélkül (--unattended) a kilépési kód a futás kimenetele:\n"
    "   0  kész: az árak rögzítve, vagy nem volt mit változtatni\n"
    "   2  az idei árak oldala még nem jelent meg\n"
    "   3  hibás parancssor\n"
    "   4  a beállítási fájl hiányzik vagy nem olvasható\n"
    "   5  az adatbázis-kiszolgáló nem érhető el\n"
    "   6  az adatbázis nem használható (nincs ilyen fájl, elutasított bejelentkezés,\n"
    "      hiányzó jog vagy tábla)\n"
    "   7  az adatbázisban nincs megadva az árak oldalának címe\n"
    "   8  az oldal nem tölthető le\n"
    "   9  az oldalon nincs rögzíthető ár\n"
    "  10  adatbázishiba a frissítés közben\n"
    "  11  a futást leállították\n"
    "  12  egyéb hiba\n";

// Position of the password among the positional arguments.
constexpr int kPasswordArgument = 3;

// A host that starts the program with standard input, output or error
// closed would have the program's own descriptors take their numbers (a
// question would then read the stop pipe). Those that are closed are opened
// on /dev/null: a closed input is the end of input (the answer No), what
// goes to a closed output is dropped.
void openClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one: the ones below are open.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything opens a descriptor of its own.
    openClosedStandardDescriptors();
    if (qx::AnswerHelpOrVersion(argc, argv, "tarvelo", kUsage, qx::TCommandLanguage::Hungarian)) return 0;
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
