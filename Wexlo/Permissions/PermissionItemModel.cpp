/*
 * Turns one permission into what a QML row can read: texts are asked from the permission on each
 * call, and statuses leave as string-keyed maps. fetchStatus() and request() hand the permission a
 * callback whose answer goes through presentation(), which applies the rules of
 * PermissionItemPresentation, and then out through the matching signal. Whether a settings page
 * can be opened is settled in the constructor and limits the settings button in each later map.
 */
#include "Wexlo/Permissions/PermissionItemModel.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Permissions/PermissionItemPresentation.hpp"

#include "WexFoundation/Localization/FormatString.hpp"

#include <QPointer>

namespace Wexlo {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

const char* controlName(PermissionItemPresentation::Control control) {
    switch (control) {
    case PermissionItemPresentation::Control::none: return "none";
    case PermissionItemPresentation::Control::grantSwitch: return "switch";
    case PermissionItemPresentation::Control::symbol: return "symbol";
    }
    // Reached only by a value outside the enumerators; the row then shows no control.
    return "none";
}

const char* tintName(PermissionItemPresentation::Tint tint) {
    switch (tint) {
    case PermissionItemPresentation::Tint::quaternary: return "quaternary";
    case PermissionItemPresentation::Tint::red: return "red";
    case PermissionItemPresentation::Tint::green: return "green";
    case PermissionItemPresentation::Tint::accent: return "accent";
    }
    return "quaternary";
}

} // namespace

PermissionItemModel::PermissionItemModel(std::shared_ptr<Permission> permission,
                                         std::shared_ptr<const platform::workspace::SettingsOpener> opener,
                                         QObject* parent)
    : QObject(parent), permission_(std::move(permission)), opener_(std::move(opener)) {
    // The permission must not be null, since it is dereferenced here. The member is used because
    // the parameter has already been moved from.
    const auto target = permission_->systemSettingsTarget();
    // Dereferencing the target is allowed only after the two tests before it; a missing target or
    // a null opener leaves the flag false. The result is kept because QML reads it as a CONSTANT
    // property.
    canOpenSystemSettings_ = target && opener_ && opener_->canOpen(*target);
}

QString PermissionItemModel::permissionId() const { return text(permission_->id()); }
QString PermissionItemModel::name() const { return text(permission_->localizedName()); }
QString PermissionItemModel::descriptionText() const { return text(permission_->localizedDescription()); }
QString PermissionItemModel::icon() const { return text(permission_->icon().value_or("")); }

QString PermissionItemModel::grantLabel() const {
    return text(WexFoundation::FormatString::format(WexloStrings::loc_PermissionItemGrantPermissionFormat(),
                                                    permission_->localizedName()));
}

QString PermissionItemModel::settingsButtonTitle() const {
    return text(WexloStrings::loc_PermissionItemOpenSystemSettingsButtonTitle());
}

// The status decides what it asks for, this model what the row can offer. For a denied status with
// no settings page to open, the map has control "symbol", tint "red" and showsBanner true, yet
// showsSettingsButton false.
QVariantMap PermissionItemModel::presentation(const PermissionStatus& status, bool initialStatusFetched) const {
    const auto shown = PermissionItemPresentation::make(status, initialStatusFetched);
    return {
        {"caseName", text(status.caseName())},
        {"isAuthorized", status.isAuthorized()},
        {"isUndetermined", status.isUndetermined()},
        {"control", QString(controlName(shown.control))},
        {"symbol", text(shown.symbol)},
        {"tint", QString(tintName(shown.tint))},
        {"showsBanner", shown.showsBanner},
        {"bannerMessage", text(shown.bannerMessage)},
        {"bannerDetail", shown.bannerDetail ? text(*shown.bannerDetail) : QString()},
        {"showsSettingsButton", shown.showsSettingsButton && canOpenSystemSettings_},
    };
}

// A default PermissionStatus is undetermined, and with false for the first read make() leaves
// control at "none" and the banner off.
QVariantMap PermissionItemModel::initialPresentation() const { return presentation(PermissionStatus{}, false); }

void PermissionItemModel::fetchStatus() {
    // The permission may answer after the row is destroyed; QPointer turns null with the QObject,
    // where a captured this would dangle. Passing true lets an undetermined answer show the grant
    // switch.
    permission_->fetchStatus([self = QPointer<PermissionItemModel>(this)](const PermissionStatus& status) {
        if (self) emit self->statusFetched(self->presentation(status, true));
    });
}

void PermissionItemModel::request() {
    permission_->request([self = QPointer<PermissionItemModel>(this)](const PermissionStatus& status) {
        if (self) emit self->requestFinished(self->presentation(status, true));
    });
}

void PermissionItemModel::openSystemSettings() const {
    // Only the permission's fixed page: nothing from a status reaches the opener.
    if (const auto target = permission_->systemSettingsTarget(); target && opener_) opener_->open(*target);
}

} // namespace Wexlo
