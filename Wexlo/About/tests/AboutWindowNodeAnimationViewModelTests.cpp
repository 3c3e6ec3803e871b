// The live picture's model on a manual clock: the hero, nodes added, updated
// and removed, flashes and their un-highlight, head poses, and no
// notification for an equal list.

#include "Wexlo/About/AboutWindowNodeAnimationViewModel.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/UUID.hpp"

#include <gtest/gtest.h>

using platform::dispatch::DispatchQueue;
using platform::dispatch::ManualClock;
using Wexlo::AboutWindowNode;
using Wexlo::AboutWindowNodeAnimationViewModel;
using namespace std::chrono_literals;

namespace {

// Keeps the callbacks the model sets, for the test to call.
class HeldCallbacksProvider final : public Wexlo::AboutWindowNodeProvider {
public:
    void setAddNode(NodeCallback callback) override { addNode = std::move(callback); }
    void setUpdateNode(NodeCallback callback) override { updateNode = std::move(callback); }
    void setFlashNode(NodeCallback callback) override { flashNode = std::move(callback); }
    void setRemoveNode(NodeCallback callback) override { removeNode = std::move(callback); }
    void setPoseChanged(PoseCallback callback) override { poseChanged = std::move(callback); }
    void start() override { ++starts; }
    void stop() override { ++stops; }

    NodeCallback addNode, updateNode, flashNode, removeNode;
    PoseCallback poseChanged;
    int starts = 0;
    int stops = 0;
};

class ModelTest : public ::testing::Test {
protected:
    ModelTest() {
        // The model is made, observed and connected in one block on the main queue, so no other
        // work on that queue can run between these steps.
        onMain([&] {
            model = AboutWindowNodeAnimationViewModel::make(provider);
            token = model->nodes().sink([this](const std::vector<AboutWindowNode>&) { ++notifications; });
            model->connectProvider();
        });
    }
    ~ModelTest() override {
        // The model is released on the main queue, where it was made. The sink holds a plain
        // pointer to this fixture, so it is cancelled first.
        onMain([&] {
            token.cancel();
            model.reset();
        });
    }

    void onMain(const std::function<void()>& work) { platform::dispatch::mainQueue().sync(work); }
    // Moving the clock makes timers due. The empty block then waits for its turn on the main
    // queue, so work queued there before it has finished when the test looks.
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        onMain([] {});
    }
    std::vector<AboutWindowNode> nodes() { return model->nodes().value(); }
    // Returns a copy, or nothing for an unknown id. A later change in the model does not show in a
    // node already fetched.
    std::optional<AboutWindowNode> node(const std::string& id) {
        for (const auto& held : nodes()) {
            if (held.id == id) return held;
        }
        return std::nullopt;
    }

    // Declared before the queue, which keeps a pointer to it. The override comes before the model
    // for the same reason: the model has to find the manual-clock queue as the main queue.
    ManualClock clock;
    WexBase::SharedInstance<DispatchQueue>::ScopedOverride mainScope = platform::dispatch::mainQueueInstance().install(
        std::make_shared<DispatchQueue>("main", platform::dispatch::QueueOptions{.clock = &clock}));
    std::shared_ptr<HeldCallbacksProvider> provider = std::make_shared<HeldCallbacksProvider>();
    std::shared_ptr<AboutWindowNodeAnimationViewModel> model;
    WexBase::Cancellable token;
    int notifications = 0;
    const AboutWindowNode device{.index = 5, .id = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427", .rssi = -60};
};

} // namespace

TEST_F(ModelTest, StartsWithTheHeroAloneAndStartsTheProviderWhenConnected) {
    const auto held = nodes();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].index, 0);
    EXPECT_TRUE(held[0].isHeroNode);
    EXPECT_EQ(held[0].rssi, 0);
    EXPECT_FALSE(held[0].isHighlighted);
    // The hero's id differs between models, so the test checks its form, not its value.
    EXPECT_TRUE(WexBase::UUID::fromString(held[0].id)) << held[0].id;
    EXPECT_EQ(provider->starts, 1);
    onMain([&] { model->disconnectProvider(); });
    EXPECT_EQ(provider->stops, 1);

    onMain([] {
        auto alone = AboutWindowNodeAnimationViewModel::make(nullptr);
        alone->connectProvider(); // no provider: nothing to connect
        EXPECT_EQ(alone->nodes().value().size(), 1u);
    });
}

