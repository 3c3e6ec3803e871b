#pragma once

// One permission as its QML row sees it: names and texts as properties, the
// two operations as invokables whose answers come back as signals carrying
// the status's presentation (PermissionItemPresentation as a map), and the
// settings button's action. Lives on the Qt thread, which drives the main
// queue; an answer that arrives after the model is gone is dropped.

#include "Wexlo/Permissions/Permission.hpp"

#include "platform/workspace/SettingsOpener.hpp"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace Wexlo {

class PermissionItemModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString permissionId READ permissionId CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString descriptionText READ descriptionText CONSTANT)
    // The address of the permission's icon; "" for none (no permission here has one).
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(QString grantLabel READ grantLabel CONSTANT)
    Q_PROPERTY(QString settingsButtonTitle READ settingsButtonTitle CONSTANT)
    Q_PROPERTY(bool canOpenSystemSettings READ canOpenSystemSettings CONSTANT)

public:
    PermissionItemModel(std::shared_ptr<Permission> permission,
                        std::shared_ptr<const platform::workspace::SettingsOpener> opener, QObject* parent = nullptr);

    QString permissionId() const;
    QString name() const;
    QString descriptionText() const;
    QString icon() const;
    QString grantLabel() const;
    QString settingsButtonTitle() const;
    bool canOpenSystemSettings() const { return canOpenSystemSettings_; }

    Q_INVOKABLE void fetchStatus();
    Q_INVOKABLE void request();
    Q_INVOKABLE void openSystemSettings() const;
    // The presentation of a status before the first read: nothing shown.
    Q_INVOKABLE QVariantMap initialPresentation() const;

    // The presentation map of a status (keys: caseName, isAuthorized,
    // isUndetermined, control, symbol, tint, showsBanner, bannerMessage,
    // bannerDetail, showsSettingsButton).
    QVariantMap presentation(const PermissionStatus& status, bool initialStatusFetched) const;

signals:
    void statusFetched(const QVariantMap& status);
    void requestFinished(const QVariantMap& status);

private:
    std::shared_ptr<Permission> permission_;
    std::shared_ptr<const platform::workspace::SettingsOpener> opener_;
    bool canOpenSystemSettings_ = false;
};

} // namespace Wexlo
