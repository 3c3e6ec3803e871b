#include "Wexlo/Settings/Devices/Qt/HostSwapSwitchRow.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Settings/Devices/DevicesPaneModel.hpp"
#include "Wexlo/Settings/Qt/SettingsScreenValues.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace Wexlo {

namespace {

const WexFoundation::SettingsKey& hostSwapKey() { return WexFoundation::SettingsKey::isMultiHostEnabled; }

} // namespace

HostSwapSwitchRow::HostSwapSwitchRow(std::shared_ptr<DevicesPaneModel> model,
                                     std::shared_ptr<WexUI::SettingsScreenValues> values, QWidget* parent)
    : QWidget(parent), model_(std::move(model)),
      toggle_(new QCheckBox(QString::fromStdString(WexloStrings::loc_DeviceSettingsHostSwapSwitchTitle()), this)) {
    setObjectName(QStringLiteral("hostSwapSwitchRow"));
    toggle_->setObjectName(QString::fromStdString(hostSwapKey().rawValue));
    auto* footnote = new QLabel(this);
    footnote->setObjectName(QStringLiteral("hostSwapSwitchFootnote"));
    footnote->setTextFormat(Qt::PlainText);
    footnote->setWordWrap(true);
    footnote->setText(QString::fromStdString(WexloStrings::loc_DeviceSettingsHostSwapSwitchFootnote()));
    footnote->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 4);
    // As wide as its text: a checkbox answers clicks on its box and text only.
    layout->addWidget(toggle_, 0, Qt::AlignLeft);
    layout->addWidget(footnote);

    showStored(values->boolValue(hostSwapKey()));
    // clicked: the user's flips only, never the stored values shown.
    connect(toggle_, &QCheckBox::clicked, this, [this](bool on) {
        model_->hostSwapSwitched(on);
        toggle_->setChecked(model_->hostSwapSwitch());
    });
    // Each notice is read again when it is taken in: an older one arriving
    // after a newer click shows that click's value, never flips the switch back.
    const QPointer<HostSwapSwitchRow> self(this);
    // Held weakly: the values keep this observer until the row ends.
    const std::weak_ptr<WexUI::SettingsScreenValues> weakValues = values;
    following_ = values->observeBool(hostSwapKey(), [self, weakValues](bool) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, weakValues] {
                const auto values = weakValues.lock();
                if (self && values) self->showStored(values->boolValue(hostSwapKey()));
            },
            Qt::QueuedConnection);
    });
}

HostSwapSwitchRow::~HostSwapSwitchRow() { following_.cancel(); }

void HostSwapSwitchRow::showStored(bool on) {
    model_->hostSwapStored(on);
    toggle_->setChecked(on);
}

} // namespace Wexlo
