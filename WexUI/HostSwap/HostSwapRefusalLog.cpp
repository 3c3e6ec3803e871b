/*
 * Writes refusals to the log within a per-address limit and an overall one. Each refusal first
 * brings both windows up to date, then is either written or counted for its address.
 */
#include "WexUI/HostSwap/HostSwapRefusalLog.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

namespace WexUI {

HostSwapRefusalLog::HostSwapRefusalLog(const WexFoundation::DiskLog& log, platform::dispatch::Clock clock)
    : log_(log), clock_(std::move(clock)) {}

// Starts a new window once the old one is over.
void HostSwapRefusalLog::roll(Window& window, platform::dispatch::Clock::TimePoint now) {
    // A window with nothing written restarts at each refusal, so its minute runs from its first
    // line. heldBack survives the restart, since the next line has to report it.
    if (window.written == 0 || now - window.start >= kWindow) {
        window.start = now;
        window.written = 0;
    }
}

void HostSwapRefusalLog::forgetQuietAddresses(platform::dispatch::Clock::TimePoint now) {
    // Addresses with a count still to report are spared in this first pass.
    std::erase_if(byAddress_, [&](const auto& entry) { return now - entry.second.start >= kWindow && entry.second.heldBack == 0; });
    // Still full: the oldest windows go, their counts with them.
    while (byAddress_.size() >= kRememberedAddresses) {
        auto oldest = byAddress_.begin();
        for (auto it = byAddress_.begin(); it != byAddress_.end(); ++it)
            if (it->second.start < oldest->second.start) oldest = it;
        byAddress_.erase(oldest);
    }
}

void HostSwapRefusalLog::refused(const std::string& address, const std::string& reason) {
    const auto now = clock_.now();
    // Makes room before the new entry is inserted, which keeps the map within its limit.
    if (!byAddress_.contains(address) && byAddress_.size() >= kRememberedAddresses) forgetQuietAddresses(now);
    auto& window = byAddress_[address];
    roll(window, now);
    roll(all_, now);
    // With five refusals from one address in a minute, three are written and two counted; its next
    // line ends with "(2 more from this address not logged before)".
    if (window.written >= kLinesPerAddress || all_.written >= kLinesInAll) {
        ++window.heldBack;
        return;
    }
    ++window.written;
    ++all_.written;
    std::string line = "Refused a connection from " + address + ": " + reason;
    if (window.heldBack > 0) line += " (" + std::to_string(window.heldBack) + " more from this address not logged before)";
    window.heldBack = 0;
    log_.warningLog(line);
}

} // namespace WexUI
