/*
 * Wraps a QML form in a window of its own and turns the form's two signals into the callbacks
 * given at construction. The window is built once, on the first call to view(), and both show()
 * and anyone who needs the root item go through that call. Texts and icons are handed to the QML
 * as initial properties, so the form is not updated from the approval afterwards. Closing the
 * window leaves the object and its view alive; the owner decides when they go.
 */
#include "Wexlo/Qt/ServiceManagementHelperInstallApprovalSheet.hpp"

#include "Wexlo/Qt/AppUiResources.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "feedback-ui/AppIconView.hpp"
#include "feedback-ui/TellkitModule.hpp"

#include "platform/ui/QmlModule.hpp"
#include "platform/ui/QmlSignal.hpp"

#include <QIcon>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace Wexlo {

namespace {

// An application's icon, else the icon theme's picture of that name.
QVariant iconSource(const std::string& identifier, const QString& themeIcon) {
    using TellkitUI::AppIconView::IconSource;
    // The theme lookup sits in a callback and yields nullopt when the theme lacks the icon, so a
    // missing picture is told apart from an empty image. A found icon is rendered at 64 by 64.
    return QVariant::fromValue(IconSource::bundle(identifier, [themeIcon]() -> std::optional<QImage> {
        const QIcon icon = QIcon::fromTheme(themeIcon);
        if (icon.isNull()) return std::nullopt;
        return icon.pixmap(64, 64).toImage();
    }));
}

} // namespace

ServiceManagementHelperInstallApprovalSheet::ServiceManagementHelperInstallApprovalSheet(
    Approval approval, std::function<void()> onOpenSystemSettingsSelected, std::function<void()> onSkipSelected,
    std::shared_ptr<platform::workspace::Workspace> workspace, QObject* parent)
    : QObject(parent), approval_(std::move(approval)), onOpenSystemSettingsSelected_(std::move(onOpenSystemSettingsSelected)),
      onSkipSelected_(std::move(onSkipSelected)), workspace_(std::move(workspace)) {}

// Defined here because the header only forward-declares QQuickView, and destroying the unique_ptr
// needs the complete type.
ServiceManagementHelperInstallApprovalSheet::~ServiceManagementHelperInstallApprovalSheet() = default;

QQuickView& ServiceManagementHelperInstallApprovalSheet::view() {
    if (view_) return *view_;
    // The compiled-in QML must be registered and the modules added to the engine before
    // setSource() below loads the qrc file.
    initAppUiResources();
    view_ = std::make_unique<QQuickView>();
    QQmlEngine& engine = *view_->engine();
    platform::ui::addUiModule(engine);
    TellkitUI::addModule(engine, {.workspace = workspace_});
    using Strings = WexFoundation::LocalizedStrings;
    // Initial properties are applied while the root object is created, so they must be set before
    // setSource(); set later, they would not reach this root.
    view_->setInitialProperties({
        {"title", QString::fromStdString(approval_.title)},
        {"message", QString::fromStdString(approval_.message)},
        {"isSkippable", approval_.isSkippable},
        {"openButtonTitle", QString::fromStdString(Strings::HELPER_INSTALL_PERMISSION_REQUIRED_OPEN_SYSTEM_SETTINGS_BUTTON())},
        {"skipButtonTitle", QString::fromStdString(Strings::HELPER_INSTALL_PERMISSION_REQUIRED_SKIP_BUTTON())},
        {"systemSettingsIconSource", iconSource("org.gnome.Settings", "preferences-system")},
        {"musicIconSource", iconSource("org.gnome.Music", "multimedia-audio-player")},
        {"wexloIconSource", iconSource(WexFoundation::kShellAppBundleID(), "preferences-desktop")},
    });
    view_->setResizeMode(QQuickView::SizeViewToRootObject);
    view_->setSource(QUrl("qrc:/WexloApp/ServiceManagementHelperInstallApprovalSheet.qml"));
    view_->setTitle(QString::fromStdString(approval_.title));
    // The root is null when the QML fails to load; the view is still returned, but without
    // connected signals, so callers check rootObject() themselves.
    if (QQuickItem* root = view_->rootObject()) {
        view_->setMinimumSize(QSize(420, 500));
        platform::ui::connectQmlSignal(*root, "openSystemSettingsSelected()", *this, "openSystemSettingsSelected()");
        platform::ui::connectQmlSignal(*root, "skipSelected()", *this, "skipSelected()");
        root->forceActiveFocus();
    }
    return *view_;
}

void ServiceManagementHelperInstallApprovalSheet::show(QWindow* parent) {
    QQuickView& window = view();
    if (parent) {
        // Parent and modality are set before the window is shown, since a change of modality on a
        // visible window takes effect only after it is hidden and shown again.
        window.setTransientParent(parent);
        window.setModality(Qt::WindowModal);
    }
    window.show();
    window.requestActivate();
}

void ServiceManagementHelperInstallApprovalSheet::dismiss() {
    // A sheet that was never shown has no view, and closing must not build one.
    if (view_) view_->close();
}

void ServiceManagementHelperInstallApprovalSheet::openSystemSettingsSelected() {
    if (onOpenSystemSettingsSelected_) onOpenSystemSettingsSelected_();
}

// Runs inside the QML signal's delivery, so the callback must not delete the sheet outright;
// ApprovalSheetPresenter uses deleteLater() for this reason. An empty callback makes the link do
// nothing.
void ServiceManagementHelperInstallApprovalSheet::skipSelected() {
    if (onSkipSelected_) onSkipSelected_();
}

} // namespace Wexlo
