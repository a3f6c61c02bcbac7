// Structure information of the Firebird kind on the test catalogue.
#include "catalogue_fixture.h"
#include "db/db_test_support.h"
#include "dbinfo/qx_db_structure_info.h"

using namespace qx_test;
using qx::StringList;
using qx::UString;

namespace {

// Trims each entry into a vector, so that names and segments from the catalogue compare without
// their surrounding blanks.
std::vector<UString> trimmed(const StringList& l)
{
    std::vector<UString> v;
    for (const UString& s : l) v.push_back(qx::Trim(s));
    return v;
}

// Each test opens its own connection to the shared read-only catalogue and disconnects afterwards.
// info is a raw pointer taken from the connection and is never freed here.
class Catalogue_ : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The structure info is fetched only after the connect, so it belongs to the live
        // connection.
        fCon = MakeConnection(Catalogue());
        fCon->SetConnected(true);
        info = fCon->DbStructureInfo();
    }
    void TearDown() override { fCon->SetConnected(false); }

    std::unique_ptr<qx::TqxConnection> fCon;
    qx::TqxDbStructureInfo* info = nullptr;
};

TEST_F(Catalogue_, RelationsUserOnlyWritableOnlyPersistent)
{
    StringList names;
    // With false the list holds only user relations, in name order. The view V_PARTNER and the
    // temporary table TMP_LISTA count as relations here.
    info->getTableNames(false, names);
    // The connect added the lock tables; the server's own relations
    // (RDB$, MON$ and Firebird 3's SEC$) stay out.
    EXPECT_EQ(names.Items(),
              (std::vector<UString>{u"AUTOID", u"KULCS_NELKUL", u"LOCK", u"LOCKEVENT", u"LOCKUSER", u"PARTNER",
                                    u"SZAMLA", u"TETEL", u"TMP_LISTA", u"URES", u"V_PARTNER"}));
    StringList all;
    // With true the server's own relations are listed as well.
    info->getTableNames(true, all);
    EXPECT_GE(all.IndexOf(u"RDB$RELATIONS"), 0);
    EXPECT_GE(all.IndexOf(u"MON$ATTACHMENTS"), 0);

    StringList writable;
    // Views and the temporary table are left out of the writable list, while an ordinary table
    // such as PARTNER stays in it.
    info->getWritableTableNames(writable);
    EXPECT_EQ(writable.IndexOf(u"V_PARTNER"), -1);
    EXPECT_EQ(writable.IndexOf(u"TMP_LISTA"), -1);
    EXPECT_GE(writable.IndexOf(u"PARTNER"), 0);

    // The lookup ignores case, so the lower-case name finds PARTNER.
    EXPECT_TRUE(info->isTableExists(u"partner"));
    info->setCaseSensitiveTableNames(true);
    EXPECT_TRUE(info->isTableExists(u"partner"));  // upper-cased whatever the setting says
    info->setCaseSensitiveTableNames(false);
    // System relations and unknown names answer false, even though getTableNames(true) lists the
    // system ones.
    EXPECT_FALSE(info->isTableExists(u"RDB$RELATIONS"));
    EXPECT_FALSE(info->isTableExists(u"SEC$USERS"));
    EXPECT_FALSE(info->isTableExists(u"NINCS"));

    // The caller owns the returned list, hence the unique_ptr. Contain trims and ignores case, so
    // " tmp_lista " matches. The view is on the list and the plain table is not.
    std::unique_ptr<qx::Ttemptablelist> temporary(info->getTemporaryTableList());
    EXPECT_TRUE(temporary->Contain(u" tmp_lista "));
    EXPECT_TRUE(temporary->Contain(u"V_PARTNER"));
    EXPECT_FALSE(temporary->Contain(u"PARTNER"));
}

TEST_F(Catalogue_, ColumnsInPositionOrderComputedOnRequest)
{
    StringList with, without;
    // The columns come in position order. With true the computed column BRUTTO is included at its
    // place at the end; with false it is dropped. The table name's case does not matter.
    info->getTableFieldNames(u"szamla", with, true);
    info->getTableFieldNames(u"SZAMLA", without, false);
    EXPECT_EQ(with.Items(), (std::vector<UString>{u"SZAMLAID", u"PARTNERID", u"SORSZAM", u"OSSZEG", u"BRUTTO"}));
    EXPECT_EQ(without.Items(), (std::vector<UString>{u"SZAMLAID", u"PARTNERID", u"SORSZAM", u"OSSZEG"}));
    // Column existence also ignores case, and it sees the computed column.
    EXPECT_TRUE(info->isTableFieldExists(u"szamla", u"brutto"));
    EXPECT_FALSE(info->isTableFieldExists(u"SZAMLA", u"NINCS"));
}

