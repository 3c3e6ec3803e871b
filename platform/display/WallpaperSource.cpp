/*
 * Reads the wallpaper's URI from GSettings, decodes it to a local path and gives that path only if
 * a regular file is there. wallpaperFile() picks the key and drives the chain.
 */
#include "platform/display/WallpaperSource.hpp"

#include <gio/gio.h>

#include <cctype>

namespace platform::display {

namespace {

std::optional<std::string> readString(const std::string& schema, const char* key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return std::nullopt;
    GSettingsSchema* found = g_settings_schema_source_lookup(source, schema.c_str(), TRUE);
    if (found == nullptr) return std::nullopt;
    // GIO aborts the process on a schema or key that does not exist, so both are looked up before
    // the settings object is made.
    const bool hasKey = g_settings_schema_has_key(found, key) != FALSE;
    g_settings_schema_unref(found);
    if (!hasKey) return std::nullopt;
    GSettings* settings = g_settings_new(schema.c_str());
    GVariant* value = g_settings_get_value(settings, key);
    std::optional<std::string> text;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_object_unref(settings);
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

} // namespace

std::optional<std::filesystem::path> pathOfFileURI(const std::string& uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.rfind(scheme, 0) != 0) return std::nullopt;
    const auto encoded = uri.substr(scheme.size());
    if (encoded.empty() || encoded.front() != '/') return std::nullopt; // a host part, or relative
    std::string path;
    for (std::size_t index = 0; index < encoded.size(); ++index) {
        if (encoded[index] != '%') {
            path += encoded[index];
            continue;
        }
        if (index + 2 >= encoded.size()) return std::nullopt;
        const int high = hexValue(encoded[index + 1]);
        const int low = hexValue(encoded[index + 2]);
        // A "%00" is refused too, since a zero byte would end the path early when it is passed to
        // the system.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        // "%20" gives 2 * 16 + 0 = 32, a space.
        path += static_cast<char>(high * 16 + low);
        index += 2;
    }
    return std::filesystem::path(path);
}

std::optional<std::filesystem::path> wallpaperFile(bool dark, const WallpaperOptions& options) {
    auto uri = readString(options.backgroundSchema, dark ? "picture-uri-dark" : "picture-uri");
    // An unset dark picture falls back to the light one; one that is set but unusable does not.
    if (dark && (!uri || uri->empty())) uri = readString(options.backgroundSchema, "picture-uri");
    if (!uri) return std::nullopt;
    auto path = pathOfFileURI(*uri);
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing.
    if (!path || !std::filesystem::is_regular_file(*path, error)) return std::nullopt;
    return path;
}

} // namespace platform::display
