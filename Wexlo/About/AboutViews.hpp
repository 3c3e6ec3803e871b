#pragma once

// The QML module Wexlo.About (AboutWindowNodeAnimationView,
// AboutWindowNodeView and the type AboutWindowNodeAnimator), built into the
// application's resources, with Wexlo.Ui beside it.
//
//   Wexlo::addAboutViews(engine);
//   // import Wexlo.About
//   // AboutWindowNodeAnimationView { viewModel: adapter; clock: animationClock }

class QQmlEngine;

namespace Wexlo {

void addAboutViews(QQmlEngine& engine);

} // namespace Wexlo
