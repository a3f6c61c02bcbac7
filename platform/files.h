// Files, folders, the process's command line and 8-bit text files.
//
// Paths on this machine use "/". Texts that are paths are UTF-16 like all
// texts and are handed to the file system as UTF-8.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/stringlist.h"
#include "platform/ustring.h"

namespace qx {

constexpr UChar PathDelim = u'/';

// Owners of C library handles: std::unique_ptr with a deleter that calls
// the library's own free function (this one for stdio files; the same
// pattern beside other libraries' handles).
struct FileCloser {
    // fclose's answer is dropped here: where a failed write must be seen,
    // take the file out of its holder (release) and close it yourself.
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

bool FileExists(UStringView path);
bool DirectoryExists(UStringView path);
bool DeleteFile(UStringView path);  // false when it could not be deleted
// Creates the folder with its missing parents; false when that fails, with
// errno the creation's error (EACCES, EROFS ...).
bool ForceDirectories(UStringView path);
UString GetCurrentDir();
UString IncludeTrailingPathDelimiter(UStringView path);
UString ExcludeTrailingPathDelimiter(UStringView path);
UString ExtractFilePath(UStringView path);  // up to and including the last '/'
UString ExtractFileName(UStringView path);
UString ExtractFileExt(UStringView path);  // with its dot; empty if none
UString ChangeFileExt(UStringView path, UStringView ext);
// An existing file in the same folder whose name equals `path`'s name in
// any letter case; `path` itself when it exists or nothing matches.
UString ResolveFileNameCase(UStringView path);
// The file that writing `path` in place must replace: `path` with every
// symbolic link in it followed (also to a target that does not exist yet),
// `.` and `..` taken as the file system takes them; `path` itself when it
// holds no link. A link in a folder that everyone may write and that has
// the sticky bit (such as /tmp) is followed only when it belongs to the
// process's user or to the folder's owner, whatever the system's own rule
// (fs.protected_symlinks) says: another user's link there is refused, as
// is a loop (EInOutError).
UString ResolveLinkTarget(UStringView path);

// Whole files as bytes. Raise EInOutError with the system's reason.
std::string ReadFileBytes(UStringView path);
void WriteFileBytes(UStringView path, std::string_view bytes);
// Replaces the file as a whole (TFileReplacement): the file is either the
// old one or the complete new one.
void ReplaceFileBytes(UStringView path, std::string_view bytes);

// The one way a file is replaced. The new content goes to a temporary file
// beside the file finally replaced: symbolic links are followed by the
// rules of ResolveLinkTarget, the link stays a link and its target gets the
// content. The temporary file takes over the owner, group, mode, POSIX ACL
// and extended attributes of the replaced file before it is renamed over
// it (a new file gets no other rights than the folder's default ACL gives);
// it is synced, and so is the folder after the rename. The folder is held
// open from the start, so the rename lands in the folder that was checked.
// A file that is not a regular file, that the process may not write, or
// whose owner, group, ACL or an extended attribute it could not keep is
// refused (EInOutError) and stays as it is. Until Commit the target is
// untouched; a replacement not committed (or whose Commit fails) removes
// its temporary file.
//
//     TFileReplacement out(path);
//     out.Write(part1); out.Write(part2);   // or write to out.Fd()
//     out.Commit();
class TFileReplacement {
public:
    // `newFileMode`: the mode when the file does not exist yet (the
    // process's umask is not applied to it); by default 0666 less the umask.
    explicit TFileReplacement(UStringView path, int newFileMode = -1);
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // The temporary file, open for writing; -1 once committed or discarded.
    int Fd() const { return fFd; }
    void Write(std::string_view bytes);
    // Syncs the content and renames it over the target. Raises EInOutError;
    // the temporary file is gone then, and the target as it was.
    void Commit();
    // Removes the temporary file; the target stays as it was.
    void Discard() noexcept;
    // The path named by the caller and the file it replaces (the end of its
    // links).
    const UString& Path() const { return fPath; }
    const UString& Target() const { return fTarget; }

private:
    UString fPath;
    UString fTarget;
    int fDirFd = -1;       // the folder of the target
    std::string fName;     // the target's name in it
    std::string fTmpName;  // the temporary file's name in it
    int fFd = -1;
};
// Appends, creating the file readable by its owner only when it is new.
void AppendFileBytesPrivate(UStringView path, std::string_view bytes);
// Creates or replaces the file, readable by its owner only when it is new.
void WriteFileBytesPrivate(UStringView path, std::string_view bytes);

// A message of the form "<reason>: <path>" for the last system error.
UString SystemErrorMessage(int err, UStringView path);

// Blocking pause of the calling thread.
void Sleep(unsigned milliseconds);

// ---- command line ---------------------------------------------------------

// Records the process's arguments; called once by main.
void SetCommandLine(int argc, char** argv);
int ParamCount();
// 0: the executable's full path; 1..ParamCount(): the arguments; else empty.
UString ParamStr(int index);
// Overwrites argument `index` in the process's own argument memory (so other
// users cannot read it from the process list). ParamStr keeps its copy.
void ScrubArgument(int index);
// Full path of the running executable.
UString ExeName();

// ---- 8-bit text files -----------------------------------------------------

// Reads a text file in code page 1250. A line is the text up to its first
// CR or LF; the reader then skips everything up to and including the next
// LF, so CR LF and LF both end a line and text after a lone CR is skipped.
class AnsiTextReader {
public:
    explicit AnsiTextReader(UStringView path);  // raises EInOutError
    ~AnsiTextReader();
    AnsiTextReader(const AnsiTextReader&) = delete;
    AnsiTextReader& operator=(const AnsiTextReader&) = delete;

    bool Eof();
    // False at the end of the file.
    bool ReadLine(UString& line);
    // The raw bytes of the next line, before decoding.
    bool ReadRawLine(std::string& line);

private:
    FileHandle fFile;
    UString fPath;
};

// Lines of a text file by the reader's rules; 0 when it does not exist.
int CountTextFileLines(UStringView path);

// Writes a text file in code page 1250, each line ended by CR LF.
class AnsiTextWriter {
public:
    // Creates or truncates the file; raises EInOutError.
    explicit AnsiTextWriter(UStringView path, bool append = false);
    ~AnsiTextWriter();
    AnsiTextWriter(const AnsiTextWriter&) = delete;
    AnsiTextWriter& operator=(const AnsiTextWriter&) = delete;

    void WriteLine(UStringView line);
    void WriteRawLine(std::string_view bytes);
    void Close();  // raises EInOutError when the data could not be written

private:
    FileHandle fFile;
    UString fPath;
};

}  // namespace qx
