/*
 * Shows the Advanced pane and carries out its buttons, while AdvancedPaneModel decides their
 * state. A cache task swaps its button for a spinner, hands a completion made by onMain() to the
 * helper, and comes back on the main queue in finishMaintenanceTask(). That records the result,
 * then schedules the spinner's removal. Export runs directly in the click, while deletion and
 * import ask first and write on the store queue. Their answer handlers hold copies of what they
 * need instead of the pane, so they can finish after it is gone.
 */
#include "Wexlo/Settings/Advanced/Qt/AdvancedSettingsController.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Qt/UninstallWindow.hpp"
#include "Wexlo/Settings/Advanced/Qt/AdvancedImportAlerts.hpp"
#include "Wexlo/Settings/Advanced/Qt/NerdySettingsController.hpp"
#include "Wexlo/Settings/PaneWindowSlot.hpp"
#include "Wexlo/Uninstall/UninstallFlow.hpp"

#include "WexCore/BatteryAlerts/BatteryAlertsExporter.hpp"
#include "WexCore/BatteryAlerts/BatteryAlertsImporter.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/RemoteAssets/AssetLocations.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/posix/AtomicFile.hpp"
#include "platform/ui/AlertPresenter.hpp"
#include "platform/ui/FilePanel.hpp"
#include "platform/workspace/RevealFile.hpp"

#include "WexBase/Error.hpp"

#include <QApplication>
#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace Wexlo {

namespace {

using WexFoundation::LocalizedStrings;

using Task = AdvancedPaneModel::Task;

// Used for both time arguments of the executor that takes spinners away, so a button comes back
// through that executor and not directly when its task ends.
constexpr auto kSpinnerWait = std::chrono::milliseconds(700);
const char* const kJSONType = "application/json";

QString text(const std::string& value) { return QString::fromStdString(value); }

// Fills what the caller left out, first from the pane's base options, then with the application's
// own services. The order counts: the required members are checked after the base options had
// their chance to supply the connection, and the alerts are set before the uninstall window's
// factory copies them.
void fillDefaults(AdvancedSettingsController::Options& options, const SettingsPaneBaseOptions& pane) {
    if (!options.hasHelperConnection) options.hasHelperConnection = pane.hasHelperConnection;
    if (!options.mainQueue) options.mainQueue = pane.mainQueue;
    if (!options.storeQueue) options.storeQueue = pane.background;
    // Thrown before the pane builds any of its own widgets. After this check the handlers call
    // these members without testing them again.
    if (!options.hasHelperConnection || !options.clearAssetCaches || !options.cleanChronoCache ||
        !options.restartNotificationCenter || !options.prefs || !options.hostDeviceName) {
        throw std::invalid_argument("AdvancedSettingsController needs the helper, the caches, the preferences and the host name");
    }
    if (!options.alerts) options.alerts = platform::ui::makeMessageBoxAlertPresenter();
    if (!options.chooseExportFile) {
        options.chooseExportFile = [](const std::string& fileName) {
            return platform::ui::FilePanel().save({kJSONType}, {.filename = fileName, .prompt = LocalizedStrings::EXPORT_PANEL_PROMPT()});
        };
    }
    if (!options.chooseImportFile) {
        options.chooseImportFile = [] {
            return platform::ui::FilePanel().open({kJSONType, "application/x-plist", "*.plist"},
                                                  {.prompt = LocalizedStrings::IMPORT_PANEL_PROMPT()});
        };
    }
    if (!options.revealFile) {
        // The pane's own worker: it ends once the pane and its last reveal are gone.
        options.revealFile = [worker = platform::dispatch::DispatchQueue("RevealFile")](const std::string& path) {
            platform::workspace::revealFile(path, worker);
        };
    }
    if (!options.assetCacheFolder) options.assetCacheFolder = WexFoundation::AssetLocations::assetCacheURL();
    if (!options.isActionThrottleDisabled) {
        options.isActionThrottleDisabled = [] {
            return platform::defaults::Defaults::standard().boolForKey("WMDisableAdvancedSettingsActionThrottle").value_or(false);
        };
    }
    // The factory captures copies of the options, not a reference to them, so it doesn't depend on
    // where they are stored. The keychain is asked for inside it, once per window made, and may be
    // absent.
    if (!options.makeUninstallWindow) {
        options.makeUninstallWindow = [alerts = options.alerts, installer = options.installer, keychain = options.keychain,
                                       autostartEntry = options.helperAutostartEntry]() -> QWidget* {
            auto flow = UninstallFlow::make({.viewModel = {.context = {.installer = installer,
                                                                       .alerts = alerts,
                                                                       .keychain = keychain ? keychain() : nullptr,
                                                                       .autostartEntry = autostartEntry},
                                                           .terminate = [] { QApplication::quit(); },
                                                           .farewellIconPath = kUninstallImage},
                                             .windows = makeUninstallWindowRoles()});
            return new UninstallWindow(flow);
        };
    }
    if (!options.now) options.now = [] { return std::chrono::steady_clock::now(); };
}

} // namespace

