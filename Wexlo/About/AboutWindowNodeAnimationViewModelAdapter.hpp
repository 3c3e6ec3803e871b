#pragma once

// The live picture's model for QML: `nodes` (a list of maps with the node
// record's field names), `headPose` (x, y, z, w) and the provider's
// connection, which the view makes when it comes on screen and ends when it
// leaves.
//
//   auto* adapter = new AboutWindowNodeAnimationViewModelAdapter(model, view);
//   // AboutWindowNodeAnimationView { viewModel: adapter; clock: animationClock }

#include "Wexlo/About/AboutWindowNodeAnimationViewModel.hpp"

#include "WexUI/Qt/ModelAdapter.hpp"

#include <memory>

namespace Wexlo {

class AboutWindowNodeAnimationViewModelAdapter : public WexUI::ModelAdapter {
    Q_OBJECT

public:
    explicit AboutWindowNodeAnimationViewModelAdapter(std::shared_ptr<AboutWindowNodeAnimationViewModel> model,
                                                      QObject* parent = nullptr);

    Q_INVOKABLE void connectProvider();
    Q_INVOKABLE void disconnectProvider();

private:
    const std::shared_ptr<AboutWindowNodeAnimationViewModel> model_;
};

} // namespace Wexlo
