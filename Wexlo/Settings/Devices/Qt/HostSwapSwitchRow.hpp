#pragma once

// Above the device list: the Host Swap switch ("isMultiHostEnabled", a
// checkbox) with a line on what it does. It shows the stored preference and
// follows its changes from any hand (the picker's "Enable Host Swap", a
// pairing, another process); a click stores the new value once, through the
// pane's model.
//
// GUARANTEES
// - GUI thread only; stored values arrive on the screen values' thread and
//   are taken in on the GUI thread, and none reaches a row that has gone.
//
//   auto* row = new HostSwapSwitchRow(model, screenValues, parent);

#include "WexBase/Cancellable.hpp"

#include <QWidget>

#include <memory>

class QCheckBox;

namespace WexUI {
class SettingsScreenValues;
}

namespace Wexlo {

class DevicesPaneModel;

class HostSwapSwitchRow : public QWidget {
public:
    HostSwapSwitchRow(std::shared_ptr<DevicesPaneModel> model, std::shared_ptr<WexUI::SettingsScreenValues> values,
                      QWidget* parent = nullptr);
    ~HostSwapSwitchRow() override;

    QCheckBox* toggle() const { return toggle_; }

private:
    void showStored(bool on);

    std::shared_ptr<DevicesPaneModel> model_;
    QCheckBox* toggle_;
    WexBase::Cancellable following_;
};

} // namespace Wexlo
