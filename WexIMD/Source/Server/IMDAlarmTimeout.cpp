#include "WexIMD/Source/Server/IMDAlarmTimeout.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/time.h>
#include <unistd.h>

namespace WexIMD {

namespace {

// What the handler reads; written only while no alarm is armed.
struct Armed {
    std::atomic<IMDReplyChannel*> channel{nullptr};
    std::string reply;
    int status = 1;
};

Armed& armed() {
    static Armed state;
    return state;
}

// Only async-signal-safe work: an atomic claim, write(2) and _exit.
void onAlarm(int) {
    const int savedErrno = errno;
    Armed& state = armed();
    IMDReplyChannel* channel = state.channel.load();
    if (channel == nullptr || !channel->claim()) {
        errno = savedErrno;
        return;
    }
    const char* bytes = state.reply.data();
    std::size_t left = state.reply.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    _exit(state.status);
}

void setTimer(std::chrono::microseconds after) {
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(after.count() / 1000000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(after.count() % 1000000);
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

} // namespace

void IMDAlarmTimeout::arm(std::chrono::duration<double> interval, IMDReplyChannel& channel, std::string reply,
                          int status) {
    disarm();
    Armed& state = armed();
    state.reply = std::move(reply);
    state.status = status;
    state.channel.store(&channel);
    struct sigaction action {};
    action.sa_handler = onAlarm;
    sigemptyset(&action.sa_mask);
    // Calls the server is blocked in go on after a handler that returns.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGALRM, &action, nullptr);
    // A zero timer would be no timer: the shortest interval fires at once.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(interval);
    setTimer(std::max(micros, std::chrono::microseconds(1)));
}

void IMDAlarmTimeout::disarm() {
    setTimer(std::chrono::microseconds(0));
    // A signal already pending finds no channel. One being handled on another
    // thread has claimed the reply and ends the process.
    armed().channel.store(nullptr);
}

} // namespace WexIMD
