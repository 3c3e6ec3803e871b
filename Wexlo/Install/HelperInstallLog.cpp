#include "Wexlo/Install/HelperInstallLog.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace Wexlo {

const WexFoundation::DiskLog& HelperInstallLog::helperInstall() {
    // Lives as long as the process: lines logged while statics are torn down still find it.
    static const auto& log = *new WexFoundation::DiskLog(
        WexBase::BuildIdentity::identifier("Wexlo.Install"), "HelperInstall", std::nullopt,
        [](std::string line) { return std::optional<std::string>(std::move(line)); }, 10, false);
    return log;
}

} // namespace Wexlo
