#include "Wexlo/Onboarding/AppOnboardingWindow.hpp"

#include "WexUI/Qt/Onboarding/OnboardingNavigation.hpp"

#include <QVBoxLayout>

namespace Wexlo {

AppOnboardingWindow::AppOnboardingWindow(const std::shared_ptr<AppOnboardingFlow>& flow, const ContentView& contentView,
                                         QWidget* parent)
    : OnboardingFlowWindow(flow, parent), content_(contentView(flow)) {
    setObjectName("onboardingWindow");
    auto* layout = new QVBoxLayout(navigation().contentArea());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_, 0, Qt::AlignHCenter);
}

} // namespace Wexlo
