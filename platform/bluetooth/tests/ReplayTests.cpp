/*
 * Plays Bluetooth LE traffic written as JSON lines and checks each stage: parsing and formatting,
 * delivery through ReplayCentral and ScriptedGattClient, the command-line tool, and recording a
 * replay to play it again. The in-process playback tests run on a ManualClock, so time passes when
 * a test advances it or calls playToEnd(), not by waiting. They subscribe first, then start and
 * play, and compare what the observers collected. Several tests share one fixture file and expect
 * numbers taken from its timeline, so a change to that file has to be carried into all of them.
 */
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/bluetooth/le/ReplayRecorder.hpp"
#include "platform/bluetooth/le/ScriptedGattClient.hpp"

#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace bt = platform::bluetooth;
namespace le = platform::bluetooth::le;
using platform::dispatch::ManualClock;
using namespace std::chrono_literals;

namespace {

// The folder comes from a macro that the build has to define as a string.
const std::string kFixture = std::string(WEXLO_TEST_FIXTURES) + "/replay_basic.jsonl";

// Parses the file anew on each call, so tests share no parsed lines. The second argument is the
// name that error messages put before the line number.
std::vector<le::ReplayLine> fixtureLines() {
    std::ifstream file(kFixture);
    return le::parseReplay(file, "replay_basic.jsonl");
}

// Turns the outcome of parsing into text, so a case that parses by mistake shows up as "no error"
// against the expected message. Exceptions of other types are not caught here and fail the calling
// test.
std::string formatError(const std::string& text) {
    std::istringstream input(text);
    try {
        le::parseReplay(input, "in.jsonl");
    } catch (const le::ReplayFormatError& error) {
        return error.errorDescription();
    }
    return "no error";
}

// Filled by two separate observers, so the order within each list is kept but not the order
// between a report and a state change.
struct Recorded {
    std::vector<le::Advertisement> reports;
    std::vector<le::CentralState> states;
};

} // namespace

TEST(ReplayFormat, MalformedLinesNameTheirLineAndFault) {
    // This valid line goes before each faulty one. The expected number 2 therefore proves that
    // lines count from one and that the message names the faulty line, not just the start of the
    // file.
    const std::string good = "{\"t\": 0, \"state\": \"poweredOn\"}\n";
    // Each pair holds a faulty line and its whole message, compared exactly, so new wording in the
    // parser has to be repeated here. The last case has a valid time but none of the keys that say
    // what happened.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"t\": 1, \"address\": ", "in.jsonl:2: not valid JSON"},
        {"[1, 2]", "in.jsonl:2: a line must be a JSON object"},
        {"{\"address\": \"AA:BB:CC:DD:EE:FF\", \"mfg\": \"4c00\"}", "in.jsonl:2: \"t\" must be a number of seconds from 0 to 1e9"},
        {"{\"t\": -1, \"state\": \"poweredOn\"}", "in.jsonl:2: \"t\" must be a number of seconds from 0 to 1e9"},
        {"{\"t\": 1e300, \"state\": \"poweredOn\"}", "in.jsonl:2: \"t\" must be a number of seconds from 0 to 1e9"},
        {"{\"t\": 1, \"state\": \"on\"}", "in.jsonl:2: \"state\" must be one of unknown, resetting, unsupported, unauthorized, poweredOff, poweredOn"},
        {"{\"t\": 1, \"address\": \"AA:BB\", \"mfg\": \"4c00\"}", "in.jsonl:2: \"AA:BB\" is not a Bluetooth address"},
        {"{\"t\": 1, \"address\": \"AA:BB:CC:DD:EE:FF\", \"mfg\": \"4c0\"}", "in.jsonl:2: \"mfg\" must be hexadecimal bytes"},
        {"{\"t\": 1, \"address\": \"AA:BB:CC:DD:EE:FF\", \"mfg\": 5}", "in.jsonl:2: \"mfg\" must be a text"},
        {"{\"t\": 1, \"address\": \"AA:BB:CC:DD:EE:FF\", \"mfg\": \"4c\", \"type\": \"static\"}", "in.jsonl:2: \"type\" must be \"public\" or \"random\", not \"static\""},
        {"{\"t\": 1, \"address\": \"AA:BB:CC:DD:EE:FF\", \"mfg\": \"4c\", \"rssi\": -60.5}", "in.jsonl:2: \"rssi\" must be a whole number from -128 to 127"},
        {"{\"t\": 1, \"address\": \"AA:BB:CC:DD:EE:FF\", \"mfg\": \"4c\", \"rssi\": 300}", "in.jsonl:2: \"rssi\" must be a whole number from -128 to 127"},
        {"{\"t\": 1, \"paired\": \"AA:BB:CC:DD:EE:FF\"}", "in.jsonl:2: \"paired\" must be an object"},
        {"{\"t\": 1, \"paired\": {\"address\": \"AA:BB:CC:DD:EE:FF\", \"connected\": 1}}", "in.jsonl:2: \"connected\" must be true or false"},
        {"{\"t\": 1, \"unpaired\": 5}", "in.jsonl:2: \"unpaired\" must be a text"},
        {"{\"t\": 1, \"gatt\": {\"address\": \"AA:BB:CC:DD:EE:FF\", \"services\": [1]}}", "in.jsonl:2: \"services\" must be an object"},
        {"{\"t\": 1, \"gatt\": {\"address\": \"AA:BB:CC:DD:EE:FF\", \"services\": {\"180F\": 5}}}",
         "in.jsonl:2: service \"180F\" must map characteristics to values"},
        {"{\"t\": 1, \"gatt\": {\"address\": \"AA:BB:CC:DD:EE:FF\", \"services\": {\"180F\": {\"2A19\": \"5\"}}}}",
         "in.jsonl:2: the value of \"2A19\" must be hexadecimal bytes"},
        {"{\"t\": 1, \"linkLost\": 1}", "in.jsonl:2: \"linkLost\" must be a text"},
        {"{\"t\": 1}", "in.jsonl:2: a line needs \"address\", \"state\", \"paired\", \"unpaired\", \"gatt\" or \"linkLost\""},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(formatError(good + line + "\n"), expected) << line;
    EXPECT_EQ(formatError("{\"t\": 2, \"state\": \"poweredOn\"}\n\n{\"t\": 1, \"state\": \"poweredOff\"}\n"),
              "in.jsonl:3: \"t\" goes back from 2 to 1");
}

