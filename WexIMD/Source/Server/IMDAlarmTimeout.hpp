#pragma once

// The time-out of a server process without a thread of its own: an interval
// timer whose signal (SIGALRM) writes the reply prepared when it was armed to
// standard output and ends the process with its status, unless the channel's
// reply was claimed first. A thread would cost every short run its start and
// its end.
//
// One per process (the signal is the process's): arm() replaces an earlier
// arming. The channel must outlive the arming (disarm() before it goes).
//
//   IMDAlarmTimeout::arm(std::chrono::seconds(10), *channel, timeoutXML, 1);
//   ... // the server's work and its reply
//   IMDAlarmTimeout::disarm();

#include "WexIMD/Source/Server/IMDReplyChannel.hpp"

#include <chrono>
#include <string>

namespace WexIMD {

class IMDAlarmTimeout {
public:
    static void arm(std::chrono::duration<double> interval, IMDReplyChannel& channel, std::string reply, int status);
    // After it returns no alarm comes; one being handled on another thread at
    // that moment ends the process only when no reply was claimed before.
    static void disarm();
};

} // namespace WexIMD
