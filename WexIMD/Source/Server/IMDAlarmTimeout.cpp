#include "WexIMD/Source/Server/IMDAlarmTimeout.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

namespace WexIMD {

namespace {

// What the handler reads; written only while no alarm is armed. The reply
// holds room for the date at dateAt, which the handler fills in.
struct Armed {
    std::atomic<IMDReplyChannel*> channel{nullptr};
    std::string reply;
    std::size_t dateAt = 0;
    int status = 1;
};

Armed& armed() {
    static Armed state;
    return state;
}

// Only async-signal-safe work: an atomic claim, clock_gettime, write(2) and _exit.
void onAlarm(int) {
    const int savedErrno = errno;
    Armed& state = armed();
    IMDReplyChannel* channel = state.channel.load();
    if (channel == nullptr || !channel->claim()) {
        errno = savedErrno;
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    IMDAlarmTimeout::formatDate(now.tv_sec, state.reply.data() + state.dateAt);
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

void IMDAlarmTimeout::arm(std::chrono::duration<double> interval, IMDReplyChannel& channel, std::string beforeDate,
                          std::string afterDate, int status) {
    disarm();
    Armed& state = armed();
    state.dateAt = beforeDate.size();
    state.reply = std::move(beforeDate);
    state.reply.append(kDateLength, ' ');
    state.reply += afterDate;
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

void IMDAlarmTimeout::formatDate(std::int64_t unixSeconds, char* out) {
    std::int64_t days = unixSeconds / 86400;
    std::int64_t seconds = unixSeconds % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // The civil date of a day count (the proleptic Gregorian calendar in
    // 400-year eras of 146,097 days, years starting on 1 March).
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    const auto digits = [&out](std::int64_t value, int count) {
        for (int index = count - 1; index >= 0; --index) {
            out[index] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        out += count;
    };
    const auto put = [&out](char character) { *out++ = character; };
    digits(year, 4);
    put('-');
    digits(month, 2);
    put('-');
    digits(day, 2);
    put('T');
    digits(seconds / 3600, 2);
    put(':');
    digits(seconds / 60 % 60, 2);
    put(':');
    digits(seconds % 60, 2);
    put('Z');
}

} // namespace WexIMD
