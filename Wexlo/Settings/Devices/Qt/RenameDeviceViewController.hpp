#pragma once

// The rename sheet of the devices pane: a window-modal dialog titled
// "Rename Device" with the device's current name in a field limited to 36
// UTF-16 units (MaxLengthFormatter), Cancel and Rename.
//
// GUARANTEES
// - setDevice() puts the device's current name in the field (a longer stored
//   name shows in full); clearing the device leaves the field as it is.
// - Rename without a device does nothing and the sheet stays open. With one,
//   the manager (when set) renames the device to the field's text as it
//   stands (no trimming; an empty text too), then the sheet closes.
// - Cancel closes the sheet. Object names: "renameTextField",
//   "renameButton", "cancelButton".
//
//   auto* sheet = new RenameDeviceViewController(paneWindow);
//   sheet->setManager(provider);
//   sheet->setDevice(WexUI::DeviceDescriptionViewModel(description, registry));
//   sheet->open();

#include "WexUI/DeviceSettings/DeviceDescriptionViewModel.hpp"

#include <QDialog>

#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;

namespace WexUI {
class DeviceDescriptionsProvider;
}

namespace Wexlo {

class RenameDeviceViewController : public QDialog {
public:
    static constexpr int kMaximumNameLength = 36;

    explicit RenameDeviceViewController(QWidget* parent = nullptr);

    void setManager(std::shared_ptr<WexUI::DeviceDescriptionsProvider> manager) { manager_ = std::move(manager); }
    void setDevice(std::optional<WexUI::DeviceDescriptionViewModel> device);
    const std::optional<WexUI::DeviceDescriptionViewModel>& device() const { return device_; }

    QLineEdit* textField() const { return textField_; }
    QPushButton* renameButton() const { return renameButton_; }

    void cancel();
    void rename();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<WexUI::DeviceDescriptionsProvider> manager_;
    QLineEdit* textField_;
    QPushButton* renameButton_;
    std::optional<WexUI::DeviceDescriptionViewModel> device_;
    // The field's text before the user's last edit.
    QString acceptedText_;
};

} // namespace Wexlo
