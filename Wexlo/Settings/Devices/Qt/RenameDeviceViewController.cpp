/*
 * Builds a small dialog around one line edit and keeps the user's edits within a limit even when
 * the stored name already exceeds it. setDevice fills the field and remembers its text in
 * acceptedText_; each user edit either replaces that memory or is undone from it. rename hands the
 * field's text to the manager, so manager and device have to be set beforehand.
 */
#include "Wexlo/Settings/Devices/Qt/RenameDeviceViewController.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Settings/Devices/Qt/MaxLengthFormatter.hpp"

#include "WexUI/DeviceSettings/DeviceDescriptionsProvider.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Wexlo {

using WexFoundation::LocalizedStrings;

RenameDeviceViewController::RenameDeviceViewController(QWidget* parent)
    : QDialog(parent), textField_(new QLineEdit(this)), renameButton_(nullptr) {
    setObjectName(QStringLiteral("renameDeviceSheet"));
    setWindowModality(Qt::WindowModal);
    textField_->setObjectName(QStringLiteral("renameTextField"));
    textField_->setValidator(new MaxLengthFormatter(kMaximumNameLength, textField_));
    textField_->setMinimumWidth(260);

    // The line edit consults its validator only while its text is valid, so
    // a longer stored name would take any edit: such an edit is put back.
    connect(textField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // A shortening edit that still leaves too long a text is refused too: of a 40-unit name,
        // deleting one unit is undone, while deleting four at once is kept.
        if (text.size() <= kMaximumNameLength) {
            acceptedText_ = text;
            return;
        }
        // Puts the cursor back where it was before the edit. Typing one unit at position 10 of a
        // 40-unit name gives cursor 11 and length 41, so 11 - (41 - 40) = 10. setText does not
        // emit textEdited, so this handler is not entered again.
        const auto cursor = textField_->cursorPosition() - (text.size() - acceptedText_.size());
        textField_->setText(acceptedText_);
        textField_->setCursorPosition(static_cast<int>(std::clamp<qsizetype>(cursor, 0, acceptedText_.size())));
    });

    auto* buttons = new QDialogButtonBox(this);
    auto* cancelButton = buttons->addButton(QString::fromStdString(LocalizedStrings::loc_CancelButtonTitle()),
                                            QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    renameButton_ = buttons->addButton(QString::fromStdString(WexloStrings::loc_RenameDeviceRenameButtonTitle()),
                                       QDialogButtonBox::AcceptRole);
    renameButton_->setObjectName(QStringLiteral("renameButton"));
    renameButton_->setDefault(true);
    // The buttons run the actions themselves; the box's accepted/rejected
    // would close the dialog even without a device.
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(renameButton_, &QPushButton::clicked, this, [this] { rename(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textField_);
    layout->addWidget(buttons);
}

void RenameDeviceViewController::setDevice(std::optional<WexUI::DeviceDescriptionViewModel> device) {
    device_ = std::move(device);
    // Set directly, past the validator: a longer stored name shows in full.
    if (!device_) return;
    // Updated together with the field, because setText does not emit textEdited and a refused edit
    // would otherwise restore an older text.
    acceptedText_ = QString::fromStdString(device_->name());
    textField_->setText(acceptedText_);
}

// Closing deletes the sheet when WA_DeleteOnClose is set, which the pane relies on to refresh its
// list.
void RenameDeviceViewController::cancel() { close(); }

void RenameDeviceViewController::rename() {
    if (!device_) return;
    if (manager_) manager_->renameDevice(device_->description(), textField_->text().toStdString());
    close();
}

void RenameDeviceViewController::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    setWindowTitle(QString::fromStdString(LocalizedStrings::loc_DeviceSettingsRenameDeviceTitle()));
}

} // namespace Wexlo
