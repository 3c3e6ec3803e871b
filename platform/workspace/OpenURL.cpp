/*
 * Decides which URLs may be handed to the desktop and hands them over through GIO. openURL()
 * checks on the caller's thread with isOpenableURL() and leaves the launch to the worker, so its
 * result tells only whether the URL was accepted. A later failure is logged and passed to the
 * optional callback on the worker. isPlaceholderAddress() is a separate test on the host name
 * alone.
 */
#include "platform/workspace/OpenURL.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <string>

namespace platform::workspace {

namespace {

const platform::log::Logger& openLog() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("Workspace"), "OpenURL");
    return log;
}

// Only `text` is lowered, so `prefix` must be given in lower case. ASCII letters alone are folded,
// whatever the locale.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); });
}

constexpr std::size_t maximumURLLength = 8192;

} // namespace

bool isOpenableURL(std::string_view url) {
    if (url.empty() || url.size() > maximumURLLength) return false;
    const bool printable = std::all_of(url.begin(), url.end(), [](char c) {
        // Unsigned, because bytes from 0x80 up would be negative in a signed char and fail the
        // comparison. Spaces and control characters are refused, and NUL with them, so the C
        // string below is the whole URL.
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte != 0x7f;
    });
    if (!printable) return false;
    const std::string text(url);
    if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_ENCODED, nullptr)) return false;
    if (startsWithIgnoringCase(url, "https://")) {
        const auto rest = url.substr(std::string_view("https://").size());
        return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
    }
    if (startsWithIgnoringCase(url, "file://")) {
        const auto rest = url.substr(std::string_view("file://").size());
        return !rest.empty() && rest.front() == '/';
    }
    return false;
}

bool isPlaceholderAddress(std::string_view url) {
    if (!startsWithIgnoringCase(url, "https://")) return false;
    auto host = url.substr(std::string_view("https://").size());
    host = host.substr(0, host.find_first_of(":/?#"));
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    constexpr std::string_view reserved = "invalid";
    if (host.size() < reserved.size()) return false;
    const auto tail = host.substr(host.size() - reserved.size());
    // The word must be the whole host or its last label: player.invalid matches, while notinvalid
    // has a "t" before the word and does not.
    return startsWithIgnoringCase(tail, reserved) &&
           (host.size() == reserved.size() || host[host.size() - reserved.size() - 1] == '.');
}

bool openURL(std::string_view url, const platform::dispatch::DispatchQueue& worker,
             std::function<void(const std::string& failure)> failed) {
    if (!isOpenableURL(url)) {
        openLog().error("refused to open a URL that is neither https: nor file:");
        return false;
    }
    // The URL is copied, as the caller's view may end before the worker gets to it.
    worker.async([uri = std::string(url), failed = std::move(failed)] {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
            const std::string reason = error ? error->message : "unknown error";
            openLog().error("no handler opened the URL: " + reason);
            if (error) g_clear_error(&error);
            // Runs on the worker, after the GLib error is freed; `reason` is a copy made before
            // that.
            if (failed) failed(reason);
        }
    });
    return true;
}

} // namespace platform::workspace
