#include "Wexlo/Settings/PreferencesWindowController.hpp"

#include "Wexlo/Settings/Devices/DeviceStatsSummary.hpp"
#include "Wexlo/Settings/PreferencesTabView.hpp"
#include "Wexlo/Settings/PreferencesTabViewController.hpp"
#include "Wexlo/Settings/SettingsBaseController.hpp"
#include "Wexlo/Settings/SettingsPaneFactory.hpp"
#include "Wexlo/Settings/UpdateAvailableTitlebarAccessoryController.hpp"

#include "Wexlo/Qt/ApprovalSheetPresenter.hpp"
#include "Wexlo/Qt/UninstallWindow.hpp"
// Qt's "emit" keyword would rename a member of the operators.
#pragma push_macro("emit")
#undef emit
#include "WexFoundation/Concurrency/PublisherOperators.hpp"
#pragma pop_macro("emit")
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexUI/Qt/AnalyticsPrivacyScreen.hpp"
#include "WexUI/Qt/DeviceStatsWindowController.hpp"
#include "platform/ui/AlertPresenter.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Logger.hpp"
#include "platform/ui/Geometry.hpp"
#include "WexBase/BuildIdentity.hpp"

#include <QGuiApplication>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QScreen>
#include <QDialog>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace Wexlo {

namespace {

constexpr const char* kFrameName = "WexloSettings";
constexpr const char* kCenterSwitch = "CenterSettingsWindow";
constexpr auto kApprovalThrottle = std::chrono::milliseconds(500);
constexpr auto kUnpairAlertDelay = std::chrono::milliseconds(500);

const platform::log::Logger& logger() {
    static const platform::log::Logger instance(WexBase::BuildIdentity::identifier("Wexlo"), "PreferencesWindowController");
    return instance;
}

} // namespace

PreferencesWindowController* PreferencesWindowController::instantiate(std::shared_ptr<const SettingsEnvironment> environment,
                                                                      SettingsPaneOptions panes) {
    auto* controller = new PreferencesWindowController(std::move(environment), std::move(panes));
    controller->windowDidLoad();
    return controller;
}

PreferencesWindowController::PreferencesWindowController(std::shared_ptr<const SettingsEnvironment> environment,
                                                         SettingsPaneOptions panes)
    : environment_(std::move(environment)) {
    setObjectName(QStringLiteral("preferencesWindow"));
    // The uninstall closes the settings window by this role when its run begins.
    setProperty(kWindowRoleProperty, QLatin1String(kSettingsWindowRole));
    const auto factory = std::make_shared<const SettingsPaneFactory>(environment_, std::move(panes));
    tabController_ = new PreferencesTabViewController(
        environment_, [factory] { return factory->tabItem(SettingsTab::widgets); }, this);
    // The tab controller adds the widgets tab in its place.
    for (const auto tab : allSettingsTabs) {
        if (tab != SettingsTab::widgets) tabController_->addTabItem(factory->tabItem(tab));
    }
    tabController_->viewDidLoad();
    if (const auto restored = PreferencesTabView::restoreState(*environment_->standardDefaults)) {
        tabController_->selectWexloPreferencesTab(*restored);
    }
    addToolBar(Qt::TopToolBarArea, tabController_->toolbar());
    setCentralWidget(tabController_);
    setUnifiedTitleAndToolBarOnMac(true);
    connect(tabController_, &PreferencesTabViewController::selectedTabChanged, this, [this] {
        PreferencesTabView::saveState(*environment_->standardDefaults, tabController_->selectedIdentifier());
    });
}

PreferencesWindowController::~PreferencesWindowController() { *alive_ = false; }

UpdateAvailableTitlebarAccessoryController* PreferencesWindowController::updateAvailableAccessoryController() const {
    return updateAvailableAccessory_;
}

