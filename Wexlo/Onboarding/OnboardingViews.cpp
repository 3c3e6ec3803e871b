#include "Wexlo/Onboarding/OnboardingViews.hpp"

#include "Wexlo/Onboarding/ConfettiNSView.hpp"
#include "Wexlo/Onboarding/OnboardingConfettiPackage.hpp"
#include "Wexlo/Permissions/PermissionViews.hpp"


#include <QQmlEngine>

// A static library's resources are linked only when something refers to
// them; outside the namespace, as Q_INIT_RESOURCE needs.
static void initOnboardingViewResources() { Q_INIT_RESOURCE(onboarding_views); }

namespace Wexlo {

void addOnboardingViews(QQmlEngine& engine) {
    initOnboardingViewResources();
    // The permissions step shows the permission list.
    addPermissionViews(engine);
    qmlRegisterType<ConfettiNSView>("Wexlo.Onboarding.Confetti", 1, 0, "ConfettiNSView");
    qmlRegisterType<OnboardingConfettiPackage>("Wexlo.Onboarding.Confetti", 1, 0, "OnboardingConfettiPackage");
}

} // namespace Wexlo
