// The process-wide localization dictionary of the library's forms and
// dialogs.
//
// A source text is looked up by its upper-cased core (the text without the
// surrounding affix characters); the translation keeps its own affixes when
// it has some and otherwise takes over those of the source. Translations
// come from "dictionary.txt" in the language folder beside the executable
// (one line per entry: translation, TAB, source text). The texts asked for
// can be collected into "dictionaryBuilder.txt" for translators.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/stringlist.h"
#include "platform/ustring.h"

namespace qx {

enum TDictionaryBuilderMode {
    dbmNone,              // collect nothing
    dbmOnlyUnknownWords,  // collect the texts without a translation
    dbmAllWords,          // collect every text asked for
};

// Characters stripped from both ends of a text before it is looked up.
inline constexpr UStringView AffixChars = u"\t\n\v\f\r ()[]+-*/%:=";

class Tqxinternationalize {
public:
    // A dictionary for the language (trimmed and upper-cased) in the
    // language folder beside the executable. Creates the folder when it is
    // missing and reads its "dictionary.txt" when there is one. Raises
    // EInOutError when the folder cannot be created or the file not read.
    explicit Tqxinternationalize(UStringView langIdStr);
    // The same with the folder that stands for the executable's folder
    // (ending with '/'); an empty text means the executable's own folder.
    Tqxinternationalize(UStringView langIdStr, UStringView exeFolder);
    // Writes the builder file when collecting; errors are swallowed here,
    // so call Destroy() first where they must be seen.
    virtual ~Tqxinternationalize();
    Tqxinternationalize(const Tqxinternationalize&) = delete;
    Tqxinternationalize& operator=(const Tqxinternationalize&) = delete;

    // Releases the dictionary and writes the builder file when collecting;
    // raises EInOutError when it cannot be written. Later calls do nothing.
    void Destroy();

    // The executable's folder followed by "Language/".
    UString getLanguageFolder() const;
    // The translation of `translateFrom`, or `defaultStr` (when not empty)
    // or `translateFrom` itself when there is none.
    UString getText(UStringView translateFrom, UStringView defaultStr = {});
    // Writes the collected keys to `fn`, one per line (UTF-8, CR LF).
    void saveDictionaryBuilder(UStringView fn) const;

    const UString& aktLanguageFolder() const { return fAktLanguageFolder; }
    const UString& AktLanguageId() const { return fAktLanguageId; }
    TDictionaryBuilderMode DictionaryBuilderMode() const { return fDictionaryBuilderMode; }
    // Writes what was collected under the old mode, then switches; a new
    // collecting mode starts from the builder file when it exists.
    void SetDictionaryBuilderMode(TDictionaryBuilderMode mode);
    // The keys collected so far, in the order first asked.
    const StringList& DictionaryBuilder() const { return fDictionaryBuilder; }

private:
    static void splitAffixes(UStringView s, UString& prefix, UString& core, UString& suffix);
    void recordWord(const UString& key);
    UString dictionaryBuilderFileName() const;
    void flushDictionaryBuilder();
    void loadDictionary(UStringView fileName);

    std::unordered_map<UString, UString> fDictionary;
    UString fAktLanguageId;
    UString fAktLanguageFolder;
    TDictionaryBuilderMode fDictionaryBuilderMode = dbmNone;
    StringList fDictionaryBuilder;
    std::unordered_set<UString> fDictionaryBuilderKeys;  // upper-cased entries of the list
    UString fExeFolder;
    bool fDestroyed = false;
};

// Reads a text file into lines, detecting its encoding by byte-order mark
// (UTF-8, UTF-16 LE or BE); without one it is code page 1250. Raises
// EInOutError.
StringList LoadTextFileLines(UStringView fileName);

// The process-wide dictionary; unset when its creation failed.
extern std::unique_ptr<Tqxinternationalize> globalInternationalize;

// Receives a start-up or shut-down failure text for the user.
using InternationalizeErrorReport = std::function<void(const UString& message)>;

// Start-up: creates globalInternationalize with an empty language
// identifier. A failure does not stop the program: the instance stays unset
// and "initialization error in unit qxInternationalize:" followed by the
// error's message is handed to `report` (when given) and returned; the
// result is empty on success. `exeFolder` as for the constructor.
UString InitInternationalize(const InternationalizeErrorReport& report = {}, UStringView exeFolder = {});
// How the start-up failure's text begins.
inline constexpr std::u16string_view InternationalizeInitErrorPrefix =
    u"initialization error in unit qxInternationalize:";
// Shut-down: releases globalInternationalize. A failure to write the
// builder file is handed to `report` and returned; the instance is
// released in any case.
UString FinalizeInternationalize(const InternationalizeErrorReport& report = {});

}  // namespace qx
