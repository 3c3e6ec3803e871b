/*
 * Keeps one tray menu in step with several independent sources. The constructor lays down the
 * fixed commands below a separator, and the device entries follow the model's signals above it.
 * Computers, transfers and advisories each have a list of their own entries, which their show
 * method takes out and builds again from the data it is given. Since the sections change
 * independently, each insertion looks up an anchor entry at that moment instead of counting
 * positions. User choices go back out through the handlers in Actions.
 */
#include "helper/Tray/HelperTray.hpp"

#include "helper/Localization/HelperStrings.hpp"
#include "helper/Tray/TrayDeviceModel.hpp"

#include "WexUI/Qt/ApplicationIcon.hpp"

#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <QAction>
#include <QIcon>
#include <QListView>
#include <QMenu>
#include <QString>
#include <QTextDocument>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

namespace WexloHelper {

namespace {

// Applied to names and texts from outside before they become an entry's text: "Salt & Pepper" is
// stored as "Salt && Pepper" and shown with a single "&".
QString plainMenuText(QString text) {
    // A menu reads "&" as the shortcut marker: doubled, it shows as itself.
    return text.replace('&', "&&");
}

// A headset or accessory of this computer, which Host Swap can hand over.
bool isMovable(const WexFoundation::Device& device) {
    // All conditions must hold: the device is local and paired, its address has exactly six
    // elements, and it is a headset or an accessory. Any other device stays a plain line without a
    // submenu.
    return device.source == WexFoundation::DeviceSource::local() && device.isPaired && device.address.size() == 6 &&
           (device.kind == WexFoundation::DeviceKind::headset || device.kind == WexFoundation::DeviceKind::accessory);
}

QString plainToolTip(const std::string& text) {
    // A tooltip that looks like markup is read as markup: escaped, it shows as itself.
    return Qt::convertFromPlainText(QString::fromStdString(text));
}

// Takes entries (and their submenus) out of the menu for good.
void takeOut(QMenu& menu, std::vector<QAction*>& actions) {
    // The submenus are children of the tray menu, not of their entries, so deleting an entry alone
    // would leave its submenu behind until the tray goes. An entry without a submenu gives null
    // here, which delete accepts.
    for (auto* action : actions) {
        menu.removeAction(action);
        delete action->menu();
        delete action;
    }
    // The pointers are dangling by now. Clearing the list also matters to localEnd(), which takes
    // an empty computer list as its sign to fall back to devicesEnd.
    actions.clear();
}

// Clamps before rounding to the nearest whole number: 0.756 gives "76 %", and a level of 1.2 gives
// "100 %" rather than "120 %".
std::string percent(double level) {
    return std::to_string(static_cast<int>(std::lround(std::clamp(level, 0.0, 1.0) * 100))) + " %";
}

} // namespace

// Everything the tray owns, together with the anchors that keep the menu's sections in order. The
// lists hold plain pointers to entries whose parent is the menu, so a list must drop an entry
// whenever that entry is deleted. Members are destroyed in reverse order, so the icon goes before
// the menu it uses as its context menu.
struct HelperTray::Widgets {
    explicit Widgets(TrayDeviceModel& devices) : devices(devices) {}

    TrayDeviceModel& devices;
    // Only the three transfer members are filled from the caller's actions; the other handlers are
    // kept beside it or moved into their entries' connections.
    Actions transfers;
    QMenu menu;
    // The separator above the fixed commands. It stays in the menu for the tray's whole life, so
    // there is something to insert before even when there are no devices and no computers.
    QAction* devicesEnd = nullptr;
    // The other computers' entries (each after a separator), before devicesEnd.
    std::vector<QAction*> computerActions;
    std::function<void(const std::string&)> wakeUp;
    // The advisory's entries, first in the menu.
    std::vector<QAction*> advisoryActions;
    // The transfers' rows, before the devices.
    std::vector<QAction*> transferActions;
    std::function<void(const std::string&)> cancelTransfer;
    std::function<void(const std::string&, bool)> answerComparison;

