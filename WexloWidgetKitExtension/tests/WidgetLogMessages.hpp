#pragma once

// The messages of the modern-widget log's lines, without the time and the
// process name the log writes before each.

#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include <string>
#include <vector>

namespace WidgetTesting {

// What an error line's message starts with (after a logger's prefix).
inline const std::string kErrorMark = "\xF0\x9F\x94\xB4 ";

inline std::vector<std::string> widgetMessages(LogRecorder& log) {
    std::vector<std::string> messages;
    for (const auto& line : log.lines()) {
        const auto end = line.find("] ");
        messages.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return messages;
}

} // namespace WidgetTesting