// Replay files may come from another machine: a line nesting arrays deeper
// than the base layer's readers allow is refused before it is parsed (an
// array 15,000 deep under an ignored key, followed by one more key, once
// overflowed the stack while the parsed object was copied).
TEST(ReplayFormat, LinesNestingDeeperThanTheLimitAreRefused) {
    // Builds balanced, otherwise empty arrays: nested(2) gives [[]].
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string hostile = "{\"t\": 1, \"x\": " + nested(15000) + ", \"state\": \"poweredOn\"}";
    EXPECT_EQ(formatError(hostile + "\n"), "in.jsonl:1: nesting deeper than 512 levels");
    // The boundary from above: 512 arrays plus the object around them make 513 levels, one too
    // many.
    EXPECT_EQ(formatError("{\"t\": 1, \"x\": " + nested(512) + ", \"state\": \"poweredOn\"}\n"),
              "in.jsonl:1: nesting deeper than 512 levels");
    // 512 levels with the line's own object, and brackets inside text, pass.
    const auto line = le::parseReplayLine("{\"t\": 1, \"x\": " + nested(511) + ", \"name\": \"[[\\\"{\", " +
                                          "\"address\": \"AA:BB:CC:DD:EE:FF\", \"mfg\": \"4c\", \"y\": \"" +
                                          std::string(600, '[') + "\"}");
    // The 600 brackets in "y" would break the limit alone if text were counted. The escaped quote
    // in "name" matters too: a scan that took it for the end of the text would from there on
    // confuse inside and outside. This check has to be an ASSERT because std::get throws when the
    // event is of another kind.
    ASSERT_TRUE(std::holds_alternative<le::ReplayAdvertisement>(line.event));
    EXPECT_EQ(std::get<le::ReplayAdvertisement>(line.event).name, "[[\"{");
}

TEST(ReplayFormat, FormattedLinesReadBackUnchanged) {
    for (const auto& line : fixtureLines()) {
        // Compares parsed lines rather than text, so the fixture may space or order its keys
        // differently from the formatter.
        EXPECT_EQ(le::parseReplayLine(le::formatReplayLine(line)), line) << le::formatReplayLine(line);
    }
}

