/*
 * Stacks a header of two labels over an empty area for the step's content. setHeader replaces
 * everything the header shows on each call, so nothing from the previous step remains.
 */
#include "WexUI/Qt/Onboarding/OnboardingNavigation.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace WexUI {

namespace {

// Starts from the label's own font, so the family stays the application's and just size and weight
// change.
QLabel* makeLabel(const char* name, int pixelSize, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Step texts may carry device names: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

} // namespace

// The labels take header_ as their parent, so header_ must stay declared before them in the class:
// members are initialised in declaration order.
OnboardingNavigation::OnboardingNavigation(QWidget* parent)
    : QWidget(parent), header_(new QWidget(this)), title_(makeLabel("title", 17, QFont::DemiBold, header_)),
      subtitle_(makeLabel("subtitle", 13, QFont::Normal, header_)), content_(new QWidget(this)) {
    setObjectName("onboardingNavigation");
    content_->setObjectName("content");
    auto* headerLayout = new QVBoxLayout(header_);
    headerLayout->addWidget(title_);
    headerLayout->addWidget(subtitle_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header_);
    layout->addWidget(content_, 1);
}

void OnboardingNavigation::setHeader(const OnboardingHeader& header) {
    title_->setText(QString::fromStdString(header.title));
    subtitle_->setText(header.subtitle ? QString::fromStdString(*header.subtitle) : QString());
    subtitle_->setVisible(header.subtitle.has_value());
    header_->setVisible(!header.hidden);
    // Negative heights count as 0, and fractions round up so the area is not smaller than asked:
    // 120.2 gives 121.
    content_->setMinimumHeight(static_cast<int>(std::ceil(std::max(0.0, header.minimumContentHeight))));
}

} // namespace WexUI
