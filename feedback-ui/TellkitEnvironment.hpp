#pragma once

// What the TellkitUI views reach outside themselves, one per QML engine: the
// host application's texts, the pasteboard, the workspace that opens links,
// the framework's data folder and the application icons. QML sees it as the
// singleton Tellkit of the module TellkitUI (see TellkitModule.hpp).
//
// GUARANTEES
// - localized(key) looks the English key up in the host application's table
//   (WexFoundation::Bundle::localizationBundle()); the text is never
//   formatted, so a "%" in it stays as written. Service texts never pass here.
// - openInvitation() opens only https URLs with a host; anything else is
//   logged and nothing opens.
// - The privacy page is a file of the framework's data folder or the build's
//   support address; never an address from the service.

#include "feedback-ui/AppIconLookup.hpp"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <string>

class QQmlEngine;

namespace WexFoundation {
class Bundle;
}

namespace TellkitUI {

class AppearanceChanges;

class TellkitEnvironment : public QObject {
    Q_OBJECT
    // True where a host renders the views as a widget's entry; no view here reads it.
    Q_PROPERTY(bool isWidgetKitEntry READ isWidgetKitEntry WRITE setIsWidgetKitEntry NOTIFY isWidgetKitEntryChanged)

public:
    struct Services {
        // Opens links and knows the installed applications. Required.
        std::shared_ptr<platform::workspace::Workspace> workspace;
        // The framework's own bundle (its data folder); Bundle::installed("TellkitUI") when null.
        std::shared_ptr<const WexFoundation::Bundle> frameworkBundle{};
        // The maker's support page; the build setting WEXLO_SUPPORT_URL when empty.
        std::string supportURL{};
    };

    TellkitEnvironment(Services services, QObject* parent = nullptr);
    ~TellkitEnvironment() override;

    // Makes the engine's environment (owned by the engine).
    static TellkitEnvironment& install(QQmlEngine& engine, Services services);
    // The environment of the engine, if TellkitUI was added to it.
    static TellkitEnvironment* of(QQmlEngine* engine);

    Q_INVOKABLE QString localized(const QString& key) const;
    // Leaves exactly this text on the general pasteboard, as plain text.
    Q_INVOKABLE void copyText(const QString& text) const;
    // Opens the privacy page (privacyPageURL()); false when refused.
    Q_INVOKABLE bool openPrivacyPage() const;
    // Opens a chat invitation's link; false, logged, for anything but https.
    Q_INVOKABLE bool openInvitation(const QString& url) const;
    // Shows a user's file in the file manager (the workspace's revealFile);
    // a path that is gone is handed over as it is.
    Q_INVOKABLE void revealFile(const QString& path) const;
    // The outside chat application, with the framework's "Slack" artwork as fallback.
    Q_INVOKABLE QVariant chatApplicationIconSource() const;

    // The local privacy page's file URL when the framework's data folder has
    // FeedbackPrivacy.html, else the support address.
    std::string privacyPageURL() const;

    bool isWidgetKitEntry() const { return isWidgetKitEntry_; }
    void setIsWidgetKitEntry(bool value);

    const std::shared_ptr<const AppIconLookup>& icons() const { return icons_; }
    AppearanceChanges& appearance() const { return *appearance_; }

signals:
    void isWidgetKitEntryChanged();

private:
    Services services_;
    std::shared_ptr<const AppIconLookup> icons_;
    AppearanceChanges* appearance_;
    bool isWidgetKitEntry_ = false;
};

} // namespace TellkitUI
