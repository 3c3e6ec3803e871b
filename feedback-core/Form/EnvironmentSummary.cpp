/*
 * Turns the gathered facts about the computer and the build into labelled lines of text. text()
 * fixes the order of the lines and leaves values that may be missing or unknown to small helpers.
 * These answer with words such as "Unavailable" instead of failing, so a label keeps its place
 * whatever could not be read.
 */
#include "feedback-core/Form/EnvironmentSummary.hpp"

#include "feedback-core/Form/FormattedCounts.hpp"

#include <fmt/format.h>

namespace TellkitCore {

namespace {

std::string thermalText(int state) {
    switch (state) {
    case 0: return "Nominal";
    case 1: return "Fair";
    case 2: return "Serious";
    case 3: return "Critical";
    default: return "Unknown";
    }
}

// A missing value and one that formattedUptime() cannot put into words get different texts, so the
// report tells them apart.
std::string uptimeText(const std::optional<double>& seconds) {
    if (!seconds) return "Unavailable";
    return formattedUptime(*seconds).value_or("Formatting Error");
}

std::string screensText(const std::vector<ScreenDescription>& screens) {
    std::string text;
    for (const auto& screen : screens) {
        if (!text.empty()) text += "; ";
        // Both sides are needed; a width alone counts as unknown. A screen "Main" of 1440 by 900
        // at scale 2 becomes "Main 1440x900 (2x)".
        const std::string size = screen.width && screen.height
                                     ? fmt::format("{:.0f}x{:.0f}", *screen.width, *screen.height)
                                     : std::string("Unknown Size");
        text += fmt::format("{} {} ({:.0f}x)", screen.description, size, screen.backingScaleFactor);
    }
    return text;
}

} // namespace

std::string EnvironmentSummary::text() const {
    return "Operating System: " + operatingSystem +                                           //
           "\nApplication Version: " + appShortVersion + " (" + std::to_string(appBuildNumber) + ")" +  //
           "\nHardware: " + hardware +                                                         //
           "\nThermal State: " + thermalText(thermalState) +                                  //
           "\nSystem Uptime: " + uptimeText(systemUptime) +                                   //
           "\nWexloHelper Uptime: " + uptimeText(helperUptime) +                              //
           "\nProcessor Count: " + std::to_string(processorCount) +                           //
           "\nMemory: " + formattedByteCount(static_cast<std::int64_t>(physicalMemory), ByteCountStyle::file) +
           "\nScreens: " + screensText(screens) +  //
           "\nLocale: " + locale;
}

} // namespace TellkitCore
