#pragma once

// Application icons as the desktop knows them: an application's desktop
// entry names its icon (Icon=), an icon-theme name or an absolute path.
//
// GUARANTEES
// - A bundle identifier is a desktop-file id. The outside chat application's
//   identifier ("com.tinyspeck.slackmacgap") stands for the ids its Linux
//   packages use, "slack" and "com.slack.Slack", tried in that order.
// - A bundle URL is a file URL of a ".desktop" file.
// - An Icon= that is an absolute path must be a regular file; any other name
//   with a "/" is refused; a name is looked up in the current icon theme
//   (QIcon::fromTheme). Icons load at up to kIconPixels pixels.
// - Nothing reports an error: a missing application, entry or icon is none.
// - Use on the thread of the application object (Qt's icon loader).
//
//   AppIconLookup icons(workspace);
//   if (auto icon = icons.appIcon("org.gnome.Rhythmbox3")) show(*icon);

#include "platform/workspace/Workspace.hpp"

#include <QImage>
#include <QUrl>

#include <memory>
#include <optional>
#include <string_view>

namespace TellkitUI {

class AppIconLookup {
public:
    static constexpr int kIconPixels = 256;
    // The outside chat application's bundle identifier.
    static constexpr std::string_view kChatBundleIdentifier = "com.tinyspeck.slackmacgap";

    explicit AppIconLookup(std::shared_ptr<const platform::workspace::Workspace> workspace);

    // The icon of the running application: its window icon, else the icon of
    // its own desktop entry (QGuiApplication::desktopFileName()); an empty
    // image when it has neither.
    QImage appIcon() const;
    // The icon of the installed application with this identifier.
    std::optional<QImage> appIcon(std::string_view bundleIdentifier) const;
    // The icon the desktop entry at this file URL names.
    std::optional<QImage> appIcon(const QUrl& bundleURL) const;

private:
    std::shared_ptr<const platform::workspace::Workspace> workspace_;
};

} // namespace TellkitUI