void PreferencesWindowController::windowDidLoad() {
    const auto& env = *environment_;
    if (env.clearHasSaidGoodbye) env.clearHasSaidGoodbye();
    honorPreSetupDebugFlags();
    setWindowTitle(QString::fromStdString(WexloStrings::loc_SettingsWindowTitle()));
    configureFrameAutosave();
    offerToUnpairHostSwapPeers();
    if (env.activateAdvisoryAndBatteryAlerts) env.activateAdvisoryAndBatteryAlerts();
    if (env.activateHelperServices) env.activateHelperServices();
    env.mainQueue.async([self = QPointer<PreferencesWindowController>(this)] {
        if (self) self->honorPostSetupDebugFlags();
    });

    // The approval sheet: at most one requirement per 500 ms, the latest.
    approvalSheets_ = std::make_unique<ApprovalSheetPresenter>(ApprovalSheetPresenter::Options{
        .openSystemSettingsLoginItems = env.openLoginItems,
        .workspace = env.workspace,
        .settingsWindow = [self = QPointer<PreferencesWindowController>(this)]() -> QWindow* {
            return self ? self->windowHandle() : nullptr;
        }});
    cancellables_.push_back(WexFoundation::throttleLatest(env.approvalRequirement, kApprovalThrottle, env.mainQueue)
                                .sink([self = QPointer<PreferencesWindowController>(this)](const auto& requirement) {
                                    // The sheet keeps the texts it was made with while it is shown.
                                    if (self) self->approvalSheets_->follow(requirement);
                                }));
    updateAvailabilityDidChange();
    if (env.observeUpdateAvailability) {
        cancellables_.push_back(env.observeUpdateAvailability([self = QPointer<PreferencesWindowController>(this),
                                                               main = env.mainQueue] {
            main.async([self] {
                if (self) self->updateAvailabilityDidChange();
            });
        }));
    }

    // Screens added, removed or changed: keep the window inside the new area.
    auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { adjustForSelectedTab(); });
    };
    for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        watchScreen(screen);
        adjustForSelectedTab();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { adjustForSelectedTab(); });
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { adjustForSelectedTab(); });
}

bool PreferencesWindowController::debugFlag(const char* key) const {
    return environment_->standardDefaults->boolForKey(key).value_or(false);
}

void PreferencesWindowController::honorPreSetupDebugFlags() {
    auto& defaults = *environment_->standardDefaults;
    // Each switch acts once: left on, it would wipe the registry at every launch.
    if (debugFlag("WMResetDeviceDescriptions")) {
        defaults.setValue(WexBase::Value(false), "WMResetDeviceDescriptions");
        if (environment_->removeAllDevices) environment_->removeAllDevices();
    }
    if (debugFlag("WMResetIgnoredDeviceIdentifiers")) {
        defaults.setValue(WexBase::Value(false), "WMResetIgnoredDeviceIdentifiers");
        if (environment_->unignoreAllDevices) environment_->unignoreAllDevices();
    }
}

void PreferencesWindowController::honorPostSetupDebugFlags() {
    const auto tab = environment_->standardDefaults->stringForKey("WMSelectPreferencesTab");
    if (tab && environment_->handleDeepLink) environment_->handleDeepLink("wexlo://selectTab?id=" + *tab);
}

void PreferencesWindowController::offerToUnpairHostSwapPeers() {
    if (!debugFlag("WMUnpairAllHostSwapPeers")) return;
    environment_->standardDefaults->setValue(WexBase::Value(false), "WMUnpairAllHostSwapPeers");
    auto env = environment_;
    env->mainQueue.asyncAfter(kUnpairAlertDelay, [env] {
        if (!env->alerts) return;
        platform::ui::Alert alert{
            .messageText = "Unpair Host Swap Computers",
            .informativeText = "This will unpair all computers you have paired with for Host Swap.",
            .buttons = {"Cancel", "Unpair"},
            .destructiveButton = 1,
        };
        env->alerts->present(std::move(alert), [env](int response) {
            if (response == platform::ui::firstButtonResponse + 1 && env->unpairAllHostSwapPeers) env->unpairAllHostSwapPeers();
        });
    });
}

