// The Widgets pane's Qt-free model: each action asks the client on the
// model's queue, never on the caller's thread, and each action that finds no
// client reports one failure.
#include "Wexlo/Settings/WidgetsPaneModel.hpp"

#include "WexUI/Shell/WidgetManagerClient.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class RecordingClient final : public WexUI::WidgetManagerClient {
public:
    RecordingClient() : WidgetManagerClient({}) {}
    void setConfigurationUIVisible(bool visible) override { record(visible ? "configuration shown" : "configuration hidden"); }
    bool resetWidgets() override {
        record("reset");
        return true;
    }
    std::vector<std::string> calls() {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    bool calledOn(std::thread::id thread) {
        std::lock_guard guard(mutex_);
        return std::find(threads_.begin(), threads_.end(), thread) != threads_.end();
    }

private:
    void record(std::string call) {
        std::lock_guard guard(mutex_);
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
    queue.sync([] {});
    EXPECT_EQ(client->calls(), (std::vector<std::string>{"configuration shown", "reset"}));
    EXPECT_FALSE(client->calledOn(std::this_thread::get_id()));

    {
        std::lock_guard guard(mutex);
        available = false;
    }
    model.resetWidgets();
    model.showWidgetConfiguration();
    queue.sync([] {});
    EXPECT_EQ(client->calls().size(), 2U);
    std::lock_guard guard(mutex);
    EXPECT_EQ(failures, (std::vector<std::string>(2, "Failed to communicate with Desktop Widgets service")));
}

} // namespace
