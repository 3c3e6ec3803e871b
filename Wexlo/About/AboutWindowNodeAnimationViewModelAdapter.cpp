/*
 * Exposes the model's two published values to QML under the names nodes and headPose. Both are
 * converted by AboutWindowNodeAnimator::toVariant, whose map keys are the ones the animator reads
 * back in setNodes and setHeadPose. The connection calls go straight to the model, which the
 * adapter co-owns.
 */
#include "Wexlo/About/AboutWindowNodeAnimationViewModelAdapter.hpp"

#include "Wexlo/About/AboutWindowNodeAnimator.hpp"

namespace Wexlo {

AboutWindowNodeAnimationViewModelAdapter::AboutWindowNodeAnimationViewModelAdapter(
    std::shared_ptr<AboutWindowNodeAnimationViewModel> model, QObject* parent)
    : WexUI::ModelAdapter(this, parent), model_(std::move(model)) {
    expose("nodes", model_->nodes().publisher(), [](const std::vector<AboutWindowNode>& nodes) {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(nodes.size()));
        for (const auto& node : nodes) list.push_back(AboutWindowNodeAnimator::toVariant(node));
        return QVariant(list);
    });
    expose("headPose", model_->headPose().publisher(),
           [](const WexCore::RMQuaternion& pose) { return QVariant(AboutWindowNodeAnimator::toVariant(pose)); });
}

void AboutWindowNodeAnimationViewModelAdapter::connectProvider() { model_->connectProvider(); }

void AboutWindowNodeAnimationViewModelAdapter::disconnectProvider() { model_->disconnectProvider(); }

} // namespace Wexlo
