/*
 * Gives the views of one QML engine their way to the outside: texts, the pasteboard, links, files
 * and icons. install() creates the object as a child of the engine and records it in a property of
 * that engine, where of() finds it again. The actions go through the services handed in at
 * construction, whose gaps the constructor fills. Opening a link reports success as a bool and
 * logs a failure, while revealing a file reports nothing.
 */
#include "feedback-ui/TellkitEnvironment.hpp"

#include "feedback-ui/AppIconView.hpp"
#include "feedback-ui/AppearanceChanges.hpp"

#include "feedback-core/TellkitCore.hpp"
#include "feedback-core/URL.hpp"

#include "platform/log/Logger.hpp"
#include "platform/ui/Pasteboard.hpp"

#include "WexFoundation/Localization/Bundle.hpp"

#include <QImageReader>
#include <QQmlEngine>
#include <QUrl>

namespace TellkitUI {

namespace {

// Written by install() and read by of(); both must use the same name.
constexpr const char* kEnvironmentProperty = "tellkitEnvironment";
constexpr const char* kChatArtwork = ":/tellkit-ui/Assets/Slack.svg";

const platform::log::Logger& logger() {
    // Built on first use, so subsystem() is not called during static initialisation.
    static const platform::log::Logger instance(TellkitCore::subsystem(), "TellkitUI");
    return instance;
}

// The framework's own "Slack" artwork, drawn at the icons' loading size.
std::optional<QImage> chatArtwork() {
    QImageReader reader(QString::fromLatin1(kChatArtwork));
    // Set before read(), so the image is decoded at this size instead of being scaled afterwards.
    reader.setScaledSize(QSize(AppIconLookup::kIconPixels, AppIconLookup::kIconPixels));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

} // namespace

// Members are initialised in the order the class declares them: services_ must come before icons_,
// which takes its workspace from it. The appearance object is a child of this one and is deleted
// with it.
TellkitEnvironment::TellkitEnvironment(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)),
      icons_(std::make_shared<AppIconLookup>(services_.workspace)),
      appearance_(new AppearanceChanges(this)) {
    if (!services_.frameworkBundle) services_.frameworkBundle = WexFoundation::Bundle::installed("TellkitUI");
    if (services_.supportURL.empty()) services_.supportURL = WEXLO_SUPPORT_URL;
}

TellkitEnvironment::~TellkitEnvironment() = default;

TellkitEnvironment& TellkitEnvironment::install(QQmlEngine& engine, Services services) {
    auto* environment = new TellkitEnvironment(std::move(services), &engine);
    // Stored as a plain QObject pointer because of() asks for exactly that type and then casts it
    // back.
    engine.setProperty(kEnvironmentProperty, QVariant::fromValue(static_cast<QObject*>(environment)));
    return *environment;
}

TellkitEnvironment* TellkitEnvironment::of(QQmlEngine* engine) {
    // Without a recorded environment the property is an invalid variant, which yields null, as a
    // null engine does.
    return engine ? qobject_cast<TellkitEnvironment*>(engine->property(kEnvironmentProperty).value<QObject*>()) : nullptr;
}

QString TellkitEnvironment::localized(const QString& key) const {
    const auto text = key.toStdString();
    return QString::fromStdString(WexFoundation::Bundle::localizationBundle()->localizedString(text, text));
}

void TellkitEnvironment::copyText(const QString& text) const { platform::ui::Pasteboard::setString(text.toStdString()); }

std::string TellkitEnvironment::privacyPageURL() const {
    if (const auto page = services_.frameworkBundle->pathForResource("FeedbackPrivacy", "html"))
        return TellkitCore::URL::fileURL(page->string()).absoluteString;
    return services_.supportURL;
}

bool TellkitEnvironment::openPrivacyPage() const {
    const auto url = privacyPageURL();
    // A missing workspace counts as a refusal and is logged like one.
    if (services_.workspace && services_.workspace->openURL(url)) return true;
    logger().error("The privacy page could not be opened: " + url);
    return false;
}

void TellkitEnvironment::revealFile(const QString& path) const {
    if (services_.workspace && !path.isEmpty()) services_.workspace->revealFile(path.toStdString());
}

bool TellkitEnvironment::openInvitation(const QString& text) const {
    // The link comes from the feedback service: only a web page on https is
    // opened, never a file, a script or another scheme.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        logger().error("The chat invitation's link is not an https address; nothing was opened");
        return false;
    }
    if (services_.workspace && services_.workspace->openURL(text.toStdString())) return true;
    logger().error("The chat invitation's link could not be opened");
    return false;
}

QVariant TellkitEnvironment::chatApplicationIconSource() const {
    // The artwork loader is passed as a function and is not called here.
    return QVariant::fromValue(AppIconView::IconSource::bundle(std::string(AppIconLookup::kChatBundleIdentifier), chatArtwork));
}

void TellkitEnvironment::setIsWidgetKitEntry(bool value) {
    if (value == isWidgetKitEntry_) return;
    isWidgetKitEntry_ = value;
    emit isWidgetKitEntryChanged();
}

} // namespace TellkitUI
