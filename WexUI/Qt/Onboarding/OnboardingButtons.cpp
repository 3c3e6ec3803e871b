/*
 * Lays out three buttons and a busy spinner, and passes presses on to callbacks that the owner
 * sets. setState is the one place that decides what shows and whether the default button is
 * enabled. The Return and Enter shortcuts go through the default button's own click, so mouse and
 * keyboard both end in pressDefault.
 */
#include "WexUI/Qt/Onboarding/OnboardingButtons.hpp"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

namespace WexUI {

namespace {

QPushButton* makeButton(const char* name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    // In a dialog an auto-default button takes over Return when it gains focus; switching this off
    // leaves that role to the default button.
    button->setAutoDefault(false);
    button->hide();
    return button;
}

// QPushButton draws its text as plain text; a missing title hides it.
void showTitle(QPushButton* button, const std::optional<std::string>& title) {
    button->setText(title ? QString::fromStdString(*title) : QString());
    button->setVisible(title.has_value());
}

} // namespace

OnboardingButtons::OnboardingButtons(QWidget* parent)
    : QWidget(parent), defaultButton_(makeButton("defaultButton", this)),
      secondaryButton_(makeButton("secondaryButton", this)), tertiaryButton_(makeButton("tertiaryButton", this)),
      spinner_(new QProgressBar(this)) {
    setObjectName("onboardingButtons");
    defaultButton_->setDefault(true);
    spinner_->setObjectName("spinner");
    spinner_->setRange(0, 0); // busy
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(16, 16);
    spinner_->hide();

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(tertiaryButton_);
    layout->addStretch();
    layout->addWidget(spinner_);
    layout->addWidget(secondaryButton_);
    layout->addWidget(defaultButton_);

    connect(defaultButton_, &QPushButton::clicked, this, [this] { pressDefault(); });
    connect(secondaryButton_, &QPushButton::clicked, this, [this] {
        // Looked up at press time, so the owner may set it after construction; calling an empty
        // std::function would throw.
        if (onSecondary) onSecondary();
    });
    connect(tertiaryButton_, &QPushButton::clicked, this, [this] {
        if (onTertiary) onTertiary();
    });
    // Qt reports the main Return key and the keypad's Enter as different keys.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // click() would still fire on a hidden button, so visibility is checked here.
            if (defaultButton_->isVisible() && defaultButton_->isEnabled()) defaultButton_->click();
        });
    }
}

void OnboardingButtons::setState(const OnboardingButtonsState& state) {
    showTitle(defaultButton_, state.defaultTitle);
    showTitle(secondaryButton_, state.secondaryTitle);
    showTitle(tertiaryButton_, state.tertiaryTitle);
    // Loading blocks just the default button; the secondary and tertiary ones stay usable.
    defaultButton_->setEnabled(!state.isLoading && !state.defaultDisabled);
    spinner_->setVisible(state.isLoading);
}

void OnboardingButtons::pressDefault() {
    if (onDefault) onDefault();
}

} // namespace WexUI