void PreferencesWindowController::updateAvailabilityDidChange() {
    const bool available = environment_->isUpdateAvailable && environment_->isUpdateAvailable();
    if (available && !updateAvailableAccessory_) {
        auto check = environment_->checkForUpdates;
        updateAvailableAccessory_ = new UpdateAvailableTitlebarAccessoryController(
            [check] {
                if (check) check();
            },
            this);
        // At the trailing end of the toolbar.
        auto* toolbar = tabController_->toolbar();
        auto* spacer = new QWidget;
        spacer->setObjectName(QStringLiteral("updateAvailableSpacer"));
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(spacer, 1);
        layout->addWidget(updateAvailableAccessory_->view());
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        toolbar->addWidget(row);
        updateAvailableView_ = row;
        adjustForSelectedTab();
    } else if (!available && updateAvailableAccessory_) {
        if (updateAvailableView_) {
            for (QAction* action : tabController_->toolbar()->actions()) {
                if (tabController_->toolbar()->widgetForAction(action) == updateAvailableView_) {
                    tabController_->toolbar()->removeAction(action);
                    break;
                }
            }
            updateAvailableView_->deleteLater();
        }
        updateAvailableAccessory_->deleteLater();
        updateAvailableAccessory_ = nullptr;
        adjustForSelectedTab();
    }
}

void PreferencesWindowController::openInAppHelpDocument(const std::string& identifier) {
    logger().debug("openInAppHelpDocument(with:) " + identifier);
    std::string lowered = identifier;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lowered == "analytics-privacy") {
        presentAnalyticsPrivacyHelp();
        return;
    }
    logger().error("Unsupported in-app help document: " + identifier);
}

void PreferencesWindowController::presentAnalyticsPrivacyHelp() {
    if (presentedSheet_) return;
    const auto document = environment_->analyticsPrivacyDocument ? environment_->analyticsPrivacyDocument()
                                                                  : std::filesystem::path();
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("analyticsPrivacySheet"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WexUI::AnalyticsPrivacyScreen(document, [dialog = QPointer<QDialog>(sheet)] {
        if (dialog) dialog->close();
    }));
    presentedSheet_ = sheet;
    sheet->open();
}

void PreferencesWindowController::showStatsWindow(const WexFoundation::DeviceDescription& device, QObject* sender) {
    const auto client = environment_->statsClient ? environment_->statsClient->wrappedValue() : nullptr;
    if (!client) return;
    if (statsWindowController_) {
        statsWindowController_->setWillClose(nullptr);
        statsWindowController_->close();
    }
    auto* window = new WexUI::DeviceStatsWindowController(
        device, [client](const std::string& id) { return deviceStatsSummary(*client, id); }, environment_->background,
        environment_->mainQueue);
    window->setWillClose([self = QPointer<PreferencesWindowController>(this)] {
        if (self) self->statsWindowController_ = nullptr;
    });
    statsWindowController_ = window;
    window->showWindow(sender);
}

void PreferencesWindowController::configureFrameAutosave() {
    const auto saved = environment_->standardDefaults->dataForKey(kFrameName);
    const bool restored =
        saved && !saved->empty() &&
        restoreGeometry(QByteArray(reinterpret_cast<const char*>(saved->data()), static_cast<qsizetype>(saved->size())));
    if (!restored) shouldCenterWindowAfterInitialLayout_ = true;
}

void PreferencesWindowController::saveFrame() {
    const QByteArray bytes = saveGeometry();
    try {
        environment_->standardDefaults->setValue(WexBase::Value(WexBase::Data(bytes.begin(), bytes.end())), kFrameName);
    } catch (const std::exception& error) {
        logger().error(std::string("Failed to configure settings window frame autosaving: ") + error.what());
    }
}

bool PreferencesWindowController::event(QEvent* event) {
    const QEvent::Type type = event->type();
    const bool handled = QMainWindow::event(event);
    if (waitsForFirstFrame_) makePendingPanesAfterFirstFrame(type);
    if (type == QEvent::Move || type == QEvent::Resize) fitAfterFrameChange();
    return handled;
}

