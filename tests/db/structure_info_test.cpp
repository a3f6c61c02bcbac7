// Structure information and server utilities of the Firebird kind.
#include <gtest/gtest.h>

#include "db_test_support.h"
#include "dbinfo/qx_db_server_utils.h"
#include "dbinfo/qx_db_structure_info.h"

using namespace qx;
using qx_test::FirebirdTestDb;
using qx_test::MakeConnection;

namespace {

// Each test gets a fresh database with table UZA, whose columns cover several types including a
// computed one, a global temporary table and a view. The fixture also holds a connected connection
// and its structure information object.
class StructureInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.Exec(
            {u"create table UZA (UZAID integer not null primary key, UZANEV varchar(30), PIACI_ARAS smallint, "
             u"AR numeric(15,2), MEGJ blob sub_type text, DUPLA computed by (UZAID * 2))",
             u"create global temporary table GTT_X (A integer) on commit delete rows",
             u"create view V_UZA as select UZAID from UZA"});
        con = MakeConnection(db);
        con->SetConnected(true);
        info = con->DbStructureInfo();
        ASSERT_NE(info, nullptr);
    }

    FirebirdTestDb db;
    std::unique_ptr<TqxConnection> con;
    TqxDbStructureInfo* info = nullptr;
};

}  // namespace

TEST_F(StructureInfo, TablesAndColumns)
{
    StringList tables;
    info->getTableNames(false, tables);
    // Only RDB$ and MON$ names count as system tables (Firebird 3 also
    // lists its SEC$ views).
    StringList user;
    for (const auto& t : tables) {
        EXPECT_NE(Copy(t, 1, 4), u"RDB$");
        EXPECT_NE(Copy(t, 1, 4), u"MON$");
        if (Copy(t, 1, 4) != u"SEC$") user.Add(t);
    }
    EXPECT_EQ(user.Join(u","), u"GTT_X,LOCK,LOCKUSER,UZA,V_UZA");
    // Passing true includes the system tables in the list.
    info->getTableNames(true, tables);
    EXPECT_GE(tables.IndexOf(u"RDB$RELATIONS"), 0);
    // Table lookups ignore letter case. A system table does not count as an existing table.
    EXPECT_TRUE(info->isTableExists(u"uza"));
    EXPECT_FALSE(info->isTableExists(u"RDB$RELATIONS"));

    StringList cols;
    // The columns come back in their defined order. Passing true includes the computed DUPLA
    // column, and passing false leaves it out.
    info->getTableFieldNames(u"uza", cols, true);
    EXPECT_EQ(cols.Join(u","), u"UZAID,UZANEV,PIACI_ARAS,AR,MEGJ,DUPLA");
    info->getTableFieldNames(u"UZA", cols, false);
    EXPECT_EQ(cols.IndexOf(u"DUPLA"), -1);
    EXPECT_TRUE(info->isTableFieldExists(u"uza", u"uzanev"));
    EXPECT_FALSE(info->isTableFieldExists(u"UZA", u"NOPE"));
}

TEST_F(StructureInfo, TemporaryTablesAreEveryRelationThatIsNotPersistent)
{
    ASSERT_NE(con->temporaryTables(), nullptr);
    // Both the global temporary table and the view count as temporary, because neither is a
    // persistent table. The lookup ignores surrounding spaces and letter case.
    EXPECT_TRUE(con->temporaryTables()->Contain(u" gtt_x "));
    EXPECT_TRUE(con->temporaryTables()->Contain(u"V_UZA"));
    EXPECT_FALSE(con->temporaryTables()->Contain(u"UZA"));
}

