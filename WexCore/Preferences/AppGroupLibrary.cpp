#include "WexCore/Preferences/AppGroupLibrary.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"

#include "platform/log/Logger.hpp"
#include "platform/paths/Paths.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexCore {

std::filesystem::path appGroupLibraryURL() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "URL");
    std::string error = "the app group has no container";
    if (const auto container = platform::paths::appGroupContainer(WexFoundation::wexloAppGroupIdentifier())) {
        const auto library = *container / "Library";
        if (platform::paths::ensureDirectory(library, &error)) return library;
    }
    const auto fallback = platform::paths::stateDirectory() / "Library";
    logger.error("Failed to get the app group's Library folder (" + error + "), using " + fallback.string() + " instead");
    (void)platform::paths::ensureDirectory(fallback);
    return fallback;
}

} // namespace WexCore
