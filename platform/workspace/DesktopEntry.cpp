/*
 * Reads freedesktop desktop entries into DesktopEntry values with GLib's key-file parser.
 * readDesktopEntry() opens one file and fills the fields through small helpers, each of which
 * frees what GLib allocated and hands back C++ values. desktopEntriesInFolder() drives it over one
 * folder: every name goes through identifierOfDesktopFile() first, and only files with a valid
 * identifier are parsed. Nothing is shared between calls. Failures show as absent values or
 * shorter lists rather than as errors.
 */
#include "platform/workspace/DesktopEntry.hpp"

#include <glib.h>

#include <algorithm>

#include <sys/stat.h>

namespace platform::workspace {

namespace {

constexpr auto kEntryGroup = "Desktop Entry";
constexpr std::string_view kDesktopSuffix = ".desktop";

// The length -1 makes GLib read up to the terminating NUL, so the text must have one.
bool isUTF8(const char* text) { return g_utf8_validate(text, -1, nullptr) != 0; }

// None when the key is missing or its text is not UTF-8. An empty value comes back as an empty
// string, which callers that want it absent must reset themselves.
std::optional<std::string> keyString(GKeyFile* file, const char* key, bool localized) {
    gchar* value = localized ? g_key_file_get_locale_string(file, kEntryGroup, key, nullptr, nullptr)
                             : g_key_file_get_string(file, kEntryGroup, key, nullptr);
    if (!value) return std::nullopt;
    std::optional<std::string> text;
    if (isUTF8(value)) text = value;
    g_free(value);
    return text;
}

std::vector<std::string> keyList(GKeyFile* file, const char* key) {
    std::vector<std::string> list;
    gchar** values = g_key_file_get_string_list(file, kEntryGroup, key, nullptr, nullptr);
    // Empty items are dropped, so "Audio;;Player;" gives Audio and Player. A missing key gives a
    // null array, which both the loop and g_strfreev accept.
    for (gchar** value = values; value && *value; ++value)
        if (**value && isUTF8(*value)) list.emplace_back(*value);
    g_strfreev(values);
    return list;
}

// Exec is consulted only when there is no TryExec: a TryExec that names nothing runnable gives no
// program, even if Exec would.
std::optional<std::filesystem::path> programOf(GKeyFile* file) {
    auto command = keyString(file, "TryExec", false);
    if (!command) {
        const auto exec = keyString(file, "Exec", false);
        if (!exec) return std::nullopt;
        gint count = 0;
        gchar** words = nullptr;
        // Shell quoting is undone here, so an Exec of "/opt/my app/player" %U, quotes included,
        // gives /opt/my app/player. Arguments after the first word are ignored.
        if (!g_shell_parse_argv(exec->c_str(), &count, &words, nullptr) || count < 1) return std::nullopt;
        command = words[0];
        g_strfreev(words);
    }
    gchar* found = g_find_program_in_path(command->c_str());
    if (!found) return std::nullopt;
    std::filesystem::path program(found);
    g_free(found);
    std::error_code ignored;
    // Links are resolved because DesktopWorkspace compares this path with the target of
    // /proc/<pid>/exe, which is the real file. If resolving fails, the path as found is kept.
    auto canonical = std::filesystem::canonical(program, ignored);
    return ignored ? program : canonical;
}

std::optional<WexBase::Date> accessDate(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    // Whole seconds and nanoseconds become one fraction: 100 s and 500000000 ns give 100.5.
    return WexBase::Date::fromUnixTime(static_cast<double>(status.st_atim.tv_sec) +
                                       static_cast<double>(status.st_atim.tv_nsec) / 1e9);
}

} // namespace

std::optional<DesktopEntry> readDesktopEntry(std::string identifier, const std::filesystem::path& file) {
    GKeyFile* keys = g_key_file_new();
    std::optional<DesktopEntry> entry;
    // A file that does not load, or lacks the group, leaves `entry` empty. One that loads but is
    // hidden or of another type still gives an entry, with isApplication false and the remaining
    // fields unset.
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr) &&
        g_key_file_has_group(keys, kEntryGroup)) {
        entry = DesktopEntry{.identifier = std::move(identifier), .file = file};
        const bool hidden = g_key_file_get_boolean(keys, kEntryGroup, "Hidden", nullptr) != 0;
        // A missing Type is an empty optional, which never equals the text, so such an entry is no
        // application.
        entry->isApplication = !hidden && keyString(keys, "Type", false) == "Application";
        if (entry->isApplication) {
            entry->name = keyString(keys, "Name", true);
            if (entry->name && entry->name->empty()) entry->name.reset();
            entry->categories = keyList(keys, "Categories");
            entry->icon = keyString(keys, "Icon", true);
            if (entry->icon && entry->icon->empty()) entry->icon.reset();
            entry->executable = programOf(keys);
            if (entry->executable) entry->lastUsedDate = accessDate(*entry->executable);
        }
    }
    g_key_file_free(keys);
    return entry;
}

std::optional<std::string> identifierOfDesktopFile(const std::filesystem::path& file,
                                                   const std::vector<std::filesystem::path>& applicationFolders) {
    auto name = file.filename().string();
    for (const auto& folder : applicationFolders) {
        // The comparison is on the text of the paths, with no disk access. The result is empty or
        // starts with ".." when the file lies outside the folder. With /usr/share/applications as
        // folder, kde/foo.desktop below it becomes kde-foo.desktop, and finally the identifier
        // kde-foo.
        const auto relative = file.lexically_normal().lexically_relative(folder.lexically_normal());
        if (relative.empty() || *relative.begin() == "..") continue;
        name = relative.string();
        std::replace(name.begin(), name.end(), '/', '-');
        break;
    }
    // A name that is just ".desktop" is refused too, as it would leave an empty identifier.
    if (name.size() <= kDesktopSuffix.size() || !name.ends_with(kDesktopSuffix)) return std::nullopt;
    auto identifier = name.substr(0, name.size() - kDesktopSuffix.size());
    if (!isApplicationIdentifier(identifier)) return std::nullopt;
    return identifier;
}

std::vector<DesktopEntry> desktopEntriesInFolder(const std::filesystem::path& folder) {
    std::vector<DesktopEntry> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        const auto& path = walk->path();
        if (path.filename().string().starts_with('.')) continue;
        auto identifier = identifierOfDesktopFile(path);
        if (!identifier) continue;
        // An error code of its own: a file that cannot be examined is skipped, while `error` would
        // end the whole walk.
        std::error_code notFile;
        if (!walk->is_regular_file(notFile)) continue;
        if (auto entry = readDesktopEntry(std::move(*identifier), path)) entries.push_back(std::move(*entry));
    }
    return entries;
}

} // namespace platform::workspace
