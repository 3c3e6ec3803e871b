#pragma once

// The QML module Wexlo.Onboarding (AppOnboardingIntroStepView and
// OnboardingHeroButtonEffect), built into the application's resources, with
// Wexlo.Ui beside it.
//
//   Wexlo::addOnboardingViews(engine);
//   // import Wexlo.Onboarding
//   // AppOnboardingIntroStepView { step: introModel }

class QQmlEngine;

namespace Wexlo {

void addOnboardingViews(QQmlEngine& engine);

} // namespace Wexlo
