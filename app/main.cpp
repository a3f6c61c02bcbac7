// tarvelo: imports the tax authority's monthly fuel prices into the firm's
// database. Started by ROVA with: database path, user name, password and,
// optionally, the database server's name.
#include "app/tarvelo_app.h"

int main(int argc, char** argv) { return qx::RunTarvelo(argc, argv); }
