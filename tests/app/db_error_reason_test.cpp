// The user's reasons of database errors: the Firebird client's own texts
// as they come, classified into the common cases.
#include <gtest/gtest.h>

#include "app/db_error_reason.h"

namespace qx {
namespace {

TEST(DbErrorReason, CommonFirebirdErrorsGetAHungarianReason)
{
    struct Case {
        const char* message;
        const char* reason;
    };
    const Case cases[] = {
        {"Error reading data from the connection.", "Megszakadt a kapcsolat az adatbázis-kiszolgálóval."},
        {"Error writing data to the connection.\r\n-send_packet/send", "Megszakadt a kapcsolat az adatbázis-kiszolgálóval."},
        {"connection shutdown", "Megszakadt a kapcsolat az adatbázis-kiszolgálóval."},
        {"Unable to complete network request to host \"127.0.0.1\".\r\n-Failed to establish a connection.",
         "Az adatbázis-kiszolgáló nem érhető el."},
        {"Your user name and password are not defined. Ask your database administrator to set up a Firebird login.",
         "Az adatbázis-kiszolgáló elutasította a bejelentkezést (hibás felhasználónév vagy jelszó)."},
        {"I/O error during \"open\" operation for file \"/adat/user.fdb\"\r\n-Error while trying to open file\r\n"
         "-No such file or directory",
         "Az adatbázisfájl nem található."},
        {"I/O error during \"open\" operation for file \"/adat/user.fdb\"\r\n-Error while trying to open file\r\n"
         "-Permission denied",
         "Az adatbázisfájl nem írható (csak olvasható, vagy nincs hozzá jogosultság)."},
        {"attempted update on read-only database", "Az adatbázisfájl nem írható (csak olvasható, vagy nincs hozzá jogosultság)."},
        {"lock conflict on no wait transaction\r\n-deadlock\r\n-update conflicts with concurrent update",
         "Az adatokat egy másik program éppen módosítja (zárolási ütközés); próbálja újra később."},
        {"lock time-out on wait transaction", "Az adatokat egy másik program éppen módosítja (zárolási ütközés); próbálja újra később."},
        // Anything else: the server's own text, on one line.
        {"Dynamic SQL Error\r\n-SQL error code = -204\r\n-Table unknown\r\n-UZAAR",
         "Dynamic SQL Error -SQL error code = -204 -Table unknown -UZAAR"},
    };
    for (const auto& c : cases) EXPECT_EQ(DbErrorReason(U(c.message)), U(c.reason)) << c.message;
    EXPECT_EQ(SettingsFileUnreadableReason(u"/opt/qwin2026.ini"), U("A beállítási fájl nem olvasható: /opt/qwin2026.ini"));
}

}  // namespace
}  // namespace qx
