/*
 * Tries the file manager first and the folder second. revealFile builds both URIs on the caller's
 * thread and refuses bad paths there; the queued block then calls showItems, which blocks on
 * D-Bus, and passes the folder to openURL only when that answers false.
 */
#include "platform/workspace/RevealFile.hpp"

#include "platform/workspace/OpenURL.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <memory>

namespace platform::workspace {

namespace {

constexpr int kTimeoutMilliseconds = 5000;

const platform::log::Logger& revealLog() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("Workspace"), "RevealFile");
    return log;
}

std::string fileURI(const std::filesystem::path& path) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (error) g_clear_error(&error);
    if (!uri) return {};
    std::string text(uri);
    g_free(uri);
    return text;
}

// A connection of its own each time: the process's shared session
// connection would outlive a change of bus (tests start private buses).
bool showItems(const std::string& uri) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        if (error) g_clear_error(&error);
        return false;
    }
    // The MESSAGE_BUS_CONNECTION flag makes GIO register with the bus daemon (Hello), without
    // which method calls would not be routed.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!connection) {
        if (error) g_clear_error(&error);
        return false;
    }
    // ShowItems takes a list of URIs, here null-terminated for the ^as part of the format.
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kTimeoutMilliseconds,
        nullptr, &error);
    if (error) {
        revealLog().info(std::string("no file manager showed the file: ") + error->message);
        g_clear_error(&error);
    }
    if (reply) g_variant_unref(reply);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    // Only the pointer is compared; the reply itself was released above.
    return reply != nullptr;
}

} // namespace

void revealFile(const std::string& path, const platform::dispatch::DispatchQueue& worker) {
    const std::filesystem::path file(path);
    const std::string uri = file.is_absolute() ? fileURI(file) : std::string();
    const std::string folderURI = file.is_absolute() ? fileURI(file.parent_path()) : std::string();
    if (uri.empty() || folderURI.empty()) {
        revealLog().error("refused to reveal a path that is not absolute");
        return;
    }
    // The queue is captured by copy, since the caller's reference may be gone when the block runs.
    worker.async([uri, folderURI, worker] {
        if (!showItems(uri)) openURL(folderURI, worker);
    });
}

} // namespace platform::workspace