TEST_F(Catalogue_, ColumnTypesAndFlags)
{
    // One row per PARTNER column, holding the expected catalogue type name, sub-type, length,
    // precision, flags and category.
    struct Case {
        const char16_t* field;
        const char16_t* domain;  // nullptr: a generated RDB$ domain
        const char16_t* baseType;
        const char16_t* subType;
        std::int32_t length, precision;
        bool required, computed, validated;
        qx::TqxDbFieldDataTypeCategory category;
        bool onlyNumbers;
    } cases[] = {
        {u"PARTNERID", nullptr, u"LONG", u"0", 4, 0, true, false, false, qx::dtcNumber, true},
        {u"NEV", u"D_NEV", u"VARYING", u"0", 40, 0, true, false, false, qx::dtcText, false},
        {u"ADOSZAM", nullptr, u"TEXT", u"0", 13, 0, false, false, false, qx::dtcText, false},
        // A NOT NULL domain makes the column required as its own flag does.
        {u"KOD", u"D_KOTELEZO", u"LONG", u"0", 4, 0, true, false, false, qx::dtcNumber, true},
        {u"KEDVEZMENY", u"D_SZAZALEK", u"LONG", u"1", 4, 5, false, false, true, qx::dtcNumber, true},
        {u"MEGJ", u"D_MEMO", u"BLOB", u"1", 8, 0, false, false, false, qx::dtcBlob, false},
        {u"FELVETEL", nullptr, u"TIMESTAMP", u"", 8, 0, false, false, false, qx::dtcNumber, true},
        {u"TELJESNEV", nullptr, u"VARYING", u"0", 56, 0, false, true, false, qx::dtcText, false},
        // A NOT NULL dropped later: the column's own flag is no longer 1.
        {u"LAZA", nullptr, u"LONG", u"0", 4, 0, false, false, false, qx::dtcNumber, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qx::ToUtf8(c.field));
        UString domain, baseType, subType;
        // The -1 starting values show whether the lookup wrote its outputs.
        std::int32_t length = -1, precision = -1;
        ASSERT_TRUE(info->getFieldTypeStr(u"partner", c.field, domain, baseType, subType, length, precision));
        // Columns declared with a plain type get a generated domain, so only its RDB$ prefix is
        // checked.
        if (c.domain)
            EXPECT_EQ(domain, c.domain);
        else
            EXPECT_TRUE(domain.starts_with(u"RDB$")) << qx::ToUtf8(domain);
        EXPECT_EQ(baseType, c.baseType);
        EXPECT_EQ(subType, c.subType);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(precision, c.precision);
        // The blanks around " partner " are trimmed before the lookup.
        EXPECT_EQ(info->isFieldRequired(u" partner ", c.field), c.required);
        EXPECT_EQ(info->isCalculatedField(u"PARTNER", c.field), c.computed);
        EXPECT_EQ(info->isValidatedField(u"PARTNER", c.field), c.validated);
        // With false the sub-type-1 blob MEGJ maps to dtcBlob. Below, with true, the same column
        // maps to dtcText, and an unknown column maps to dtcUnknown.
        EXPECT_EQ(info->convertFieldTypeToDbFieldDataTypeCategory(u"PARTNER", c.field, false), c.category);
        EXPECT_EQ(info->onlyNumbersAccepted(u"PARTNER", c.field), c.onlyNumbers);
    }
    EXPECT_EQ(info->convertFieldTypeToDbFieldDataTypeCategory(u"PARTNER", u"MEGJ", true), qx::dtcText);
    EXPECT_EQ(info->convertFieldTypeToDbFieldDataTypeCategory(u"PARTNER", u"NINCS", true), qx::dtcUnknown);
    // A computed column gives back its source expression, and an ordinary column gives back an
    // empty string.
    EXPECT_NE(info->getCalculatedFieldDDL(u"partner", u"teljesnev").find(u"NEV || ' ('"), UString::npos);
    EXPECT_EQ(info->getCalculatedFieldDDL(u"PARTNER", u"NEV"), u"");

    // Lookups that find nothing leave their outputs alone.
    UString d = u"x", b = u"x", s = u"x";
    std::int32_t l = 7, p = 7;
    EXPECT_FALSE(info->getFieldTypeStr(u"PARTNER", u"NINCS", d, b, s, l, p));
    EXPECT_FALSE(info->getDomainData(u"NINCS", b, s, l, p));
    // Both failed calls left their sentinels in place, so the joined text is "x" + "x" + "7" +
    // "7", which is "xx77".
    EXPECT_EQ(b + s + qx::IntToStr(l) + qx::IntToStr(p), u"xx77");
    // The domain name is matched without regard to case. D_SZAZALEK answers the same LONG/1/4/5 as
    // the KEDVEZMENY row above.
    ASSERT_TRUE(info->getDomainData(u"d_szazalek", b, s, l, p));
    EXPECT_EQ(b + u"/" + s + u"/" + qx::IntToStr(l) + u"/" + qx::IntToStr(p), u"LONG/1/4/5");

    std::int32_t length = 0;
    // The CHAR column reports its length of 13; the integer KOD is not a string field.
    EXPECT_TRUE(info->isStringField(u"PARTNER", u"ADOSZAM", length));
    EXPECT_EQ(length, 13);
    EXPECT_FALSE(info->isStringField(u"PARTNER", u"KOD", length));

    std::int32_t blobSub = -1;
    // The blob sub-type comes back 1 for the text blob MEGJ and 0 for the binary KEP. blobSub is
    // reset to -1 to show that a non-blob leaves it untouched.
    EXPECT_TRUE(info->isBlobField(u"partner", u"megj", blobSub));
    EXPECT_EQ(blobSub, 1);
    EXPECT_TRUE(info->isBlobField(u"PARTNER", u"KEP", blobSub));
    EXPECT_EQ(blobSub, 0);
    blobSub = -1;
    EXPECT_FALSE(info->isBlobField(u"PARTNER", u"NEV", blobSub));
    EXPECT_EQ(blobSub, -1);

    UString charsetId, charsetName;
    // The charset name comes back padded, hence the Trim; the id is returned as text.
    ASSERT_TRUE(info->getCharacterSetName(u"PARTNER", u"NEV", charsetId, charsetName));
    EXPECT_EQ(qx::Trim(charsetName), u"WIN1250");
    EXPECT_EQ(charsetId, u"51");
}

