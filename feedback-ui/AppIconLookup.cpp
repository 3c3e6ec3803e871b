/*
 * Finds an application's icon through its desktop entry and returns it as an image. An identifier
 * is looked up in the workspace to get a desktop file, while a local URL names the file directly;
 * from there both read the entry and resolve its icon value as an absolute path or a theme name. A
 * lookup that fails gives nullopt, except for the application's own icon, which falls back to a
 * null QImage.
 */
#include "feedback-ui/AppIconLookup.hpp"

#include "platform/workspace/DesktopEntry.hpp"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace TellkitUI {

namespace {

// The chat application can be installed under either of two desktop ids, tried in this order.
// Other identifiers are used as they are.
std::vector<std::string> desktopIdsFor(std::string_view bundleIdentifier) {
    if (bundleIdentifier == AppIconLookup::kChatBundleIdentifier) return {"slack", "com.slack.Slack"};
    return {std::string(bundleIdentifier)};
}

// The icon an entry's Icon= names.
std::optional<QImage> resolveIcon(const std::string& icon) {
    const QString name = QString::fromStdString(icon);
    if (name.startsWith('/')) {
        if (!QFileInfo(name).isFile()) return std::nullopt;
        QImageReader reader(name);
        // Vector icons draw at the size asked for; bitmaps keep theirs.
        if (reader.format() == "svg" || reader.format() == "svgz")
            reader.setScaledSize(QSize(AppIconLookup::kIconPixels, AppIconLookup::kIconPixels));
        // The scaled size must be set before this call to have an effect. A file that cannot be
        // decoded gives a null image.
        QImage image = reader.read();
        if (image.isNull()) return std::nullopt;
        return image;
    }
    // Only a bare name can be looked up in the icon theme, so a relative path such as
    // "icons/app.png" is refused.
    if (name.contains('/') || name.isEmpty()) return std::nullopt;
    const QIcon themed = QIcon::fromTheme(name);
    if (themed.isNull()) return std::nullopt;
    QImage image = themed.pixmap(QSize(AppIconLookup::kIconPixels, AppIconLookup::kIconPixels)).toImage();
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QImage> iconOfEntry(std::string identifier, const std::filesystem::path& file) {
    const auto entry = platform::workspace::readDesktopEntry(std::move(identifier), file);
    if (!entry || !entry->icon) return std::nullopt;
    return resolveIcon(*entry->icon);
}

} // namespace

AppIconLookup::AppIconLookup(std::shared_ptr<const platform::workspace::Workspace> workspace)
    : workspace_(std::move(workspace)) {}

// Prefers the window icon, then the icon of the application's own desktop entry, and gives a null
// image when neither exists.
QImage AppIconLookup::appIcon() const {
    const QIcon window = QGuiApplication::windowIcon();
    if (!window.isNull()) return window.pixmap(QSize(kIconPixels, kIconPixels)).toImage();
    const auto own = QGuiApplication::desktopFileName().toStdString();
    if (own.empty()) return {};
    return appIcon(std::string_view(own)).value_or(QImage());
}

std::optional<QImage> AppIconLookup::appIcon(std::string_view bundleIdentifier) const {
    if (!workspace_) return std::nullopt;
    for (const auto& identifier : desktopIdsFor(bundleIdentifier)) {
        const auto application = workspace_->applicationForIdentifier(identifier);
        if (!application) continue;
        // An application without a usable icon does not end the search: if "slack" is found but
        // its icon does not resolve, "com.slack.Slack" is still tried.
        if (auto icon = iconOfEntry(identifier, application->desktopFile)) return icon;
    }
    return std::nullopt;
}

std::optional<QImage> AppIconLookup::appIcon(const QUrl& bundleURL) const {
    if (!bundleURL.isLocalFile()) return std::nullopt;
    std::error_code error;
    const auto path = std::filesystem::absolute(bundleURL.toLocalFile().toStdString(), error);
    // The error-code overload makes an unreadable path count as not a regular file instead of
    // throwing.
    if (error || path.extension() != ".desktop" || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const auto identifier = platform::workspace::identifierOfDesktopFile(path);
    // A file without an identifier of its own goes by its name: "/tmp/tool.desktop" is read as
    // "tool".
    return iconOfEntry(identifier.value_or(path.stem().string()), path);
}

} // namespace TellkitUI
