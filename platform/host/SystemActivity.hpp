#pragma once

// How this computer is doing now, read below one root folder ("/" for this
// system; tests point it at a fake tree):
//
//   thermalState()       0 nominal ... 3 critical, from the thermal zones'
//                        trip points in /sys/class/thermal (the hottest zone
//                        counts); 0 when no zone can be read
//   uptime()             seconds since boot, /proc/uptime
//   processUptime(name)  seconds since the first process (lowest id) whose
//                        executable has that file name started, from
//                        /proc/<pid>/exe and /proc/<pid>/stat; none when no
//                        readable process has it (other users' processes are
//                        not readable)
//   processorCount(), physicalMemory()   from sysconf, whatever the root
//
// Every file is read on each call.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform::host {

class SystemActivity {
public:
    explicit SystemActivity(std::filesystem::path root = "/", long clockTicksPerSecond = 0);

    int thermalState() const;
    std::optional<double> uptime() const;
    std::optional<double> processUptime(std::string_view executableName) const;

    static std::int64_t processorCount();
    static std::uint64_t physicalMemory();

private:
    std::filesystem::path root_;
    long ticksPerSecond_;
};

} // namespace platform::host