TEST_F(Catalogue_, ColumnTypeCacheOneStatementPerTable)
{
    // The const_cast lets the test clear the connection's shared cache, so the size checked below
    // counts only what this call added.
    auto& cache = const_cast<qx::TqxFieldStructures&>(fCon->fieldStructures());
    cache.clear();
    StringList ask{u"PARTNER=NEV", u"szamla=osszeg", u"PARTNER=NINCS"};
    // Requests are TABLE=COLUMN in any case, and keys come back as upper-case TABLE.COLUMN. Three
    // columns were asked for, yet 16 PARTNER columns plus 5 SZAMLA columns, 21 in all, land in the
    // cache.
    auto first = info->getFieldsTypeStructure(ask);
    // Every column of both tables is cached; a missing one answers nothing.
    EXPECT_EQ(cache.size(), 16u + 5u);
    EXPECT_EQ(first.count(u"PARTNER.NINCS"), 0u);
    ASSERT_EQ(first.count(u"PARTNER.NEV"), 1u);
    EXPECT_EQ(first[u"PARTNER.NEV"]->domain, u"D_NEV");
    // The numeric OSSZEG column reports a precision of 15.
    EXPECT_EQ(first[u"SZAMLA.OSSZEG"]->fieldPrecision, 15);

    qx::TParamDataList params(1);
    params[0].tableName = u"partner";
    params[0].fieldName = u"nev";
    // A parameter list with lower-case names resolves to the same upper-case key.
    auto second = info->getFieldsTypeStructureByParams(params);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[u"PARTNER.NEV"], first[u"PARTNER.NEV"]);  // the cached record itself
}

