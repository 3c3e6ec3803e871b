#pragma once

// The nerdy settings sheet of the Advanced pane: an empty stack of settings
// for developers with Done (closes the sheet) and Restore Defaults (nothing
// to restore yet).

#include <QDialog>

class QVBoxLayout;

namespace Wexlo {

class NerdySettingsController : public QDialog {
public:
    explicit NerdySettingsController(QWidget* parent = nullptr);

    QVBoxLayout* stackView() const { return stackView_; }

    void doneClicked() { close(); }
    void restoreDefaultsClicked() {}

private:
    QVBoxLayout* stackView_;
};

} // namespace Wexlo