// The model's throttle callback looks into options_ when it is called, not now, so it finds the
// default that fillDefaults() puts there afterwards.
AdvancedSettingsController::AdvancedSettingsController(SettingsPaneBaseOptions pane, Options options, QWidget* parent)
    : SettingsBaseController(std::move(pane), parent), options_(std::move(options)),
      model_({.isActionThrottleDisabled = [this] { return options_.isActionThrottleDisabled(); }}),
      uninstallWindow_(new PaneWindowSlot(this)) {
    fillDefaults(options_, paneOptions());
    setObjectName(QStringLiteral("advancedSettings"));
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("advancedSettingsContent"));
    // Installs itself as the layout of content_. It has to exist before the notice and the
    // buttons, which are added through content_->layout().
    new QVBoxLayout(content_);
    // Says why the maintenance buttons are disabled while the helper is down.
    helperNotRunningNotice_ = new QLabel(text(WexloStrings::loc_AdvancedHelperNotRunningNotice()), content_);
    helperNotRunningNotice_->setObjectName(QStringLiteral("helperNotRunningNotice"));
    helperNotRunningNotice_->setTextFormat(Qt::PlainText);
    helperNotRunningNotice_->setWordWrap(true);
    // The model starts out as connected, so the notice stays hidden until the connection is first
    // reported.
    helperNotRunningNotice_->hide();
    content_->layout()->addWidget(helperNotRunningNotice_);
    reloadAssetCacheButton_ = addButton(WexloStrings::loc_AdvancedReloadAssetCacheButtonTitle(), "reloadAssetCacheButton");
    clearWidgetCacheButton_ = addButton(WexloStrings::loc_AdvancedClearWidgetCacheButtonTitle(), "clearWidgetCacheButton");
    deleteRemovedDevicesButton_ =
        addButton(WexloStrings::loc_AdvancedDeleteRemovedDevicesButtonTitle(), "deleteRemovedDevicesButton");
    exportBatteryAlertsButton_ =
        addButton(WexloStrings::loc_AdvancedExportBatteryAlertsButtonTitle(), "exportBatteryAlertsButton");
    importBatteryAlertsButton_ =
        addButton(WexloStrings::loc_AdvancedImportBatteryAlertsButtonTitle(), "importBatteryAlertsButton");
    uninstallButton_ = addButton(WexloStrings::loc_AdvancedUninstallButtonTitle(), "uninstallButton");
    nerdySettingsButton_ = addButton(WexloStrings::loc_AdvancedNerdySettingsButtonTitle(), "nerdySettingsButton");
    static_cast<QBoxLayout*>(content_->layout())->addStretch(1);
    setContentWidget(content_);

    // Hidden and transparent until revealed; red marks it as a developer's button.
    nerdySettingsButton_->setStyleSheet(QStringLiteral("QPushButton { color: palette(bright-text); background: #d70015; }"));
    // The button takes ownership of the effect; revealNerdySettingsButton() finds it again through
    // graphicsEffect().
    auto* fade = new QGraphicsOpacityEffect(nerdySettingsButton_);
    fade->setOpacity(0.0);
    nerdySettingsButton_->setGraphicsEffect(fade);
    nerdySettingsButton_->hide();

    // The pane is the context object of these connections, so Qt drops them when it is destroyed
    // and the captured pointer is not used after that.
    connect(reloadAssetCacheButton_, &QPushButton::clicked, this, [this] { reloadAssetCacheClicked(reloadAssetCacheButton_); });
    connect(clearWidgetCacheButton_, &QPushButton::clicked, this, [this] { clearWidgetCacheClicked(clearWidgetCacheButton_); });
    connect(deleteRemovedDevicesButton_, &QPushButton::clicked, this, [this] { deleteRemovedDevicesClicked(); });
    connect(exportBatteryAlertsButton_, &QPushButton::clicked, this, [this] { exportBatteryAlertsClicked(); });
    connect(importBatteryAlertsButton_, &QPushButton::clicked, this, [this] { importBatteryAlertsClicked(); });
    connect(uninstallButton_, &QPushButton::clicked, this, [this] { uninstallClicked(); });
    connect(nerdySettingsButton_, &QPushButton::clicked, this, [this] { nerdySettingsClicked(); });
}

