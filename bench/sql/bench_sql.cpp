// Throughput of removeConstantsAndComments, Parse and getParamDatasBySql on
// a SELECT of about 1 KB and on one built the same way with its field list
// and conditions grown to about 100 KB. Prints MB/s per operation and text,
// and last "scaling: X.XX": the worse, over removeConstantsAndComments and
// Parse, of the time per character on the long text divided by that on the
// short one (1.00 is perfectly linear).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "sql/sql_dialects.h"

using namespace qx;

namespace {

// Field lists as the database would give them.
TsqlRows catalogue(const UString&, const TsqlQueryParams& params)
{
    TsqlRows rows;
    const UString table = params.empty() ? UString() : params[0].second;
    for (const char16_t* f : {u"UZAID", u"DATUM", u"UZAAR", u"JELLEG", u"UZANEV", u"MEGJ", u"PIACI_ARAS"})
        rows.push_back({UString(f)});
    rows.push_back({table + u"_ID"});
    return rows;
}

UString num(int i) { return IntToStr(i); }

// A report SELECT with `fields` extra select-list items and `conditions`
// extra conditions, with joins, comments, string constants and parameters.
UString makeSelect(int fields, int conditions)
{
    UString s =
        u"/* monthly fuel price report */\r\nSELECT FIRST 100 a.UZAID, a.DATUM, a.UZAAR AS AR, b.UZANEV, "
        u"-- name of the fuel\r\n  COALESCE(b.PIACI_ARAS, 0) AS PIACI, 'Ft/l' AS EGYSEG, c.UZA_MEGNEV";
    for (int i = 0; i < fields; ++i) {
        s += u",\r\n  a.MEGJ || ' (" + num(i) + u")' AS M" + num(i);
        s += (i % 3 == 0) ? u" /* text " + num(i) + u" */" : UString();
        s += u", UPPER(b.UZANEV) U" + num(i) + u", a.UZAAR * 1.27 AS BR" + num(i);
    }
    s += u"\r\nFROM UZAAR a\r\n  INNER JOIN UZA b ON (a.UZAID = b.UZAID)\r\n"
         u"  LEFT OUTER JOIN UZA_APEH c ON (c.UZA_ID = b.UZAID)\r\n"
         u"WHERE a.DATUM BETWEEN :D1 AND :D2 AND b.UZANEV LIKE :NEV /* filter */\r\n"
         u"  AND a.JELLEG = 'N' AND a.UZAAR > 100.5 AND UPPER(a.MEGJ) CONTAINING :MEGJ";
    for (int i = 0; i < conditions; ++i) {
        s += u"\r\n  AND (a.UZAAR <> :AR" + num(i) + u" OR a.MEGJ = 'it''s " + num(i) + u"') -- check " + num(i);
        s += u"\r\n  AND a.UZAID IN (" + num(i) + u", " + num(i + 1) + u", " + num(i + 2) + u")";
    }
    s += u"\r\nORDER BY a.DATUM, b.UZANEV\r\n";
    return s;
}

// Seconds per run of `op`, the best of several rounds of at least 0.2 s.
double secondsPerRun(const std::function<void()>& op)
{
    using clock = std::chrono::steady_clock;
    op();  // warm-up: fills the field-list cache
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        long runs = 0;
        const auto start = clock::now();
        double elapsed = 0;
        do {
            op();
            ++runs;
            elapsed = std::chrono::duration<double>(clock::now() - start).count();
        } while (elapsed < 0.2);
        best = std::min(best, elapsed / static_cast<double>(runs));
    }
    return best;
}

}  // namespace

int main()
{
    const UString shortSql = makeSelect(6, 3);
    // Grow the field list and the conditions to about 100 KB.
    int n = 6;
    while (makeSelect(n, n / 2).size() < 100 * 1024) n += 50;
    const UString longSql = makeSelect(n, n / 2);

    TfbParser parser(nullptr, catalogue);
    double worst = 0;
    double perChar[2][3] = {};
    const UString* texts[2] = {&shortSql, &longSql};
    const char* textNames[2] = {"short", "long"};
    const char* opNames[3] = {"removeConstantsAndComments", "Parse", "getParamDatasBySql"};
    std::size_t sink = 0;
    for (int t = 0; t < 2; ++t) {
        const UString& text = *texts[t];
        const std::function<void()> ops[3] = {
            [&] { sink += parser.removeConstantsAndComments(text).size(); },
            [&] {
                parser.sql.SetText(text);
                parser.Parse();
                sink += parser.parsedFields.size();
            },
            [&] {
                TParamDataList params;
                UString s = text;
                parser.getParamDatasBySql(params, s);
                sink += params.size();
            },
        };
        for (int o = 0; o < 3; ++o) {
            const double sec = secondsPerRun(ops[o]);
            perChar[t][o] = sec / static_cast<double>(text.size());
            std::printf("%-27s %-5s text (%7zu chars): %8.2f MB/s\n", opNames[o], textNames[t], text.size(),
                        static_cast<double>(text.size()) / sec / 1e6);
        }
    }
    for (int o = 0; o < 2; ++o) worst = std::max(worst, perChar[1][o] / perChar[0][o]);
    std::printf("getParamDatasBySql time per char, long / short: %.2f\n", perChar[1][2] / perChar[0][2]);
    std::printf("(checksum %zu)\n", sink);
    std::printf("scaling: %.2f\n", worst);
    return 0;
}
