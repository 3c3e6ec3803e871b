#include "WexFoundation/Logging/UILog.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "platform/log/Logger.hpp"

#include <filesystem>

namespace WexFoundation::detail {

void writeUILog(std::string_view message, const char* file, int line) {
    static const platform::log::Logger log(BuildIdentity::identifier("WexFoundation"), "UILog");
    log.debug(std::filesystem::path(file).filename().string() + ":" + std::to_string(line) + " " +
              std::string(message));
}

} // namespace WexFoundation::detail