// GATT lines script a peripheral for the scripted GATT client, on the clock.
TEST(ReplayFormat, GattLinesScriptPeripheralsAndTheirLinks) {
    // One service is written as a full lower-case UUID and has to come back in the short form
    // 180F. 2A24 has both a value and a read error, and the error has to win when it is read. The
    // null for 1812 becomes a service whose characteristics are nullopt, which is not the same as
    // an empty list.
    std::istringstream input(
        "{\"t\": 0, \"gatt\": {\"address\": \"5A:11:22:33:44:55\", \"type\": \"random\", \"name\": \"Phone\", "
        "\"services\": {\"0000180f-0000-1000-8000-00805f9b34fb\": {\"2a19\": \"32\"}, \"180A\": {\"2A24\": \"6950\"}, \"1812\": null}, "
        "\"readErrors\": {\"2A24\": \"org.bluez.Error.NotPermitted\"}}}\n"
        "{\"t\": 2, \"linkLost\": \"5A:11:22:33:44:55\"}\n");
    const auto lines = le::parseReplay(input, "gatt.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) EXPECT_EQ(le::parseReplayLine(le::formatReplayLine(line)), line) << le::formatReplayLine(line);

    ManualClock clock;
    le::ScriptedGattClient gatt(clock);
    std::vector<le::GattEvent> events;
    auto token = gatt.observe([&](const le::GattEvent& event) { events.push_back(event); });
    gatt.play(lines);
    const auto phone = le::peripheralIdentifier(*bt::BluetoothAddress::fromString("5A:11:22:33:44:55"), bt::AddressType::random);
    gatt.connect(phone);
    gatt.drain();
    const auto services = gatt.services(phone).services;
    ASSERT_EQ(services.size(), 3u);
    EXPECT_EQ(services[0], (le::GattService{"180F", std::vector<std::string>{"2A19"}}));
    EXPECT_EQ(services[2], (le::GattService{"1812", std::nullopt}));
    // Both reads are requested while the link stands, and only then does the clock reach the
    // linkLost line at 2 s. That fixes the order of the four events checked by index below:
    // connected, the value, the read error, disconnected.
    gatt.readValue(phone, "180F", "2A19");
    gatt.readValue(phone, "180A", "2A24");
    clock.advance(2s);
    gatt.drain();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, le::GattEvent::Kind::connected);
    EXPECT_EQ(events[1].value, WexBase::Data{0x32});
    EXPECT_EQ(events[2].error, (bt::BluezCallError{bt::BluezCallError::Code::notPermitted, "org.bluez.Error.NotPermitted"}));
    EXPECT_EQ(events[3].kind, le::GattEvent::Kind::disconnected);
    ASSERT_TRUE(events[3].error) << "lost, not asked for";
    EXPECT_EQ(events[3].error->code, bt::BluezCallError::Code::failed);
    EXPECT_FALSE(gatt.isConnected(phone));
}

TEST(ReplayCentral, PlaysLinesAtTheirTimesWhileScanningAndPoweredOn) {
    ManualClock clock;
    // receivedAt is a point in time on this clock, so the start is kept to turn it into the 6 s
    // offset checked below.
    const auto origin = clock.now();
    le::ReplayCentral replay(fixtureLines(), clock);
    Recorded recorded;
    auto states = replay.observeState([&](le::CentralState state) { recorded.states.push_back(state); });
    auto reports = replay.observeAdvertisements([&](const le::Advertisement& report) { recorded.reports.push_back(report); });

    // begin() starts the timeline and start() starts scanning, and the two are independent. The
    // fixture has a report at 1 s, as the tool's output further down shows. Since scanning starts
    // after it, that report is lost rather than delivered late.
    replay.begin();
    clock.advance(1s); // before start(): nothing is reported
    EXPECT_TRUE(recorded.reports.empty());
    EXPECT_FALSE(replay.isScanning());
    replay.start({});
    EXPECT_TRUE(replay.isScanning());
    replay.playToEnd(clock);

    EXPECT_EQ(recorded.states, (std::vector<le::CentralState>{le::CentralState::unknown, le::CentralState::poweredOn,
                                                               le::CentralState::poweredOff, le::CentralState::poweredOn}));
    // 2.25: Find My not accepted; 4: powered off; 6: delivered.
    ASSERT_EQ(recorded.reports.size(), 1u);
    const auto& report = recorded.reports[0];
    const auto at = *bt::BluetoothAddress::fromString("5A:11:22:33:44:55");
    EXPECT_EQ(report.peripheral, le::peripheralIdentifier(at, bt::AddressType::random));
    EXPECT_EQ(report.address, at);
    EXPECT_EQ(report.rssi, -70);
    EXPECT_EQ(report.manufacturerData, (WexBase::Data{0x4C, 0x00, 0x07, 0x19, 0x0E, 0x20, 0x0D}));
    EXPECT_EQ(report.receivedAt - origin, 6s);
    EXPECT_FALSE(report.isRefresh);
    EXPECT_EQ(replay.address(report.peripheral), (le::PeripheralAddress{at, bt::AddressType::random}));
    // An identifier that the replay has not met gives nullopt instead of a made-up address.
    EXPECT_EQ(replay.address(WexBase::UUID()), std::nullopt);
    EXPECT_TRUE(replay.directory().pairedDevices().empty()) << "unpaired at 7";
}

