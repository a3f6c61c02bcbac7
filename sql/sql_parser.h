// The SQL text analyser each database connection owns.
//
// TsqlParser works on statement texts alone, never asking the server. This
// header holds the base class; the dialects (Firebird, MySQL) live in
// sql/sql_dialects.h and fill the syntax lists.
//
// Texts are UTF-16 with 1-based positions. No operation reads outside the
// text it is given, and every one costs time linear in the text length.
#pragma once

#include "platform/stringlist.h"
#include "platform/ustring.h"

namespace qx {

// A sign found in a statement text: its 1-based position and category
// ("Q" string delimiter, "L" line comment, "B" block begin, "E" block end).
struct tpositionCategory {
    int pos1 = 0;
    UString Category;
};

struct tpositionCategoryComparerByPos1 {
    bool operator()(const tpositionCategory& a, const tpositionCategory& b) const { return a.pos1 < b.pos1; }
};

class TsqlParser {
public:
    virtual ~TsqlParser();

    TsqlParser(const TsqlParser&) = delete;
    TsqlParser& operator=(const TsqlParser&) = delete;

    // ---- normalisation and classification --------------------------------

    // The text without comments, in line-list form (every line ended by
    // CR LF). An empty text stays empty.
    virtual UString removeComments(const UString& str) const;
    // Every string constant, delimiters included, replaced by spaces.
    UString removeStringConstants(const UString& inStr) const;
    // Comments, then string constants, then numeric constants removed.
    UString removeConstantsAndComments(const UString& s) const;
    // The statement returns rows (its first word is SELECT).
    bool isSelectSql(const UString& sqlStr) const;
    // A data-definition, permission or SET statement.
    bool isDDLSql(const UString& sqlStr) const;
    bool isDDLSqlWithoutComments(const UString& isqlStrWithoutComments) const;
    // Trimmed, then upper-cased.
    static UString UppercaseTrim(const UString& str);

    // Driver tag of the dialect ("FB", "MYSQL").
    virtual UString getConnectionDriverName() const = 0;

    // ---- syntax lists (filled by the dialect) ------------------------------
    StringList stringDelimiters;
    StringList lineCommentSigns;
    StringList blockCommentBeginSigns;
    StringList blockCommentEndSigns;
    StringList reservedWordsBeforeFields;
    StringList reservedWordsAfterFields;
    StringList reservedWordsAfterTables;
    StringList acceptedFieldNameQuotes;
    StringList acceptedTableNameQuotes;
    StringList FieldAritmeticOperators;
    StringList FieldCompareOperators;
    StringList FieldBooleanOperators;
    // Characters that end a keyword besides the space.
    UString keywordSeparatorCharacters;

protected:
    TsqlParser();
    // Fills the syntax lists that are still empty. The dialect's constructor
    // calls it once; Parse calls it again.
    virtual void initSyntax() = 0;

private:
    UString removeNumericConstants(const UString& text) const;
};

}  // namespace qx