    // Where this computer's entries end.
    QAction* localEnd() const { return computerActions.empty() ? devicesEnd : computerActions.front(); }
    // One per model row, in row order.
    std::vector<QAction*> deviceActions;
    // This and updateAvailable are children of the menu even while they are not listed in it, so
    // they can be put in and taken out repeatedly without being made again.
    QAction* placeholder = nullptr;
    QAction* updateAvailable = nullptr;
    QListView devicesWindow;
    std::unique_ptr<QSystemTrayIcon> icon;
};

// The order matters: the separator and the fixed entries come first, then the placeholder, then
// the model's signals, and only then the first fill, which needs both devicesEnd and the
// placeholder to exist.
HelperTray::HelperTray(Actions actions, TrayDeviceModel& devices, bool withIcon)
    : widgets_(std::make_unique<Widgets>(devices)) {
    widgets_->transfers.transferDestinations = std::move(actions.transferDestinations);
    widgets_->transfers.transfer = std::move(actions.transfer);
    widgets_->transfers.noTransferDestinationReason = std::move(actions.noTransferDestinationReason);
    auto& menu = widgets_->menu;
    widgets_->wakeUp = std::move(actions.wakeUp);
    widgets_->cancelTransfer = std::move(actions.cancelTransfer);
    widgets_->answerComparison = std::move(actions.answerComparison);
    // Tooltips say when another computer's batteries may be outdated.
    menu.setToolTipsVisible(true);
    widgets_->devicesEnd = menu.addSeparator();
    // The handler is called without a check, so it has to be callable; the defaults in Actions do
    // nothing and meet that.
    const auto add = [&](const std::string& title, const char* name, std::function<void()> handler) {
        auto* action = menu.addAction(QString::fromStdString(title));
        action->setObjectName(name);
        QObject::connect(action, &QAction::triggered, [handler = std::move(handler)] { handler(); });
    };
    add(HelperStrings::trayShowDevices(), "trayShowDevices", [this] { showDevices(); });
    add(HelperStrings::traySettings(), "traySettings", std::move(actions.openSettings));
    add(HelperStrings::trayToggleWidgets(), "trayToggleWidgets", std::move(actions.toggleDesktopWidgets));
    add(HelperStrings::trayHelp(), "trayHelp", std::move(actions.showHelp));
    menu.addSeparator();
    add(HelperStrings::trayQuit(), "trayQuit", std::move(actions.quit));

    // Only created here. showPlaceholderIfEmpty() decides when it is part of the menu.
    widgets_->placeholder = new QAction(plainMenuText(QString::fromStdString(HelperStrings::trayNoDevices())), &menu);
    widgets_->placeholder->setObjectName("trayNoDevices");
    widgets_->placeholder->setEnabled(false);

    // Stays out of the menu until setUpdateAvailable(true) inserts it.
    widgets_->updateAvailable =
        new QAction(plainMenuText(QString::fromStdString(WexFoundation::LocalizedStrings::loc_AppUpdateAvailableTitle())), &menu);
    widgets_->updateAvailable->setObjectName("trayUpdateAvailable");
    QObject::connect(widgets_->updateAvailable, &QAction::triggered,
                     [open = std::move(actions.openReleasePage)] { open(); });

    widgets_->devicesWindow.setObjectName("trayDevicesList");
    widgets_->devicesWindow.setWindowTitle(QString::fromStdString(HelperStrings::trayDevicesWindowTitle()));
    widgets_->devicesWindow.setEditTriggers(QAbstractItemView::NoEditTriggers);
    widgets_->devicesWindow.resize(360, 240);
    widgets_->devicesWindow.setModel(&devices);

    // The menu follows the rows; the connections end with the menu.
    QObject::connect(&devices, &QAbstractItemModel::rowsInserted, &menu,
                     [this](const QModelIndex&, int first, int last) { insertEntries(first, last); });
    QObject::connect(&devices, &QAbstractItemModel::rowsRemoved, &menu,
                     [this](const QModelIndex&, int first, int last) { removeEntries(first, last); });
    QObject::connect(&devices, &QAbstractItemModel::dataChanged, &menu,
                     [this](const QModelIndex& from, const QModelIndex& to) { updateEntries(from.row(), to.row()); });
    QObject::connect(&devices, &QAbstractItemModel::modelReset, &menu, [this] { rebuildEntries(); });
    // The model may already have rows, and its signals report only later changes, so the present
    // rows are read once here.
    rebuildEntries();

    if (withIcon) {
        widgets_->icon = std::make_unique<QSystemTrayIcon>(WexUI::themedApplicationIcon());
        widgets_->icon->setToolTip("Wexlo");
        widgets_->icon->setContextMenu(&menu);
        // A left click (the desktop's Activate) opens the devices window, as
        // the right click opens the menu.
        QObject::connect(widgets_->icon.get(), &QSystemTrayIcon::activated, widgets_->icon.get(),
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             // Other activation reasons are ignored. In particular, the request
                             // for the context menu must not open the window too.
                             if (reason == QSystemTrayIcon::Trigger) showDevices();
                         });
        widgets_->icon->show();
    }
}

