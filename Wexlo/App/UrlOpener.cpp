/*
 * Screens an address before the desktop sees it, then relays any failure the desktop reports to
 * the owner's callback.
 */
#include "Wexlo/App/UrlOpener.hpp"

#include "Wexlo/App/LaunchLog.hpp"

#include "platform/workspace/OpenURL.hpp"

namespace Wexlo {

DesktopUrlOpener::DesktopUrlOpener(platform::dispatch::DispatchQueue worker, Failed failed)
    : worker_(std::move(worker)), failed_(std::move(failed)) {}

bool DesktopUrlOpener::open(const std::string& url) {
    static const platform::log::Logger log(settingsAppLogSubsystem(), "UrlOpener");
    if (!platform::workspace::isOpenableURL(url)) {
        log.error("Refused to open a URL that is not an https or file address");
        return false;
    }
    // The callback and address are copied, so a late report does not depend on this opener still
    // existing.
    return platform::workspace::openURL(url, worker_, [failed = failed_, url](const std::string& failure) {
        if (failed) failed(url, failure);
    });
}

} // namespace Wexlo