// Completions still queued check this flag. It is cleared before the members go, so a late one
// does nothing instead of reaching a half-destroyed pane.
AdvancedSettingsController::~AdvancedSettingsController() { *alive_ = false; }

// The name also gives the row's: "uninstallButton" sits in "uninstallButtonRow". The row's box
// layout is what showProgress() and stopLoading() look for through the button's parent.
QPushButton* AdvancedSettingsController::addButton(const std::string& title, const char* name) {
    // Each button in a row of its own, where its spinner goes first.
    auto* row = new QWidget(content_);
    row->setObjectName(QString::fromLatin1(name) + QStringLiteral("Row"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(text(title), row);
    button->setObjectName(QString::fromLatin1(name));
    rowLayout->addWidget(button);
    rowLayout->addStretch(1);
    content_->layout()->addWidget(row);
    return button;
}

QPushButton* AdvancedSettingsController::maintenanceButton(Task task) const {
    switch (task) {
    case Task::reloadAssetCache: return reloadAssetCacheButton_;
    case Task::clearWidgetCache: return clearWidgetCacheButton_;
    case Task::deleteRemovedDevices: return deleteRemovedDevicesButton_;
    case Task::exportBatteryAlerts: return exportBatteryAlertsButton_;
    case Task::importBatteryAlerts: return importBatteryAlertsButton_;
    }
    // Reached only by a value outside the enumeration. showButtonState() uses the result
    // unchecked, so a new task needs its case above.
    return nullptr;
}

void AdvancedSettingsController::showButtonState(Task task) {
    auto* button = maintenanceButton(task);
    const auto state = model_.buttonState(task);
    button->setEnabled(state.enabled);
    button->setToolTip(text(state.toolTip));
}

// The observation lasts while the pane is shown. A second call without a disappearance in between
// keeps the existing one, so the pane is not observed twice.
void AdvancedSettingsController::viewWillAppear() {
    SettingsBaseController::viewWillAppear();
    if (helperRunningObservation_) return;
    helperRunningObservation_ = options_.hasHelperConnection->observe(
        {WexFoundation::TracksChanges<bool>::ObserverOption::initialize},
        [this](const bool& connected) { updateMaintenanceButtons(connected); });
}

// The observer holds a plain pointer to the pane, so it is let go here. Until the pane appears
// again the model keeps the last connection it was told.
void AdvancedSettingsController::viewWillDisappear() {
    SettingsBaseController::viewWillDisappear();
    helperRunningObservation_.reset();
}

// The model is told first, as the notice and the buttons are read back from it. A button hidden
// behind its spinner is updated too but stays hidden.
void AdvancedSettingsController::updateMaintenanceButtons(bool connected) {
    model_.setHelperConnected(connected);
    helperNotRunningNotice_->setVisible(model_.showsHelperNotRunningNotice());
    for (const auto task : AdvancedPaneModel::maintenanceTasks) showButtonState(task);
}

// Hiding the button also keeps the user from starting the same task again while it runs.
void AdvancedSettingsController::showProgress(QPushButton* control) {
    auto* spinner = new QProgressBar;
    spinner->setObjectName(QStringLiteral("progressIndicator"));
    // An empty range makes Qt show a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumSize(16, 16);
    if (auto* row = qobject_cast<QBoxLayout*>(control->parentWidget() ? control->parentWidget()->layout() : nullptr)) {
        // Index 0 is where stopLoading() looks for the spinner. Adding it to the layout also makes
        // the row its parent, which is why the other branch has to delete it by hand.
        row->insertWidget(0, spinner);
    } else {
        delete spinner;
    }
    control->hide();
}

// Records the result, sets the button's new state while it is still hidden, then schedules its
// return. After a success with the throttle on, the button thus comes back already disabled. If
// the button no longer exists, the result is still recorded and a failure still told.
void AdvancedSettingsController::finishMaintenanceTask(Task task, QPointer<QPushButton> control, bool success) {
    const bool failed = model_.taskDidFinish(task, success);
    if (control) {
        showButtonState(task);
        if (!stopLoadingExecutor_) {
            // Made at the first finished task and kept for later ones. When calls are merged, the
            // lists are joined without duplicates: {reload} and {reload, clear} become {reload,
            // clear}.
            stopLoadingExecutor_ = std::make_unique<WexFoundation::CoalescingExecutor<Buttons>>(
                *options_.mainQueue, kSpinnerWait, kSpinnerWait,
                [](Buttons pending, Buttons next) {
                    for (auto& button : next) {
                        if (std::find(pending.begin(), pending.end(), button) == pending.end()) pending.push_back(button);
                    }
                    return pending;
                },
                [this](Buttons controls) { stopLoading(controls); });
        }
        stopLoadingExecutor_->execute({control});
    }
    // After the spinner's end is scheduled, as a modal alert may wait.
    if (failed) presentTaskFailedAlert();
}

void AdvancedSettingsController::stopLoading(const Buttons& controls) {
    for (const auto& control : controls) {
        // The button may have been destroyed between the scheduling and this call.
        if (!control) continue;
        if (auto* row = qobject_cast<QBoxLayout*>(control->parentWidget() ? control->parentWidget()->layout() : nullptr)) {
            // The type is checked because without a spinner the first item is the button itself,
            // which must not be deleted. Deleting the spinner also takes it out of the layout.
            if (auto* first = row->itemAt(0); first && qobject_cast<QProgressBar*>(first->widget())) {
                delete first->widget();
            }
        }
        control->show();
    }
}

// Wraps a handler as a completion that can be called from another thread: it does no more than
// queue an item. Whether the pane still exists is checked inside that item, on the main queue,
// since the pane may go between the helper's answer and its turn.
AdvancedSettingsController::TaskCompletion AdvancedSettingsController::onMain(
    std::function<void(AdvancedSettingsController&, bool)> handler) {
    // The queue is copied in, so the completion works without the pane. The flag is held weakly
    // and doesn't keep itself alive.
    return [queue = *options_.mainQueue, alive = std::weak_ptr<bool>(alive_), self = QPointer(this),
            handler = std::move(handler)](bool succeeded) mutable {
        queue.async([alive, self, handler, succeeded] {
            const auto flag = alive.lock();
            if (flag && *flag && self) handler(*self, succeeded);
        });
    };
}

// The QPointer turns null if the button is destroyed while the helper works, and
// finishMaintenanceTask() tests for that.
void AdvancedSettingsController::reloadAssetCacheClicked(QPushButton* sender) {
    showProgress(sender);
    options_.clearAssetCaches(onMain([control = QPointer(sender)](AdvancedSettingsController& pane, bool succeeded) {
        pane.finishMaintenanceTask(Task::reloadAssetCache, control, succeeded);
    }));
}

// Two steps make one result. If emptying the cache throws, the notification centre is restarted
// all the same, but the task counts as failed even when the helper then reports success. The
// button is thus not marked as done after half the work.
void AdvancedSettingsController::clearWidgetCacheClicked(QPushButton* sender) {
    showProgress(sender);
    bool cleaned = true;
    try {
        options_.cleanChronoCache();
    } catch (const std::exception&) {
        cleaned = false;
    }
    // The helper's answer decides, and a failure says so, like the reload.
    options_.restartNotificationCenter(
        onMain([control = QPointer(sender), cleaned](AdvancedSettingsController& pane, bool cleared) {
            pane.finishMaintenanceTask(Task::clearWidgetCache, control, cleaned && cleared);
        }));
}

// Says nothing while the pane or its window is hidden. The button is usable again in that case
// too, as a failed task is not recorded as done.
void AdvancedSettingsController::presentTaskFailedAlert() {
    if (!isVisible() || !window()->isVisible()) return;
    options_.alerts->present(
        {.messageText = LocalizedStrings::ADVANCED_OPTION_TASK_FAILED_TITLE(),
         .informativeText = AdvancedPaneModel::taskFailedText(*options_.assetCacheFolder),
         .buttons = {LocalizedStrings::loc_OKButtonTitle()},
         .style = platform::ui::Alert::Style::critical},
        [](int) {});
}

void AdvancedSettingsController::deleteRemovedDevicesClicked() {
    const auto registry = options_.prefs->deviceDescriptions();
    auto question = AdvancedPaneModel::deletionQuestion(registry->countOfIgnoredDevicesWithDataToRemove());
    platform::ui::Alert alert{.messageText = LocalizedStrings::DELETE_REMOVED_DEVICES_ALERT_TITLE(),
                              .informativeText = std::move(question.informativeText)};
    if (!question.asksToDelete) {
        alert.buttons = {LocalizedStrings::loc_OKButtonTitle()};
        options_.alerts->present(std::move(alert), [](int) {});
        return;
    }
    // Cancel first: Return keeps the data.
    alert.buttons = {LocalizedStrings::loc_CancelButtonTitle(), LocalizedStrings::DELETE_DATA_CONFIRMATION_BUTTON()};
    // Both are indexes into the buttons above: 0 is Cancel, 1 deletes. The response compared below
    // is the first button's plus 1, so all three have to change together if the order does.
    alert.escapeButton = 0;
    alert.destructiveButton = 1;
    constexpr int deleteData = platform::ui::firstButtonResponse + 1;
    // The registry's locked modify may wait for the settings file: it runs on the store queue.
    options_.alerts->present(std::move(alert), [prefs = options_.prefs, store = *options_.storeQueue](int response) {
        // Anything but the delete button, an unexpected response included, leaves the data alone.
        if (response != deleteData) return;
        store.async([prefs] { prefs->deviceDescriptions()->permanentlyDeleteIgnoredDevices(); });
    });
}

// The data is made before the file panel opens, so an export that can't be built is reported
// without first asking for a place to save it.
void AdvancedSettingsController::exportBatteryAlertsClicked() {
    WexBase::Data data;
    try {
        data = WexCore::BatteryAlertsExporter(options_.prefs->batteryAlerts(), options_.prefs->deviceDescriptions())
                   .exportBatteryAlertsData()
                   .data;
    } catch (const WexBase::Error& error) {
        options_.alerts->present(AdvancedImportAlerts::error(error.errorDescription()), [](int) {});
        return;
    }
    const auto file = options_.chooseExportFile(AdvancedPaneModel::exportFileName(options_.hostDeviceName()));
    // A cancelled panel ends the export without a message.
    if (!file) return;
    try {
        // Mode 0644 lets the owner write the file and others only read it.
        platform::posix::AtomicFile::replace(*file, data, 0644);
    } catch (const std::exception& error) {
        options_.alerts->present(AdvancedImportAlerts::error(error.what()), [](int) {});
        return;
    }
    // Reached only after the file was written, so the file manager is not sent to a file that
    // failed to save.
    options_.revealFile(file->string());
}

void AdvancedSettingsController::importBatteryAlertsClicked() {
    if (const auto file = options_.chooseImportFile()) importBatteryAlerts(*file);
}

// Reads the file first and changes nothing until the prompt is answered. An unreadable file, or
// one with nothing to import, ends in an alert with just an OK button.
void AdvancedSettingsController::importBatteryAlerts(const Path& file) {
    // Importer and stats are shared because they are used again after this function returns: in
    // the answer, on the store queue and in the closing alert.
    auto importer = std::make_shared<WexCore::BatteryAlertsImporter>(file, options_.prefs->batteryAlerts(),
                                                                      options_.prefs->deviceDescriptions());
    auto stats = std::make_shared<WexCore::BatteryAlertsImportStats>();
    try {
        *stats = importer->prepareImport();
    } catch (const WexBase::Error& error) {
        options_.alerts->present(AdvancedImportAlerts::error(error.errorDescription()), [](int) {});
        return;
    }
    if (!stats->isImportable()) {
        options_.alerts->present(AdvancedImportAlerts::cannotImport(*stats), [](int) {});
        return;
    }
    const auto registry = options_.prefs->deviceDescriptions();
    // Capturing the registry by reference is enough here, as readyToImport() calls the function
    // while it builds the texts and doesn't keep it.
    auto prompt = AdvancedImportAlerts::readyToImport(
        *stats, [&registry](const WexFoundation::DeviceDescription& description) { return registry->displayName(description); });
    // The alert is copied out because the call below also moves the prompt into the handler. The
    // order in which arguments are evaluated is not fixed, so taking prompt.alert there could find
    // it already moved from.
    auto alert = prompt.alert;
    options_.alerts->present(std::move(alert), [importer, stats, prompt = std::move(prompt), alerts = options_.alerts,
                                                store = *options_.storeQueue, main = *options_.mainQueue](int response) {
        using Behavior = WexCore::BatteryAlertsImporter::ImportBehavior;
        const auto tag = AdvancedImportAlerts::tag(prompt, response);
        if (tag == AdvancedImportAlerts::cancel) return;
        // Cancel has returned above, so what isn't replaceExisting is finishNewOnly, which keeps
        // the existing configurations.
        const auto behavior = tag == AdvancedImportAlerts::replaceExisting ? Behavior::overrideExisting : Behavior::keepExisting;
        // Stored on the store queue (the list's locked modify may wait for the
        // settings file); the finished alert follows on the main queue.
        store.async([importer, stats, behavior, alerts, main] {
            // Carries the error's text to the main queue; if it stays empty, the import succeeded.
            // The exceptions are caught here, inside the queue's item, as the code that queued it
            // has long gone on.
            std::optional<std::string> failure;
            try {
                importer->finishImport(*stats, behavior);
            } catch (const WexBase::Error& error) {
                failure = error.errorDescription();
            } catch (const std::exception& error) {
                failure = error.what();
            }
            main.async([stats, alerts, failure] {
                alerts->present(failure ? AdvancedImportAlerts::error(*failure) : AdvancedImportAlerts::importFinished(*stats),
                                [](int) {});
            });
        });
    });
}

QWidget* AdvancedSettingsController::uninstallWindow() const { return uninstallWindow_->window(); }

void AdvancedSettingsController::uninstallClicked() {
    // The uninstall flow's members run on the main queue, as items of it;
    // a click comes straight from the Qt loop.
    platform::dispatch::waitOnMain(
        [this] {
            // The window is made at the first click and used again while the slot still holds it,
            // so repeated clicks bring the same one forward and don't start a second flow.
            if (!uninstallWindow_->window()) uninstallWindow_->hold(options_.makeUninstallWindow());
            uninstallWindow_->bringForward();
        },
        platform::dispatch::WhenOnMain::runInline);
}

// The sheet deletes itself when closed, so a click makes a new one and no pointer to it is kept.
void AdvancedSettingsController::nerdySettingsClicked() {
    auto* sheet = new NerdySettingsController(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void AdvancedSettingsController::mousePressEvent(QMouseEvent* event) {
    // Taken, so that the release of a click on an empty area comes here.
    event->accept();
}

void AdvancedSettingsController::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a pair is counted at its release, like the others.
    event->accept();
}

// Counts left clicks that reach the pane itself. Another button's release is passed over without
// ending the row, and the model decides whether this click completes it.
void AdvancedSettingsController::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    if (model_.clickDidEnd(options_.now(), std::chrono::milliseconds(QApplication::doubleClickInterval()))) {
        revealNerdySettingsButton();
    }
}

// May run again after another ten clicks; the opacity is then already 1.0 and nothing visibly
// changes.
void AdvancedSettingsController::revealNerdySettingsButton() {
    nerdySettingsButton_->show();
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(nerdySettingsButton_->graphicsEffect());
    if (!fade) return;
    // Without a start value the animation begins at the current opacity, 0.0 at the first reveal.
    // It is a child of the effect and so can't outlive what it animates, and it deletes itself
    // once it stops.
    auto* animation = new QPropertyAnimation(fade, "opacity", fade);
    animation->setEndValue(1.0);
    animation->setDuration(250);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace Wexlo