HelperTray::~HelperTray() = default;

std::unique_ptr<HelperTray> HelperTray::make(Actions actions, TrayDeviceModel& devices) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<HelperTray>(new HelperTray(std::move(actions), devices, true));
}

std::unique_ptr<HelperTray> HelperTray::makeWithoutIcon(Actions actions, TrayDeviceModel& devices) {
    return std::unique_ptr<HelperTray>(new HelperTray(std::move(actions), devices, false));
}

std::string HelperTray::deviceLine(const WexFoundation::Device& device) {
    return deviceLine(device, device.defaultDisplayName());
}

// Joins the batteries in the order the device lists them. A main battery at 0.76 on "Headset"
// gives "Headset — 76 %", and a left and a right bud are separated by a comma. A device without
// batteries shows its name alone, without the dash.
std::string HelperTray::deviceLine(const WexFoundation::Device& device, const std::string& name) {
    using Position = WexFoundation::Battery::Position;
    std::string levels;
    for (const auto& battery : device.batteries) {
        const auto level = percent(battery.level());
        std::string part;
        switch (battery.position()) {
        case Position::main: part = level; break;
        case Position::leftBud: part = WexFoundation::FormatString::format(HelperStrings::trayBatteryLeft(), level); break;
        case Position::rightBud: part = WexFoundation::FormatString::format(HelperStrings::trayBatteryRight(), level); break;
        case Position::chargingCase: part = WexFoundation::FormatString::format(HelperStrings::trayBatteryCase(), level); break;
        }
        // The comma goes in front of a part only when an earlier one is already there, so the list
        // neither starts nor ends with one.
        levels += (levels.empty() ? "" : ", ") + part;
    }
    return levels.empty() ? name : name + " — " + levels;
}

// Runs after the model has taken the new rows, because updateEntries() reads their text back from
// it. Rows are handled in ascending order, so each new entry pushes the old one at that place
// further down. With entries A and B, inserting rows 1 to 2 puts both new ones before B: row 1
// finds B at index 1, and row 2 finds it again at index 2.
void HelperTray::insertEntries(int first, int last) {
    auto& widgets = *widgets_;
    for (int row = first; row <= last; ++row) {
        auto* action = new QAction(&widgets.menu);
        action->setObjectName("trayDevice");
        // An entry to read, not to choose.
        action->setEnabled(false);
        const auto at = static_cast<std::size_t>(row);
        // A row past the last known entry is appended to this computer's section, which ends at
        // the first other computer or, without one, at devicesEnd.
        QAction* before = at < widgets.deviceActions.size() ? widgets.deviceActions[at] : widgets.localEnd();
        widgets.menu.insertAction(before, action);
        widgets.deviceActions.insert(widgets.deviceActions.begin() + row, action);
    }
    // The entries have neither text nor submenu until this call. It comes after the loop because
    // it looks them up in deviceActions by row.
    updateEntries(first, last);
    showPlaceholderIfEmpty();
}

