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

void wake()
{
    if (gPipe[1] < 0) return;
    const char byte = 1;
    const int saved = errno;
    // The pipe is non-blocking: once full it is readable anyway.
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

extern "C" void onStopSignal(int signo)
{
    int none = 0;
    gStop.compare_exchange_strong(none, signo);
    wake();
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
}

void UninstallStopSignals()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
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
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace qx