TEST_F(Catalogue_, GeneratorsProceduresTriggers)
{
    StringList generators;
    info->getGeneratorNames(false, generators);
    // The generators come in the listed order, not in name order, since GEN_KISBETUS comes last.
    EXPECT_EQ(generators.Items(), (std::vector<UString>{u"GEN_PARTNER", u"GEN_SZAMLA", u"GEN_KISBETUS"}));
    EXPECT_TRUE(info->isGeneratorExists(u"gen_partner"));
    EXPECT_FALSE(info->isGeneratorExists(u"GEN_NINCS"));
    EXPECT_EQ(info->getGeneratorValue(u"GEN_PARTNER", -1), 41);
    // The quoted, lower-case name reaches a generator whose name is case sensitive; its quotes are
    // passed as part of the argument.
    EXPECT_EQ(info->getGeneratorValue(u"\"gen_kisbetus\"", -1), 7);
    // An existing name gets 1 appended; a blank suggestion falls back to "gen".
    EXPECT_EQ(info->getNewGeneratorName(u"GEN_PARTNER"), u"GEN_PARTNER1");
    EXPECT_EQ(info->getNewGeneratorName(u" "), u"gen");
    // Text that is no identifier never reaches the statement.
    for (const char16_t* hostile : {u"GEN_PARTNER, 0) from rdb$database union select 1", u"1GEN", u"\"a\"b\"", u""})
        EXPECT_THROW(info->getGeneratorValue(hostile, 0), qx::Exception) << qx::ToUtf8(hostile);

    // The procedure lookup trims its argument and ignores case.
    EXPECT_TRUE(info->isProcedureExists(u" partner_db "));
    EXPECT_FALSE(info->isProcedureExists(u"NINCS"));
    StringList ddl;
    // For this kind getStoredProcedureDDL throws instead of filling ddl, and the exact message is
    // pinned.
    try {
        info->getStoredProcedureDDL(u"PARTNER_DB", ddl);
        FAIL() << "getStoredProcedureDDL answered";
    } catch (const qx::Exception& e) {
        EXPECT_EQ(e.Message(), u"Ez az eljárás nem teljes getStoredProcedureDDL");
    }

    StringList all, active;
    // With false every trigger of the table is listed; with true only the active ones, so the
    // inactive PARTNER_BU is missing.
    info->getTriggerNamesForTable(u"partner", all, false);
    info->getTriggerNamesForTable(u"PARTNER", active, true);
    EXPECT_GE(all.IndexOf(u"PARTNER_BI"), 0);
    EXPECT_GE(all.IndexOf(u"PARTNER_BU"), 0);
    EXPECT_GE(active.IndexOf(u"PARTNER_BI"), 0);
    EXPECT_EQ(active.IndexOf(u"PARTNER_BU"), -1);
}

TEST_F(Catalogue_, GeneratorValueOfAnUnconnectedConnectionIsTheDefault)
{
    fCon->SetConnected(false);
    // The connection frees its own object when it disconnects.
    qx::TqxFieldStructures cache;
    // Built on the disconnected connection with a cache of its own, so nothing refers to the
    // connection's freed object.
    qx::TqxFbStructureInfo unconnected(fCon.get(), &cache);
    // Without a connection the supplied default, 99, comes back instead of the generator's value.
    EXPECT_EQ(unconnected.getGeneratorValue(u"GEN_PARTNER", 99), 99);
    // Asking for the value did not reconnect the connection.
    EXPECT_FALSE(fCon->Connected());
}

TEST_F(Catalogue_, IndexesAndTheirSegments)
{
    StringList names;
    info->getIndexNames(false, names);
    for (const char16_t* n : {u"IX_PARTNER_FELVETEL", u"PK_PARTNER", u"UX_PARTNER_NEVKOD", u"U1", u"AAA_TETEL_KOD"})
        EXPECT_GE(names.IndexOf(n), 0) << qx::ToUtf8(n);
    // System indexes generated under RDB$ names are filtered out.
    for (const UString& n : names) EXPECT_FALSE(n.starts_with(u"RDB$")) << qx::ToUtf8(n);
    EXPECT_TRUE(info->isIndexExists(u"ux_partner_nevkod"));
    EXPECT_FALSE(info->isIndexExists(u"NINCS"));
    // A taken name gets 1 appended, so U1 becomes U11; an empty suggestion gives "idx".
    EXPECT_EQ(info->getNewIndexName(u"U1"), u"U11");
    EXPECT_EQ(info->getNewIndexName(u""), u"idx");

    StringList fields;
    // Segments come in index order, so U1 gives B then A rather than name order.
    EXPECT_TRUE(info->getIndexFields(u"u1", fields));
    EXPECT_EQ(trimmed(fields), (std::vector<UString>{u"B", u"A"}));  // segment order
    EXPECT_FALSE(info->getIndexFields(u"NINCS", fields));

    StringList forTable;
    info->getIndexnamesForTable(u"kulcs_nelkul", forTable);
    auto v = trimmed(forTable);
    // The order of getIndexnamesForTable is not fixed, so the test sorts before comparing.
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<UString>{u"U1", u"U2"}));

    StringList idx, segs, flags;
    // Three parallel lists hold one entry per index, in name order: the names, the segments joined
    // by ';', and the flags. A plain index has an empty flag.
    ASSERT_TRUE(info->getIndexDetailedDatas(u"PARTNER", idx, segs, flags));
    EXPECT_EQ(trimmed(idx), (std::vector<UString>{u"IX_PARTNER_FELVETEL", u"PK_PARTNER", u"UQ_PARTNER_ADOSZAM",
                                                  u"UX_PARTNER_NEVKOD"}));
    ASSERT_EQ(segs.Count(), 4);
    EXPECT_EQ(qx::StringReplaceAll(segs[3], u" ", u""), u"NEV;KOD");
    EXPECT_EQ(flags.Items(), (std::vector<UString>{u"", u"UNIQUE_PRIMARYKEY", u"UNIQUE", u"UNIQUE"}));

    // With true only the three unique indexes of PARTNER's four remain, still in name order. The
    // one at [2] is UX_PARTNER_NEVKOD with its segments NEV;KOD.
    auto unique = info->getIndexDetailedDataset(u"partner", true);
    ASSERT_TRUE(unique);
    ASSERT_EQ(unique->size(), 3u);
    EXPECT_EQ((*unique)[0].INDEXNAME, u"PK_PARTNER");
    EXPECT_TRUE((*unique)[0].PRIMARYKEY);
    EXPECT_TRUE((*unique)[2].UNIQUE);
    EXPECT_FALSE((*unique)[2].PRIMARYKEY);
    EXPECT_EQ((*unique)[2].FIELDS, u"NEV;KOD");
    EXPECT_EQ(info->getIndexDetailedDataset(u"PARTNER", false)->size(), 4u);
}