TEST(ReplayCentral, RequestDecidesWhichTypesPassAndMissingRssiReadsAsZero) {
    ManualClock clock;
    le::ReplayCentral replay(fixtureLines(), clock);
    std::vector<le::Advertisement> reports;
    auto token = replay.observeAdvertisements([&](const le::Advertisement& report) { reports.push_back(report); });
    // Scanning is on before the timeline begins, so the report at 1 s now arrives. Stopping the
    // clock at 2.5 s takes in the one at 2.25 s as well, and leaves the paired device in the
    // directory, since it is unpaired only at 7 s.
    replay.start({.acceptFindMy = true});
    replay.begin();
    clock.advance(2500ms);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].name, "Buds");
    // Index 2 is the first byte after the two-byte company identifier. This is the 2.25 s line,
    // which the default request of the test above leaves out and acceptFindMy lets through.
    EXPECT_EQ(reports[1].manufacturerData[2], 0x12);
    EXPECT_EQ(reports[1].rssi, 0);
    EXPECT_EQ(reports[1].name, std::nullopt);
    const auto paired = replay.directory().pairedDevices();
    ASSERT_EQ(paired.size(), 1u);
    EXPECT_EQ(paired[0].alias, "Kitchen Buds");
    EXPECT_EQ(paired[0].productId, 0x200E);
    EXPECT_TRUE(paired[0].connected);

    // The timeline still runs to its end, past the line at 6 s that the test above receives, so
    // only stop() can keep the count at 2.
    replay.stop();
    replay.playToEnd(clock);
    EXPECT_EQ(reports.size(), 2u) << "nothing after stop()";
}

TEST(ReplayCentral, FileWithoutStateLinesPlaysPoweredOn) {
    ManualClock clock;
    // No line sets a state here. A replay that waited for poweredOn to be announced would drop
    // this report.
    std::istringstream input("{\"t\": 1, \"address\": \"5A:11:22:33:44:55\", \"mfg\": \"4c000701\", \"rssi\": 127}\n");
    le::ReplayCentral replay(le::parseReplay(input, "in"), clock);
    std::vector<le::Advertisement> reports;
    auto token = replay.observeAdvertisements([&](const le::Advertisement& report) { reports.push_back(report); });
    replay.start({});
    // There is no begin() before this call, so the test also relies on playToEnd() to start the
    // timeline.
    replay.playToEnd(clock);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rssi, 127) << "the radio's 'not available' passes through";
    EXPECT_EQ(replay.state(), le::CentralState::poweredOn);
}

