#pragma once

// The upper part of a step machine's window: the step's title and subtitle
// over the area that holds the step's content.
//
// GUARANTEES
// - Title and subtitle are plain text; a missing subtitle is hidden, and so
//   is the whole header when the step hides it.
// - The content area is at least the step's minimum content height.

#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace WexUI {

struct OnboardingHeader {
    std::string title{};
    std::optional<std::string> subtitle{};
    bool hidden = false;
    double minimumContentHeight = 0;
    friend bool operator==(const OnboardingHeader&, const OnboardingHeader&) = default;
};

class OnboardingNavigation : public QWidget {
public:
    explicit OnboardingNavigation(QWidget* parent = nullptr);

    void setHeader(const OnboardingHeader& header);
    // The area a step's own view goes into.
    QWidget* contentArea() const { return content_; }

private:
    QWidget* header_;
    QLabel* title_;
    QLabel* subtitle_;
    QWidget* content_;
};

} // namespace WexUI
