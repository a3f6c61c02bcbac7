/*
 * Loads a per-language translation dictionary and translates texts by looking up their upper-cased
 * core, keeping the affix characters around it. The constructor finds the language's folder under
 * the executable's folder (or the given one), creates it when missing, and loads dictionary.txt
 * from it when that file exists. getText maps a text through fDictionary and records misses (and,
 * in dbmAllWords mode, hits too) in a builder list. That list is read from and written to
 * dictionaryBuilder.txt in the Language folder when the mode changes and on Destroy.
 * InitInternationalize and FinalizeInternationalize create and tear down the single global
 * instance, turning exceptions into messages.
 */
#include "ui/internationalize.h"

#include <cerrno>
#include <cstring>

#include "platform/error_handling.h"
#include "platform/files.h"
#include "text/text_utils.h"

namespace qx {

std::unique_ptr<Tqxinternationalize> globalInternationalize;

namespace {

inline bool isAffixChar(UChar c) { return AffixChars.find(c) != UStringView::npos; }

// Combines byte pairs into code units; an odd trailing byte is dropped, and surrogate pairs pass
// through as two units. Little-endian bytes 41 00 give U+0041.
UString fromUtf16(std::string_view bytes, bool bigEndian)
{
    UString out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto lo = static_cast<unsigned char>(bytes[i + (bigEndian ? 1 : 0)]);
        auto hi = static_cast<unsigned char>(bytes[i + (bigEndian ? 0 : 1)]);
        out.push_back(static_cast<UChar>(hi << 8 | lo));
    }
    return out;
}

}  // namespace

StringList LoadTextFileLines(UStringView fileName)
{
    const std::string bytes = ReadFileBytes(fileName);
    std::string_view b(bytes);
    UString text;
    // The byte-order mark picks UTF-8, UTF-16 LE or UTF-16 BE and is skipped; without a mark the
    // bytes are read as code page 1250.
    if (b.starts_with("\xEF\xBB\xBF"))
        text = FromUtf8(b.substr(3));
    else if (b.starts_with("\xFF\xFE"))
        text = fromUtf16(b.substr(2), false);
    else if (b.starts_with("\xFE\xFF"))
        text = fromUtf16(b.substr(2), true);
    else
        text = FromCp1250(b);
    StringList lines;
    lines.SetText(text);
    return lines;
}

// ---- Tqxinternationalize --------------------------------------------------

Tqxinternationalize::Tqxinternationalize(UStringView langIdStr) : Tqxinternationalize(langIdStr, UStringView()) {}

// A given folder gets a trailing separator, so getLanguageFolder can append "Language/" directly.
Tqxinternationalize::Tqxinternationalize(UStringView langIdStr, UStringView exeFolder)
    : fExeFolder(exeFolder.empty() ? ExtractFilePath(ExeName()) : IncludeTrailingPathDelimiter(exeFolder))
{
    fAktLanguageId = TrimUpper(langIdStr);
    // With an empty identifier this is the language folder itself, ending in
    // a doubled separator, which the file system reads as one.
    fAktLanguageFolder = getLanguageFolder() + fAktLanguageId + u"/";
    if (!DirectoryExists(fAktLanguageFolder)) {
        // errno is cleared first so that a failure which sets no errno can be recognised; it is
        // then reported as EACCES.
        errno = 0;
        if (!ForceDirectories(fAktLanguageFolder)) {
            const int err = errno ? errno : EACCES;
            UString reason;
            switch (err) {
            case EACCES:
            case EPERM: reason = U("nincs jog a létrehozásához"); break;
            case EROFS: reason = U("a fájlrendszer csak olvasható"); break;
            case ENOSPC: reason = U("nincs elég hely a lemezen"); break;
            case ENOTDIR: reason = U("az útvonal egy része nem mappa"); break;
            default: reason = U("nem hozható létre"); break;
            }
            throw EInOutError(U("A nyelvi mappa nem hozható létre: ") +
                              ExcludeTrailingPathDelimiter(fAktLanguageFolder) + u": " + reason + u" (" +
                              FromUtf8(std::strerror(err)) + u")");
        }
    }
    const UString dictionaryFile = fAktLanguageFolder + u"dictionary.txt";
    if (FileExists(dictionaryFile)) loadDictionary(dictionaryFile);
}

Tqxinternationalize::~Tqxinternationalize()
{
    // An exception cannot leave a destructor, so errors are swallowed here; calling Destroy
    // directly lets a failure of the final builder save be seen.
    IgnoreErrors("a destructor cannot report; Destroy() is the place to see errors", [&] { Destroy(); });
}

void Tqxinternationalize::Destroy()
{
    // fDestroyed makes Destroy run once, so the destructor after an explicit Destroy does nothing.
    // The builder list is saved before it is cleared.
    if (fDestroyed) return;
    fDestroyed = true;
    fDictionary.clear();
    flushDictionaryBuilder();
    fDictionaryBuilder.Clear();
    fDictionaryBuilderKeys.clear();
}

