#include "Wexlo/App/UrlOpener.hpp"

#include "Wexlo/App/LaunchLog.hpp"

#include "platform/workspace/OpenURL.hpp"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace Wexlo {

bool DesktopUrlOpener::open(const std::string& url) {
    static const platform::log::Logger log(settingsAppLogSubsystem(), "UrlOpener");
    if (!platform::workspace::isOpenableURL(url)) {
        log.error("Refused to open a URL that is not an https or file address");
        return false;
    }
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || !QDesktopServices::openUrl(address)) {
        log.error("The desktop could not open a URL");
        return false;
    }
    return true;
}

} // namespace Wexlo
