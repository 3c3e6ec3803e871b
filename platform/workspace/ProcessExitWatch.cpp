/*
 * Turns the end of a process into one queued call. start opens a pidfd and hands it to a waiter
 * thread, which blocks in poll on it and on an eventfd; deliver then puts the callback on the
 * queue. The waiter, the queued block and the destructor share State, where cancelled must be set
 * before the eventfd is written.
 */
#include "platform/workspace/ProcessExitWatch.hpp"

#include "platform/posix/FileDescriptor.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace platform::workspace {

struct ProcessExitWatch::State {
    pid_t process = 0;
    std::atomic<bool> cancelled{false};
    platform::posix::FileDescriptor stop;
    std::thread waiter;
};

namespace {

void deliver(const std::shared_ptr<ProcessExitWatch::State>& state, const platform::dispatch::DispatchQueue& queue,
             const std::function<void()>& exited) {
    queue.async([weak = std::weak_ptr(state), exited] {
        // Checked when the block runs, as the watch may end while the block waits in the queue.
        const auto alive = weak.lock();
        if (alive && !alive->cancelled) exited();
    });
}

} // namespace

std::unique_ptr<ProcessExitWatch> ProcessExitWatch::start(pid_t process, platform::dispatch::DispatchQueue queue,
                                                          std::function<void()> exited, std::string* failure) {
    auto state = std::make_shared<State>();
    state->process = process;
    if (process < 1) {
        if (failure) *failure = "no such process id";
        return nullptr;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
    if (pidfd < 0 && errno == ESRCH) {
        // Gone before the watch was armed.
        deliver(state, queue, exited);
        return std::unique_ptr<ProcessExitWatch>(new ProcessExitWatch(std::move(state)));
    }
    if (pidfd < 0) {
        if (failure) *failure = std::string("pidfd_open failed: ") + std::strerror(errno);
        return nullptr;
    }
    platform::posix::FileDescriptor watched(pidfd);
    state->stop.reset(::eventfd(0, EFD_CLOEXEC));
    if (!state->stop) {
        if (failure) *failure = std::string("eventfd failed: ") + std::strerror(errno);
        return nullptr;
    }
    // The waiter holds State by raw pointer and weakly: a shared_ptr would make a cycle, as State
    // owns the thread. The raw pointer stays valid because the destructor joins before it releases
    // State.
    state->waiter = std::thread([state = state.get(), weak = std::weak_ptr(state), watched = std::move(watched),
                                 queue, exited] {
        pollfd fds[2] = {{.fd = watched.get(), .events = POLLIN, .revents = 0},
                         {.fd = state->stop.get(), .events = POLLIN, .revents = 0}};
        while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        // Cancellation wins when both descriptors are ready, and a poll that failed leaves revents
        // at 0, so neither case reports an exit.
        if (state->cancelled || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return;
        if (const auto alive = weak.lock()) deliver(alive, queue, exited);
    });
    return std::unique_ptr<ProcessExitWatch>(new ProcessExitWatch(std::move(state)));
}

ProcessExitWatch::ProcessExitWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

ProcessExitWatch::~ProcessExitWatch() {
    state_->cancelled = true;
    // No thread exists when start found the process gone.
    if (state_->waiter.joinable()) {
        // An eventfd takes writes of 8 bytes, hence the 64-bit integer.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(state_->stop.get(), &one, sizeof one);
        state_->waiter.join();
    }
}

pid_t ProcessExitWatch::process() const { return state_->process; }

} // namespace platform::workspace
