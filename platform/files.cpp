#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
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
    return !path.empty() && ::stat(native(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(UStringView path)
{
    struct stat st {};
    return !path.empty() && ::stat(native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(UStringView path) { return !path.empty() && ::unlink(native(path).c_str()) == 0; }

bool ForceDirectories(UStringView path)
{
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(fs::path(native(ExcludeTrailingPathDelimiter(path))), ec);
    if (DirectoryExists(path)) return true;
    // The look that failed set its own errno; the caller is told why the
    // creation failed.
    errno = ec ? ec.value() : ENOTDIR;
    return false;
}

UString GetCurrentDir()
{
    std::error_code ec;
    auto p = fs::current_path(ec);
    return ec ? UString() : FromUtf8(p.string());
}

UString IncludeTrailingPathDelimiter(UStringView path)
{
    UString s(path);
    if (s.empty() || s.back() != PathDelim) s += PathDelim;
    return s;
}

UString ExcludeTrailingPathDelimiter(UStringView path)
{
    UString s(path);
    while (s.size() > 1 && s.back() == PathDelim) s.pop_back();
    return s;
}

UString ExtractFilePath(UStringView path)
{
    std::size_t p = path.rfind(PathDelim);
    return p == UStringView::npos ? UString() : UString(path.substr(0, p + 1));
}

UString ExtractFileName(UStringView path)
{
    std::size_t p = path.rfind(PathDelim);
    return UString(p == UStringView::npos ? path : path.substr(p + 1));
}

UString ExtractFileExt(UStringView path)
{
    UString name = ExtractFileName(path);
    std::size_t p = name.rfind(u'.');
    return p == UString::npos ? UString() : name.substr(p);
}

UString ChangeFileExt(UStringView path, UStringView ext)
{
    UString dir = ExtractFilePath(path);
    UString name = ExtractFileName(path);
    std::size_t p = name.rfind(u'.');
    if (p != UString::npos) name.erase(p);
    return dir + name + UString(ext);
}

UString ResolveFileNameCase(UStringView path)
{
    if (FileExists(path)) return UString(path);
    UString dir = ExtractFilePath(path);
    UString name = ExtractFileName(path);
    DIR* d = ::opendir(dir.empty() ? "." : native(dir).c_str());
    if (!d) return UString(path);
    UString found;
    while (dirent* e = ::readdir(d)) {
        UString candidate = FromUtf8(e->d_name);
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
    FileHandle f(std::fopen(native(path).c_str(), "rb"));
    if (!f) throw EInOutError(SystemErrorMessage(errno, path));
    std::string out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
    bool bad = std::ferror(f.get());
    f.reset();
    if (bad) throw EInOutError(SystemErrorMessage(EIO, path));
    return out;
}

void WriteFileBytes(UStringView path, std::string_view bytes)
{
    FileHandle f(std::fopen(native(path).c_str(), "wb"));
    if (!f) throw EInOutError(SystemErrorMessage(errno, path));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    int err = errno;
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
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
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
    int fd = ::open(native(path).c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw EInOutError(SystemErrorMessage(errno, path));
    writeAllToFd(fd, path, bytes);
    if (::close(fd) != 0) throw EInOutError(SystemErrorMessage(errno, path));
}

}  // namespace

void AppendFileBytesPrivate(UStringView path, std::string_view bytes) { writeAllPrivate(path, bytes, O_APPEND); }

void WriteFileBytesPrivate(UStringView path, std::string_view bytes) { writeAllPrivate(path, bytes, O_TRUNC); }

void ReplaceFileBytes(UStringView path, std::string_view bytes)
{
    TFileReplacement out(path);
    out.Write(bytes);
    out.Commit();
}

namespace {

// Syncs the folder that holds `file`, so a rename in it is on disk.
void syncFolderOf(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}

}  // namespace

TFileReplacement::TFileReplacement(UStringView path, int newFileMode) : fPath(path)
{
    if (path.empty()) throw EInOutError(SystemErrorMessage(ENOENT, path));
    fTarget = ResolveLinkTarget(path);
    const std::string target = native(fTarget);
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) throw EInOutError(SystemErrorMessage(errno, path));
    if (exists && !S_ISREG(st.st_mode)) throw EInOutError(U("nem szabályos fájl, nem cserélhető le: ") + UString(path));
    // The rename would replace a file the process may not write.
    if (exists && ::access(target.c_str(), W_OK) != 0) throw EInOutError(SystemErrorMessage(errno, path));
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else if (newFileMode >= 0) {
        mode = static_cast<mode_t>(newFileMode) & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    fTmp = dir + "." + name + ".tmp-XXXXXX";
    fFd = ::mkostemp(fTmp.data(), O_CLOEXEC);
    if (fFd < 0) throw EInOutError(SystemErrorMessage(errno, path));
    try {
        // Owner and group first: changing them may clear the mode's set-id bits.
        struct stat made {};
        if (::fstat(fFd, &made) != 0) throw EInOutError(SystemErrorMessage(errno, path));
        if (exists && (st.st_uid != made.st_uid || st.st_gid != made.st_gid) &&
            ::fchown(fFd, st.st_uid, st.st_gid) != 0)
            throw EInOutError(U("a fájl tulajdonosa vagy csoportja nem tartható meg (") +
                              FromUtf8(std::strerror(errno)) + U("), ezért nem cserélhető le: ") + UString(path));
        if (::fchmod(fFd, mode) != 0) throw EInOutError(SystemErrorMessage(errno, path));
    } catch (...) {
        Discard();
        throw;
    }
}

TFileReplacement::~TFileReplacement() { Discard(); }

void TFileReplacement::Discard() noexcept
{
    if (fFd < 0) return;
    ::close(fFd);
    fFd = -1;
    ::unlink(fTmp.c_str());
}

void TFileReplacement::Write(std::string_view bytes)
{
    if (fFd < 0) throw EInOutError(u"File not open: " + fPath);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fFd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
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
    if (::fsync(fFd) != 0) {
        const int err = errno;
        Discard();
        throw EInOutError(SystemErrorMessage(err, fPath));
    }
    const int fd = fFd;
    fFd = -1;
    if (::close(fd) != 0 || ::rename(fTmp.c_str(), native(fTarget).c_str()) != 0) {
        const int err = errno;
        ::unlink(fTmp.c_str());
        throw EInOutError(SystemErrorMessage(err, fPath));
    }
    syncFolderOf(native(fTarget));
}

void Sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

UString ResolveLinkTarget(UStringView path)
{
    std::string p = native(path);
    // As many links as the system itself follows in one path.
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return FromUtf8(p);
        if (hops == 40) throw EInOutError(SystemErrorMessage(ELOOP, path));
        std::error_code ec;
        fs::path target = fs::read_symlink(p, ec);
        if (ec) throw EInOutError(SystemErrorMessage(ec.value(), path));
        p = target.is_absolute() ? target.string() : (fs::path(p).parent_path() / target).string();
    }
}

// ---- command line ---------------------------------------------------------

namespace {

struct CommandLine {
    std::vector<UString> args;
    int argc = 0;
    char** argv = nullptr;
};

CommandLine& commandLine()
{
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
    for (int i = 0; i < argc; ++i) cl.args.push_back(FromUtf8(argv[i] ? argv[i] : ""));
}

int ParamCount()
{
    int n = static_cast<int>(commandLine().args.size()) - 1;
    return n < 0 ? 0 : n;
}

UString ParamStr(int index)
{
    if (index == 0) return ExeName();
    const auto& args = commandLine().args;
    if (index < 0 || index >= static_cast<int>(args.size())) return {};
    return args[static_cast<std::size_t>(index)];
}

void ScrubArgument(int index)
{
    auto& cl = commandLine();
    if (index <= 0 || index >= cl.argc || !cl.argv || !cl.argv[index]) return;
    // Wipe in place: the kernel shows the process's own argument memory.
    char* p = cl.argv[index];
    std::size_t n = std::strlen(p);
    std::memset(p, 'x', n);
}

UString ExeName()
{
    std::error_code ec;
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
    int c = std::getc(fFile.get());
    if (c == EOF) return true;
    std::ungetc(c, fFile.get());
    return false;
}

bool AnsiTextReader::ReadRawLine(std::string& line)
{
    line.clear();
    int c = std::getc(fFile.get());
    if (c == EOF) {
        if (std::ferror(fFile.get())) throw EInOutError(SystemErrorMessage(EIO, fPath));
        return false;
    }
    while (c != EOF && c != '\r' && c != '\n') {
        line += static_cast<char>(c);
        c = std::getc(fFile.get());
    }
    // Skip everything through the next LF.
    while (c != EOF && c != '\n') c = std::getc(fFile.get());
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
    if (!FileExists(path)) return 0;
    AnsiTextReader reader(path);
    std::string raw;
    int n = 0;
    while (reader.ReadRawLine(raw)) ++n;
    return n;
}

AnsiTextWriter::AnsiTextWriter(UStringView path, bool append) : fPath(path)
{
    fFile.reset(std::fopen(native(path).c_str(), append ? "ab" : "wb"));
    if (!fFile) throw EInOutError(SystemErrorMessage(errno, path));
}

AnsiTextWriter::~AnsiTextWriter() = default;

void AnsiTextWriter::WriteRawLine(std::string_view bytes)
{
    if (!fFile) throw EInOutError(u"File not open: " + fPath);
    if (std::fwrite(bytes.data(), 1, bytes.size(), fFile.get()) != bytes.size() ||
        std::fwrite("\r\n", 1, 2, fFile.get()) != 2)
        throw EInOutError(SystemErrorMessage(errno, fPath));
}

void AnsiTextWriter::WriteLine(UStringView line) { WriteRawLine(ToCp1250(line)); }

void AnsiTextWriter::Close()
{
    if (!fFile) return;
    if (std::fclose(fFile.release()) != 0) throw EInOutError(SystemErrorMessage(errno, fPath));
}

}  // namespace qx