// Works from the entries alone and never asks the model, which has already dropped these rows.
void HelperTray::removeEntries(int first, int last) {
    auto& actions = widgets_->deviceActions;
    for (int row = first; row <= last; ++row) {
        auto* action = actions[static_cast<std::size_t>(row)];
        widgets_->menu.removeAction(action);
        delete action->menu();
        delete action;
    }
    // Erased in one go after the loop, so the indices above stay valid while entries are deleted.
    // The end is exclusive, hence the + 1: removing rows 1 to 2 of four erases [1, 3) and keeps
    // the old rows 0 and 3.
    actions.erase(actions.begin() + first, actions.begin() + last + 1);
    showPlaceholderIfEmpty();
}

// Needs an entry in deviceActions for each row in the range. The text is the model's display text,
// the same the devices window shows.
void HelperTray::updateEntries(int first, int last) {
    auto& widgets = *widgets_;
    // The device list is fetched once for the whole range. Without a transfer handler it stays
    // empty, so the size check below skips offerTransfer() and the entries remain disabled lines.
    const auto listed = widgets.transfers.transfer ? widgets.devices.devices() : std::vector<WexFoundation::Device>{};
    for (int row = first; row <= last; ++row) {
        const auto text = widgets.devices.data(widgets.devices.index(row), Qt::DisplayRole).toString();
        auto& entry = *widgets.deviceActions[static_cast<std::size_t>(row)];
        entry.setText(plainMenuText(text));
        if (static_cast<std::size_t>(row) < listed.size()) offerTransfer(entry, listed[static_cast<std::size_t>(row)]);
    }
}

// Called for each updated row, so it must cope with a device that becomes movable or stops being
// so, for instance when it is no longer paired.
void HelperTray::offerTransfer(QAction& entry, const WexFoundation::Device& device) {
    auto& widgets = *widgets_;
    if (!isMovable(device)) {
        // Deleting the submenu also removes "Transfer To" and its choices, which are its children.
        // The entry then returns to a disabled line.
        delete entry.menu();
        entry.setMenu(nullptr);
        entry.setEnabled(false);
        return;
    }
    // An existing submenu is kept: its destinations are read at each opening, so there is nothing
    // to refresh, and a battery update does not close a submenu the user has open.
    if (entry.menu()) return;
    auto* submenu = new QMenu(&widgets.menu);
    auto* transferTo = submenu->addMenu(plainMenuText(
        QString::fromStdString(WexFoundation::LocalizedStrings::loc_HostSwapContextualMenuTransferToTitle())));
    transferTo->menuAction()->setObjectName("trayTransferTo");
    // Made once, hidden and without text; each opening decides whether it is shown and what it
    // says.
    auto* unavailable = submenu->addAction(QString());
    unavailable->setObjectName("trayTransferUnavailable");
    unavailable->setEnabled(false);
    unavailable->setVisible(false);
    // The destinations as they are when the entry opens.
    QObject::connect(submenu, &QMenu::aboutToShow, submenu, [this, transferTo, unavailable, id = device.id] {
        // Choices from the last opening are removed first, otherwise each opening would add the
        // destinations again.
        transferTo->clear();
        const auto& transfers = widgets_->transfers;
        const auto destinations = transfers.transferDestinations ? transfers.transferDestinations()
                                                                 : std::vector<std::pair<std::string, std::string>>{};
        transferTo->menuAction()->setEnabled(!destinations.empty());
        // The reason is asked for only when there is no destination. An empty reason keeps the
        // line hidden, so "Transfer To" is then disabled without an explanation.
        const auto reason = destinations.empty() && transfers.noTransferDestinationReason
                                ? transfers.noTransferDestinationReason()
                                : std::string();
        unavailable->setText(plainMenuText(QString::fromStdString(reason)));
        unavailable->setVisible(!reason.empty());
        for (const auto& destination : destinations) {
            const auto& destinationID = destination.first;
            auto* choice = transferTo->addAction(plainMenuText(QString::fromStdString(destination.second)));
            choice->setObjectName("trayTransferDestination");
            // Captures copies of both ids, because the destination list is local to this opening
            // while the choice is triggered later.
            QObject::connect(choice, &QAction::triggered, [this, id, destinationID] {
                // Looks the device up again by id when the choice is made, so the handler gets its
                // present state and not the one from when the submenu was built. If the device has
                // left the list meanwhile, nothing is called.
                for (const auto& listed : widgets_->devices.devices()) {
                    if (listed.id == id) return widgets_->transfers.transfer(listed, destinationID);
                }
            });
        }
    });
    entry.setMenu(submenu);
    entry.setEnabled(true);
}

