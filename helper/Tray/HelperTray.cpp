#include "helper/Tray/HelperTray.hpp"

#include "helper/Localization/HelperStrings.hpp"

#include "WexFoundation/Localization/FormatString.hpp"

#include <QAction>
#include <QIcon>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

namespace WexloHelper {

namespace {

QString plainMenuText(const std::string& text) {
    // A menu reads "&" as the shortcut marker: doubled, it shows as itself.
    return QString::fromStdString(text).replace('&', "&&");
}

std::string percent(double level) {
    return std::to_string(static_cast<int>(std::lround(std::clamp(level, 0.0, 1.0) * 100))) + " %";
}

// The theme's headphones where there is one, else a drawn circle.
QIcon trayIconImage() {
    auto icon = QIcon::fromTheme("audio-headphones");
    if (!icon.isNull()) return icon;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawEllipse(4, 4, 24, 24);
    return QIcon(pixmap);
}

} // namespace

struct HelperTray::Widgets {
    QMenu menu;
    QAction* devicesEnd = nullptr;
    std::vector<QAction*> deviceActions;
    QListWidget devicesWindow;
    std::unique_ptr<QSystemTrayIcon> icon;
};

HelperTray::HelperTray(Actions actions, bool withIcon) : widgets_(std::make_unique<Widgets>()) {
    auto& menu = widgets_->menu;
    widgets_->devicesEnd = menu.addSeparator();
    const auto add = [&](const std::string& title, const char* name, std::function<void()> handler) {
        auto* action = menu.addAction(QString::fromStdString(title));
        action->setObjectName(name);
        QObject::connect(action, &QAction::triggered, [handler = std::move(handler)] { handler(); });
    };
    add(HelperStrings::trayShowDevices(), "trayShowDevices", [this] { showDevices(); });
    add(HelperStrings::traySettings(), "traySettings", std::move(actions.openSettings));
    add(HelperStrings::trayHelp(), "trayHelp", std::move(actions.showHelp));
    menu.addSeparator();
    add(HelperStrings::trayQuit(), "trayQuit", std::move(actions.quit));

    widgets_->devicesWindow.setObjectName("trayDevicesList");
    widgets_->devicesWindow.setWindowTitle(QString::fromStdString(HelperStrings::trayDevicesWindowTitle()));
    widgets_->devicesWindow.resize(360, 240);
    setDevices({});

    if (withIcon) {
        widgets_->icon = std::make_unique<QSystemTrayIcon>(trayIconImage());
        widgets_->icon->setToolTip("Wexlo");
        widgets_->icon->setContextMenu(&menu);
        widgets_->icon->show();
    }
}

HelperTray::~HelperTray() = default;

std::unique_ptr<HelperTray> HelperTray::make(Actions actions) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    return std::unique_ptr<HelperTray>(new HelperTray(std::move(actions), true));
}

std::unique_ptr<HelperTray> HelperTray::makeWithoutIcon(Actions actions) {
    return std::unique_ptr<HelperTray>(new HelperTray(std::move(actions), false));
}

std::string HelperTray::deviceLine(const WexFoundation::Device& device) {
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
        levels += (levels.empty() ? "" : ", ") + part;
    }
    const auto name = device.defaultDisplayName();
    return levels.empty() ? name : name + " — " + levels;
}

void HelperTray::setDevices(const std::vector<WexFoundation::Device>& devices) {
    auto& menu = widgets_->menu;
    for (auto* action : widgets_->deviceActions) {
        menu.removeAction(action);
        delete action;
    }
    widgets_->deviceActions.clear();
    widgets_->devicesWindow.clear();
    const auto addEntry = [&](const std::string& text, const char* name) {
        auto* action = new QAction(plainMenuText(text), &menu);
        action->setObjectName(name);
        // An entry to read, not to choose.
        action->setEnabled(false);
        menu.insertAction(widgets_->devicesEnd, action);
        widgets_->deviceActions.push_back(action);
    };
    for (const auto& device : devices) {
        const auto line = deviceLine(device);
        addEntry(line, "trayDevice");
        // List items show their text as it is.
        widgets_->devicesWindow.addItem(QString::fromStdString(line));
    }
    if (devices.empty()) addEntry(HelperStrings::trayNoDevices(), "trayNoDevices");
}

void HelperTray::showDevices() {
    auto& window = widgets_->devicesWindow;
    window.show();
    window.raise();
    window.activateWindow();
}

QMenu& HelperTray::menu() const { return widgets_->menu; }

QListWidget& HelperTray::devicesWindow() const { return widgets_->devicesWindow; }

bool HelperTray::hasIcon() const { return widgets_->icon != nullptr; }

} // namespace WexloHelper