// Lines without manufacturer data, or with another company's, reach only a
// request for every advertiser; a headset request still sees only its own.
TEST(ReplayCentral, EveryAdvertiserRequestPassesAnyLineThrough) {
    // Each line has its own rssi, so the list of rssi values alone tells which lines came through
    // and in what order. The first and last share an address, which the peripheral comparison
    // below uses.
    const std::string file = "{\"t\": 1, \"address\": \"5A:11:22:33:44:55\", \"rssi\": -70}\n"
                             "{\"t\": 2, \"address\": \"5A:11:22:33:44:66\", \"mfg\": \"060001\", \"rssi\": -80}\n"
                             "{\"t\": 3, \"address\": \"5A:11:22:33:44:77\", \"mfg\": \"4c000701\", \"rssi\": -50}\n"
                             "{\"t\": 4, \"address\": \"5A:11:22:33:44:55\", \"rssi\": -71}\n";
    for (const bool every : {false, true}) {
        SCOPED_TRACE(every ? "every advertiser" : "headsets");
        // Each pass gets a new clock and replay, because the pass before has played its own to the
        // end.
        ManualClock clock;
        std::istringstream input(file);
        le::ReplayCentral replay(le::parseReplay(input, "in"), clock);
        std::vector<le::Advertisement> reports;
        auto token = replay.observeAdvertisements([&](const le::Advertisement& report) { reports.push_back(report); });
        replay.start({.everyAdvertiser = every});
        replay.playToEnd(clock);
        std::vector<int> rssis;
        for (const auto& report : reports) rssis.push_back(report.rssi);
        EXPECT_EQ(rssis, every ? std::vector<int>({-70, -80, -50, -71}) : std::vector<int>({-50}));
        // The indexes up to 3 exist only in this pass; the headset request leaves a single report.
        if (every) {
            EXPECT_TRUE(reports[0].manufacturerData.empty());
            EXPECT_EQ(reports[1].manufacturerData, (WexBase::Data{0x06, 0x00, 0x01}));
            EXPECT_EQ(reports[0].peripheral, reports[3].peripheral) << "duplicates arrive as they came";
        }
    }
}

TEST(ReplayFormat, AdvertisementWithoutDataRoundTripsWithoutMfg) {
    const auto line = le::parseReplayLine("{\"t\": 1, \"address\": \"5A:11:22:33:44:55\", \"rssi\": -70}");
    const auto text = le::formatReplayLine(line);
    // The key has to be left out altogether, not written with an empty text.
    EXPECT_EQ(text.find("mfg"), std::string::npos) << text;
    EXPECT_EQ(le::parseReplayLine(text), line);
}

