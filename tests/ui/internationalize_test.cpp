/*
 * Checks Tqxinternationalize, the translation dictionary. It keeps a Language folder under the
 * folder it is given, with an optional upper-case subfolder per language id. dictionary.txt holds
 * "translation TAB source" lines and is read in code page 1250, UTF-8 or UTF-16. getText matches a
 * source ignoring case and surrounding affixes, and returns the text it was asked for, or the
 * default, when no entry matches. A builder mode collects asked words in dictionaryBuilder.txt.
 * Init/FinalizeInternationalize manage the global instance and report failures.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "test_support/temp_dir.h"
#include "ui/internationalize.h"

using namespace qx;

namespace {

std::string u8(UStringView s) { return ToUtf8(s); }

// Splits each UTF-16 code unit into high and low bytes in the chosen order; for example 0x00C1
// gives "\x00\xC1" big-endian or "\xC1\x00" little-endian.
std::string utf16Bytes(UStringView s, bool bigEndian)
{
    std::string out;
    for (UChar c : s) {
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// A folder that stands for the executable's folder.
class DictionaryTest : public ::testing::Test {
protected:
    // The Language folder must exist before writeDictionary writes into it.
    void SetUp() override { std::filesystem::create_directories(dir.Native() + "/Language"); }
    UString exeFolder() const { return dir.Dir() + u"/"; }
    UString languageFile(UStringView name) const { return dir.Dir() + u"/Language/" + UString(name); }
    void writeDictionary(std::string_view bytes) const { WriteFileBytes(languageFile(u"dictionary.txt"), bytes); }

    TempDir dir;
};

}  // namespace

TEST(Dictionary, FirstStartCreatesTheLanguageFolder)
{
    TempDir dir;
    // An empty language id means no subfolder, which is why aktLanguageFolder below ends in a
    // doubled slash.
    Tqxinternationalize dict(u"", dir.Dir());
    EXPECT_EQ(dict.getLanguageFolder(), dir.Dir() + u"/Language/");
    EXPECT_EQ(dict.aktLanguageFolder(), dir.Dir() + u"/Language//");
    EXPECT_TRUE(DirectoryExists(dir.Dir() + u"/Language"));
    EXPECT_EQ(dict.AktLanguageId(), u"");
    EXPECT_EQ(dict.DictionaryBuilderMode(), dbmNone);
    // With no dictionary, getText returns the default if one is given and the asked text
    // otherwise.
    EXPECT_EQ(dict.getText(u"Save"), u"Save");
    EXPECT_EQ(dict.getText(u"Save", U("Mentés")), U("Mentés"));
    // The affixes ": " and "\r\n" around the word are kept around the default.
    EXPECT_EQ(dict.getText(u": Save\r\n", u"x"), u": x\r\n");
}

TEST(Dictionary, LanguageIdentifierChoosesTheSubfolder)
{
    TempDir dir;
    std::filesystem::create_directories(dir.Native() + "/Language/HU");
    WriteFileBytes(dir.Path(u"Language/HU/dictionary.txt"), ToCp1250(U("Igen\tYes\r\n")));
    // The id " hu " is trimmed and upper-cased to HU, and the lower-case "yes" still matches the
    // source "Yes".
    Tqxinternationalize dict(u" hu ", dir.Dir() + u"/");
    EXPECT_EQ(dict.AktLanguageId(), u"HU");
    EXPECT_EQ(dict.aktLanguageFolder(), dir.Dir() + u"/Language/HU/");
    EXPECT_EQ(dict.getText(u"yes"), u"Igen");

    // A new id creates its folder; with no dictionary in it, the text comes back unchanged.
    Tqxinternationalize other(u"de", dir.Dir());
    EXPECT_TRUE(DirectoryExists(dir.Dir() + u"/Language/DE"));
    EXPECT_EQ(other.getText(u"yes"), u"yes");
}

TEST_F(DictionaryTest, TranslationsKeepOrTakeOverAffixes)
{
    // Covers a duplicate source, empty and blank translations, a line that is only affixes, a line
    // with no TAB, one with a bare LF, and one with two TABs.
    writeDictionary(
        ToCp1250(U("Mentés\tSave\r\n"
                   "Mégse\tCancel\r\n"
                   "Második\tSave\r\n"
                   "\tEmpty\r\n"
                   "   \tBlank\r\n"
                   "Csak jel\t(): \r\n"
                   "Nincs tab\r\n"
                   "Fájl:\tFile\r\n"
                   "[Nyomtatás]\tPrint\r\n"
                   " Térköz \tSpaced\n"
                   "Tab\tvan\tbenne\n")));
    Tqxinternationalize dict(u"", exeFolder());
    struct {
        const char* ask;
        const char* def;
        const char* result;
    } cases[] = {
        {"Save", "", "Mentés"},
        {"save", "", "Mentés"},
        {"Save:", "", "Mentés:"},
        {"Save: ", "", "Mentés: "},
        {"(Save)\r\n", "", "(Mentés)\r\n"},
        {"cancel", "", "Mégse"},
        {"File ", "", "Fájl:"},  // the translation's own suffix wins
        {"- File", "", "- Fájl:"},
        {"  Print:", "", "[Nyomtatás]"},
        {"Spaced", "", " Térköz "},
        {"Empty", "", "Empty"},  // an empty translation is no translation
        {"Empty:", "Üres", "Üres:"},
        {"Blank", "", "Blank"},
        {"(): ", "", "(): "},  // a source of affixes only is no entry
        {"Nincs tab", "", "Nincs tab"},
        {"van\tbenne", "", "Tab"},  // the source is everything after the first TAB
    };
    for (const auto& c : cases) EXPECT_EQ(u8(dict.getText(U(c.ask), U(c.def))), c.result) << c.ask;
}

TEST_F(DictionaryTest, DictionaryEncodingIsDetected)
{
    // Mixes CRLF and LF endings, and the second entry needs non-ASCII case folding: "ősz" must
    // match "Ősz".
    const UString text = U("Mentés\tSave\r\nÁrvíztűrő\tŐsz\n");
    struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"code page 1250", ToCp1250(text)},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + ToUtf8(text)},
        {"UTF-16 LE with BOM", "\xFF\xFE" + utf16Bytes(text, false)},
        {"UTF-16 BE with BOM", "\xFE\xFF" + utf16Bytes(text, true)},
    };
    for (const auto& c : cases) {
        // Every case rewrites the same file, and a new instance reads it, so each encoding is
        // detected on its own.
        writeDictionary(c.bytes);
        Tqxinternationalize dict(u"", exeFolder());
        EXPECT_EQ(u8(dict.getText(u"SAVE")), "Mentés") << c.name;
        EXPECT_EQ(u8(dict.getText(U("ősz"))), "Árvíztűrő") << c.name;
    }
}

TEST_F(DictionaryTest, BuilderCollectsUnknownWordsOnce)
{
    writeDictionary(ToCp1250(U("Mentés\tSave\r\n")));
    const UString builderFile = languageFile(u"dictionaryBuilder.txt");
    {
        Tqxinternationalize dict(u"", exeFolder());
        // No word is recorded before a collecting mode is set.
        dict.getText(u"Nothing recorded");
        dict.SetDictionaryBuilderMode(dbmOnlyUnknownWords);
        // "Unknown" and "unknown: " become one upper-case entry with its affixes removed, and the
        // known "Save" is not recorded.
        dict.getText(u"Unknown");
        dict.getText(u"unknown: ");
        dict.getText(u"Save");
        EXPECT_EQ(dict.DictionaryBuilder(), StringList({u"UNKNOWN"}));
        // Leaving a collecting mode writes what was collected.
        dict.SetDictionaryBuilderMode(dbmNone);
        // The file is written as UTF-8 with a BOM and CRLF after each entry.
        EXPECT_EQ(ReadFileBytes(builderFile), "\xEF\xBB\xBFUNKNOWN\r\n");
        dict.getText(u"Later");
        EXPECT_EQ(dict.DictionaryBuilder(), StringList({u"UNKNOWN"}));
    }
    EXPECT_EQ(ReadFileBytes(builderFile), "\xEF\xBB\xBFUNKNOWN\r\n");  // dbmNone writes nothing at the end

    {
        Tqxinternationalize dict(u"", exeFolder());
        // A collecting mode starts from the builder file.
        dict.SetDictionaryBuilderMode(dbmAllWords);
        EXPECT_EQ(dict.DictionaryBuilder(), StringList({u"UNKNOWN"}));
        dict.getText(u"Save");
        dict.getText(u"(unknown)");
        dict.getText(U("Ősz"));
        dict.getText(u"save");
    }
    // Leaving scope in a collecting mode appends the new entries, with "Ősz" upper-cased and
    // stored as UTF-8.
    EXPECT_EQ(ReadFileBytes(builderFile), "\xEF\xBB\xBFUNKNOWN\r\nSAVE\r\n\xC5\x90SZ\r\n");

    Tqxinternationalize dict(u"", exeFolder());
    dict.SetDictionaryBuilderMode(dbmOnlyUnknownWords);
    dict.getText(U("ősz"));
    EXPECT_EQ(dict.DictionaryBuilder(), StringList({u"UNKNOWN", u"SAVE", U("ŐSZ")}));
}

TEST_F(DictionaryTest, UnwritableBuilderFileIsReportedByDestroy)
{
    // A directory in place of the builder file makes the write fail.
    std::filesystem::create_directories(dir.Native() + "/Language/dictionaryBuilder.txt");
    auto dict = std::make_unique<Tqxinternationalize>(u"", exeFolder());
    dict->SetDictionaryBuilderMode(dbmAllWords);
    dict->getText(u"x");
    // The write error surfaces from Destroy; a second Destroy and the destructor must not write
    // again.
    EXPECT_THROW(dict->Destroy(), EInOutError);
    dict->Destroy();  // once only
    dict.reset();
}

TEST(Dictionary, FolderThatCannotBeCreatedRaises)
{
    TempDir dir;
    WriteFileBytes(dir.Path(u"file"), "x");
    // The given folder is a file, so the Language folder cannot be created and the constructor
    // throws.
    EXPECT_THROW(Tqxinternationalize(u"", dir.Path(u"file")), EInOutError);
}

TEST(Dictionary, StartUpAndShutDown)
{
    TempDir dir;
    std::vector<UString> reported;
    auto report = [&](const UString& m) { reported.push_back(m); };

    // On success Init returns empty text, sets globalInternationalize and creates the Language
    // folder; Finalize clears it, and neither calls report.
    EXPECT_EQ(InitInternationalize(report, dir.Dir()), u"");
    ASSERT_TRUE(globalInternationalize != nullptr);
    EXPECT_TRUE(DirectoryExists(dir.Dir() + u"/Language"));
    EXPECT_EQ(globalInternationalize->getText(u"Ok"), u"Ok");
    EXPECT_EQ(FinalizeInternationalize(report), u"");
    EXPECT_TRUE(globalInternationalize == nullptr);
    EXPECT_TRUE(reported.empty());

    // A failure leaves the instance unset and hands over the message.
    WriteFileBytes(dir.Path(u"file"), "x");
    // On failure the message carries a fixed prefix and the failing path, report gets that same
    // message once, and the global stays null.
    const UString msg = InitInternationalize(report, dir.Path(u"file"));
    EXPECT_TRUE(globalInternationalize == nullptr);
    const UString prefix = u"initialization error in unit qxInternationalize:";
    ASSERT_GT(msg.size(), prefix.size());
    EXPECT_EQ(msg.substr(0, prefix.size()), prefix);
    EXPECT_NE(msg.find(dir.Path(u"file")), UString::npos) << u8(msg);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], msg);
    // Finalize with no instance returns empty text.
    EXPECT_EQ(FinalizeInternationalize(report), u"");
}
