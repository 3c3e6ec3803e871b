#include "platform/host/SystemActivity.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform::host {

namespace {

std::optional<std::string> firstLine(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::string line;
    if (!stream || !std::getline(stream, line)) return std::nullopt;
    return line;
}

std::optional<long long> integer(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    long long value = 0;
    const auto* end = text->data() + text->size();
    const auto [next, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || next == text->data()) return std::nullopt;
    return value;
}

// The state that a zone at `temperature` has reached by its trip points:
// passive 1, hot 2, critical 3.
int zoneState(const std::filesystem::path& zone) {
    const auto temperature = integer(firstLine(zone / "temp"));
    if (!temperature) return 0;
    int state = 0;
    for (int index = 0;; ++index) {
        const auto prefix = "trip_point_" + std::to_string(index) + "_";
        const auto type = firstLine(zone / (prefix + "type"));
        if (!type) break;
        const auto trip = integer(firstLine(zone / (prefix + "temp")));
        if (!trip || *trip <= 0 || *temperature < *trip) continue;
        if (*type == "critical") state = std::max(state, 3);
        else if (*type == "hot") state = std::max(state, 2);
        else if (*type == "passive") state = std::max(state, 1);
    }
    return state;
}

} // namespace

SystemActivity::SystemActivity(std::filesystem::path root, long clockTicksPerSecond)
    : root_(std::move(root)), ticksPerSecond_(clockTicksPerSecond > 0 ? clockTicksPerSecond : sysconf(_SC_CLK_TCK)) {}

int SystemActivity::thermalState() const {
    std::error_code error;
    int state = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "sys/class/thermal", error)) {
        if (entry.path().filename().string().starts_with("thermal_zone")) state = std::max(state, zoneState(entry.path()));
    }
    return state;
}

std::optional<double> SystemActivity::uptime() const {
    const auto line = firstLine(root_ / "proc/uptime");
    if (!line) return std::nullopt;
    std::istringstream stream(*line);
    double seconds = 0;
    if (!(stream >> seconds) || seconds < 0) return std::nullopt;
    return seconds;
}

std::optional<double> SystemActivity::processUptime(std::string_view executableName) const {
    std::error_code error;
    std::vector<long long> ids;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "proc", error)) {
        if (const auto id = integer(entry.path().filename().string())) ids.push_back(*id);
    }
    std::sort(ids.begin(), ids.end());
    const auto now = uptime();
    if (!now) return std::nullopt;
    for (const long long id : ids) {
        const auto folder = root_ / "proc" / std::to_string(id);
        const auto executable = std::filesystem::read_symlink(folder / "exe", error);
        if (error || executable.filename() != executableName) continue;
        // The start time is field 22; the command name (field 2) may hold
        // spaces and parentheses, so count from its closing parenthesis.
        const auto stat = firstLine(folder / "stat");
        const auto close = stat ? stat->rfind(')') : std::string::npos;
        if (close == std::string::npos) continue;
        std::istringstream fields(stat->substr(close + 1));
        std::string field;
        for (int index = 3; index <= 22 && fields >> field; ++index) {
            if (index != 22) continue;
            const auto ticks = integer(field);
            if (!ticks || *ticks < 0) break;
            return std::max(0.0, *now - static_cast<double>(*ticks) / static_cast<double>(ticksPerSecond_));
        }
    }
    return std::nullopt;
}

std::int64_t SystemActivity::processorCount() { return std::max<long>(1, sysconf(_SC_NPROCESSORS_ONLN)); }

std::uint64_t SystemActivity::physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
}

} // namespace platform::host
