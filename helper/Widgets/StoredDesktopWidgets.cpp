/*
 * Looks at the store in steps of rising cost: existence, size, then parsed content. A file too
 * large or of another form answers true, and a parsed store answers by whether its "instances"
 * list has entries.
 */
#include "helper/Widgets/StoredDesktopWidgets.hpp"

#include "WexBase/ValueJSON.hpp"
#include "platform/paths/Paths.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace WexloHelper {

namespace {

// The host reads no larger store; the helper leaves such a file to it.
constexpr std::uintmax_t kMaximumFileSize = 1024 * 1024;

} // namespace

std::filesystem::path storedDesktopWidgetsFile() { return platform::paths::configDirectory() / "widgets.json"; }

bool hasStoredDesktopWidgets(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return !error || error == std::errc::no_such_file_or_directory;
    const auto size = std::filesystem::file_size(file, error);
    // Checked before the read, which takes the whole file into memory. A file of exactly 1048576
    // bytes is still read.
    if (error || size > kMaximumFileSize) return true;
    std::ifstream stream(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // A file that could not be opened ends here: its stream has failed without reaching the end.
    if (!stream.good() && !stream.eof()) return true;
    try {
        const auto stored = WexBase::ValueJSON::read(text);
        const auto* dictionary = stored.dictionaryValue();
        const auto* instances = dictionary ? dictionary->find("instances") : nullptr;
        const auto* list = instances ? instances->arrayValue() : nullptr;
        // A null from any lookup above carries down to list, so {} gives true, as does a list with
        // one entry.
        return !list || !list->empty();
    } catch (const std::exception&) {
        return true;
    }
}

} // namespace WexloHelper
