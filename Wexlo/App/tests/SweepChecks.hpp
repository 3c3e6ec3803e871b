#pragma once

// What the sweeps of the windows' and the widgets' buttons share: the
// answers of a dead entry, the home's files as they stand (what a click
// stored), and waiting until something stays still.

#include "testing/ui/UiTestKit.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace SweepChecks {

// What a dead entry answers.
inline constexpr std::array kDeadAnswers = {"not offered", "not available", "has none of its own", "The helper does not offer this."};

inline std::optional<std::string> deadAnswerIn(const std::string& text) {
    for (const auto* answer : kDeadAnswers) {
        if (text.find(answer) != std::string::npos) return answer;
    }
    return std::nullopt;
}

// The home's files and folders, but for logs, which every process writes on its own.
inline std::map<std::string, std::string> homeFiles(const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(home, error); !error && entry != fs::recursive_directory_iterator();
         entry.increment(error)) {
        const auto relative = entry->path().lexically_relative(home).string();
        // An atomic write's file in between comes and goes with it.
        if (relative.find("log") != std::string::npos || entry->path().filename().string().ends_with(".tmp")) continue;
        std::error_code ignored;
        const auto written = entry->last_write_time(ignored).time_since_epoch().count();
        const auto size = entry->is_regular_file(ignored) ? entry->file_size(ignored) : 0;
        files[relative] = std::to_string(size) + "@" + std::to_string(written);
    }
    return files;
}

// Runs the event loop (at most 5 s) until what `read` gives stays the same for `still`.
template <class Read>
void steady(const Read& read, std::chrono::milliseconds still) {
    auto last = read();
    auto since = std::chrono::steady_clock::now();
    WexTesting::waitFor([&] {
        auto now = read();
        if (now != last) {
            last = std::move(now);
            since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since > still;
    }, std::chrono::seconds(5));
}

} // namespace SweepChecks
