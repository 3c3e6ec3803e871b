#pragma once
// The "Update Available" button at the trailing end of the settings window's
// toolbar, shown while the update centre has found an update; a click runs
// the action (the user-initiated update check).
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace Wexlo {

class UpdateAvailableTitlebarAccessoryController : public QObject {
    Q_OBJECT
public:
    // The button's frame: 5 points left and right, 4 above and below.
    class ContentView : public QWidget {
    public:
        static constexpr int kHorizontalPadding = 5;
        static constexpr int kVerticalPadding = 4;
        explicit ContentView(QWidget* parent = nullptr);
        QToolButton* button() const { return button_; }

    private:
        QToolButton* button_;
    };

    explicit UpdateAvailableTitlebarAccessoryController(std::function<void()> action, QObject* parent = nullptr);
    ~UpdateAvailableTitlebarAccessoryController() override;

    // The view, made on first use; whoever shows it owns it from then on.
    ContentView* view();
    void buttonClicked();

private:
    std::function<void()> action_;
    ContentView* view_ = nullptr;
};

} // namespace Wexlo