TEST_F(ModelTest, AddsUpdatesAndRemovesNodesAndAnUpdateOfAnUnknownIdAdds) {
    onMain([&] { provider->addNode(device); });
    ASSERT_EQ(node(device.id), device);
    EXPECT_EQ(nodes().size(), 2u);

    auto louder = device;
    louder.rssi = -40;
    onMain([&] { provider->updateNode(louder); });
    EXPECT_EQ(node(device.id)->rssi, -40);

    const AboutWindowNode unknown{.index = 7, .id = "6FA459EA-EE8A-3CA4-894E-DB77E160355E", .rssi = -80};
    // The model has not been told of this id by addNode, so the update has to add it: hero, device
    // and this one make three until the removal below.
    onMain([&] { provider->updateNode(unknown); });
    EXPECT_EQ(node(unknown.id), unknown);

    onMain([&] { provider->removeNode(device); });
    EXPECT_FALSE(node(device.id));
    EXPECT_EQ(nodes().size(), 2u) << "the hero and the unknown one stay";
}

TEST_F(ModelTest, EqualTablesNotifyNobody) {
    const int before = notifications;
    onMain([&] {
        provider->addNode(device);
        provider->updateNode(device);                                 // equal node
        provider->removeNode({.index = 3, .id = "nobody", .rssi = -1}); // unknown id
    });
    // The one notification is addNode's. The equal update and the removal of an unknown id leave
    // the list as it was.
    EXPECT_EQ(notifications, before + 1);
}

// Two flashes 0.5 s apart: highlighted from the first, dark 1 s after the
// second; the first un-highlight never runs.
TEST_F(ModelTest, FlashHighlightsUntilOneSecondAfterTheLatest) {
    onMain([&] { provider->addNode(device); });
    // The order matters: the updated node carries isHighlighted false, so the flash has to come
    // second for the node to end up lit.
    onMain([&] {
        provider->updateNode(device);
        provider->flashNode(device);
    });
    EXPECT_TRUE(node(device.id)->isHighlighted) << "update then flash: the final state is highlighted";
    advance(500ms);
    onMain([&] {
        provider->updateNode(device);
        provider->flashNode(device);
    });
    // This passes the 1 s mark at which the first flash would have gone dark. The second flash
    // came at 0.5 s, so the node stays lit until 1.5 s.
    advance(999ms);
    EXPECT_TRUE(node(device.id)->isHighlighted) << "1.499 s after the first flash";
    const int before = notifications;
    advance(1ms);
    EXPECT_FALSE(node(device.id)->isHighlighted);
    EXPECT_EQ(notifications, before + 1) << "one un-highlight";
    // Long enough for a leftover un-highlight to run; it would show as a second notification.
    advance(5s);
    EXPECT_EQ(notifications, before + 1);
}

TEST_F(ModelTest, UnhighlightOfARemovedNodeChangesNothing) {
    onMain([&] {
        provider->addNode(device);
        provider->flashNode(device);
        // Removed while its un-highlight is still pending. Because an update of an unknown id adds
        // a node, an un-highlight handled like an update would bring this one back after a second.
        provider->removeNode(device);
    });
    const auto after = nodes();
    const int before = notifications;
    advance(1s);
    EXPECT_EQ(nodes(), after);
    EXPECT_EQ(notifications, before);
}

TEST_F(ModelTest, PosesReplaceTheHeadPoseAndCallbacksOutliveNoModel) {
    // This quaternion is not of unit length, and it has to come out unchanged, so the model must
    // not normalise it. The values are exact in binary, which allows the plain comparison.
    onMain([&] { provider->poseChanged({0, 0.5F, 0, 1}); });
    EXPECT_EQ(model->headPose().value(), (WexCore::RMQuaternion{0, 0.5F, 0, 1}));

    onMain([&] {
        token.cancel();
        // Drops the test's reference while the provider still holds the callbacks, which are then
        // called with no model behind them.
        model.reset();
        // The callbacks hold the model weakly: nothing happens.
        provider->addNode(device);
        provider->flashNode(device);
        provider->poseChanged({1, 1, 1, 1});
    });
    // Gives an un-highlight that the flash might have scheduled the time to run without its model.
    advance(2s);
}