// Used for the first fill and after a model reset. The old entries are counted from deviceActions,
// since the model's row count already describes the new content.
void HelperTray::rebuildEntries() {
    if (!widgets_->deviceActions.empty()) removeEntries(0, static_cast<int>(widgets_->deviceActions.size()) - 1);
    const int rows = widgets_->devices.rowCount();
    if (rows > 0) insertEntries(0, rows - 1);
    // Needed when there were no entries before and there are no rows now: neither call above runs
    // then, and the placeholder would not appear.
    showPlaceholderIfEmpty();
}

// Can be called at any time, as it compares what is listed with what should be and changes only a
// difference. Removing the placeholder takes it out of the menu without deleting it.
void HelperTray::showPlaceholderIfEmpty() {
    auto& widgets = *widgets_;
    const bool shown = widgets.menu.actions().contains(widgets.placeholder);
    if (widgets.deviceActions.empty() && !shown) widgets.menu.insertAction(widgets.localEnd(), widgets.placeholder);
    if (!widgets.deviceActions.empty() && shown) widgets.menu.removeAction(widgets.placeholder);
}

void HelperTray::showComputers(const std::vector<WexUI::HostSwapRemoteComputer>& computers) {
    auto& widgets = *widgets_;
    // Takes out the old entries first, so an empty list of computers simply leaves the section
    // empty and localEnd() moves back to devicesEnd.
    takeOut(widgets.menu, widgets.computerActions);
    for (const auto& computer : computers) addComputer(computer);
}