void PreferencesWindowController::fitAfterFrameChange() {
    if (!isVisible() || isAdjustingWindowFrame_ || !environment_->visibleFrameForWindow) return;
    const auto visible = environment_->visibleFrameForWindow(this);
    if (!visible) return;
    const int height = frameGeometry().height();
    if (height <= settingsWindowBounds(QRectF(*visible)).height() || height == remeasuredAtHeight_) return;
    remeasuredAtHeight_ = height;
    if (auto* pane = selectedPane()) pane->updateWindowGeometry();
}

SettingsBaseController* PreferencesWindowController::selectedPane() const {
    const int index = tabController_->selectedTabViewItemIndex();
    if (index < 0 || index >= static_cast<int>(tabController_->tabItems().size())) return nullptr;
    return qobject_cast<SettingsBaseController*>(tabController_->tabItems()[static_cast<std::size_t>(index)].viewController);
}

void PreferencesWindowController::makePendingPanesAfterFirstFrame(QEvent::Type event) {
    if (event == QEvent::Show) {
        // The shown pane's Qt Quick content draws on its own: its first frame is the window's.
        QWidget* page = tabController_->tabView()->currentWidget();
        for (auto* view : page ? page->findChildren<QQuickWidget*>() : QList<QQuickWidget*>()) {
            if (!view->isVisible()) continue;
            waitsForFirstFrame_ = false;
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = connect(
                view->quickWindow(), &QQuickWindow::afterRendering, this,
                [this, connection] {
                    disconnect(*connection);
                    makePendingPanesSoon();
                },
                Qt::QueuedConnection);
            return;
        }
    } else if (event == QEvent::UpdateRequest) {
        // A pane of widgets alone: its first frame is the window's first paint.
        waitsForFirstFrame_ = false;
        makePendingPanesSoon();
    }
}

void PreferencesWindowController::makePendingPanesSoon() {
    environment_->mainQueue.async([self = QPointer<PreferencesWindowController>(this)] {
        if (self) self->tabController_->makePendingPanes();
    });
}

void PreferencesWindowController::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (!event->spontaneous()) saveFrame();
}

void PreferencesWindowController::showWindow(QObject*) {
    show();
    if (environment_->ensureHelperRegisteredIfEnabled) environment_->ensureHelperRegisteredIfEnabled();
    raise();
    activateWindow();
    shouldCenterWindowOnNextAdjustment_ = environment_->standardDefaults->boolForKey(kCenterSwitch).value_or(false);
    adjustForSelectedTab();
}

void PreferencesWindowController::adjustForSelectedTab() {
    if (auto* pane = selectedPane()) pane->updateWindowGeometry();
    scheduleWindowFrameAdjustment();
}

void PreferencesWindowController::scheduleWindowFrameAdjustment() {
    if (!isVisible() || isWindowFrameAdjustmentScheduled_) return;
    isWindowFrameAdjustmentScheduled_ = true;
    environment_->mainQueue.async([self = QPointer<PreferencesWindowController>(this)] {
        if (!self) return;
        self->isWindowFrameAdjustmentScheduled_ = false;
        self->adjustWindowFrame();
    });
}

void PreferencesWindowController::windowDidResize() {
    if (!isAdjustingWindowFrame_ && isVisible()) scheduleWindowFrameAdjustment();
}

void PreferencesWindowController::windowDidChangeScreen() {
    if (isVisible()) adjustForSelectedTab();
}

void PreferencesWindowController::adjustWindowFrame() {
    const auto visible = environment_->visibleFrameForWindow ? environment_->visibleFrameForWindow(this) : std::nullopt;
    if (!visible) return;
    isAdjustingWindowFrame_ = true;
    QRectF frame = frameGeometry();
    const QRectF visibleFrame(*visible);
    if (shouldCenterWindowAfterInitialLayout_ || shouldCenterWindowOnNextAdjustment_) {
        frame.moveCenter(visibleFrame.center());
        shouldCenterWindowAfterInitialLayout_ = false;
        shouldCenterWindowOnNextAdjustment_ = false;
    }
    const QRectF target = platform::ui::constrained(frame, settingsWindowBounds(visibleFrame));
    if (target != QRectF(frameGeometry())) {
        environment_->setWindowFrame(this, target);
        saveFrame();
    }
    isAdjustingWindowFrame_ = false;
}

} // namespace Wexlo
