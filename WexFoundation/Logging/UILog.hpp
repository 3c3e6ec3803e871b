#pragma once

// The debug log of the user-interface layer. In release builds (NDEBUG) it
// writes nothing and never evaluates its message; in debug builds the
// message goes to the system log at debug level with its source file and
// line (shown when WEXLO_LOG_DEBUG is set).
//
//   UILog([&] { return "layout " + describe(frame); });
//   static bool warned = false;
//   UILogOnce([] { return "no artwork"; }, warned);   // the first time only

#include <concepts>
#include <string>
#include <string_view>

namespace WexFoundation {

namespace detail {
void writeUILog(std::string_view message, const char* file, int line);
}

template <class Message>
    requires std::invocable<Message&>
void UILog([[maybe_unused]] Message&& message, [[maybe_unused]] const char* file = __builtin_FILE(),
           [[maybe_unused]] int line = __builtin_LINE()) {
#ifndef NDEBUG
    detail::writeUILog(std::string(message()), file, line);
#endif
}

// UILog() the first time the caller's token is passed (it is set then).
template <class Message>
    requires std::invocable<Message&>
void UILogOnce(Message&& message, bool& token, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (token) return;
    token = true;
    UILog(std::forward<Message>(message), file, line);
}

} // namespace WexFoundation
