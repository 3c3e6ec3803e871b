// The Widgets pane's Qt-free model: each action asks the client on the
// model's queue, never on the caller's thread, and each action that finds no
// client reports one failure.
#include "Wexlo/Settings/Widgets/WidgetsPaneModel.hpp"

#include "WexUI/Shell/WidgetManagerClient.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Notes each call together with the thread it came from. The model calls it on its queue while the
// test reads from its own thread, so both lists sit behind a mutex.
class RecordingClient final : public WexUI::WidgetManagerClient {
public:
    RecordingClient() : WidgetManagerClient({}) {}
    void setConfigurationUIVisible(bool visible) override { record(visible ? "configuration shown" : "configuration hidden"); }
    bool resetWidgets() override {
        record("reset");
        return true;
    }
    std::optional<std::vector<WexUI::DesktopWidget>> desktopWidgets() override {
        record("list");
        // The first two have a kind and size the model can title; "FutureWidget" and "systemHuge"
        // stand for values it does not know.
        return std::vector<WexUI::DesktopWidget>{{"batteries", "BatteriesWidget", "systemSmall", {}},
                                                 {"n1", "NowPlayingWidget", "systemMedium", {{"backgroundStyle", "system"}}},
                                                 {"x", "FutureWidget", "systemHuge", {}}};
    }
    bool showConfiguration(const std::string& id) override {
        record("configure " + id);
        // Refusing "x" gives the test a host that is reachable but cannot open the configuration,
        // as opposed to no client at all.
        return id != "x";
    }
    std::vector<std::string> calls() {
        std::lock_guard guard(mutex_);
        // A copy made under the lock, so the test can compare it while the queue goes on
        // recording.
        return calls_;
    }
    bool calledOn(std::thread::id thread) {
        std::lock_guard guard(mutex_);
        return std::find(threads_.begin(), threads_.end(), thread) != threads_.end();
    }

private:
    void record(std::string call) {
        std::lock_guard guard(mutex_);
        // Both pushes happen under one lock, so the call and its thread share an index.
        calls_.push_back(std::move(call));
        threads_.push_back(std::this_thread::get_id());
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::thread::id> threads_;
};

TEST(WidgetsPaneModel, ActionsAskTheClientOnTheModelsQueueAndEachMissReportsOnce) {
    const platform::dispatch::DispatchQueue queue("widgets-pane-model");
    const auto client = std::make_shared<RecordingClient>();
    // Guards available and failures, which the test thread shares with callbacks run on the queue.
    std::mutex mutex;
    bool available = true;
    std::vector<std::string> failures;
    Wexlo::WidgetsPaneModel model({.background = queue, .fetchClient = [&]() -> std::shared_ptr<WexUI::WidgetManagerClient> {
                                       std::lock_guard guard(mutex);
                                       return available ? client : nullptr;
                                   }});
    const auto token = model.failures().sink([&](const std::string& text) {
        std::lock_guard guard(mutex);
        failures.push_back(text);
    });

    model.showWidgetConfiguration();
    model.resetWidgets();
    // Waits for the queue: the empty block gets its turn after the actions queued above, so their
    // calls are recorded once sync returns.
    queue.sync([] {});
    EXPECT_EQ(client->calls(), (std::vector<std::string>{"configuration shown", "reset"}));
    EXPECT_FALSE(client->calledOn(std::this_thread::get_id()));

    {
        // The scope must end before the sync below. fetchClient takes this mutex on the queue, so
        // holding it while waiting for the queue would deadlock.
        std::lock_guard guard(mutex);
        available = false;
    }
    model.resetWidgets();
    model.showWidgetConfiguration();
    queue.sync([] {});
    // Still the two calls from before: without a client nothing reached it, and the two misses
    // show up as two failures instead.
    EXPECT_EQ(client->calls().size(), 2U);
    std::lock_guard guard(mutex);
    EXPECT_EQ(failures, (std::vector<std::string>(2, "Failed to communicate with Desktop Widgets service")));
}

// The chooser's widgets come from the host with their titles; the chosen
// one's configuration is asked for by its id, and a host that cannot open
// it reports its own failure.
TEST(WidgetsPaneModel, ListsTheHostsWidgetsAndOpensTheChosenOnesConfiguration) {
    const platform::dispatch::DispatchQueue queue("widgets-pane-model");
    const auto client = std::make_shared<RecordingClient>();
    // Needs no mutex here, as it is read only after a sync has let the queued work finish.
    std::vector<std::string> failures;
    Wexlo::WidgetsPaneModel model({.background = queue, .fetchClient = [&] { return client; }});
    const auto token = model.failures().sink([&](const std::string& text) { failures.push_back(text); });
    std::vector<Wexlo::WidgetsPaneModel::Choice> listed;
    model.loadWidgets([&](std::vector<Wexlo::WidgetsPaneModel::Choice> choices) { listed = std::move(choices); });
    queue.sync([] {});
    // Known values are shortened, so "BatteriesWidget" with "systemSmall" becomes "Batteries
    // (small)". Unknown ones appear as they are, giving "FutureWidget (systemHuge)", so a newer
    // host's widget can still be chosen.
    EXPECT_EQ(listed, (std::vector<Wexlo::WidgetsPaneModel::Choice>{
                          {"batteries", "Batteries (small)"}, {"n1", "Now Playing (medium)"}, {"x", "FutureWidget (systemHuge)"}}));

    model.showWidgetConfiguration("n1");
    // Both ids reach the client, but only the refused "x" adds a failure.
    model.showWidgetConfiguration("x");
    queue.sync([] {});
    EXPECT_EQ(client->calls(), (std::vector<std::string>{"list", "configure n1", "configure x"}));
    EXPECT_EQ(failures, std::vector<std::string>{"The desktop widgets cannot show this widget's configuration."});

    Wexlo::WidgetsPaneModel without({.background = queue, .fetchClient = [] { return nullptr; }});
    bool answered = false;
    // answered turns true only if the callback ran and its list was empty, so one flag checks
    // both.
    without.loadWidgets([&](std::vector<Wexlo::WidgetsPaneModel::Choice> choices) { answered = choices.empty(); });
    queue.sync([] {});
    EXPECT_TRUE(answered) << "no client: an empty list";
}

} // namespace
