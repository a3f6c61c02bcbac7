#include "platform/run_stop.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace qx {

namespace {

std::atomic<int> gStop{0};  // 0: none; -1: the program's own request; else the signal
int gPipe[2] = {-1, -1};
std::once_flag gPipeOnce;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The thread that takes the three signals, and whether it should end.
std::mutex gWatcherMutex;
bool gWatching = false;
pthread_t gWatcher;
std::atomic<bool> gWatcherEnds{false};

sigset_t stopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}

void wake()
{
    if (gPipe[1] < 0) return;
    const char byte = 1;
    const int saved = errno;
    // The pipe is non-blocking: once full it is readable anyway.
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

void record(int signo)
{
    int none = 0;
    gStop.compare_exchange_strong(none, signo);
    wake();
}

// Reached only by a thread that did not block the signals (one started
// before InstallStopSignals); the watcher takes them everywhere else.
extern "C" void onStopSignal(int signo) { record(signo); }

extern "C" void* watchStopSignals(void*)
{
    const sigset_t set = stopSignalSet();
    for (;;) {
        int signo = 0;
        if (::sigwait(&set, &signo) != 0) continue;
        if (gWatcherEnds.load()) return nullptr;
        record(signo);
    }
}

void makePipe()
{
    std::call_once(gPipeOnce, [] {
        if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
    });
}

void drainPipe()
{
    if (gPipe[0] < 0) return;
    char buf[64];
    while (::read(gPipe[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace

void InstallStopSignals()
{
    makePipe();
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);

    // The signals are taken by a thread of their own with sigwait, never by
    // a handler. The database client installs handlers of its own for
    // SIGINT and SIGTERM that shut its connections down from a thread of
    // its own; the run must end by its own steps instead (and the process
    // must not end while that thread is still at work). Threads started
    // from here on inherit the blocked signals.
    std::lock_guard lock(gWatcherMutex);
    BlockStopSignalsInThisThread();
    if (gWatching) return;
    gWatcherEnds = false;
    if (::pthread_create(&gWatcher, nullptr, watchStopSignals, nullptr) == 0) gWatching = true;
}

void UninstallStopSignals()
{
    {
        std::lock_guard lock(gWatcherMutex);
        if (gWatching) {
            gWatcherEnds = true;
            ::pthread_kill(gWatcher, SIGHUP);
            ::pthread_join(gWatcher, nullptr);
            gWatching = false;
        }
    }
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
    const sigset_t set = stopSignalSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool StopRequested() { return gStop.load() != 0; }

int StopSignal()
{
    const int s = gStop.load();
    return s > 0 ? s : 0;
}

void RequestStop()
{
    makePipe();
    int none = 0;
    gStop.compare_exchange_strong(none, -1);
    wake();
}

void ClearStopRequest()
{
    gStop.store(0);
    drainPipe();
}

int StopRequestFd()
{
    makePipe();
    return gPipe[0];
}

void BlockStopSignalsInThisThread()
{
    const sigset_t set = stopSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace qx
