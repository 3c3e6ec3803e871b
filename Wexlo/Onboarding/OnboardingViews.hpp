#pragma once

// The QML module Wexlo.Onboarding (the screen, the four step views and
// OnboardingHeroButtonEffect), built into the application's resources, with
// Wexlo.Permissions and Wexlo.Ui beside it.
//
//   Wexlo::addOnboardingViews(engine);
//   // import Wexlo.Onboarding
//   // AppOnboardingIntroStepView { step: introModel }

class QQmlEngine;

namespace Wexlo {

void addOnboardingViews(QQmlEngine& engine);

} // namespace Wexlo
