#pragma once

// The time-out of a server process without a thread of its own: an interval
// timer whose signal (SIGALRM) writes the reply prepared when it was armed to
// standard output and ends the process with its status, unless the channel's
// reply was claimed first. A thread would cost every short run its start and
// its end.
//
// The reply is given in two parts around its date: the handler writes the
// time it fires between them, as a property list's XML date text, so the
// reply carries the time of the time-out and nothing is rendered when armed.
//
// One per process (the signal is the process's): arm() replaces an earlier
// arming. The channel must outlive the arming (disarm() before it goes).
//
//   IMDAlarmTimeout::arm(std::chrono::seconds(10), *channel, beforeDate, afterDate, 1);
//   ... // the server's work and its reply
//   IMDAlarmTimeout::disarm();

#include "WexIMD/Source/Server/IMDReplyChannel.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace WexIMD {

class IMDAlarmTimeout {
public:
    static void arm(std::chrono::duration<double> interval, IMDReplyChannel& channel, std::string beforeDate,
                    std::string afterDate, int status);
    // After it returns no alarm comes; one being handled on another thread at
    // that moment ends the process only when no reply was claimed before.
    static void disarm();

    // Seconds since 1970 (UTC) as "YYYY-MM-DDTHH:MM:SSZ", the XML writer's
    // date text, into out (kDateLength characters, no NUL). Years 0 to 9999.
    // Async-signal-safe: arithmetic only.
    static constexpr std::size_t kDateLength = 20;
    static void formatDate(std::int64_t unixSeconds, char* out);
};

} // namespace WexIMD