TEST_F(StructureInfo, ColumnTypesComeFromTheCatalogueAndStayInTheCache)
{
    UString domain, base, sub;
    std::int32_t len = -1, prec = -1;
    // varchar(30) is reported as VARYING with length 30 and precision 0. Its domain is an RDB$
    // name generated by the server.
    ASSERT_TRUE(info->getFieldTypeStr(u"uza", u"uzanev", domain, base, sub, len, prec));
    EXPECT_EQ(base, u"VARYING");
    EXPECT_EQ(len, 30);
    EXPECT_EQ(prec, 0);
    EXPECT_EQ(Copy(domain, 1, 4), u"RDB$");
    // numeric(15,2) is stored as INT64 with sub type 1 and precision 15.
    ASSERT_TRUE(info->getFieldTypeStr(u"UZA", u"AR", domain, base, sub, len, prec));
    EXPECT_EQ(base, u"INT64");
    EXPECT_EQ(sub, u"1");
    EXPECT_EQ(prec, 15);
    base = u"unchanged";
    // An unknown column returns false and leaves the output values as they were.
    EXPECT_FALSE(info->getFieldTypeStr(u"UZA", u"NOPE", domain, base, sub, len, prec));
    EXPECT_EQ(base, u"unchanged");

    EXPECT_TRUE(con->fieldStructures().empty());
    StringList wanted{u"UZA=UZAID", u"UZA=MEGJ", u"UZA=NOPE"};
    auto found = info->getFieldsTypeStructure(wanted);
    // Every column of a queried table comes back, a missing one does not.
    EXPECT_EQ(found.size(), 6u);
    EXPECT_EQ(found.count(u"UZA.NOPE"), 0u);
    ASSERT_TRUE(found.count(u"UZA.MEGJ"));
    EXPECT_EQ(found[u"UZA.MEGJ"]->baseType, u"BLOB");
    EXPECT_EQ(found[u"UZA.MEGJ"]->subType, u"1");
    // Every column of the table went into the connection's cache.
    EXPECT_EQ(con->fieldStructures().size(), 6u);
    // This second query is answered from the cache: it returns the very object stored there.
    // smallint shows as SHORT.
    auto again = info->getFieldsTypeStructure(StringList{u"UZA=PIACI_ARAS"});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.begin()->second->baseType, u"SHORT");
    EXPECT_EQ(again.begin()->second, con->fieldStructures().at(u"UZA.PIACI_ARAS").get());
    // A new connect empties the cache.
    con->SetConnected(false);
    con->SetConnected(true);
    EXPECT_TRUE(con->fieldStructures().empty());
}

TEST_F(StructureInfo, ServerUtilitiesOfFirebird)
{
    TqxDbServerUtils* utils = con->ServerUtils();
    // UserCount is 1, since only this attachment is connected.
    EXPECT_EQ(utils->getConnectionDriverName(), u"FB");
    EXPECT_EQ(utils->getServerVersionStr(), u"2.1 or above");
    EXPECT_EQ(utils->UserCount(), 1);
    // Index 0 and an index past the users give the fallback text, while index 1 gives a non-empty
    // text.
    EXPECT_EQ(utils->GetApp(0), u"Ismeretlen");
    EXPECT_EQ(utils->GetAppShort(9), u"Ismeretlen");
    EXPECT_FALSE(utils->GetApp(1).empty());
    // Constructing the Firebird utilities without a connection throws.
    EXPECT_THROW(TqxFbServerUtils(nullptr), Exception);
}

TEST_F(StructureInfo, SignedInUserNameUpdatesTheLockUserRow)
{
    LoggedUser->SetLoggedUserName(u"uj nev");
    // The signed-in user's name is written into the lock user row's PLOMEKUSERNAME column.
    con->UpdateLockUserPlomekUsername();
    EXPECT_EQ(qx_test::QueryText(db, u"select PLOMEKUSERNAME from LOCKUSER"), u"uj nev");
    // The whole name goes to the column: a name too long for it fails.
    LoggedUser->SetLoggedUserName(u"egy nagyon hosszu felhasznalonev");
    EXPECT_THROW(con->UpdateLockUserPlomekUsername(), Exception);
    LoggedUser->SetLoggedUserName(u"tesztelek");
    // The failed update changed nothing, and setting a new name alone writes nothing, so the
    // column still holds "uj nev".
    EXPECT_EQ(qx_test::QueryText(db, u"select PLOMEKUSERNAME from LOCKUSER"), u"uj nev");
}
