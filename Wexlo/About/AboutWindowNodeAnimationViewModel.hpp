#pragma once

// The model of the about window's live picture: the nodes drawn (the hero
// node at the centre and one per advertiser the provider announces) and the
// latest head pose. Qt-free; WexUI::ModelAdapter shows it to QML.
//
// GUARANTEES
// - Everything runs on the main queue given at construction: the provider's
//   callbacks arrive there, un-highlights are scheduled there (on its clock).
// - nodes holds the hero (index 0, isHeroNode, RSSI 0) from construction on;
//   it is never removed. nodes is set only when the table really changed:
//   an equal list notifies nobody.
// - A flash highlights the node and un-highlights it kUnhighlightDelay
//   after the latest flash of that id; an un-highlight for a node gone
//   changes nothing.
// - An update of an unknown id adds it; a removal or flash of one changes
//   nothing.
// - Provider callbacks and un-highlights hold the model weakly; the model
//   holds the provider.
//
//   auto model = AboutWindowNodeAnimationViewModel::make(provider);
//   model->connectProvider();      // the view came on screen
//   auto token = model->nodes().sink([](const auto& nodes) { draw(nodes); });
//   model->disconnectProvider();   // the view left the screen

#include "Wexlo/About/AboutWindowNodeProvider.hpp"

#include "WexFoundation/Concurrency/Published.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Wexlo {

class AboutWindowNodeAnimationViewModel : public std::enable_shared_from_this<AboutWindowNodeAnimationViewModel> {
public:
    // An animation a change is drawn with; the views read these.
    struct Animation {
        enum class Curve { easeInOut, linear };
        Curve curve = Curve::easeInOut;
        std::chrono::milliseconds duration{};
    };
    // Added and updated nodes, removed nodes, highlighting both ways, head poses.
    static constexpr Animation nodeInsertionAnimation{Animation::Curve::easeInOut, std::chrono::milliseconds(2000)};
    static constexpr Animation nodeRemovalAnimation{Animation::Curve::easeInOut, std::chrono::milliseconds(5000)};
    static constexpr Animation nodeFlashAnimation{Animation::Curve::easeInOut, std::chrono::milliseconds(1000)};
    static constexpr Animation headPoseAnimation{Animation::Curve::linear, std::chrono::milliseconds(200)};
    static constexpr std::chrono::seconds kUnhighlightDelay{1};

    // Without a provider the picture shows the hero alone.
    static std::shared_ptr<AboutWindowNodeAnimationViewModel> make(std::shared_ptr<AboutWindowNodeProvider> provider,
                                                                   platform::dispatch::DispatchQueue main);
    static std::shared_ptr<AboutWindowNodeAnimationViewModel> make(std::shared_ptr<AboutWindowNodeProvider> provider);

    const WexFoundation::Published<std::vector<AboutWindowNode>>& nodes() const { return nodes_; }
    const WexFoundation::Published<WexCore::RMQuaternion>& headPose() const { return headPose_; }

    // The view came on screen: sets the provider's callbacks and starts it.
    void connectProvider();
    // The view left the screen: stops the provider; the nodes stay.
    void disconnectProvider();

private:
    AboutWindowNodeAnimationViewModel(std::shared_ptr<AboutWindowNodeProvider> provider, platform::dispatch::DispatchQueue main);

    void upsert(const AboutWindowNode& node);
    void removeEntry(const AboutWindowNode& node);
    void setHighlighted(bool highlighted, const std::string& id);
    void flash(const AboutWindowNode& node);
    // Publishes the table when it differs from what nodes holds.
    void refresh();

    const std::shared_ptr<AboutWindowNodeProvider> provider_;
    const platform::dispatch::DispatchQueue main_;
    WexFoundation::Published<std::vector<AboutWindowNode>> nodes_;
    WexFoundation::Published<WexCore::RMQuaternion> headPose_;
    // The model's own copy of every node, in the order first stored. Main queue only.
    std::vector<AboutWindowNode> table_;
    std::unordered_map<std::string, platform::dispatch::WorkItem> undoNodeFlash_;
};

} // namespace Wexlo
