#include "WexCore/Feeds/ChargingCaseEnrollmentSession.hpp"

#include "WexCore/Feeds/EmptyDeviceRegistry.hpp"
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "WexFoundation/Logging/DateFormats.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include "ScannerTestSupport.hpp"

#include "testing/HexBytes.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace WexCore;
namespace le = platform::bluetooth::le;
using namespace std::chrono_literals;

// A named namespace: the unity build joins this file with others whose
// helpers have the same names.
namespace CaseEnrollmentTesting {

using HardwareState = ChargingCaseEnrollmentSession::HardwareState;
using StateEntry = ChargingCaseEnrollmentSession::StateEntry;

const std::string kBuds = "5A:11:22:33:44:55";
const std::string kStrangerBuds = "5A:11:22:33:44:66";
const std::string kCase = "6B:00:00:00:00:01";
const std::string kStrangerCase = "6B:00:00:00:00:02";

// Status bytes of a ZorPods Pro (0x200E) advertisement: both buds worn, and
// both buds in the case (primary, secondary and their in-case bits).
constexpr int kWorn = 0x2B;
constexpr int kInCase = 0x65;
// caseState1 values: 1 open; 0 and 9 (-7 as a signed 4-bit number) closed.
constexpr int kOpen = 1;
constexpr int kClosed = 9;
// Bud level fields a case sends with no buds inside.
constexpr int kNoBud = 0x7F;

std::string advertisement(double t, const std::string& address, const std::string& mfg) {
    return fmt::format(R"({{"t": {}, "address": "{}", "type": "random", "rssi": -50, "mfg": "{}"}})", t, address, mfg);
}

// The buds' proximity-pairing advertisement (25-byte payload).
std::string buds(double t, int status, int caseState1, const std::string& address = kBuds) {
    return advertisement(t, address,
                         fmt::format("4c00071901" "0e20{:02x}8805{:02x}", status, caseState1) + std::string(36, '0'));
}

// The case's Find My advertisement: product 0x2024, lid byte, case level 80, bud levels.
std::string chargingCase(double t, int lid, int budLevel, const std::string& address = kCase) {
    return advertisement(t, address, fmt::format("4c00120200010707" "012420{:02x}50{:02x}{:02x}", lid, budLevel, budLevel));
}

std::string state(double t, const std::string& name) { return fmt::format(R"({{"t": {}, "state": "{}"}})", t, name); }

// Case absent (lid open, no buds), buds worn, then placed in the open case,
// the case shows them, buds and case report the lid closed.
std::vector<std::string> fullRun(double start = 0) {
    return {chargingCase(start + 0.5, kOpen, kNoBud),  // before the first bud entry: ignored
            buds(start + 1, kWorn, 0),
            buds(start + 1.5, kInCase, kOpen, kStrangerBuds),
            chargingCase(start + 2, kOpen, kNoBud),
            buds(start + 3, kWorn, 0),  // repeated: dropped
            buds(start + 4, kInCase, kOpen),
            chargingCase(start + 5, kOpen, 60),
            chargingCase(start + 6, kOpen, 60),  // repeated: dropped
            buds(start + 7, kInCase, kClosed),
            chargingCase(start + 8, 0, 60)};
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

WexBase::UUID peripheralOf(const std::string& address) {
    return le::peripheralIdentifier(*platform::bluetooth::BluetoothAddress::fromString(address), platform::bluetooth::AddressType::random);
}

WexFoundation::Data addressBytes(const std::string& address) {
    const auto parsed = platform::bluetooth::BluetoothAddress::fromString(address);
    return WexFoundation::Data(parsed->bytes().begin(), parsed->bytes().end());
}

WexFoundation::DeviceDescription headset(std::optional<WexFoundation::Data> address, std::string id = "HEADSET") {
    WexFoundation::DeviceDescription description;
    description.id = std::move(id);
    description.kind = WexFoundation::DeviceKind::headset;
    description.model = "Device1,8206";
    description.pid = 0x200E;
    description.address = std::move(address);
    return description;
}

std::string phaseName(const ChargingCaseEnrollmentPhase& phase) {
    const auto text = phase.description();
    return text.substr(0, text.find(' '));
}

std::string entryText(const StateEntry& entry) {
    return fmt::format("{}/{}/{}", entry.stateFromPrimaryBud.rawValue, entry.stateFromSecondaryBud.rawValue,
                       entry.stateFromCase.rawValue);
}

// A backend that reports what the replay sends but no longer knows any
// peripheral's address (as BlueZ's central once it has let an old one go).
class ForgetfulCentral final : public le::Central {
public:
    explicit ForgetfulCentral(std::shared_ptr<le::Central> inner) : inner_(std::move(inner)) {}
    WexBase::Cancellable observeState(std::function<void(le::CentralState)> handler) override {
        return inner_->observeState(std::move(handler));
    }
    le::CentralState state() const override { return inner_->state(); }
    void start(const le::ScanRequest& request) override { inner_->start(request); }
    void stop() override { inner_->stop(); }
    bool isScanning() const override { return inner_->isScanning(); }
    WexBase::Cancellable observeAdvertisements(std::function<void(const le::Advertisement&)> handler) override {
        return inner_->observeAdvertisements(std::move(handler));
    }
    std::optional<le::PeripheralAddress> address(const WexBase::UUID&) const override { return std::nullopt; }
    le::FindMySource& findMy() override { return inner_->findMy(); }

private:
    std::shared_ptr<le::Central> inner_;
};

// A session on its own main queue whose centrals play `lines` on a virtual
// clock through the real central manager, one replay per central made.
class EnrollmentFixture {
public:
    explicit EnrollmentFixture(std::vector<std::string> lines, WexFoundation::DeviceDescription description = headset(addressBytes(kBuds)),
                               bool knowsCase = true, bool forgetsAddresses = false)
        : lines_(std::move(lines)) {
        std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge =
            knowsCase ? WexCoreTesting::scannerKnowledge() : std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>();
        session = ChargingCaseEnrollmentSession::make(
            std::move(description), *WexCoreTesting::scannerKnowledge()->headsetProperties(0x200E),
            std::make_shared<EmptyDeviceRegistry>(), knowledge,
            {.makeCentral =
                 [this, forgetsAddresses] {
                     auto central = std::make_shared<le::ReplayCentral>(replayLines(), clock);
                     central->begin();
                     centrals.push_back(central);
                     return forgetsAddresses ? std::make_shared<ForgetfulCentral>(central)
                                             : std::shared_ptr<le::Central>(central);
                 },
             .clock = &clock});
        phaseToken = session->phasePublisher().sink([this](const ChargingCaseEnrollmentPhase& phase) {
            phases.push(phaseName(phase));
        });
    }
    ~EnrollmentFixture() {
        onMain([this] { session.reset(); });
    }

    void onMain(const std::function<void()>& work) { platform::dispatch::mainQueue().sync(work); }
    // Lets every hop the central manager and the session queued run (a state
    // update defers the start step once more).
    void settle() {
        for (int hop = 0; hop < 3; ++hop) onMain([] {});
    }
    void activate() {
        onMain([this] { session->activate(); });
        settle();
    }
    // Plays the current central's lines one time step at a time, settling after each.
    void play() {
        settle();
        if (centrals.empty()) return;
        while (const auto next = centrals.back()->nextLineTime()) {
            clock.advance(*next - clock.now());
            settle();
        }
    }
    std::vector<std::string> entries() {
        std::vector<std::string> texts;
        for (const auto& entry : session->stateEntries()) texts.push_back(entryText(entry));
        return texts;
    }
    // The session's lines (its logger's prefix is the headset's model).
    std::vector<std::string> logged() {
        WexFoundation::DiskLog::flush();
        auto lines = logs.lines();
        std::erase_if(lines, [](const std::string& line) { return line.find("[Device1,8206]") == std::string::npos; });
        return lines;
    }
    std::size_t loggedCount(const std::string& text) {
        const auto lines = logged();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    platform::dispatch::ManualClock clock{platform::dispatch::Clock::TimePoint(100s)};
    std::vector<std::shared_ptr<le::ReplayCentral>> centrals;
    WexTesting::Inbox<std::string> phases;
    // Lines an earlier test left in the disk log's queue are written before
    // this one records.
    bool flushedBefore_ = (WexFoundation::DiskLog::flush(), true);
    WexTesting::LogLines logs;
    std::shared_ptr<ChargingCaseEnrollmentSession> session;
    WexBase::Cancellable phaseToken;

private:
    // The lines in time order (the rows concatenate runs).
    std::vector<le::ReplayLine> replayLines() const {
        std::vector<le::ReplayLine> lines;
        for (const auto& line : lines_) lines.push_back(le::parseReplayLine(line));
        std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
        return lines;
    }

    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope_ =
        platform::dispatch::mainQueueInstance().install(std::make_shared<platform::dispatch::DispatchQueue>("main"));
    std::vector<std::string> lines_;
};

// Whole enrollments over replays: the phases the session went through, the
// entries it kept and how it ended. Every run makes exactly one central.
TEST(ChargingCaseEnrollmentSession, ReplayedEnrollmentsTable) {
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::optional<WexFoundation::Data> headsetAddress = addressBytes(kBuds);
        std::string headsetID = "HEADSET";
        bool knowsCase = true;
        std::vector<std::string> phases;
        std::vector<std::string> entries;
        bool forgetsAddresses = false;
    };
    const std::vector<std::string> fullPhases = {"idle", "starting", "openCase", "placeBudsInCase", "closeCase", "finished"};
    const std::vector<std::string> fullEntries = {"0/0/0", "0/0/2", "3/3/2", "3/3/3", "1/1/3", "1/1/1"};
    const std::vector<Case> cases = {
        {"buds worn, then placed in the opened case and closed", fullRun(), addressBytes(kBuds), "HEADSET", true,
         fullPhases, fullEntries},
        {"the headset known by its peripheral identifier alone", fullRun(), std::nullopt,
         peripheralOf(kBuds).uuidString(), true, fullPhases, fullEntries},
        {"buds already in the open case: open case until all three read lid open with buds",
         {buds(1, kInCase, kOpen), chargingCase(2, kOpen, 60), chargingCase(3, 0, 60), chargingCase(4, kOpen, 60),
          chargingCase(5, 0, 60), buds(6, kInCase, 0)},
         addressBytes(kBuds), "HEADSET", true,
         {"idle", "starting", "openCase", "closeCase", "finished"},
         {"3/3/0", "3/3/3", "3/3/1", "3/3/3", "3/3/1", "1/1/1"}},
        {"no record for the case's product: failed", fullRun(), addressBytes(kBuds), "HEADSET", false,
         {"idle", "starting", "openCase", "placeBudsInCase", "closeCase", "failed"}, fullEntries},
        {"a stranger's closed case nearby is not taken",
         concat({chargingCase(0.8, 0, 60, kStrangerCase), chargingCase(1.2, 0, 60, kStrangerCase)}, fullRun()),
         addressBytes(kBuds), "HEADSET", true, fullPhases, fullEntries},
        {"a second case of the product going through the steps: failed",
         concat({chargingCase(2.5, kOpen, kNoBud, kStrangerCase), chargingCase(5.5, kOpen, 60, kStrangerCase),
                 chargingCase(7.5, 0, 60, kStrangerCase)},
                fullRun()),
         addressBytes(kBuds), "HEADSET", true,
         {"idle", "starting", "openCase", "placeBudsInCase", "closeCase", "failed"}, fullEntries},
        {"a headset without address among strangers sees nothing", fullRun(), std::nullopt, "HEADSET", true,
         {"idle", "starting", "openCase"}, {}},
        {"no stored address and no address for the peripherals: nothing matches", fullRun(), std::nullopt, "HEADSET",
         true, {"idle", "starting", "openCase"}, {}, true},
        {"a stored address and no address for the peripherals: nothing matches", fullRun(), addressBytes(kBuds),
         "HEADSET", true, {"idle", "starting", "openCase"}, {}, true},
        {"Bluetooth off, then on: the same central scans once it is on",
         concat({state(0, "poweredOff"), state(0.2, "resetting"), state(0.3, "poweredOn")}, fullRun(1)),
         addressBytes(kBuds), "HEADSET", true, fullPhases, fullEntries},
        {"Bluetooth unsupported: failed at once", concat({state(0, "unsupported")}, fullRun()), addressBytes(kBuds),
         "HEADSET", true, {"idle", "starting", "failed"}, {}},
        {"Bluetooth unauthorized after a wait: failed",
         concat({state(0, "unknown"), state(1, "unauthorized")}, fullRun(2)), addressBytes(kBuds), "HEADSET", true,
         {"idle", "starting", "failed"}, {}},
    };
    for (const auto& c : cases) {
        EnrollmentFixture f(c.lines, headset(c.headsetAddress, c.headsetID), c.knowsCase, c.forgetsAddresses);
        f.activate();
        f.play();
        EXPECT_EQ(f.centrals.size(), 1U) << c.name;
        EXPECT_EQ(f.phases.values(), c.phases) << c.name;
        EXPECT_EQ(f.entries(), c.entries) << c.name;
        const auto phase = f.session->phase();
        if (phase.is<ChargingCaseEnrollmentPhase::Finished>()) {
            EXPECT_EQ(std::get<ChargingCaseEnrollmentPhase::Finished>(phase.value).chargingCase.id, peripheralOf(kCase))
                << c.name;
        }
        if (phase.is<ChargingCaseEnrollmentPhase::Failed>()) {
            EXPECT_EQ(std::get<ChargingCaseEnrollmentPhase::Failed>(phase.value).message,
                      ChargingCaseEnrollmentSession::failureMessage)
                << c.name;
            EXPECT_EQ(f.loggedCount("🔴"), 1U) << c.name;
        }
        const bool ended = phase.is<ChargingCaseEnrollmentPhase::Finished>() || phase.is<ChargingCaseEnrollmentPhase::Failed>();
        EXPECT_EQ(f.session->isActive(), !ended) << c.name;
        // One line per phase change, none for an assignment of the same phase.
        EXPECT_EQ(f.loggedCount("Phase: "), c.phases.size() - 1) << c.name;
    }
}

// activate() while active and invalidate() while inactive change nothing and
// log nothing; a new activation keeps the entries and makes a new central.
TEST(ChargingCaseEnrollmentSession, ActivationIsIdempotentAndARestartKeepsEntries) {
    EnrollmentFixture f({buds(1, kWorn, 0), buds(2, kInCase, kOpen)});
    f.onMain([&] { f.session->invalidate(); });
    EXPECT_TRUE(f.logged().empty());
    EXPECT_FALSE(f.session->isActive());
    EXPECT_EQ(f.centrals.size(), 0U);

    f.activate();
    const auto linesAfterFirst = f.logged().size();
    f.activate();
    EXPECT_EQ(f.logged().size(), linesAfterFirst);
    EXPECT_EQ(f.centrals.size(), 1U);
    f.play();
    EXPECT_EQ(f.entries(), (std::vector<std::string>{"0/0/0", "3/3/0"}));
    EXPECT_EQ(f.session->phase(), ChargingCaseEnrollmentPhase::closeCase());

    f.onMain([&] { f.session->invalidate(); });
    EXPECT_FALSE(f.centrals.back()->isScanning());
    EXPECT_EQ(f.loggedCount("Invalidate"), 1U);
    // The phase and the entries stay as they were.
    EXPECT_EQ(f.session->phase(), ChargingCaseEnrollmentPhase::closeCase());

    f.activate();
    EXPECT_EQ(f.centrals.size(), 2U);
    EXPECT_EQ(f.entries().size(), 2U);
    EXPECT_EQ(f.phases.values(),
              (std::vector<std::string>{"idle", "starting", "openCase", "placeBudsInCase", "closeCase", "starting", "openCase"}));
}

// The views each advertisement gives, including the fields' traps: caseState1
// is signed (8 to 15 are negative: closed), a level field above 100 means
// no bud, and only the low seven bits of a level field are the level.
TEST(ChargingCaseEnrollmentSession, HardwareStatesFromAdvertisementsTable) {
    struct BudCase {
        int status;
        int caseState1;
        std::uint32_t primary;
        std::uint32_t secondary;
    };
    const std::vector<BudCase> budCases = {
        {kWorn, 0, 0, 0},        {kWorn, 1, 2, 2},     {kInCase, 1, 3, 3},   {kInCase, 7, 3, 3},   {kInCase, 8, 1, 1},
        {kInCase, 15, 1, 1},     {kInCase, 0, 1, 1},
        {0x05, 1, 3, 0},         // primary in the case, secondary elsewhere
        {0x60, 1, 1, 3},         // only the secondary in the case: the primary reports buds in case too
        {0x40, 9, 1, 1},         // only the secondary's in-case bit, lid closed
    };
    for (const auto& c : budCases) {
        WexFoundation::ppairmfg record{};
        record.bytes[1] = 0x0E;
        record.bytes[2] = 0x20;
        record.bytes[3] = static_cast<std::uint8_t>(c.status);
        record.bytes[6] = static_cast<std::uint8_t>(0x40 | c.caseState1);  // high nibble: caseState2
        const auto [primary, secondary] = ChargingCaseEnrollmentSession::budHardwareStates(record);
        EXPECT_EQ(primary.rawValue, c.primary) << c.status << " " << c.caseState1;
        EXPECT_EQ(secondary.rawValue, c.secondary) << c.status << " " << c.caseState1;
    }

    struct CaseCase {
        int lid;
        int level5;
        int level6;
        std::uint32_t expected;
    };
    const std::vector<CaseCase> caseCases = {
        {0, 100, 100, 1}, {1, 100, 100, 3}, {7, 0, 0, 3},    {8, 50, 50, 1},      {0, 101, 50, 0},
        {1, 50, 127, 2},  {0, 0x80 | 50, 0x80 | 60, 1},     {0xFF, 50, 50, 1},
    };
    for (const auto& c : caseCases) {
        WexFoundation::casemfg record{{0x01, 0x24, 0x20, static_cast<std::uint8_t>(c.lid), 0x80,
                                       static_cast<std::uint8_t>(c.level5), static_cast<std::uint8_t>(c.level6)}};
        EXPECT_EQ(ChargingCaseEnrollmentSession::caseHardwareState(record).rawValue, c.expected)
            << c.lid << " " << c.level5 << " " << c.level6;
    }
}

TEST(ChargingCaseEnrollmentSession, DescriptionsTable) {
    EXPECT_EQ(HardwareState{}.description(), "");
    EXPECT_EQ(HardwareState::budsInCase.description(), "Buds In Case");
    EXPECT_EQ((HardwareState::lidOpen | HardwareState::budsInCase).description(), "Buds In Case, Lid Open");
    EXPECT_EQ(HardwareState{0x6}.description(), "Lid Open");

    const StateEntry empty{.timestamp = 0};
    const auto text = empty.description();
    EXPECT_TRUE(text.ends_with(" - Primary: () - Secondary: () - Case: ()")) << text;
    EXPECT_EQ(text.substr(0, text.find(" - ")), WexFoundation::formattedTimeForLog(WexBase::Date{0}));

    const std::vector<std::pair<ChargingCaseEnrollmentPhase, std::string>> phases = {
        {ChargingCaseEnrollmentPhase::idle(), "idle"},
        {ChargingCaseEnrollmentPhase::starting(), "starting"},
        {ChargingCaseEnrollmentPhase::openCase(), "openCase"},
        {ChargingCaseEnrollmentPhase::placeBudsInCase(), "placeBudsInCase"},
        {ChargingCaseEnrollmentPhase::closeCase(), "closeCase"},
        {ChargingCaseEnrollmentPhase::failed("try again"), "failed (try again)"},
    };
    for (const auto& [phase, expected] : phases) EXPECT_EQ(phase.description(), expected);
    WexFoundation::SmartChargingCase smartCase{.id = WexBase::UUID(), .properties = {}};
    EXPECT_EQ(ChargingCaseEnrollmentPhase::finished(smartCase).description(), "finished (" + smartCase.description() + ")");

    // Equality and hashing look at the payload of finished and failed.
    EXPECT_NE(ChargingCaseEnrollmentPhase::failed("a"), ChargingCaseEnrollmentPhase::failed("b"));
    EXPECT_NE(std::hash<ChargingCaseEnrollmentPhase>{}(ChargingCaseEnrollmentPhase::failed("a")),
              std::hash<ChargingCaseEnrollmentPhase>{}(ChargingCaseEnrollmentPhase::failed("b")));
    auto other = smartCase;
    other.state = 3;
    EXPECT_NE(ChargingCaseEnrollmentPhase::finished(smartCase), ChargingCaseEnrollmentPhase::finished(other));
}

// Without any LE backend (no system bus) the run ends as failed, with no central.
TEST(ChargingCaseEnrollmentSession, NoBackendEndsFailed) {
    EnrollmentFixture f({});
    auto session = ChargingCaseEnrollmentSession::make(
        headset(addressBytes(kBuds)), *WexCoreTesting::scannerKnowledge()->headsetProperties(0x200E),
        std::make_shared<EmptyDeviceRegistry>(), WexCoreTesting::scannerKnowledge(),
        {.makeCentral = []() -> std::shared_ptr<le::Central> { throw std::runtime_error("no system bus"); }});
    f.onMain([&] { session->activate(); });
    EXPECT_EQ(session->phase(), ChargingCaseEnrollmentPhase::failed(ChargingCaseEnrollmentSession::failureMessage));
    EXPECT_FALSE(session->isActive());
    f.onMain([&] { session.reset(); });
}

} // namespace CaseEnrollmentTesting