// Appends one computer's block: a separator, its entry, then a line per device. Each goes in
// before devicesEnd, so the blocks appear in the order of the calls. A computer with two devices
// adds four entries.
void HelperTray::addComputer(const WexUI::HostSwapRemoteComputer& computer) {
    using Strings = WexFoundation::LocalizedStrings;
    using State = WexUI::HostSwapRemoteComputer::State;
    auto& widgets = *widgets_;
    const auto name = computer.name();
    const auto add = [&](QAction* action) {
        widgets.menu.insertAction(widgets.devicesEnd, action);
        widgets.computerActions.push_back(action);
    };
    // The plain name stays unless the state is one of the two below; they exclude each other, so
    // at most one format is applied.
    std::string title = name;
    if (computer.state == State::sleeping) title = WexFoundation::FormatString::format(Strings::loc_HSTransferDeviceSleepingMenuItemFormat(), name);
    if (computer.state == State::notConnected)
        title = WexFoundation::FormatString::format(Strings::loc_HSTransferDeviceNotConnectedMenuItemFormat(), name);
    auto* separator = new QAction(&widgets.menu);
    separator->setSeparator(true);
    // The separator is added first and recorded too. For the first computer it becomes
    // computerActions.front(), the point before which localEnd() places this computer's own
    // devices.
    add(separator);
    auto* entry = new QAction(plainMenuText(QString::fromStdString(title)), &widgets.menu);
    entry->setObjectName("trayComputer");
    if (computer.isOutdated()) {
        // The entry is left enabled in this branch, because its submenu has to open.
        entry->setToolTip(plainToolTip(WexFoundation::FormatString::format(Strings::loc_RemoteMacSleepingToolTipFormat(), name)));
        // Its menu wakes it.
        auto* submenu = new QMenu(&widgets.menu);
        submenu->setTitle(entry->text());
        auto* wake = submenu->addAction(QString::fromStdString(Strings::locMenuItemWakeUpRemoteHost()));
        wake->setObjectName("trayWakeUp");
        // Waking needs at least one address to send to. Without one the choice stays visible but
        // disabled, and the line added below gives the reason.
        const bool canWake = !computer.destination.state.wakeOnLANAddresses.empty();
        wake->setEnabled(canWake);
        // The handler and the id are copied, since the computer belongs to the caller's list and
        // may be gone when the choice is triggered.
        QObject::connect(wake, &QAction::triggered, [handler = widgets.wakeUp, id = computer.id()] { handler(id); });
        if (!canWake) {
            const auto reason = WexFoundation::FormatString::format(HelperStrings::trayWakeUpNoAddressFormat(), name);
            auto* why = submenu->addAction(plainMenuText(QString::fromStdString(reason)));
            why->setObjectName("trayWakeUpUnavailable");
            why->setEnabled(false);
        }
        entry->setMenu(submenu);
    } else {
        // An entry to read, not to choose.
        entry->setEnabled(false);
    }
    add(entry);
    for (const auto& device : computer.devices) {
        auto* line = new QAction(plainMenuText(QString::fromStdString(deviceLine(device))), &widgets.menu);
        line->setObjectName("trayRemoteDevice");
        line->setEnabled(false);
        if (computer.isOutdated())
            line->setToolTip(plainToolTip(WexFoundation::FormatString::format(Strings::loc_RemotePeripheralSleepingToolTipFormat(), name)));
        add(line);
    }
}

// A transfer gets a row while it runs, or after it has finished while its headset is being
// reacquired; other finished ones are skipped. Given one running, one reacquiring and one simply
// finished, the menu shows two rows and a separator.
void HelperTray::showTransfers(const std::vector<WexUI::HostSwapTransferProgress>& transfers) {
    using Progress = WexUI::HostSwapTransferProgress;
    using State = WexCore::ModernHostSwapTransferState;
    auto& widgets = *widgets_;
    takeOut(widgets.menu, widgets.transferActions);
    // Before this computer's devices (or what stands for them).
    QAction* const before = !widgets.deviceActions.empty()                        ? widgets.deviceActions.front()
                            : widgets.menu.actions().contains(widgets.placeholder) ? widgets.placeholder
                                                                                   : widgets.localEnd();
    const auto add = [&](QAction* action) {
        widgets.menu.insertAction(before, action);
        widgets.transferActions.push_back(action);
    };
    for (const auto& transfer : transfers) {
        const bool repairing = transfer.isFinished && transfer.reacquisition == Progress::Reacquisition::running;
        if (transfer.isFinished && !repairing) continue;
        // A finished transfer's own text would describe its end, so a reacquisition borrows the
        // text of the acquiring state instead.
        const auto standing = repairing ? State(State::LocalDeviceAcquiring{}).localizedDescription(transfer.peripheralName, std::nullopt, false)
                                        : transfer.longText;
        auto* row = new QAction(plainMenuText(QString::fromStdString(transfer.peripheralName + " — " + standing)), &widgets.menu);
        row->setObjectName("trayTransfer");
        if (repairing) {
            // The transfer itself is over, so there is nothing to cancel or confirm and the row
            // gets no submenu.
            row->setEnabled(false);
        } else {
            auto* submenu = new QMenu(&widgets.menu);
            // The confirmation exists only in this state. When the state changes, the next
            // showTransfers() call rebuilds the row without it.
            if (transfer.state.is<State::LocalDeviceNumericComparison>()) {
                auto* confirm = submenu->addAction(QString::fromStdString(HelperStrings::trayTransferConfirm()));
                confirm->setObjectName("trayTransferConfirm");
                QObject::connect(confirm, &QAction::triggered,
                                 [handler = widgets.answerComparison, id = transfer.transferID] { handler(id, true); });
            }
            auto* cancel = submenu->addAction(QString::fromStdString(HelperStrings::trayTransferCancel()));
            cancel->setObjectName("trayTransferCancel");
            QObject::connect(cancel, &QAction::triggered, [handler = widgets.cancelTransfer, id = transfer.transferID] { handler(id); });
            row->setMenu(submenu);
        }
        add(row);
    }
    // Without rows there is no separator either, so the device section does not start with a stray
    // line.
    if (widgets.transferActions.empty()) return;
    auto* separator = new QAction(&widgets.menu);
    separator->setSeparator(true);
    add(separator);
}

