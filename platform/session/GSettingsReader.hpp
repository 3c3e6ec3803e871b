#pragma once

// One Boolean key of a GSettings schema, followed on a GIO thread of its own.
//
// GUARANTEES
// - open() looks the schema and the key up first and answers none when
//   either is missing (g_settings_new() would abort the process). A
//   relocatable schema (per-application settings) is read at the path given,
//   which must then be a valid GSettings path ("/a/b/", ending in "/"); a
//   schema with a fixed path answers none for any other path.
// - The key is read on the reader's thread, whose GMainContext runs nothing
//   else; value() hands out the last reading. onChange runs on that thread
//   after each change; the caller hands it on to its own queue.
// - Destroying the reader stops its thread; no onChange starts after that.
//
//   auto banners = GSettingsReader::open("org.gnome.desktop.notifications", "show-banners", [] { ... });
//   if (banners && !banners->value()) ... // Do Not Disturb
//   auto app = GSettingsReader::open("org.gnome.desktop.notifications.application", "enable", nullptr,
//                                    "/org/gnome/desktop/notifications/application/org-wexlo-wexlo/");

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform::session {

class GSettingsReader {
public:
    // onChange may be empty. An empty path: the schema's own.
    static std::unique_ptr<GSettingsReader> open(const std::string& schema, const std::string& key,
                                                 std::function<void(bool)> onChange, const std::string& path = {});
    ~GSettingsReader();
    GSettingsReader(const GSettingsReader&) = delete;
    GSettingsReader& operator=(const GSettingsReader&) = delete;

    bool value() const;

private:
    struct Loop;
    GSettingsReader() = default;

    std::shared_ptr<Loop> loop_;
    std::thread thread_;
};

} // namespace platform::session
