/*
 * Wraps POSIX file calls for UTF-16 paths, which are handed to the system as UTF-8 through native:
 * existence checks, path text helpers, whole-file reads and writes, link resolution, the process's
 * command line, and line-based CP1250 text files. A file is replaced as a whole along one path.
 * ReplaceFileBytes drives TFileReplacement, whose constructor resolves links with
 * ResolveLinkTarget, holds the target's folder open with openFolderWithoutLinks, creates a
 * temporary file with createTemporaryBeside, and copies owner, attributes and mode onto it. Write
 * fills the temporary file, and Commit syncs it and renames it over the target inside the held
 * folder. The command-line functions share one static record, which SetCommandLine must fill
 * before ParamCount, ParamStr or ScrubArgument see any arguments.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace qx {

namespace fs = std::filesystem;

namespace {

std::string native(UStringView path) { return ToUtf8(path); }

}  // namespace

bool FileExists(UStringView path)
{
    struct stat st {};
    // stat follows links, so a link to a file counts, and anything that is not a folder (a device,
    // a FIFO) counts as a file; an empty path is never looked up.
    return !path.empty() && ::stat(native(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(UStringView path)
{
    struct stat st {};
    return !path.empty() && ::stat(native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// unlink removes no folders, so a folder path gives false.
bool DeleteFile(UStringView path) { return !path.empty() && ::unlink(native(path).c_str()) == 0; }

bool ForceDirectories(UStringView path)
{
    if (path.empty()) return false;
    std::error_code ec;
    // The error code is kept only for errno; the later check decides, so a folder that already
    // existed gives true. For "a/b/" the trailing slash is dropped first, giving "a/b".
    fs::create_directories(fs::path(native(ExcludeTrailingPathDelimiter(path))), ec);
    if (DirectoryExists(path)) return true;
    // The look that failed set its own errno; the caller is told why the
    // creation failed.
    errno = ec ? ec.value() : ENOTDIR;
    // Reached when no error was reported but the path is still no folder, for example when a file
    // of that name is in the way; ENOTDIR is used then.
    return false;
}

UString GetCurrentDir()
{
    std::error_code ec;
    auto p = fs::current_path(ec);
    // Empty text when the working folder cannot be read (for example when it was deleted).
    return ec ? UString() : FromUtf8(p.string());
}

UString IncludeTrailingPathDelimiter(UStringView path)
{
    UString s(path);
    // An empty path becomes "/"; "a" becomes "a/", and "a/" stays as it is.
    if (s.empty() || s.back() != PathDelim) s += PathDelim;
    return s;
}

UString ExcludeTrailingPathDelimiter(UStringView path)
{
    // The loop below never drops the last character, so "/" and "///" both end as "/", and "a//"
    // ends as "a".
    UString s(path);
    while (s.size() > 1 && s.back() == PathDelim) s.pop_back();
    return s;
}

UString ExtractFilePath(UStringView path)
{
    std::size_t p = path.rfind(PathDelim);
    // The slash is kept: "x/y.txt" gives "x/", while "y.txt" gives empty text.
    return p == UStringView::npos ? UString() : UString(path.substr(0, p + 1));
}

UString ExtractFileName(UStringView path)
{
    std::size_t p = path.rfind(PathDelim);
    // "x/y.txt" gives "y.txt"; a path ending in "/" gives empty text.
    return UString(p == UStringView::npos ? path : path.substr(p + 1));
}

UString ExtractFileExt(UStringView path)
{
    UString name = ExtractFileName(path);
    // The dot is searched only in the name, so "a.d/f" has no extension; "a.tar.gz" gives ".gz",
    // and ".bashrc" gives ".bashrc".
    std::size_t p = name.rfind(u'.');
    return p == UString::npos ? UString() : name.substr(p);
}

UString ChangeFileExt(UStringView path, UStringView ext)
{
    UString dir = ExtractFilePath(path);
    UString name = ExtractFileName(path);
    std::size_t p = name.rfind(u'.');
    // The name is cut at its last dot, so ("d/a.txt", ".csv") gives "d/a.csv", and a name without
    // a dot just gets `ext` appended.
    if (p != UString::npos) name.erase(p);
    return dir + name + UString(ext);
}

UString ResolveFileNameCase(UStringView path)
{
    // The exact name wins without a folder scan.
    if (FileExists(path)) return UString(path);
    UString dir = ExtractFilePath(path);
    UString name = ExtractFileName(path);
    // With no folder part, the current folder is scanned, and each candidate is then checked
    // relative to it.
    DIR* d = ::opendir(dir.empty() ? "." : native(dir).c_str());
    if (!d) return UString(path);
    UString found;
    while (dirent* e = ::readdir(d)) {
        UString candidate = FromUtf8(e->d_name);
        // SameText compares without regard to case, and FileExists skips folders of that name. The
        // first match in readdir order is taken, and that order is not sorted.
        if (SameText(candidate, name) && FileExists(dir + candidate)) {
            found = dir + candidate;
            break;
        }
    }
    ::closedir(d);
    return found.empty() ? UString(path) : found;
}

UString SystemErrorMessage(int err, UStringView path) { return FromUtf8(std::strerror(err)) + u": " + UString(path); }

std::string ReadFileBytes(UStringView path)
{
    // The holder closes the stream on every exit, including the throw on a read error.
    FileHandle f(std::fopen(native(path).c_str(), "rb"));
    if (!f) throw EInOutError(SystemErrorMessage(errno, path));
    std::string out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
    bool bad = std::ferror(f.get());
    // The stream is closed before throwing; errno is not reliable after fread, so the error is
    // reported as EIO.
    f.reset();
    if (bad) throw EInOutError(SystemErrorMessage(EIO, path));
    return out;
}

void WriteFileBytes(UStringView path, std::string_view bytes)
{
    FileHandle f(std::fopen(native(path).c_str(), "wb"));
    if (!f) throw EInOutError(SystemErrorMessage(errno, path));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    // errno is saved before fclose, which may change it. On a failed fwrite, that first error is
    // the one reported.
    int err = errno;
    // release keeps FileCloser from closing the stream a second time. fclose flushes the buffer,
    // so a failure here can still mean lost data.
    if (std::fclose(f.release()) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) throw EInOutError(SystemErrorMessage(err, path));
}

namespace {

// Writes all of `bytes` to `fd`; on failure closes it and raises for `path`.
void writeAllToFd(int fd, UStringView path, std::string_view bytes)
{
    // write may take fewer bytes than asked, so the loop advances by each count until the whole
    // view is written.
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A write cut short by a signal is retried.
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            throw EInOutError(SystemErrorMessage(err, path));
        }
        done += static_cast<std::size_t>(n);
    }
}

// Opens with `flags` (created 0600) and writes all of `bytes`.
void writeAllPrivate(UStringView path, std::string_view bytes, int flags)
{
    // 0600 applies only when the file is created; an existing file keeps its mode. O_CLOEXEC keeps
    // the descriptor out of child processes.
    int fd = ::open(native(path).c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw EInOutError(SystemErrorMessage(errno, path));
    writeAllToFd(fd, path, bytes);
    // Errors that close reports are raised like write errors.
    if (::close(fd) != 0) throw EInOutError(SystemErrorMessage(errno, path));
}

}  // namespace

void AppendFileBytesPrivate(UStringView path, std::string_view bytes) { writeAllPrivate(path, bytes, O_APPEND); }

void WriteFileBytesPrivate(UStringView path, std::string_view bytes) { writeAllPrivate(path, bytes, O_TRUNC); }

void ReplaceFileBytes(UStringView path, std::string_view bytes)
{
    // If Write throws, the destructor discards the temporary file and the old file stays.
    TFileReplacement out(path);
    out.Write(bytes);
    out.Commit();
}

namespace {

std::string folderOf(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    // "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

// Opens the folder `dir`, which holds no symbolic link (ResolveLinkTarget),
// one step at a time without following any: a link put in its way after it
// was resolved fails the open (ENOTDIR) instead of leading elsewhere.
int openFolderWithoutLinks(const std::string& dir)
{
    // The walk starts at "/" for an absolute path, else at the current folder. Empty parts from
    // "//" are skipped by the check below.
    int fd = ::open(!dir.empty() && dir[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t at = 0; fd >= 0 && at < dir.size();) {
        const std::size_t slash = std::min(dir.find('/', at), dir.size());
        if (slash > at) {
            const int next =
                ::openat(fd, dir.substr(at, slash - at).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // errno is saved across close, so on failure the caller reports the failing openat's
            // reason; the loop stops once fd is negative.
            const int err = errno;
            ::close(fd);
            fd = next;
            errno = err;
        }
        at = slash + 1;
    }
    return fd;
}

// A free name for a temporary file beside `name` in the folder `dirFd`,
// created empty for writing (0600); -1 with errno on failure.
int createTemporaryBeside(int dirFd, const std::string& name, std::string& tmpName)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    // Six characters from 62 give each name many possibilities; after 100 names that already
    // exist, EEXIST is reported.
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmpName = "." + name + ".tmp-";
        for (int i = 0; i < 6; ++i) tmpName += kLetters[random() % (sizeof kLetters - 1)];
        // O_EXCL never reuses an existing file, and O_NOFOLLOW refuses a link placed under that
        // name.
        const int fd = ::openat(dirFd, tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Errors other than EEXIST are returned at once without trying another name.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The names of the extended attributes of `file` (the POSIX ACL among
// them, as "system.posix_acl_access"), as far as the process may list them.
std::vector<std::string> attributeNames(const std::string& file, int& err)
{
    std::vector<std::string> names;
    for (;;) {
        // The list's size is asked first, then it is read into a buffer of that size.
        const ssize_t size = ::llistxattr(file.c_str(), nullptr, 0);
        if (size < 0) {
            // A file system without extended attributes gives an empty list and no error.
            err = errno == ENOTSUP ? 0 : errno;
            return names;
        }
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::llistxattr(file.c_str(), list.data(), list.size());
        // ERANGE means the list grew between the two calls, so both are repeated.
        if (got < 0 && errno == ERANGE) continue;  // it grew meanwhile
        if (got < 0) {
            err = errno;
            return names;
        }
        // The list holds names that each end in a NUL, such as "user.a\0user.b\0".
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const std::size_t endAt = list.find('\0', at);
            names.push_back(list.substr(at, endAt - at));
            at = endAt == std::string::npos ? list.size() : endAt + 1;
        }
        err = 0;
        return names;
    }
}

// Gives the temporary file `fd` the extended attributes and the ACL of
// `file`; the ACL a new file got from its folder's default goes when
// `file` has none. Raises for `path` when one cannot be kept.
void copyAttributes(const std::string& file, int fd, UStringView path)
{
    // Each failure aborts the replacement with the attribute named and the system's reason.
    auto refuse = [&](const std::string& what, int err) {
        throw EInOutError(U("a fájl ") + FromUtf8(what) + U(" nem tartható meg (") + FromUtf8(std::strerror(err)) +
                          U("), ezért nem cserélhető le: ") + UString(path));
    };
    int err = 0;
    const std::vector<std::string> names = attributeNames(file, err);
    if (err != 0) refuse("bővített attribútumai", err);
    bool hasAcl = false;
    for (const std::string& name : names) {
        const std::string what = name == "system.posix_acl_access" ? std::string("hozzáférési listája (ACL)")
                                                                   : "bővített attribútuma (" + name + ")";
        hasAcl = hasAcl || name == "system.posix_acl_access";
        std::string value;
        for (;;) {
            // The same size-then-read pattern as attributeNames is used, repeated on ERANGE.
            const ssize_t size = ::lgetxattr(file.c_str(), name.c_str(), nullptr, 0);
            if (size < 0) refuse(what, errno);
            value.assign(static_cast<std::size_t>(size), '\0');
            const ssize_t got = ::lgetxattr(file.c_str(), name.c_str(), value.data(), value.size());
            if (got < 0 && errno == ERANGE) continue;
            if (got < 0) refuse(what, errno);
            value.resize(static_cast<std::size_t>(got));
            break;
        }
        // Set through the descriptor, so the value lands on the temporary file itself.
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) refuse(what, errno);
    }
    // The temporary file may have received its folder's default ACL when it was created; it is
    // removed when the target had none. ENODATA (no ACL) and ENOTSUP (no ACL support) are not
    // errors.
    if (!hasAcl && ::fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP)
        refuse("hozzáférési listája (ACL)", errno);
}

}  // namespace

TFileReplacement::TFileReplacement(UStringView path, int newFileMode) : fPath(path)
{
    if (path.empty()) throw EInOutError(SystemErrorMessage(ENOENT, path));
    // The target is resolved once, and the folder and name below are taken from it; a plain
    // relative "f" gives the folder "." and the name "f".
    fTarget = ResolveLinkTarget(path);
    const std::string target = native(fTarget);
    const std::string dir = folderOf(target);
    const std::size_t slash = target.rfind('/');
    fName = slash == std::string::npos ? target : target.substr(slash + 1);
    // The folder held open: the checks below and the rename see the same one
    // (O_PATH: a folder the process may not list will do).
    fDirFd = openFolderWithoutLinks(dir);
    if (fDirFd < 0) throw EInOutError(SystemErrorMessage(errno, path));
    try {
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW: a link put at the resolved name since resolution is no regular
        // file, so the check below refuses it.
        const bool exists = ::fstatat(fDirFd, fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT) throw EInOutError(SystemErrorMessage(errno, path));
        if (exists && !S_ISREG(st.st_mode))
            throw EInOutError(U("nem szabályos fájl, nem cserélhető le: ") + UString(path));
        // The rename would replace a file the process may not write.
        if (exists && ::faccessat(fDirFd, fName.c_str(), W_OK, 0) != 0)
            throw EInOutError(SystemErrorMessage(errno, path));
        mode_t mode;
        if (exists) {
            mode = st.st_mode & 07777;
        } else if (newFileMode >= 0) {
            mode = static_cast<mode_t>(newFileMode) & 07777;
        } else {
            // The umask can only be read by setting it, so it is restored at once. With a umask of
            // 022, the mode is 0666 & ~022 = 0644.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        fFd = createTemporaryBeside(fDirFd, fName, fTmpName);
        if (fFd < 0) throw EInOutError(SystemErrorMessage(errno, path));
        // Owner and group first: changing them may clear the mode's set-id
        // bits and file capabilities; the mode last, it agrees with the ACL.
        struct stat made {};
        // Owner and group are changed only when they differ from the new file's, so replacing a
        // file the process already owns needs no chown right.
        if (::fstat(fFd, &made) != 0) throw EInOutError(SystemErrorMessage(errno, path));
        if (exists && (st.st_uid != made.st_uid || st.st_gid != made.st_gid) &&
            ::fchown(fFd, st.st_uid, st.st_gid) != 0)
            throw EInOutError(U("a fájl tulajdonosa vagy csoportja nem tartható meg (") +
                              FromUtf8(std::strerror(errno)) + U("), ezért nem cserélhető le: ") + UString(path));
        // Attributes and ACL come before fchmod, so the final mode is not changed by setting the
        // ACL afterwards.
        if (exists) copyAttributes(target, fFd, path);
        // fchmod is not subject to the umask, so a new file given newFileMode 0600 gets exactly
        // 0600.
        if (::fchmod(fFd, mode) != 0) throw EInOutError(SystemErrorMessage(errno, path));
    } catch (...) {
        // Discard removes the temporary file, if one was made, and closes the folder before the
        // error is passed on.
        Discard();
        throw;
    }
}

// After Commit both descriptors are -1, so the committed file is not removed here.
TFileReplacement::~TFileReplacement() { Discard(); }

void TFileReplacement::Discard() noexcept
{
    // The temporary file is removed only while it is still open, which is before Commit. A second
    // Discard finds both descriptors at -1 and does nothing.
    if (fFd >= 0) {
        ::close(fFd);
        fFd = -1;
        ::unlinkat(fDirFd, fTmpName.c_str(), 0);
    }
    if (fDirFd >= 0) ::close(fDirFd);
    fDirFd = -1;
}

void TFileReplacement::Write(std::string_view bytes)
{
    // fFd is -1 after Commit or Discard, so a late write raises instead of writing to a closed
    // descriptor.
    if (fFd < 0) throw EInOutError(u"File not open: " + fPath);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fFd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            // After a failed write the replacement is discarded, so a later Commit raises "File
            // not open".
            Discard();
            throw EInOutError(SystemErrorMessage(err, fPath));
        }
        done += static_cast<std::size_t>(n);
    }
}

void TFileReplacement::Commit()
{
    if (fFd < 0) throw EInOutError(u"File not open: " + fPath);
    // On disk before the rename, so a crash leaves the old file or the whole new one.
    const int fd = fFd;
    // The first failure wins: an fsync error is kept even if close fails too.
    int err = ::fsync(fd) == 0 ? 0 : errno;
    // Cleared before close, so Discard and the destructor neither close this descriptor again nor
    // remove the renamed file.
    fFd = -1;
    if (::close(fd) != 0 && err == 0) err = errno;
    // renameat inside the held folder replaces the target in one step, and only when the sync and
    // the close both succeeded.
    if (err == 0 && ::renameat(fDirFd, fTmpName.c_str(), fDirFd, fName.c_str()) != 0) err = errno;
    // Here the temporary file and the folder are cleaned up directly, since Discard no longer
    // unlinks once fFd is -1.
    if (err != 0) {
        ::unlinkat(fDirFd, fTmpName.c_str(), 0);
        ::close(fDirFd);
        fDirFd = -1;
        throw EInOutError(SystemErrorMessage(err, fPath));
    }
    // The rename on disk too (a folder that cannot be read is not synced).
    if (const int sync = ::openat(fDirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); sync >= 0) {
        ::fsync(sync);
        ::close(sync);
    }
    ::close(fDirFd);
    fDirFd = -1;
}

void Sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

namespace {

// ("", "a") gives "a", ("/", "a") gives "/a", and ("x", "a") gives "x/a".
std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The parts of `path` between its slashes, the first at the back.
void pushPathParts(std::vector<std::string>& parts, const std::string& path)
{
    std::vector<std::string> found;
    // Going up to and including path.size() catches the last part; empty parts are dropped, so
    // "a//b/" yields a and b.
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) found.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    // Reversed and appended, so the first part is at the back and a link's parts are walked before
    // the rest of the path.
    parts.insert(parts.end(), found.rbegin(), found.rend());
}

// The rule the kernel applies with fs.protected_symlinks: a link in a
// sticky folder that everyone may write is followed only when the link is
// the process's user's or the folder owner's.
void requireFollowableLink(const std::string& folder, const std::string& link, const struct stat& linkStat,
                           UStringView path)
{
    struct stat dir {};
    // The folder is looked up with stat, and an empty folder means the current one.
    if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) throw EInOutError(SystemErrorMessage(errno, path));
    // Only a folder that is both sticky and writable by others restricts following.
    if ((dir.st_mode & S_ISVTX) == 0 || (dir.st_mode & S_IWOTH) == 0) return;
    // A link owned by the effective user or by the folder's owner may be followed.
    if (linkStat.st_uid == ::geteuid() || linkStat.st_uid == dir.st_uid) return;
    throw EInOutError(U("a szimbolikus link (") + FromUtf8(link) +
                      U(") egy mindenki által írható, ragadós (sticky) mappában van, és sem a futtató felhasználóé, "
                        "sem a mappa tulajdonosáé, ezért nem követhető: ") +
                      UString(path));
}

}  // namespace

UString ResolveLinkTarget(UStringView path)
{
    const std::string given = native(path);
    std::vector<std::string> parts;  // still to walk, the next at the back
    pushPathParts(parts, given);
    // `done` holds the resolved prefix so far, which contains no link.
    std::string done = !given.empty() && given[0] == '/' ? "/" : "";  // no link in it
    bool doneIsFolder = true;  // `done` names an existing folder (or nothing yet)
    int links = 0;
    while (!parts.empty()) {
        const std::string name = std::move(parts.back());
        parts.pop_back();
        if (name == ".") continue;
        // ".." drops the last part of `done`: "a/b" becomes "a", and "a" becomes "". It does so
        // only when `done` is an existing folder and does not already end in "..", so "../.."
        // stays as written.
        if (name == ".." && doneIsFolder && done != "/") {
            const std::size_t slash = done.rfind('/');
            const std::string last = slash == std::string::npos ? done : done.substr(slash + 1);
            if (!done.empty() && last != "..") {
                done = slash == std::string::npos ? "" : slash == 0 ? "/" : done.substr(0, slash);
                continue;
            }
        }
        // ".." at the root stays at the root, as the file system takes it.
        if (name == ".." && done == "/") continue;
        const std::string next = joinPath(done, name);
        struct stat st {};
        // Once `done` is no existing folder, nothing under it can be a link, so the rest is
        // appended as written.
        if (!doneIsFolder || ::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            // What does not exist (yet) is taken as written.
            doneIsFolder = doneIsFolder && ::lstat(next.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            done = next;
            continue;
        }
        // As many links as the system itself follows in one path.
        if (++links > 40) throw EInOutError(SystemErrorMessage(ELOOP, path));
        requireFollowableLink(done, next, st, path);
        std::error_code ec;
        const fs::path target = fs::read_symlink(next, ec);
        if (ec) throw EInOutError(SystemErrorMessage(ec.value(), path));
        const std::string text = target.string();
        // An absolute target restarts from "/". A relative one is resolved against `done`, which
        // still names the link's folder rather than the link.
        if (!text.empty() && text[0] == '/') done.assign(1, '/');
        // The target's parts are walked before the parts of the path that were left.
        pushPathParts(parts, text);
    }
    // A path that resolves to nothing, such as "a/..", gives ".".
    return FromUtf8(done.empty() ? "." : done);
}

// ---- command line ---------------------------------------------------------

namespace {

// UTF-16 copies of the arguments for reading, beside the raw argv that ScrubArgument overwrites.
struct CommandLine {
    std::vector<UString> args;
    int argc = 0;
    char** argv = nullptr;
};

CommandLine& commandLine()
{
    // Created on first use, so the functions below work even if SetCommandLine was never called;
    // they then see no arguments.
    static CommandLine cl;
    return cl;
}

}  // namespace

void SetCommandLine(int argc, char** argv)
{
    auto& cl = commandLine();
    cl.argc = argc;
    cl.argv = argv;
    cl.args.clear();
    // A null argv entry becomes empty text.
    for (int i = 0; i < argc; ++i) cl.args.push_back(FromUtf8(argv[i] ? argv[i] : ""));
}

int ParamCount()
{
    // argv[0] is not counted; with no recorded arguments the count is 0, not -1.
    int n = static_cast<int>(commandLine().args.size()) - 1;
    return n < 0 ? 0 : n;
}

UString ParamStr(int index)
{
    // Index 0 comes from ExeName, not from the recorded argv[0].
    if (index == 0) return ExeName();
    const auto& args = commandLine().args;
    if (index < 0 || index >= static_cast<int>(args.size())) return {};
    return args[static_cast<std::size_t>(index)];
}

void ScrubArgument(int index)
{
    auto& cl = commandLine();
    // Argument 0 and indexes out of range are left alone.
    if (index <= 0 || index >= cl.argc || !cl.argv || !cl.argv[index]) return;
    // Wipe in place: the kernel shows the process's own argument memory.
    char* p = cl.argv[index];
    std::size_t n = std::strlen(p);
    // The bytes are overwritten with 'x' at the same length, so the terminating NUL stays and the
    // process list shows only x's.
    std::memset(p, 'x', n);
}

UString ExeName()
{
    std::error_code ec;
    // On Linux, /proc/self/exe links to the running binary; argv[0] is the fallback.
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return FromUtf8(p.string());
    const auto& args = commandLine().args;
    return args.empty() ? UString() : args[0];
}

// ---- 8-bit text files -----------------------------------------------------

AnsiTextReader::AnsiTextReader(UStringView path) : fPath(path)
{
    fFile.reset(std::fopen(native(path).c_str(), "rb"));
    if (!fFile) throw EInOutError(SystemErrorMessage(errno, path));
}

AnsiTextReader::~AnsiTextReader() = default;

bool AnsiTextReader::Eof()
{
    // One byte is peeked and pushed back, so the next read sees it again.
    int c = std::getc(fFile.get());
    if (c == EOF) return true;
    std::ungetc(c, fFile.get());
    return false;
}

bool AnsiTextReader::ReadRawLine(std::string& line)
{
    line.clear();
    int c = std::getc(fFile.get());
    // An immediate EOF means no more lines, unless it came from a read error.
    if (c == EOF) {
        if (std::ferror(fFile.get())) throw EInOutError(SystemErrorMessage(EIO, fPath));
        return false;
    }
    // "ab\r\ncd" reads as "ab" then "cd", and "ab\rxy\ncd" reads as "ab" then "cd".
    while (c != EOF && c != '\r' && c != '\n') {
        line += static_cast<char>(c);
        c = std::getc(fFile.get());
    }
    // Skip everything through the next LF.
    while (c != EOF && c != '\n') c = std::getc(fFile.get());
    // A read error in the middle of a line raises and does not return a partial line.
    if (std::ferror(fFile.get())) throw EInOutError(SystemErrorMessage(EIO, fPath));
    return true;
}

bool AnsiTextReader::ReadLine(UString& line)
{
    std::string raw;
    if (!ReadRawLine(raw)) return false;
    line = FromCp1250(raw);
    return true;
}

int CountTextFileLines(UStringView path)
{
    // A last line with no LF counts too.
    if (!FileExists(path)) return 0;
    AnsiTextReader reader(path);
    std::string raw;
    int n = 0;
    while (reader.ReadRawLine(raw)) ++n;
    return n;
}

AnsiTextWriter::AnsiTextWriter(UStringView path, bool append) : fPath(path)
{
    // "ab" appends to the end or creates the file; "wb" truncates it.
    fFile.reset(std::fopen(native(path).c_str(), append ? "ab" : "wb"));
    if (!fFile) throw EInOutError(SystemErrorMessage(errno, path));
}

AnsiTextWriter::~AnsiTextWriter() = default;

void AnsiTextWriter::WriteRawLine(std::string_view bytes)
{
    if (!fFile) throw EInOutError(u"File not open: " + fPath);
    // Each line is followed by CR LF, and any short write raises with the errno the system left.
    if (std::fwrite(bytes.data(), 1, bytes.size(), fFile.get()) != bytes.size() ||
        std::fwrite("\r\n", 1, 2, fFile.get()) != 2)
        throw EInOutError(SystemErrorMessage(errno, fPath));
}

void AnsiTextWriter::WriteLine(UStringView line) { WriteRawLine(ToCp1250(line)); }

void AnsiTextWriter::Close()
{
    if (!fFile) return;
    // release keeps the holder from closing the stream again, and fFile is null afterwards, so
    // later writes raise "File not open". fclose flushes the buffer, so write errors that were
    // held back show up here.
    if (std::fclose(fFile.release()) != 0) throw EInOutError(SystemErrorMessage(errno, fPath));
}

}  // namespace qx