void HelperTray::showAdvisory(const std::optional<WexCore::InoperableStateAdvisory>& advisory) {
    auto& widgets = *widgets_;
    // These entries are never given a submenu, so removing and deleting them is enough.
    for (auto* action : widgets.advisoryActions) {
        widgets.menu.removeAction(action);
        delete action;
    }
    widgets.advisoryActions.clear();
    if (!advisory) return;
    // Read after the old advisory has been removed, because one of its deleted entries would
    // otherwise be the anchor. As each new entry goes in before this same one, the title, the
    // buttons and the separator keep the order in which they are added.
    QAction* const first = widgets.menu.actions().value(0, nullptr);
    const auto add = [&](QAction* action) {
        widgets.menu.insertAction(first, action);
        widgets.advisoryActions.push_back(action);
    };
    auto* title = new QAction(plainMenuText(QString::fromStdString(advisory->title)), &widgets.menu);
    title->setObjectName("trayAdvisory");
    title->setToolTip(plainToolTip(advisory->message));
    title->setEnabled(false);
    add(title);
    for (const auto& button : advisory->actions) {
        auto* action = new QAction(plainMenuText(QString::fromStdString(button.buttonTitle)), &widgets.menu);
        action->setObjectName("trayAdvisoryAction");
        // The handler is copied out of the advisory, which need not outlive this call. A button
        // without a handler is still listed, and choosing it does nothing.
        QObject::connect(action, &QAction::triggered, [handler = button.handler] {
            if (handler) handler();
        });
        add(action);
    }
    auto* separator = new QAction(&widgets.menu);
    separator->setSeparator(true);
    add(separator);
}

// A window that is already open but covered is brought to the front and asked to take the focus;
// show() alone would leave it where it is.
void HelperTray::showDevices() {
    auto& window = widgets_->devicesWindow;
    window.show();
    window.raise();
    window.activateWindow();
}

bool HelperTray::showDashboard() {
    // A tray without an icon and an icon whose place is unknown both end up as an empty rectangle,
    // so one check covers them.
    const QRect icon = widgets_->icon ? widgets_->icon->geometry() : QRect();
    if (icon.isEmpty()) return false;
    widgets_->menu.popup(icon.bottomLeft());
    return true;
}

// Repeating the same value changes nothing, so the entry is never listed twice and keeps its
// place. The entry goes in before whatever is first in the menu at that moment.
void HelperTray::setUpdateAvailable(bool available) {
    auto& menu = widgets_->menu;
    auto* entry = widgets_->updateAvailable;
    const bool shown = menu.actions().contains(entry);
    if (available && !shown) menu.insertAction(menu.actions().value(0, nullptr), entry);
    if (!available && shown) menu.removeAction(entry);
}

QMenu& HelperTray::menu() const { return widgets_->menu; }

QListView& HelperTray::devicesWindow() const { return widgets_->devicesWindow; }

bool HelperTray::hasIcon() const { return widgets_->icon != nullptr; }

} // namespace WexloHelper
