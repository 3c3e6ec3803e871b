#pragma once

// The bar under a step of the step machine: the default, secondary and
// tertiary buttons and a spinner.
//
// GUARANTEES
// - A button without a title is hidden; the others show their titles as
//   plain text.
// - Return (and Enter) anywhere in the window presses the default button
//   when it shows and can be pressed.
// - While the step is loading the spinner shows and the default button
//   cannot be pressed.
//
//   auto* bar = new WexUI::OnboardingButtons(window);
//   bar->onDefault = [flow] { flow->performDefaultAction(); };
//   bar->setState({.defaultTitle = "Continue", .secondaryTitle = std::nullopt});

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QProgressBar;
class QPushButton;

namespace WexUI {

struct OnboardingButtonsState {
    std::optional<std::string> defaultTitle{};
    std::optional<std::string> secondaryTitle{};
    std::optional<std::string> tertiaryTitle{};
    bool isLoading = false;
    bool defaultDisabled = false;
    friend bool operator==(const OnboardingButtonsState&, const OnboardingButtonsState&) = default;
};

class OnboardingButtons : public QWidget {
public:
    explicit OnboardingButtons(QWidget* parent = nullptr);

    void setState(const OnboardingButtonsState& state);

    // What the buttons do when pressed.
    std::function<void()> onDefault;
    std::function<void()> onSecondary;
    std::function<void()> onTertiary;

private:
    void pressDefault();

    QPushButton* defaultButton_;
    QPushButton* secondaryButton_;
    QPushButton* tertiaryButton_;
    QProgressBar* spinner_;
};

} // namespace WexUI
