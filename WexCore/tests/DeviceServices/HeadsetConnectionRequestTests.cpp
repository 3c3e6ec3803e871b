// The connection request's archive: what each archive decodes to, or the one
// fault line that refuses it; round trips through the binary property list;
// the text forms.

#include "WexCore/DeviceServices/HeadsetConnectionRequest.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "testing/LogLines.hpp"

#include "WexBase/ValuePropertyList.hpp"

#include <gtest/gtest.h>

namespace {

using WexBase::Data;
using WexBase::Value;
using WexCore::HeadsetConnectionRequest;
using WexFoundation::ListeningMode;
using Request = HeadsetConnectionRequest;
using Mic = HeadsetConnectionRequest::MicrophoneState;

// Upper case matters: the decoded id is compared with this text as uuidString prints it.
constexpr const char* kArchiveID = "0F8E7A6B-1C2D-4E3F-8A9B-0C1D2E3F4A5B";

// Takes loose key and value pairs instead of a request, so a case can leave out a key, give it a
// value of the wrong kind or combine keys that a request would not write together.
Value archiveWith(std::initializer_list<std::pair<std::string, Value>> entries) {
    return Value(Value::Dictionary(entries));
}

// The request's own lines, whatever else the process logs meanwhile.
std::vector<std::string> requestLines(WexTesting::LogLines& log) {
    std::vector<std::string> lines;
    for (auto& line : log.lines()) {
        // These two beginnings are what counts as a fault line. A new wording that starts
        // differently would be dropped here, and a check for an empty list would then pass in
        // spite of it, so its beginning has to be added.
        if (line.starts_with("Failed to decode property") || line.starts_with("Invalid ")) lines.push_back(line);
    }
    return lines;
}

// A row with a line expects a refusal; a row without one expects success and must set target,
// because the loop dereferences it.
struct ArchiveCase {
    const char* name;
    Value archive;
    // Either the request's target, mode and microphone ...
    std::optional<Request::Target> target;
    // Left empty, these two expect a request without that option: an absent key decodes to no
    // value, not to a default.
    std::optional<ListeningMode> mode = std::nullopt;
    std::optional<Mic> microphone = std::nullopt;
    // ... or the one line that refused it.
    const char* line = nullptr;
};

TEST(HeadsetConnectionRequestArchive, DecodesEachArchiveOrLogsWhyNot) {
    const Value id(kArchiveID);
    const Data six{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    // Decoding sets no length limit on an address: zero, seven and a million bytes are all
    // accepted below. The length matters later, when bluetoothAddress() is asked for.
    const Data huge(1'000'000, 0xAB);
    // The rows also fix which fault is reported when several could be. An archive that is no
    // dictionary fails on its id, and with both options at 9 the microphone is the one named,
    // although the mode is listed first. Numbers must be whole: 2.0 decodes as 2, transparency,
    // while 1.5 is refused. A flag or a text does not stand in for a number.
    const std::vector<ArchiveCase> cases = {
        {"a device id alone", archiveWith({{"id", id}, {"target.deviceID", "A1"}}), Request::Target::deviceID("A1")},
        {"no id, everything else valid",
         archiveWith({{"microphoneState", 0}, {"listeningMode", 1}, {"target", "nearest"}}), std::nullopt, {}, {},
         "Failed to decode property id"},
        {"id of another kind", archiveWith({{"id", Data{1, 2}}, {"target", "nearest"}}), std::nullopt, {}, {},
         "Failed to decode property id"},
        {"id that is no UUID", archiveWith({{"id", "not-a-uuid"}, {"target", "nearest"}}), std::nullopt, {}, {},
         "Failed to decode property id"},
        {"not a dictionary", Value(Value::Array{}), std::nullopt, {}, {}, "Failed to decode property id"},
        {"both targets: the id wins", archiveWith({{"id", id}, {"target.deviceAddress", six}, {"target.deviceID", "B2"}}),
         Request::Target::deviceID("B2")},
        {"nearest", archiveWith({{"id", id}, {"target", "nearest"}}), Request::Target::nearest()},
        {"favorite", archiveWith({{"id", id}, {"target", "favorite"}}), Request::Target::favorite()},
        {"Nearest is not nearest", archiveWith({{"id", id}, {"target", "Nearest"}}), std::nullopt, {}, {},
         "Failed to decode property target. Invalid value: Nearest"},
        {"no target", archiveWith({{"id", id}, {"listeningMode", 1}}), std::nullopt, {}, {},
         "Failed to decode property target"},
        {"target of another kind", archiveWith({{"id", id}, {"target", 1}}), std::nullopt, {}, {},
         "Failed to decode property target"},
        {"device id of another kind", archiveWith({{"id", id}, {"target.deviceID", six}}), std::nullopt, {}, {},
         "Failed to decode property target"},
        {"address of another kind", archiveWith({{"id", id}, {"target.deviceAddress", "0a:1b"}}), std::nullopt, {}, {},
         "Failed to decode property target"},
        {"empty address", archiveWith({{"id", id}, {"target.deviceAddress", Data{}}}), Request::Target::deviceAddress({})},
        {"seven-byte address", archiveWith({{"id", id}, {"target.deviceAddress", Data(7, 1)}}),
         Request::Target::deviceAddress(Data(7, 1))},
        {"million-byte address", archiveWith({{"id", id}, {"target.deviceAddress", huge}}),
         Request::Target::deviceAddress(huge)},
        {"every option", archiveWith({{"id", id}, {"microphoneState", 1}, {"listeningMode", 3}, {"target.deviceAddress", six}}),
         Request::Target::deviceAddress(six), ListeningMode::adaptive, Mic::disabled},
        {"microphone 0 present is enabled", archiveWith({{"id", id}, {"microphoneState", 0}, {"target", "nearest"}}),
         Request::Target::nearest(), std::nullopt, Mic::enabled},
        {"a whole real is its integer", archiveWith({{"id", id}, {"listeningMode", 2.0}, {"target", "nearest"}}),
         Request::Target::nearest(), ListeningMode::transparency},
        {"microphone 2", archiveWith({{"id", id}, {"microphoneState", 2}, {"target", "nearest"}}), std::nullopt, {}, {},
         "Invalid MicrophoneState 2"},
        {"microphone as a flag", archiveWith({{"id", id}, {"microphoneState", true}, {"target", "nearest"}}),
         std::nullopt, {}, {}, "Invalid MicrophoneState true"},
        {"listening mode 4", archiveWith({{"id", id}, {"listeningMode", 4}, {"target", "nearest"}}), std::nullopt, {}, {},
         "Invalid ListeningMode 4"},
        {"listening mode -1", archiveWith({{"id", id}, {"listeningMode", -1}, {"target", "nearest"}}), std::nullopt, {},
         {}, "Invalid ListeningMode -1"},
        {"listening mode 1.5 is not cut to 1", archiveWith({{"id", id}, {"listeningMode", 1.5}, {"target", "nearest"}}),
         std::nullopt, {}, {}, "Invalid ListeningMode 1.5"},
        {"listening mode as text", archiveWith({{"id", id}, {"listeningMode", "1"}, {"target", "nearest"}}), std::nullopt,
         {}, {}, "Invalid ListeningMode \"1\""},
        {"the microphone is checked before the mode",
         archiveWith({{"id", id}, {"listeningMode", 9}, {"microphoneState", 9}, {"target", "nearest"}}), std::nullopt,
         {}, {}, "Invalid MicrophoneState 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case, made before decoding, keeps the lines of one case out of the
        // next.
        WexTesting::LogLines log;
        const auto request = Request::fromArchive(c.archive);
        if (c.line) {
            EXPECT_FALSE(request.has_value());
            // Comparing the whole list demands exactly one fault line, so a decoder that went on
            // after the first fault and logged a second would fail here.
            EXPECT_EQ(requestLines(log), std::vector<std::string>{c.line});
            continue;
        }
        // An assertion that ends the test, because the lines below dereference the request.
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->id().uuidString(), kArchiveID);
        EXPECT_EQ(request->target(), *c.target);
        EXPECT_EQ(request->listeningMode(), c.mode);
        EXPECT_EQ(request->microphoneState(), c.microphone);
        // An accepted archive logs no fault, not even when it carries both targets and one of them
        // is passed over.
        EXPECT_TRUE(requestLines(log).empty());
    }
}

TEST(HeadsetConnectionRequestArchive, RoundTripsThroughAPropertyListInKeyOrder) {
    WexFoundation::Device device;
    device.id = "DEVICE-1";
    WexFoundation::DeviceDescription description;
    description.id = "DESCRIPTION-2";
    // Together these cover the four kinds of target, and each option both set and unset. The first
    // two take their target from the id of a device and of a description.
    const std::vector<Request> requests = {
        Request(device),
        Request(description),
        Request(Request::Target::deviceAddress({1, 2, 3, 4, 5, 6}), ListeningMode::normal, Mic::enabled),
        Request(Request::Target::favorite(), ListeningMode::noiseCancellation, std::nullopt),
        Request(Request::Target::nearest(), std::nullopt, Mic::disabled),
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.description());
        const auto bytes = WexBase::ValuePropertyList::write(request.archive(), WexBase::PropertyListFormat::binary);
        // A failed decode yields an empty optional, which is unequal to the request, so it shows
        // as a failed comparison and not as a crash.
        EXPECT_EQ(Request::fromArchive(WexBase::ValuePropertyList::read(bytes)), request);
    }
    // Options that are not set leave no key behind, so this request writes two keys and not four.
    EXPECT_EQ(requests[0].archive().dictionaryValue()->keys(), (std::vector<std::string>{"id", "target.deviceID"}));
    EXPECT_EQ(requests[1].target(), Request::Target::deviceID("DESCRIPTION-2"));
    // The keys come out in this fixed order, which is not alphabetical: target comes last, after
    // both options.
    EXPECT_EQ(requests[2].archive().dictionaryValue()->keys(),
              (std::vector<std::string>{"id", "microphoneState", "listeningMode", "target.deviceAddress"}));
    // The zero has to be written out: without the key the archive would decode to no microphone
    // change instead of enabled.
    EXPECT_EQ(requests[2].archive()["microphoneState"], Value(0)) << "enabled travels as 0";
    // Targets that carry no data share the key "target" and are told apart by its text; an id or
    // an address has a key of its own.
    EXPECT_EQ(requests[3].archive()["target"], Value("favorite"));
    EXPECT_NE(Request(device).id(), Request(device).id()) << "each request made here has its own id";
}

TEST(HeadsetConnectionRequestText, DescribesEachTargetAndTheRequest) {
    const Data six{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    // Decoding a fixed archive gives a known id to compare with; a request built through a
    // constructor would get a new one and its text would differ on each run.
    const auto request = *Request::fromArchive(
        archiveWith({{"id", kArchiveID}, {"listeningMode", 1}, {"microphoneState", 1}, {"target.deviceAddress", six}}));
    // The request prints the address with dashes, while the target below prints the same six bytes
    // with colons. Mode 1 reads as ANC and microphone 1 as disabled.
    EXPECT_EQ(request.description(),
              std::string("HeadsetConnectionRequest(") + kArchiveID + ", deviceAddress: 0a-1b-2c-3d-4e-5f, ANC, mic: disabled)");
    EXPECT_EQ(request.target().description(), "Address: 0a:1b:2c:3d:4e:5f");
    EXPECT_EQ(request.target().bluetoothAddress(), WexFoundation::WCBluetoothAddress(six));

    // Unset options still take their place in the text, as a phrase in brackets, so the fields
    // keep their positions.
    const auto plain = *Request::fromArchive(archiveWith({{"id", kArchiveID}, {"target.deviceID", "A1"}}));
    EXPECT_EQ(plain.description(), std::string("HeadsetConnectionRequest(") + kArchiveID +
                                       ", deviceID: A1, (no listening mode), mic: (no mic change))");

    const std::vector<std::pair<Request::Target, std::string>> targets = {
        {Request::Target::deviceID("A1"), "ID: \"A1\""},
        {Request::Target::nearest(), "Nearest"},
        {Request::Target::favorite(), "Favorite"},
        {Request::Target::deviceAddress(Data(7, 1)), "Address: "},
    };
    // The seven-byte address has no printable form, so its text stops after "Address: ".
    for (const auto& [target, text] : targets) EXPECT_EQ(target.description(), text);
    EXPECT_EQ(Request::Target::deviceAddress(Data(7, 1)).bluetoothAddress(), std::nullopt)
        << "only six bytes make an address to act on";
    // Like the seven bytes above, an empty address passes decoding, so code that acts on a target
    // has to handle an empty result here.
    EXPECT_EQ(Request::Target::deviceAddress({}).bluetoothAddress(), std::nullopt);
}

} // namespace