TEST_F(Catalogue_, UniqueKeysPreferConstraintIndexes)
{
    StringList all;
    // Each line is NAME=columns, with the columns sorted alphabetically, so U1's B,A segments read
    // A,B.
    EXPECT_TRUE(info->getUniqueIndexFields(u"KULCS_NELKUL", all));
    EXPECT_EQ(all.Items(), (std::vector<UString>{u"U1=A,B", u"U2=C"}));  // columns alphabetical

    struct Case {
        const char16_t* table;
        std::vector<UString> keys;
    } cases[] = {
        // A plain unique index whose name sorts first does not displace the key.
        {u"TETEL", {u"PK_TETEL=TETELID"}},
        {u"partner", {u"PK_PARTNER=PARTNERID", u"UQ_PARTNER_ADOSZAM=ADOSZAM"}},
        // Without key constraints the unique indexes serve.
        {u"KULCS_NELKUL", {u"U1=A,B", u"U2=C"}},
        {u"URES", {}},
    };
    for (const auto& c : cases) {
        // The leftover line shows that the call clears the list, even for URES, where it answers
        // false.
        StringList keys{u"left over"};
        // The call answers true exactly when at least one key line was written.
        EXPECT_EQ(info->getUniqueIndexPreferPrimaryFields(c.table, keys), !c.keys.empty()) << qx::ToUtf8(c.table);
        EXPECT_EQ(keys.Items(), c.keys) << qx::ToUtf8(c.table);
    }
}

TEST_F(Catalogue_, NewNamesAndTheTableListing)
{
    // An empty or blank suggestion falls back to QXAUTOID. On AUTOID that default is already
    // taken, so the answer carries a number.
    EXPECT_EQ(info->getNewFieldNameForTable(u"AUTOID", u""), u"QXAUTOID2");
    EXPECT_EQ(info->getNewFieldNameForTable(u"URES", u"  "), u"QXAUTOID");
    EXPECT_EQ(info->getNewFieldNameForTable(u"URES", u"ID"), u"ID1");
    // The suggestion is trimmed. On a table that does not exist nothing clashes, so ID comes back
    // unchanged, while on URES it becomes ID1.
    EXPECT_EQ(info->getNonExistFielName(u"NINCS_ILYEN", u"  ID  "), u"ID");
    EXPECT_EQ(info->getNonExistFielName(u"URES", u" ID "), u"ID1");

    StringList listing;
    // The listing is one text; SetText splits it into a title, a rule of 25 '=' signs, a header,
    // and then one line per column.
    listing.SetText(info->getSimpleTableStructure(u"KULCS_NELKUL"));
    ASSERT_EQ(listing.Count(), 6);
    EXPECT_EQ(listing[0], u"Structure of table: KULCS_NELKUL");
    EXPECT_EQ(listing[1], UString(25, u'='));
    EXPECT_EQ(listing[2],
              u"FieldName     uniqueIndex     domain     baseType     subType     fieldLength     fieldPrecision");
    // B comes first in position order. The '*' marks B as part of a unique index, and its
    // generated domain is checked by prefix only.
    EXPECT_TRUE(listing[3].starts_with(u"B     *     RDB$")) << qx::ToUtf8(listing[3]);
    EXPECT_TRUE(listing[3].ends_with(u"     LONG     0     4     0"));
}

}  // namespace
