#include "Wexlo/Onboarding/OnboardingViews.hpp"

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
}

} // namespace Wexlo
