#include "WexUI/Shell/ChronoCacheCleaner.hpp"

#include "WexUI/WexUILog.hpp"

#include "platform/paths/Paths.hpp"

#include "WexBase/Error.hpp"

#include <system_error>

namespace WexUI {

ChronoCacheCleaner::ChronoCacheCleaner(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (folder_.empty()) folder_ = platform::paths::cacheDirectory() / "widgets";
}

void ChronoCacheCleaner::cleanChronoCache() {
    std::error_code error;
    // A folder that is itself a link is not followed.
    if (std::filesystem::is_symlink(folder_, error)) throw WexBase::Error("Not a folder: " + folder_.string());
    std::filesystem::directory_iterator entries(folder_, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory) return;
        throw WexBase::Error("Cannot read " + folder_.string() + ": " + error.message());
    }
    std::size_t removed = 0;
    for (const auto& entry : entries) {
        // remove_all does not follow links: a link is removed, not its target.
        std::filesystem::remove_all(entry.path(), error);
        if (error) throw WexBase::Error("Cannot remove " + entry.path().string() + ": " + error.message());
        ++removed;
    }
    WexUILog::modernWidget().log("Cleared " + std::to_string(removed) + " widget cache entries");
}

} // namespace WexUI
