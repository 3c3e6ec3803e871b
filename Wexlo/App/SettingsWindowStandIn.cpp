/*
 * Keeps what was last asked of the window as the text of three labels, with no other record of the
 * selected tab, document or device. Requests arrive through the presenter's methods or, for tabs,
 * through the responder slot, which ends in the same check as a direct call.
 */
#include "Wexlo/App/SettingsWindowStandIn.hpp"

#include "Wexlo/App/LaunchLog.hpp"

#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace Wexlo {

namespace {

// The layout must already be installed on a widget: adding the label then gives it that widget as
// parent, which deletes it.
QLabel* addLabel(QVBoxLayout& layout, const char* name) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    layout.addWidget(label);
    return label;
}

} // namespace

const std::array<std::string_view, 8>& SettingsWindowStandIn::tabIdentifiers() {
    static constexpr std::array<std::string_view, 8> identifiers{"general", "proximity", "nowplaying", "devices",
                                                                 "audio",   "shortcuts", "widgets",    "advanced"};
    return identifiers;
}

SettingsWindowStandIn::SettingsWindowStandIn(Options options)
    : options_(std::move(options)), window_(std::make_unique<QWidget>()) {
    window_->setObjectName("settingsWindow");
    window_->setWindowTitle("Wexlo Settings");
    window_->setAttribute(Qt::WA_QuitOnClose, true);
    // The window's tab controller in the responder chain.
    window_->setProperty("tabController", QVariant::fromValue<QObject*>(this));
    auto* layout = new QVBoxLayout(window_.get());
    selectedTab_ = addLabel(*layout, "selectedTab");
    helpDocument_ = addLabel(*layout, "helpDocument");
    statsDevice_ = addLabel(*layout, "statsDevice");
    // A string_view promises no terminating null, hence the explicit length; the window opens on
    // "general".
    selectedTab_->setText(QString::fromUtf8(tabIdentifiers().front().data(), static_cast<int>(tabIdentifiers().front().size())));
    window_->resize(640, 420);
}

SettingsWindowStandIn::~SettingsWindowStandIn() = default;

QWidget* SettingsWindowStandIn::window() { return window_.get(); }

void SettingsWindowStandIn::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
    // Runs on every call, even when the window was already visible.
    options_.windowShown();
}

void SettingsWindowStandIn::selectTab(const std::string& identifier) {
    const auto& known = tabIdentifiers();
    // The match is exact: "audio" is accepted, while "Audio" is logged and the label keeps its
    // text.
    if (std::find(known.begin(), known.end(), identifier) == known.end()) {
        static const platform::log::Logger log(settingsAppLogSubsystem(), "SettingsWindowStandIn");
        log.error("No settings tab with that identifier");
        return;
    }
    selectedTab_->setText(QString::fromStdString(identifier));
}

void SettingsWindowStandIn::openInAppHelpDocument(const std::string& identifier) {
    helpDocument_->setText(QString::fromStdString(identifier));
}

void SettingsWindowStandIn::showStatsWindow(const WexFoundation::DeviceDescription& device) {
    statsDevice_->setText(QString::fromStdString(device.id));
}

void SettingsWindowStandIn::selectWexloPreferencesTab(const QVariant& sender) {
    // An invalid variant is ignored without a log entry; a number such as 3 converts to "3", which
    // selectTab() then refuses.
    if (sender.canConvert<QString>()) selectTab(sender.toString().toStdString());
}

} // namespace Wexlo
