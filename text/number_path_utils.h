// Numbers from user-entered text, file-name and folder handling, and the
// computer's name and standard folders. None of these raises.
#pragma once

#include "platform/ustring.h"

namespace qx {

// ---- numbers ----------------------------------------------------------------

// The number right-aligned in two characters: a one-digit number gets a
// leading blank, or "0" with zeroFill; a longer one keeps its first two.
void PadNumber2(int number, bool zeroFill, UString& field);
// The same in four characters; with zeroFill every leading blank becomes "0".
void PadNumber4(int number, bool zeroFill, UString& field);
// The trimmed text as a whole number (sign; "$", "x", "X" or "0x" for
// hexadecimal); 0 when it is not one.
int StrToIntTrim(UStringView s);
// "." and "," both read as the process-wide decimal separator; 0 / false
// when the text is not a number. Thousands separators are not removed.
double StrToFloatLoose(UStringView s);
bool TryStrToFloatLoose(UStringView s, double& value);

// ---- names and paths --------------------------------------------------------

// Removes blanks and the characters - . , ; ' + & $ @ % = / \ * ? " : CR and
// folds the Hungarian accented letters (also as mis-decoded 8-bit text) to
// plain ASCII letters.
void FoldAccentsAndStrip(UString& s);
// Appends the separator to a non-empty text not ending with it; a text that
// holds "/" gets "/" instead.
void AppendSeparatorIfMissing(UString& s, UStringView separator);
UString WithSeparator(UStringView s, UStringView separator);
// Empty for a blank text; else trimmed, ending in the path separator, and a
// leading "./" (or ".\") replaced by the executable's folder.
UString NormalizeFolder(UStringView s);
// Deletes the file (making it writable first) when it exists; always true.
bool ForceDeleteFile(UStringView fileName);

// ---- operating system -------------------------------------------------------

enum class TRegistryRoot { CurrentUser, LocalMachine };
// Folder identifiers of the shell.
constexpr int ShellFolderPersonal = 5;
constexpr int ShellFolderAppData = 26;

// `value` starts as `def`; when the key and value exist it gets the value.
// Only the current user's registry is kept on this system.
void ReadRegistryString(TRegistryRoot root, UStringView keyPath, UStringView name, UStringView def, UString& value);
// Documents: XDG_DOCUMENTS_DIR (environment or user-dirs file) or
// ~/Documents; application data: $XDG_DATA_HOME or ~/.local/share. Empty
// for other identifiers or when there is no home folder.
UString ShellFolderPath(int folderId);
// The shell-folders registry value ("AppData" / "Personal") when it names an
// existing folder, else the known folder; normalised with a trailing separator.
UString AppDataFolder();
UString DocumentsFolder();
// The host name cut at its first "." and to 15 characters; empty on failure.
UString ComputerName();
// $TMPDIR or /tmp, with a trailing separator.
UString TempFolder();

}  // namespace qx