TEST(ReplayTool, PrintsOneLinePerReportAndRejectsBadFiles) {
    const auto child = WexTesting::spawnWithOutput({WEXLO_LE_REPLAY, kFixture});
    // Reading comes before waitpid(): a child whose output nobody takes can block on writing and
    // never exit.
    const auto output = WexTesting::readOutput(child.output, 20s);
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    // Checked only after the descriptor is closed and the child reaped, so a failed read leaves
    // neither behind.
    ASSERT_TRUE(output);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto peripheral = le::peripheralIdentifier(*bt::BluetoothAddress::fromString("5A:11:22:33:44:55"),
                                                     bt::AddressType::random).uuidString();
    // Compared as exact text, so key order and number format are part of the tool's contract. The
    // 2.25 s line shows both defaults: a missing rssi prints as 0, while a missing name leaves its
    // key out.
    EXPECT_EQ(*output,
              "{\"t\":1.0,\"peripheral\":\"" + peripheral +
                  "\",\"address\":\"5A:11:22:33:44:55\",\"type\":\"random\",\"rssi\":-60,\"mfg\":\"4c0007190e200b\",\"name\":\"Buds\"}\n"
                  "{\"t\":2.25,\"peripheral\":\"" + peripheral +
                  "\",\"address\":\"5A:11:22:33:44:55\",\"type\":\"random\",\"rssi\":0,\"mfg\":\"4c00120701\"}\n"
                  "{\"t\":6.0,\"peripheral\":\"" + peripheral +
                  "\",\"address\":\"5A:11:22:33:44:55\",\"type\":\"random\",\"rssi\":-70,\"mfg\":\"4c0007190e200d\"}\n");

    WexTesting::TemporaryFolder folder;
    const auto bad = folder.path() / "bad.jsonl";
    std::ofstream(bad) << "{\"t\": 0, \"state\": \"poweredOn\"}\n{\"t\": 1, \"address\": 3}\n";
    const auto failing = WexTesting::spawnWithOutput({WEXLO_LE_REPLAY, bad.string()});
    WexTesting::readOutput(failing.output, 20s);
    close(failing.output);
    waitpid(failing.pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST(ReplayRecorder, RecordingReplaysToTheSameReportsUnderConsistentNewAddresses) {
    ManualClock clock;
    const auto originalStart = clock.now();
    le::ReplayCentral original(fixtureLines(), clock);
    std::ostringstream recording;
    std::vector<le::Advertisement> originalReports;
    {
        // The recorder is attached before start(), so it sees the session from its beginning. The
        // block ends its life before the recording is read, while the central, directory and
        // stream it was given still exist.
        le::ReplayRecorder recorder(original, &original.directory(), recording, clock);
        auto token = original.observeAdvertisements([&](const le::Advertisement& report) { originalReports.push_back(report); });
        // Both extra kinds are accepted so that the 2.25 s report is recorded too. The replayed
        // central below needs the same request, or the counts would differ.
        original.start({.acceptFindMy = true, .acceptOtherTypes = true});
        original.playToEnd(clock);
    }

    std::istringstream input(recording.str());
    const auto lines = le::parseReplay(input, "recording");
    ASSERT_EQ(lines.size(), 9u) << recording.str(); // states (4), paired, unpaired, reports (3)
    ManualClock replayClock;
    const auto replayStart = replayClock.now();
    le::ReplayCentral replayed(lines, replayClock);
    std::vector<le::Advertisement> replayedReports;
    auto token = replayed.observeAdvertisements([&](const le::Advertisement& report) { replayedReports.push_back(report); });
    replayed.start({.acceptFindMy = true, .acceptOtherTypes = true});
    replayed.begin();
    // 6.5 s lies after the last report at 6 s and before the unpairing at 7 s, so the reports and
    // the paired device can both be checked at this point.
    replayClock.advance(6500ms); // before the unpaired line

    ASSERT_EQ(replayedReports.size(), originalReports.size());
    // All three reports come from one address, so the first one sets the replacement and the later
    // ones have to match it.
    std::optional<bt::BluetoothAddress> replacement;
    for (std::size_t index = 0; index < originalReports.size(); ++index) {
        const auto& before = originalReports[index];
        const auto& after = replayedReports[index];
        EXPECT_EQ(after.manufacturerData, before.manufacturerData);
        EXPECT_EQ(after.rssi, before.rssi);
        EXPECT_EQ(after.name, before.name);
        EXPECT_EQ(after.addressType, before.addressType);
        // Each time is taken from the start of its own clock, as the two clocks are separate and
        // only the offsets have to agree.
        EXPECT_EQ(after.receivedAt - replayStart, before.receivedAt - originalStart) << index;
        EXPECT_NE(after.address, before.address);
        // The top two bits of a random address give its kind. For 0x5A, masking with 0xC0 leaves
        // 0x40, so the first byte of the replacement has to lie between 0x40 and 0x7F.
        EXPECT_EQ(after.address.bytes()[0] & 0xC0, before.address.bytes()[0] & 0xC0) << "the random address kind stays";
        if (replacement) {
            EXPECT_EQ(after.address, *replacement) << "one address, one replacement";
        }
        replacement = after.address;
    }
    const auto paired = replayed.directory().pairedDevices();
    ASSERT_EQ(paired.size(), 1u);
    // Paired devices get a replacement address as well, while alias and product id are kept.
    EXPECT_NE(paired[0].address.string(), "10:00:00:00:00:01");
    EXPECT_EQ(paired[0].alias, "Kitchen Buds");
    EXPECT_EQ(paired[0].productId, 0x200E);
    // Moves on to 7.5 s. Had the recorder used another replacement in the unpaired line, the
    // device would still be listed.
    replayClock.advance(1s);
    EXPECT_TRUE(replayed.directory().pairedDevices().empty()) << "the unpaired line names the same replacement";
}

TEST(ReplayCentral, FindMyPeripheralsComeFromTheInjectedSourceOnly) {
    ManualClock clock;
    le::ReplayCentral plain(fixtureLines(), clock);
    // Counts calls on the replay that was given no source. It has to stay at 0 even after the
    // other replay's source publishes.
    int deliveries = 0;
    auto none = plain.findMy().observe([&](const auto&) { ++deliveries; });

    // The test keeps its share of the source so that it can publish after handing it over. Neither
    // replay is played, so what is seen comes from publish() and not from the fixture.
    auto source = std::make_shared<le::MemoryFindMySource>();
    le::ReplayCentral injected(fixtureLines(), clock, source);
    std::vector<le::FindMyPeripheral> seen;
    auto token = injected.findMy().observe([&](const auto& peripherals) { seen = peripherals; });
    const le::FindMyPeripheral part{.identifier = WexBase::UUID(), .partIdentifier = 0, .name = "Buds"};
    source->publish({part});
    EXPECT_EQ(seen, std::vector<le::FindMyPeripheral>{part});
    EXPECT_EQ(deliveries, 0);
}
