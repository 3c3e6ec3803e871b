#pragma once

// The enrollment window: WexUI's step machine window over a
// DeviceEnrollmentFlow, with the content its opener builds (a
// DeviceEnrollmentScreen). The window holds the flow weakly.
//
//   auto* window = new DeviceEnrollmentWindow(flow, [](const auto& flow) {
//       return new DeviceEnrollmentScreen({.steps = {.flow = flow}});
//   });

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"

#include "WexUI/Qt/Onboarding/OnboardingFlowWindow.hpp"

#include <functional>
#include <memory>

namespace Wexlo {

class DeviceEnrollmentWindow : public WexUI::OnboardingFlowWindow {
public:
    using ContentView = std::function<QWidget*(const std::shared_ptr<DeviceEnrollmentFlow>& flow)>;

    DeviceEnrollmentWindow(const std::shared_ptr<DeviceEnrollmentFlow>& flow, const ContentView& contentView,
                           QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

protected:
    // The enrollment steps hide the navigation because their screen puts the
    // bar under the step's view; here the window's own bar is that place.
    bool showsButtons(const WexUI::OnboardingStep& step) const override;

private:
    QWidget* content_;
};

} // namespace Wexlo
