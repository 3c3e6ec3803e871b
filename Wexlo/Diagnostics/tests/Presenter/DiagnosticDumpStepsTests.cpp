// The settings application's three dump steps on a manual main queue: their
// class-level values, the device list's payloads and its one delivery per
// run (stop() against the fetch, also racing a delivering thread), the mobile
// state as the helper's client brings it, and the preferences payload.

#include "Wexlo/Diagnostics/DeviceListDumpStep.hpp"
#include "Wexlo/Diagnostics/MobileDeviceStateDumpStep.hpp"
#include "Wexlo/Diagnostics/PreferencesDumpStep.hpp"

#include "WexUI/DeviceActions/DeviceActionsClient.hpp"
#include "WexUI/TestSupport/FakeHelper.hpp"

#include "WexCore/tests/SyncedPreferencesFixture.hpp"

#include "testing/ScopedEnvironment.hpp"

#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValueJSON.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace Wexlo;
using TellkitCore::DiagnosisStep;
using TellkitCore::Feedback;

namespace {

Feedback feedbackWithAppLogs(Feedback::Requirement requirement) {
    // Everything but the application-log requirement keeps its default, so a difference in
    // shouldRun() comes from that field alone.
    Feedback feedback;
    feedback.reason.appLogs = requirement;
    return feedback;
}

std::string text(const WexBase::Data& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every delivery of a step, in order, with the thread it came from.
struct Deliveries {
    DiagnosisStep::Completion completion() {
        // The callback holds a bare pointer to this object, so it has to outlive the last delivery
        // a step may make. The lock is needed because some deliveries come from a task's thread
        // and others from the test's.
        return [this](DiagnosisStep::Result result) {
            std::lock_guard lock(mutex);
            results.push_back(std::move(result));
            threads.push_back(std::this_thread::get_id());
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return results.size();
    }
    std::string payload(std::size_t index = 0) {
        std::lock_guard lock(mutex);
        // at() throws when there was no such delivery, so tests assert the count first. A failure
        // reads as "<failure>", which keeps it apart from the empty payload that stop() delivers.
        const auto* data = std::get_if<WexBase::Data>(&results.at(index));
        return data ? text(*data) : "<failure>";
    }
    std::exception_ptr failure(std::size_t index = 0) {
        std::lock_guard lock(mutex);
        const auto* error = std::get_if<std::exception_ptr>(&results.at(index));
        // Null means that the delivery held data and not an error.
        return error ? *error : nullptr;
    }

    std::mutex mutex;
    std::vector<DiagnosisStep::Result> results;
    std::vector<std::thread::id> threads;
};

// A device list client whose fetch gives what the test scripts, optionally
// held until the test releases it.
class ScriptedList : public DeviceListSource {
public:
    explicit ScriptedList(Fetched fetched) : fetched_(std::move(fetched)) {}

    void start() override { ++starts; }
    Fetched fetchFilteredDevices() override {
        std::unique_lock lock(mutex_);
        // The fetch is counted and announced before it blocks, so waitForFetch() can return while
        // the fetch is still held. The wait gives up the mutex, which lets release() in; without a
        // hold it returns at once.
        ++fetches;
        fetching_.notify_all();
        released_.wait(lock, [&] { return !held_; });
        return fetched_;
    }
    void hold() {
        // Has to be called before run(), or the fetch may already have passed the wait.
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void waitForFetch() {
        std::unique_lock lock(mutex_);
        // The count is not reset between runs, so this waits for the first fetch of a list and
        // returns at once afterwards.
        fetching_.wait(lock, [&] { return fetches > 0; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        released_.notify_all();
    }

    // Atomic because start() raises it and the tests read it without the mutex; the fetch count is
    // changed and awaited under the mutex instead.
    std::atomic<int> starts{0};
    int fetches = 0;

private:
    std::mutex mutex_;
    std::condition_variable fetching_;
    std::condition_variable released_;
    bool held_ = false;
    Fetched fetched_;
};

class DeviceListDump : public ::testing::Test {
protected:
    std::shared_ptr<DeviceListDumpStep> makeStep(DeviceListSource::Fetched fetched) {
        list = std::make_shared<ScriptedList>(std::move(fetched));
        // The factory looks at the fixture's list when the step calls it, not when the step is
        // made, and counts its calls. It holds the fixture by pointer, so a step must not use it
        // after the fixture is gone.
        return std::make_shared<DeviceListDumpStep>(DeviceListDumpStep::Options{
            .makeListClient = [this] { ++clientsMade; return list; }, .mainQueue = main, .tasks = tasks});
    }
    // Waits for the fetch task, then runs what it queued on the main queue.
    void settle() {
        tasks.sync([] {});
        // Draining before the wait above would miss whatever the fetch had yet to queue.
        main.drain();
    }

    // With an empty wake function nothing runs this queue until drain() is called, and then on the
    // test's thread. That lets a test look at the state between a delivery and the end of its run.
    platform::dispatch::DispatchQueue main{"manual main", {.wake = [] {}}};
    platform::dispatch::DispatchQueue tasks{"fetch"};
    std::shared_ptr<ScriptedList> list;
    int clientsMade = 0;
    Deliveries deliveries;
};

} // namespace

TEST(DiagnosticDumpSteps, ClassLevelValuesAndWhenTheyRun) {
    struct Row {
        TellkitCore::DiagnosisStepType type;
        std::int64_t order;
        std::string name;
    };
    // An empty client factory is enough here, because these steps are asked for their values and
    // never run.
    const DeviceListDumpStep::Options listOptions{.makeListClient = {}, .mainQueue = platform::dispatch::DispatchQueue("main")};
    const std::vector<Row> rows = {
        {DeviceListDumpStep::type(listOptions), 10, "Device Information"},
        {MobileDeviceStateDumpStep::type({}), 6, "Mobile Device Information"},
        {PreferencesDumpStep::type({}), 5, "Preferences Information"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.type.order, row.order);
        EXPECT_EQ(row.type.fileName, row.name);
        EXPECT_EQ(row.type.title(), row.name); // no translation: the English key
        EXPECT_EQ(row.type.explainer(), std::nullopt);
        EXPECT_EQ(row.type.url(), std::nullopt);
        EXPECT_TRUE(row.type.shouldRun(feedbackWithAppLogs(Feedback::Requirement::required)));
        // An optional requirement is not enough: of the three values, "required" alone makes these
        // steps run.
        EXPECT_FALSE(row.type.shouldRun(feedbackWithAppLogs(Feedback::Requirement::optional)));
        EXPECT_FALSE(row.type.shouldRun(feedbackWithAppLogs(Feedback::Requirement::notRequired)));
    }
    EXPECT_EQ(DeviceListDumpStep(listOptions).preferredFileExtension(), "json");
    EXPECT_TRUE(DeviceListDumpStep(listOptions).isStoppable());
    EXPECT_EQ(MobileDeviceStateDumpStep({}).preferredFileExtension(), "plist");
    EXPECT_FALSE(MobileDeviceStateDumpStep({}).isStoppable());
    EXPECT_EQ(PreferencesDumpStep({}).preferredFileExtension(), "json");
    EXPECT_FALSE(PreferencesDumpStep({}).isStoppable());
}

// The fetch error is kept as a successful payload of exactly those 40 bytes,
// delivered from the task; the run ends on the main queue after it.
TEST_F(DeviceListDump, FetchErrorDeliversTheFortyByteTextAsASuccess) {
    auto step = makeStep(DeviceListSource::FetchError{});
    step->run({}, deliveries.completion());
    EXPECT_TRUE(step->isRunning());
    // Waits for the fetch task without draining the main queue, so the checks that follow see the
    // delivery made while the run is still open.
    tasks.sync([] {});
    ASSERT_EQ(deliveries.count(), 1u);
    EXPECT_NE(deliveries.threads.front(), std::this_thread::get_id());
    // The space after the colon belongs to this fixed text; the encoded lists in the next test
    // have none.
    EXPECT_EQ(deliveries.payload(), R"({"error": "Failed to fetch device list"})");
    EXPECT_EQ(deliveries.payload().size(), 40u);
    EXPECT_TRUE(step->isRunning());
    main.drain();
    EXPECT_FALSE(step->isRunning());
    EXPECT_EQ(deliveries.count(), 1u);
}

TEST_F(DeviceListDump, ListIsOneJsonArrayOfKeyedFormsDeliveredOnTheMainQueue) {
    using WexBase::Value;
    struct Case {
        std::string name;
        std::vector<Value> models;
        std::string payload;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "[]"},
        {"fields in their order, 2001 dates, Base64 data, escaped slashes",
         {Value(Value::Dictionary{{"name", Value("Kim's ZorPods / Pro")},
                                  {"updatedAt", Value(WexBase::Date{700000000})},
                                  {"address", Value(WexBase::Data{0x01, 0x02, 0xff})},
                                  {"level", Value(0.5)}}),
          Value(Value::Dictionary{{"name", Value("Case")}})},
         R"([{"name":"Kim's ZorPods \/ Pro","updatedAt":700000000,"address":"AQL\/","level":0.5},{"name":"Case"}])"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Deliveries delivered;
        auto step = makeStep(test.models);
        step->run({}, delivered.completion());
        tasks.sync([] {});
        // The fetch is over at this point, yet nothing has arrived, unlike the fetch error, which
        // is delivered straight from the task.
        EXPECT_EQ(delivered.count(), 0u); // the list is delivered through the main queue
        main.drain();
        ASSERT_EQ(delivered.count(), 1u);
        EXPECT_EQ(delivered.threads.front(), std::this_thread::get_id());
        EXPECT_EQ(delivered.payload(), test.payload);
        EXPECT_FALSE(step->isRunning());
    }
}

TEST_F(DeviceListDump, AListThatCannotBeEncodedDeliversTheEncodingError) {
    // The byte ff cannot occur in UTF-8, so the string has no JSON form. The error must reach the
    // completion as a failure, and the run must still end.
    auto step = makeStep(std::vector<WexBase::Value>{WexBase::Value(std::string("\xff\xfe"))});
    step->run({}, deliveries.completion());
    settle();
    ASSERT_EQ(deliveries.count(), 1u);
    EXPECT_THROW(std::rethrow_exception(deliveries.failure()), WexBase::ValueFormatError);
    EXPECT_FALSE(step->isRunning());
}

TEST_F(DeviceListDump, ListClientIsMadeOnceAndStartedForEachRun) {
    auto step = makeStep(std::vector<WexBase::Value>{});
    step->run({}, deliveries.completion());
    settle();
    step->run({}, deliveries.completion());
    settle();
    // The second run reuses the client of the first but starts it again. Two deliveries show that
    // the limit of one applies to a run and not to the step.
    EXPECT_EQ(clientsMade, 1);
    EXPECT_EQ(list->starts, 2);
    EXPECT_EQ(deliveries.count(), 2u);
}

// stop() delivers an empty success at once; that is the run's one delivery,
// whatever the fetch brings later and however often stop() is called.
TEST_F(DeviceListDump, StopDuringTheFetchIsTheRunsOnlyDelivery) {
    // Both outcomes are tried because they come back by different routes: the error from the
    // task's thread, the list through the main queue.
    for (const auto& fetched : {DeviceListSource::Fetched(DeviceListSource::FetchError{}),
                                DeviceListSource::Fetched(std::vector<WexBase::Value>{})}) {
        SCOPED_TRACE(fetched.index());
        Deliveries delivered;
        auto step = makeStep(fetched);
        list->hold();
        step->run({}, delivered.completion());
        // Without this wait stop() might come before the fetch had begun, and the case under test
        // would not arise.
        list->waitForFetch();
        step->stop();
        EXPECT_FALSE(step->isRunning());
        ASSERT_EQ(delivered.count(), 1u);
        EXPECT_EQ(delivered.payload(), "");
        list->release();
        // Lets the late fetch result run its full course, so a second delivery would show in the
        // count below.
        settle();
        step->stop();
        EXPECT_EQ(delivered.count(), 1u);
        EXPECT_FALSE(step->isRunning());
    }
}

TEST_F(DeviceListDump, StopBeforeARunOrAfterItsDeliveryOnlyClearsRunning) {
    auto step = makeStep(std::vector<WexBase::Value>{});
    // No completion is stored yet, so there is nothing to deliver; the single delivery counted at
    // the end covers this call as well.
    step->stop();
    EXPECT_FALSE(step->isRunning());
    step->run({}, deliveries.completion());
    settle();
    step->stop();
    EXPECT_EQ(deliveries.count(), 1u);
    // The payload is the list's and not the empty one, so the delivery came from the fetch and not
    // from either stop().
    EXPECT_EQ(deliveries.payload(), "[]");
}

// The fetch error is delivered from the task's thread while stop() runs on
// the main queue: of the two, exactly one completes each run.
TEST_F(DeviceListDump, StopRacingADeliveringThreadCompletesEachRunOnce) {
    constexpr int kRuns = 400;
    int stoppedFirst = 0;
    for (int run = 0; run < kRuns; ++run) {
        Deliveries delivered;
        auto step = makeStep(DeviceListSource::FetchError{});
        step->run({}, delivered.completion());
        // Follows run() without any wait, so over the 400 rounds the fetch task may be before, in
        // or past its delivery when stop() arrives.
        step->stop();
        // The count can be judged only once the task has ended and the main queue is empty; a
        // second delivery could otherwise still be on its way.
        settle();
        ASSERT_EQ(delivered.count(), 1u) << "run " << run;
        // An empty payload means that stop() won, the error text that the task did. The tally is
        // recorded and not checked, because it depends on thread scheduling.
        if (delivered.payload().empty()) ++stoppedFirst;
        EXPECT_FALSE(step->isRunning());
    }
    RecordProperty("stoppedFirst", stoppedFirst);
}

namespace {

class MobileStateDump : public ::testing::Test {
protected:
    MobileStateDump() {
        // The override never needs the bus: there is none to use.
        environment_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    }
    // Lets go of the fixture's client before its members are destroyed, while the helper and both
    // queues still exist.
    ~MobileStateDump() override { client.reset(); }

    std::shared_ptr<MobileDeviceStateDumpStep> makeStep() {
        // The client is copied into the options now, so a test that wants another one must replace
        // it before calling this.
        return std::make_shared<MobileDeviceStateDumpStep>(
            MobileDeviceStateDumpStep::Options{.actionsClient = client, .tasks = tasks});
    }

    WexTesting::ScopedEnvironment environment_;
    std::shared_ptr<WexUI::FakeHelper> helper = std::make_shared<WexUI::FakeHelper>();
    platform::dispatch::DispatchQueue clientMain{"client main"};
    std::shared_ptr<WexUI::DeviceActionsClient> client =
        std::make_shared<WexUI::DeviceActionsClient>(helper, clientMain, WexUI::DeviceActionsClient::Options{});
    // The step's task runs only when the test drains it.
    platform::dispatch::DispatchQueue tasks{"manual tasks", {.wake = [] {}}};
    Deliveries deliveries;
};

} // namespace

TEST_F(MobileStateDump, DeliversTheHelpersBytesUnchangedOrItsError) {
    // These bytes begin like a binary property list but do not form one, and they contain 00 and
    // ff. A step that parsed, re-encoded or treated them as a C string could not deliver them
    // unchanged.
    const WexBase::Data snapshot = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x00, 0xff};
    helper->setMobileStateSnapshotData(snapshot);
    auto step = makeStep();
    step->run({}, deliveries.completion());
    // Running only once its task has started.
    EXPECT_FALSE(step->isRunning());
    // The task runs here, on the test's thread, so its delivery has been made when drain()
    // returns.
    tasks.drain();
    ASSERT_EQ(deliveries.count(), 1u);
    EXPECT_EQ(deliveries.payload(), text(snapshot));
    EXPECT_FALSE(step->isRunning());

    // The same step runs again, which also shows that it can be reused; its second delivery is at
    // index 1.
    helper->setAnswer(WexUI::FakeHelper::Answer::error);
    step->run({}, deliveries.completion());
    tasks.drain();
    ASSERT_EQ(deliveries.count(), 2u);
    try {
        std::rethrow_exception(deliveries.failure(1));
    } catch (const WexUI::DeviceActionsError& error) {
        EXPECT_EQ(error.errorDescription(), WexUI::FakeHelper::kFailureReason);
    }
}

TEST_F(MobileStateDump, AHelperThatIsNotThereGivesTheClientsError) {
    using namespace std::chrono_literals;
    // Takes the place of the fixture's client before makeStep() copies it, with a null helper in
    // place of the fake one.
    client = std::make_shared<WexUI::DeviceActionsClient>(
        nullptr, clientMain, WexUI::DeviceActionsClient::Options{.requestTimeout = 5s, .reachTimeout = 2s});
    auto step = makeStep();
    step->run({}, deliveries.completion());
    tasks.drain();
    ASSERT_EQ(deliveries.count(), 1u);
    EXPECT_THROW(std::rethrow_exception(deliveries.failure()), WexUI::DeviceActionsError);
}

TEST_F(MobileStateDump, AStepReleasedBeforeItsTaskDeliversNothing) {
    auto step = makeStep();
    step->run({}, deliveries.completion());
    // Drops the last reference while the task is still queued. The task must not keep the step
    // alive, nor ask the helper for anything once the step is gone.
    step.reset();
    tasks.drain();
    EXPECT_EQ(deliveries.count(), 0u);
    EXPECT_TRUE(helper->calls().values().empty());
}

namespace {

TellkitCore::PreferencesDump sampleDump() {
    const auto plist = [](WexBase::Value::Dictionary values) {
        return WexBase::ValuePropertyList::write(WexBase::Value(std::move(values)), WexBase::PropertyListFormat::binary);
    };
    // PreferencesInformation.json holds the payload of exactly these values, so a change here
    // needs the same change there. The empty last domain is the one that must come out as "".
    return TellkitCore::PreferencesDump(false, plist({{"cc3", WexBase::Value(true)}}),
                                        plist({{"enableModernPlatter", WexBase::Value(false)}}), WexBase::Data{});
}

std::string fixture(const std::string& name) {
    std::ifstream file(std::string(WEXLO_TEST_FIXTURES) + "/" + name, std::ios::binary);
    // A missing file gives an empty string, which then fails the comparison with the payload.
    // Newlines at the end are cut below, so the file may end in one although the payload does not.
    std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    while (!contents.empty() && contents.back() == '\n') contents.pop_back();
    return contents;
}

} // namespace

// Field order, no cloud, an unreadable domain as "", no batteryAlerts key;
// delivered before run() returns.
TEST(PreferencesDump, PayloadMatchesTheGoldenAndIsDeliveredBeforeRunReturns) {
    PreferencesDumpStep step({.dump = sampleDump});
    Deliveries deliveries;
    bool runningInside = false;
    step.run({}, [&](DiagnosisStep::Result result) {
        // Read inside the completion, because the flag is down again by the time run() returns.
        runningInside = step.isRunning();
        deliveries.completion()(std::move(result));
    });
    // Nothing is drained or awaited before this check, so a delivery made later would fail it.
    ASSERT_EQ(deliveries.count(), 1u);
    EXPECT_TRUE(runningInside);
    EXPECT_FALSE(step.isRunning());
    EXPECT_EQ(deliveries.payload(), fixture("PreferencesInformation.json"));
}

namespace {

// A class of its own gives these tests their own suite name while they use the shared fixture's
// preferences.
class PreferencesDumpOverSyncedPreferences : public PreferencesTesting::SyncedPreferencesTest {};

} // namespace

// Over the real preferences, with both Host Swap keys stored: the payload
// names the four fields in order and no domain carries either key or secret.
TEST_F(PreferencesDumpOverSyncedPreferences, PayloadCarriesNoHostSwapKey) {
    advance(5); // the first iCloud synchronisation settles, so the shared key can be made
    prefs = makePreferences();
    prefs->isMiniPlatterEnabled().setWrappedValue(false);
    prefs->pairedMultiHostKeysStorage().setWrappedValue({"peer-key"});
    const auto sharedKey = prefs->ensureSharedMultiHostKey();
    // The key is dereferenced in the searches below, so the test has to stop here if none was
    // made.
    ASSERT_TRUE(sharedKey.has_value());

    PreferencesDumpStep step({.dump = [preferences = prefs] { return preferences->getDump(); }});
    Deliveries deliveries;
    step.run({}, deliveries.completion());
    ASSERT_EQ(deliveries.count(), 1u);
    const auto payload = deliveries.payload();
    // This search finds a secret written in plain text only. The domains are Base64, which would
    // hide it, so each one is decoded and searched again below.
    EXPECT_EQ(payload.find("peer-key"), std::string::npos);
    EXPECT_EQ(payload.find(*sharedKey), std::string::npos);

    const auto root = WexBase::ValueJSON::read(payload);
    ASSERT_NE(root.dictionaryValue(), nullptr);
    std::vector<std::string> keys;
    // The dictionary is walked in its own order and compared with a list, so fields in another
    // order fail as well as missing or extra ones.
    for (const auto& [key, value] : *root.dictionaryValue()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"isUsingCloud", "syncedDefaults", "appGroupDefaults", "helperDefaults"}));
    EXPECT_EQ(*root.dictionaryValue()->find("isUsingCloud"), WexBase::Value(false));
    for (const char* domain : {"syncedDefaults", "appGroupDefaults"}) {
        SCOPED_TRACE(domain);
        const auto* encoded = root.dictionaryValue()->find(domain)->stringValue();
        ASSERT_NE(encoded, nullptr);
        const auto bytes = WexBase::base64Decoded(*encoded);
        ASSERT_TRUE(bytes.has_value());
        const auto contents = WexBase::ValuePropertyList::read(*bytes);
        ASSERT_NE(contents.dictionaryValue(), nullptr);
        // Looks for the two entries by name; the searches of the raw bytes below would also find
        // the secrets under another name or deeper in the domain.
        EXPECT_FALSE(contents.dictionaryValue()->contains("sharedMultiHostKey"));
        EXPECT_FALSE(contents.dictionaryValue()->contains("pairedMultiHostKeys"));
        const std::string raw(bytes->begin(), bytes->end());
        EXPECT_EQ(raw.find("peer-key"), std::string::npos);
        EXPECT_EQ(raw.find(*sharedKey), std::string::npos);
    }
    // The helper's suite is not one this test's store can open.
    EXPECT_EQ(*root.dictionaryValue()->find("helperDefaults"), WexBase::Value(""));
}
