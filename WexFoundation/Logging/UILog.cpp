#include "WexFoundation/Logging/UILog.hpp"

#include "WexFoundation/Core/BuildIdentity.hpp"
#include "platform/log/Logger.hpp"

#include <filesystem>

namespace WexFoundation::detail {

void writeUILog(std::string_view message, const std::source_location& location) {
    static const platform::log::Logger log(BuildIdentity::identifier("WexFoundation"), "UILog");
    log.debug(std::filesystem::path(location.file_name()).filename().string() + ":" +
              std::to_string(location.line()) + " " + std::string(message));
}

} // namespace WexFoundation::detail
