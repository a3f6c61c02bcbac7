// The preferred unique key of a table (the primary key when it has one, in
// the library and in qwin-dbinfo), required columns by their own flag or
// their domain's, and a generator that refuses a maximum with a fraction.
#include "db/db_test_support.h"
#include "dbinfo/qx_db_server_utils.h"
#include "dbinfo/qx_db_structure_info.h"
#include "dbinfo_test_support.h"

using namespace qx_test;
using qx::U;
using qx::UString;

namespace {

// Each test builds its own database, since some tests write data. In K1 to K3 a unique constraint
// sorts before the primary key; R mixes NOT NULL on the column and on the domain; G has integer,
// two-decimal and double columns.
class KeysAndGenerators : public ::testing::Test {
protected:
    void SetUp() override
    {
        fDb.Exec({
            // The unique index's name sorts before the primary key's.
            u"CREATE TABLE K1 (ID INTEGER NOT NULL, U VARCHAR(5), V INTEGER, PRIMARY KEY (ID), UNIQUE (U))",
            u"CREATE TABLE K2 (ID INTEGER NOT NULL, U VARCHAR(5), V INTEGER, CONSTRAINT PK_K2 PRIMARY KEY (ID), "
            u"CONSTRAINT AK_K2 UNIQUE (U))",
            u"CREATE TABLE K3 (A INTEGER NOT NULL, B INTEGER NOT NULL, U VARCHAR(5), CONSTRAINT AA_K3 UNIQUE (U), "
            u"CONSTRAINT ZZ_K3 PRIMARY KEY (B, A))",
            u"CREATE DOMAIN D_KELL INTEGER NOT NULL",
            u"CREATE DOMAIN D_LEHET INTEGER",
            u"CREATE TABLE R (SAJAT INTEGER NOT NULL, DOMAIN_NN D_KELL, MINDKETTO D_KELL NOT NULL, "
            u"DOMAIN_N D_LEHET, SEMMI INTEGER)",
            u"CREATE TABLE G (ID INTEGER, AR NUMERIC(9,2), EGESZ NUMERIC(9,2), D DOUBLE PRECISION)",
            u"CREATE GENERATOR GEN_G",
        });
        fCon = MakeConnection(fDb);
        fCon->SetConnected(true);
        info = fCon->DbStructureInfo();
        ASSERT_NE(info, nullptr);
        // If the server utilities are not of the Firebird kind, the cast gives null and SetUp
        // fails.
        utils = dynamic_cast<qx::TqxFbServerUtils*>(fCon->ServerUtils());
        ASSERT_NE(utils, nullptr);
    }
    void TearDown() override { fCon->SetConnected(false); }

    FirebirdTestDb fDb;
    std::unique_ptr<qx::TqxConnection> fCon;
    qx::TqxDbStructureInfo* info = nullptr;
    qx::TqxFbServerUtils* utils = nullptr;
};

TEST_F(KeysAndGenerators, ThePrimaryKeyIsThePreferredKey)
{
    struct Case {
        const char16_t* table;
        const char16_t* first;  // the columns of the first line
        int lines;
    } cases[] = {{u"K1", u"ID", 2}, {u"K2", u"ID", 2}, {u"K3", u"A,B", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(qx::ToUtf8(c.table));
        qx::StringList keys;
        ASSERT_TRUE(info->getUniqueIndexPreferPrimaryFields(c.table, keys));
        ASSERT_EQ(keys.Count(), c.lines);
        EXPECT_EQ(keys.ValueFromIndex(0), c.first);
    }
}

TEST_F(KeysAndGenerators, QwinDbInfoUniqueAnswersThePrimaryKey)
{
    fCon->SetConnected(false);  // the command attaches on its own
    SettingsFile settings;
    for (const char* table : {"K1", "K2"}) {
        SCOPED_TRACE(table);
        // The unique command prints the preferred key's columns, which is the primary key ID, not
        // U.
        const CommandResult r = DbInfo(settings, fDb.DatabasePath(), {"unique", table});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "ID\n");
    }
    fCon->SetConnected(true);
}

TEST_F(KeysAndGenerators, ARequiredColumnByItsOwnFlagOrItsDomain)
{
    struct Case {
        const char16_t* column;
        bool required;
    } cases[] = {{u"SAJAT", true}, {u"DOMAIN_NN", true}, {u"MINDKETTO", true}, {u"DOMAIN_N", false}, {u"SEMMI", false}};
    // DOMAIN_NN is required only through D_KELL; DOMAIN_N's domain allows null.
    for (const auto& c : cases) EXPECT_EQ(info->isFieldRequired(u"R", c.column), c.required) << qx::ToUtf8(c.column);
}

TEST_F(KeysAndGenerators, AGeneratorRefusesAMaximumWithAFraction)
{
    // The maximum of AR is 12.75 and of D is 2.5, both with fractions; EGESZ's is a whole 12.00,
    // and ID's is 5.
    fDb.Exec({u"INSERT INTO G VALUES (5, 12.75, 12.00, 2.5)", u"INSERT INTO G VALUES (3, 1.25, 7, 1)"});
    // The generator starts at 99, so a refused call shows up as an unchanged value.
    utils->setGeneratorToValue(u"GEN_G", 99);
    for (const char16_t* column : {u"AR", u"D"}) {
        SCOPED_TRACE(qx::ToUtf8(column));
        try {
            utils->setGeneratorToFieldMaxValue(u"G", column, u"GEN_G");
            ADD_FAILURE() << "set";
        } catch (const qx::Exception& e) {
            EXPECT_NE(e.Message().find(U("nem egész szám")), UString::npos) << qx::ToUtf8(e.Message());
            // The message names the column as table.column.
            EXPECT_NE(e.Message().find(u"G." + UString(column)), UString::npos) << qx::ToUtf8(e.Message());
        }
        EXPECT_EQ(info->getGeneratorValue(u"GEN_G", -1), 99);
    }
    // A whole maximum of a NUMERIC column is taken.
    utils->setGeneratorToFieldMaxValue(u"G", u"EGESZ", u"GEN_G");
    EXPECT_EQ(info->getGeneratorValue(u"GEN_G", -1), 12);
    // The generator can also move down, from 12 to 5.
    utils->setGeneratorToFieldMaxValue(u"G", u"ID", u"GEN_G");
    EXPECT_EQ(info->getGeneratorValue(u"GEN_G", -1), 5);

    // qwin-dbinfo sync-generator fails with the message and changes nothing.
    fCon->SetConnected(false);
    SettingsFile settings;
    const CommandResult r = DbInfo(settings, fDb.DatabasePath(), {"sync-generator", "GEN_G", "G", "AR"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("nem egész szám"), std::string::npos) << r.err;
    // The value is read with a direct query, and it still shows the 5 set before the command ran.
    EXPECT_EQ(QueryText(fDb, u"SELECT GEN_ID(GEN_G, 0) FROM RDB$DATABASE"), u"5");
    fCon->SetConnected(true);
}

}  // namespace
