#pragma once

// Alerts that ask the user to choose one of a few buttons, shown without a
// window of their own to attach to.
//
// GUARANTEES
// - present() may be called from any thread; the alert shows on the main
//   queue. Its buttons appear in the order given (none given: one "OK");
//   the first is the default (Return), and Escape picks escapeButton when
//   given, else a button titled "Cancel" when there is one, else does
//   nothing. destructiveButton is drawn as destructive.
// - Each call gets exactly one reply, on the main queue: the chosen button's
//   response (firstButtonResponse + its index), or abortResponse when
//   dismissAll() took the alert away.
// - Texts are shown as plain text, never as markup.
//
//   presenter->present({.messageText = "Quit Wexlo?", .buttons = {"Quit", "Cancel"}},
//                      [](int response) { if (response == firstButtonResponse) quit(); });

#include <functional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

// The reply for the button at index i is firstButtonResponse + i.
inline constexpr int firstButtonResponse = 1000;
// The reply of an alert taken away without an answer.
inline constexpr int abortResponse = -1001;

struct Alert {
    enum class Style { warning, informational, critical };

    std::string messageText{};
    std::string informativeText{};
    std::vector<std::string> buttons{};
    Style style = Style::warning;
    std::optional<std::size_t> escapeButton{};
    std::optional<std::size_t> destructiveButton{};
    // A picture file or Qt resource (":/...") shown in place of the style's
    // icon; empty, or a picture that does not load: the style's.
    std::string iconPath{};
    // An encoded picture (PNG) shown in place of the style's icon when
    // iconPath is empty; bytes that do not decode: the style's.
    std::vector<std::uint8_t> iconData{};
    friend bool operator==(const Alert&, const Alert&) = default;
};

class AlertPresenter {
public:
    using Reply = std::function<void(int response)>;

    virtual ~AlertPresenter() = default;

    // Shows the alert application-modally; `reply` runs once on the main queue.
    virtual void present(Alert alert, Reply reply) = 0;
    // Takes every open alert away; each replies abortResponse.
    virtual void dismissAll() = 0;
};

// The presenter over Qt message boxes (needs the UiApplication). In test
// builds, WEXLO_TEST_ALERT_ANSWER=<index> answers the next alert with that
// button without showing it.
std::shared_ptr<AlertPresenter> makeMessageBoxAlertPresenter();

} // namespace platform::ui
