#pragma once
// The cover of a settings pane while the helper is off or unreachable: an
// icon, a message and a button that enables (or retries) the helper; for a
// lost connection also a button that opens the login-items settings.
//
// GUARANTEES
// - Assigning a different reason updates the texts at once; the same reason
//   leaves them. Entering a parent (setParent with a parent) sets them for
//   the current reason anyway.
// - Return or Enter pressed in the overlay clicks the primary button while
//   it is enabled.
// - Texts are plain text.
//
//   auto* overlay = new SettingsTabHelperOverlayView(false, true, [](QObject* sender) { enable(sender); }, openLoginItems);
//   overlay->setReason(HelperOverlayReason::connectionFailed);
#include "Wexlo/HelperOverlay/HelperOverlayReason.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace Wexlo {

class SettingsTabHelperOverlayView : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(QObject* sender)>;

    // fullWidth: the content spans the width (else 97-point side margins);
    // backgroundMaterialEnabled: the window's background fills the view.
    SettingsTabHelperOverlayView(bool fullWidth, bool backgroundMaterialEnabled, Action primaryButtonAction,
                                 std::function<void()> openSystemSettings, QWidget* parent = nullptr);

    HelperOverlayReason reason() const { return reason_; }
    void setReason(HelperOverlayReason reason);

    bool buttonsEnabled() const { return buttonsEnabled_; }
    // Enables or disables both buttons.
    void setButtonsEnabled(bool enabled);

    QPushButton* primaryButton() const { return primaryButton_; }
    QPushButton* systemSettingsButton() const { return systemSettingsButton_; }
    QLabel* messageLabel() const { return messageLabel_; }

    // The texts of a reason: primary button title and message.
    static QString primaryButtonTitle(HelperOverlayReason reason);
    static QString message(HelperOverlayReason reason);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyTexts();

    const bool fullWidth_;
    const bool backgroundMaterialEnabled_;
    Action primaryButtonAction_;
    std::function<void()> openSystemSettings_;
    HelperOverlayReason reason_ = HelperOverlayReason::disabled;
    bool buttonsEnabled_ = true;
    QPushButton* primaryButton_ = nullptr;
    QPushButton* systemSettingsButton_ = nullptr;
    QLabel* messageLabel_ = nullptr;
};

} // namespace Wexlo