void Tqxinternationalize::loadDictionary(UStringView fileName)
{
    const StringList lines = LoadTextFileLines(fileName);
    UString translation, source, prefix, core, suffix;
    for (const auto& line : lines) {
        // Each line is "translation TAB source"; "Mentés\tSave" gives key "SAVE". A line without a
        // tab has an empty source, hence an empty key, and is skipped.
        SplitAtFirst(line, u"\t", translation, source);
        splitAffixes(source, prefix, core, suffix);
        UString key = UpperCase(core);
        if (Trim(key).empty() || Trim(translation).empty()) continue;
        fDictionary.try_emplace(std::move(key), translation);  // the first line for a key wins
    }
}

UString Tqxinternationalize::getLanguageFolder() const { return fExeFolder + u"Language/"; }

// A text made only of affix characters comes back wholly as prefix, with empty core and suffix.
void Tqxinternationalize::splitAffixes(UStringView s, UString& prefix, UString& core, UString& suffix)
{
    std::size_t b = 0, e = s.size();
    while (b < e && isAffixChar(s[b])) ++b;
    while (e > b && isAffixChar(s[e - 1])) --e;
    prefix.assign(s.substr(0, b));
    core.assign(s.substr(b, e - b));
    suffix.assign(s.substr(e));
}

UString Tqxinternationalize::getText(UStringView translateFrom, UStringView defaultStr)
{
    UString p, c, s;
    splitAffixes(translateFrom, p, c, s);
    const UString key = UpperCase(c);
    UString result;
    auto it = fDictionary.find(key);
    if (it != fDictionary.end()) {
        result = it->second;
        if (fDictionaryBuilderMode == dbmAllWords) recordWord(key);
    } else {
        // On a miss the default, or the source itself when no default is given, is used.
        result = defaultStr.empty() ? UString(translateFrom) : UString(defaultStr);
        recordWord(key);
    }
    UString p2, c2, s2;
    splitAffixes(result, p2, c2, s2);
    // The translation's affixes win; where it has none on a side, the source's affix on that side
    // is kept.
    return (p2.empty() ? p : p2) + c2 + (s2.empty() ? s : s2);
}

void Tqxinternationalize::saveDictionaryBuilder(UStringView fn) const
{
    // With a byte-order mark, so that the file reads back as UTF-8.
    SaveTextToFileUtf8(fDictionaryBuilder.Text(), fn, true);
}

void Tqxinternationalize::SetDictionaryBuilderMode(TDictionaryBuilderMode mode)
{
    // The old mode's words are saved first, so the reload below reads them back rather than
    // dropping them.
    if (fDictionaryBuilderMode != dbmNone) flushDictionaryBuilder();
    fDictionaryBuilderMode = mode;
    if (mode != dbmNone && FileExists(dictionaryBuilderFileName())) {
        fDictionaryBuilder = LoadTextFileLines(dictionaryBuilderFileName());
        fDictionaryBuilderKeys.clear();
        for (const auto& entry : fDictionaryBuilder) fDictionaryBuilderKeys.insert(UpperCase(entry));
    }
}

void Tqxinternationalize::recordWord(const UString& key)
{
    if (fDictionaryBuilderMode == dbmNone) return;
    // Keys are upper-cased, and loaded entries are held upper-cased: the
    // list compares without case, like the platform's string list.
    if (fDictionaryBuilderKeys.insert(key).second) fDictionaryBuilder.Add(key);
}

UString Tqxinternationalize::dictionaryBuilderFileName() const
{
    return getLanguageFolder() + u"dictionaryBuilder.txt";
}

void Tqxinternationalize::flushDictionaryBuilder()
{
    if (fDictionaryBuilderMode != dbmNone) saveDictionaryBuilder(dictionaryBuilderFileName());
}

// ---- start-up and shut-down -----------------------------------------------

UString InitInternationalize(const InternationalizeErrorReport& report, UStringView exeFolder)
{
    // Any previous instance is destroyed first, so a failed construction leaves the global empty.
    globalInternationalize.reset();
    try {
        globalInternationalize = std::make_unique<Tqxinternationalize>(UStringView(), exeFolder);
        return {};
    } catch (const Exception& e) {
        UString msg = UString(InternationalizeInitErrorPrefix) + e.Message();
        if (report) report(msg);
        return msg;
    } catch (const std::exception& e) {
        UString msg = UString(InternationalizeInitErrorPrefix) + FromUtf8(e.what());
        if (report) report(msg);
        return msg;
    }
}

UString FinalizeInternationalize(const InternationalizeErrorReport& report)
{
    // The global is emptied before Destroy, so it is null even when Destroy throws; the instance
    // is deleted on return.
    std::unique_ptr<Tqxinternationalize> dict = std::move(globalInternationalize);
    if (!dict) return {};
    UString msg;
    try {
        dict->Destroy();
    } catch (const Exception& e) {
        msg = u"finalization error in unit qxInternationalize:" + e.Message();
    } catch (const std::exception& e) {
        msg = u"finalization error in unit qxInternationalize:" + FromUtf8(e.what());
    }
    if (!msg.empty() && report) report(msg);
    return msg;
}

}  // namespace qx
