#pragma once

// The plain-text summary of this computer and this build that every report
// carries at the end of its first message: the facts, gathered once per
// summary, and their text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TellkitCore {

// One screen as the feedback window's toolkit describes it.
struct ScreenDescription {
    std::string description;
    // In points; none when the toolkit gives no size.
    std::optional<double> width{};
    std::optional<double> height{};
    double backingScaleFactor = 1;

    friend bool operator==(const ScreenDescription&, const ScreenDescription&) = default;
};

struct EnvironmentSummary {
    std::string operatingSystem;
    std::string appShortVersion;
    std::int64_t appBuildNumber = -1;
    std::string hardware;
    // 0 nominal, 1 fair, 2 serious, 3 critical; anything else is unknown.
    int thermalState = 0;
    // Seconds; none when they cannot be read.
    std::optional<double> systemUptime{};
    std::optional<double> helperUptime{};
    std::int64_t processorCount = 0;
    std::uint64_t physicalMemory = 0;
    std::vector<ScreenDescription> screens{};
    std::string locale;

    // One "Label: value" line per fact, in a fixed order, joined by line
    // feeds (no line feed at the end).
    std::string text() const;

    friend bool operator==(const EnvironmentSummary&, const EnvironmentSummary&) = default;
};

} // namespace TellkitCore
