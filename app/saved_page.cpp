#include "app/saved_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/main_frm.h"
#include "platform/files.h"

namespace qx {

namespace {

// How much is read between two looks at the stop request.
constexpr std::size_t ReadChunk = 1024 * 1024;

class Descriptor {
public:
    explicit Descriptor(int fd) : fFd(fd) {}
    ~Descriptor()
    {
        if (fFd >= 0) ::close(fFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fFd; }

private:
    int fFd;
};

UString TooLargeMessage(std::size_t maxBytes)
{
    return U("A mentett oldal nagyobb ") + IntToStr(static_cast<long long>(maxBytes / (1024 * 1024))) + U(" MiB-nál.");
}

}  // namespace

std::string ReadSavedPage(UStringView path, std::size_t maxBytes, const std::atomic<bool>& cancel)
{
    // O_NONBLOCK: a FIFO without a writer does not hold the open; the type
    // check below refuses it anyway.
    const std::string native = ToUtf8(path);
    Descriptor file(::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) throw EInOutError(SystemErrorMessage(errno, path));
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) throw EInOutError(SystemErrorMessage(errno, path));
    if (!S_ISREG(st.st_mode))
        throw Exception(U("A mentett oldal nem közönséges fájl (hanem mappa, csővezeték, terminál vagy eszköz): ") +
                        UString(path));
    if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        throw Exception(TooLargeMessage(maxBytes));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    // What the size said is no bound: the file may grow while it is read.
    for (;;) {
        if (cancel.load(std::memory_order_relaxed)) throw ERunStopped{};
        const std::size_t had = bytes.size();
        const std::size_t want = std::min(ReadChunk, maxBytes + 1 - had);
        bytes.resize(had + want);
        const ssize_t got = ::read(file.Get(), bytes.data() + had, want);
        if (got < 0) {
            const int err = errno;
            bytes.resize(had);
            if (err == EINTR) continue;
            throw EInOutError(SystemErrorMessage(err, path));
        }
        bytes.resize(had + static_cast<std::size_t>(got));
        if (got == 0) break;
        if (bytes.size() > maxBytes) throw Exception(TooLargeMessage(maxBytes));
    }
    return bytes;
}

}  // namespace qx
