/*
 * Shows alerts as application-modal Qt message boxes and reports the chosen button through the
 * reply. present() moves to the main queue when needed, where showOnMain() builds the box and
 * lists it with its Pending record. A button click and dismissAll() both go through that record,
 * so whichever comes first decides the reply and the other has no effect. The list of open boxes
 * and the answered flags have no lock: they rely on being used on the main queue only. Builds with
 * WEXLO_TEST_ALERT_ANSWERS can take an answer from the environment instead of showing a box.
 */
#include "platform/ui/AlertPresenter.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace platform::ui {

namespace {

// A message box whose Escape does nothing unless it has an escape button
// (QMessageBox would otherwise reject it, or click a lone button).
class AlertBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && escapeButton() == nullptr) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

QMessageBox::Icon iconFor(Alert::Style style) {
    switch (style) {
    case Alert::Style::informational: return QMessageBox::Information;
    case Alert::Style::critical: return QMessageBox::Critical;
    case Alert::Style::warning: break;
    }
    return QMessageBox::Warning;
}

#ifdef WEXLO_TEST_ALERT_ANSWERS
const platform::log::Logger& alertLog() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("UI"), "AlertPresenter");
    return logger;
}

// The scripted answer for the next alert, taken once.
std::optional<std::size_t> takeTestAnswer() {
    const char* text = std::getenv("WEXLO_TEST_ALERT_ANSWER");
    if (text == nullptr) return std::nullopt;
    const std::string_view value(text);
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
    ::unsetenv("WEXLO_TEST_ALERT_ANSWER");
    // The whole value must be a number: "2" gives 2, while "2x" stops at the x and is refused.
    if (error != std::errc() || end != value.data() + value.size()) {
        alertLog().error("WEXLO_TEST_ALERT_ANSWER is not a button index: " + std::string(value));
        return std::nullopt;
    }
    return index;
}
#endif

// One presented alert: its reply, sent at most once.
struct Pending {
    AlertPresenter::Reply reply;
    bool answered = false;

    void answer(int response) {
        // The reply is moved out below, so the flag also keeps a second call from using an emptied
        // function.
        if (answered) return;
        answered = true;
        platform::dispatch::postToMain([reply = std::move(reply), response] { reply(response); });
    }
};

class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    void present(Alert alert, Reply reply) override {
        auto pending = std::make_shared<Pending>(Pending{.reply = std::move(reply)});
        // Captures the shared state instead of this, so a posted alert can still be shown after
        // the presenter is gone.
        auto show = [state = state_, alert = std::move(alert), pending]() mutable {
            showOnMain(*state, std::move(alert), pending);
        };
        if (platform::dispatch::mainQueue().isCurrent()) {
            show();
        } else {
            platform::dispatch::postToMain(std::move(show));
        }
    }

    void dismissAll() override {
        platform::dispatch::postToMain([state = state_] {
            // Answered first: closing a box must not count as a choice.
            auto open = std::move(state->open);
            // A moved-from vector has no specified content, so it is emptied explicitly. The loop
            // works on its own list, which alerts shown meanwhile cannot change.
            state->open.clear();
            for (auto& [box, pending] : open) {
                pending->answer(abortResponse);
                if (box) {
                    box->close();
                    // Removes the box even if it ignores the close.
                    box->deleteLater();
                }
            }
        });
    }

private:
    // Touched on the main queue only.
    struct State {
        std::vector<std::pair<QPointer<QMessageBox>, std::shared_ptr<Pending>>> open;
    };

    static void showOnMain(State& state, Alert alert, const std::shared_ptr<Pending>& pending) {
        // Qt adds its own OK button to a box without any, and a click on that one would not reach
        // the reply.
        if (alert.buttons.empty()) alert.buttons.push_back("OK");
#ifdef WEXLO_TEST_ALERT_ANSWERS
        if (const auto index = takeTestAnswer()) {
            if (*index < alert.buttons.size()) {
                pending->answer(firstButtonResponse + static_cast<int>(*index));
                return;
            }
            alertLog().error("WEXLO_TEST_ALERT_ANSWER names no button of the alert");
        }
#endif
        // The title bar names the question, not the program (Qt would show its executable name).
        auto* box = new AlertBox(iconFor(alert.style), QString::fromStdString(alert.messageText),
                                 QString::fromStdString(alert.messageText));
        box->setObjectName("alert");
        box->setWindowModality(Qt::ApplicationModal);
        box->setTextFormat(Qt::PlainText);
        box->setInformativeText(QString::fromStdString(alert.informativeText));
        // A path takes precedence: iconData is tried only when the path is empty, and with neither
        // the style's icon stays.
        if (!alert.iconPath.empty()) {
            const QIcon icon(QString::fromStdString(alert.iconPath));
            if (!icon.isNull()) box->setIconPixmap(icon.pixmap(64, 64));
        } else if (QPixmap picture; !alert.iconData.empty() &&
                   picture.loadFromData(alert.iconData.data(), static_cast<unsigned>(alert.iconData.size()), "PNG")) {
            box->setIconPixmap(picture.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        // Must follow setInformativeText(), whose label the box's own text format does not cover;
        // otherwise markup in that text could be interpreted.
        for (auto* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
        for (std::size_t index = 0; index < alert.buttons.size(); ++index) {
            const auto title = QString::fromStdString(alert.buttons[index]);
            const bool destructive = alert.destructiveButton == index;
            QPushButton* button = box->addButton(title, destructive ? QMessageBox::DestructiveRole : QMessageBox::ActionRole);
            button->setObjectName(QString("alertButton%1").arg(index));
            if (index == 0) box->setDefaultButton(button);
            if (alert.escapeButton == index) box->setEscapeButton(button);
            // With no escape button named, the first button titled exactly "Cancel" takes the
            // role: for "Delete" and "Cancel" that is index 1.
            if (!alert.escapeButton && title == QLatin1String("Cancel") && box->escapeButton() == nullptr) {
                box->setEscapeButton(button);
            }
            // Index 1 replies firstButtonResponse + 1, wherever Qt places the button for its role.
            // The box is deleted later because it is still handling the click.
            QObject::connect(button, &QAbstractButton::clicked, box, [box, pending, index] {
                pending->answer(firstButtonResponse + static_cast<int>(index));
                box->deleteLater();
            });
        }
        // Click handlers leave their entries behind, so deleted and answered boxes are swept out
        // before each new one is added.
        std::erase_if(state.open, [](const auto& entry) { return entry.first.isNull() || entry.second->answered; });
        state.open.emplace_back(box, pending);
        // show() rather than open(): open() makes the box window-modal, and
        // without a window that blocks nothing.
        box->show();
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

std::shared_ptr<AlertPresenter> makeMessageBoxAlertPresenter() { return std::make_shared<MessageBoxAlertPresenter>(); }

} // namespace platform::ui
