#pragma once

// What the user is told when no application on this computer opened a link
// (help pages, documents, web addresses): the link and the desktop's reason,
// as plain text.
//
//   platform::workspace::openURL(url, worker, [tell = presentLinkOpenFailures(alerts), url](auto failure) { tell(url, failure); });

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class AlertPresenter;
struct Alert;
}

namespace WexUI {

platform::ui::Alert linkOpenFailedAlert(const std::string& url, const std::string& failure);

// Presents linkOpenFailedAlert on the main queue, from any thread; alerts
// none: Qt message boxes.
std::function<void(const std::string& url, const std::string& failure)>
presentLinkOpenFailures(std::shared_ptr<platform::ui::AlertPresenter> alerts);

} // namespace WexUI
