/*
 * Checks that the records and payloads of the now-playing model survive being written and read
 * back, and pins the forms they are written in. Records go through a keyed value tree and a
 * property list, payloads through XPC dictionaries. One table covers the round trips. The other
 * tests edit written forms, dropping keys or changing types, and check which gaps read as defaults
 * and which fail. The two paths report failure differently: keyed reading throws DecodingError,
 * while fromXPC returns an empty result.
 */
#include "NowPlayingFixtures.hpp"

#include "now-playing/model/NowPlayingCommandData.hpp"
#include "now-playing/model/NowPlayingContainer.hpp"
#include "now-playing/model/NowPlayingSystemPlaybackQueueRequest.hpp"

#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace WexNowPlaying;
using namespace WexNowPlaying::testing;
using WexBase::Value;
using WexFoundation::Coding::DecodingError;
using WexFoundation::Coding::fromValue;
using WexFoundation::Coding::toValue;
using platform::xpc::XPCObject;

namespace {

// The keyed form through the tree and through a binary property list.
template <class R>
bool roundTripsKeyed(const R& record) {
    // Needs an operator== on the record, and tests the tree alone first, so both forms have to
    // give back an equal value.
    const bool throughTree = fromValue<R>(toValue(record)) == record;
    const auto bytes = WexFoundation::Coding::toPropertyList(record, WexBase::PropertyListFormat::binary);
    return throughTree && WexFoundation::Coding::fromPropertyList<R>(bytes) == record;
}

// The payload types name their comparison methods differently, so the caller passes the method
// itself. A payload that does not read back ends the check before the empty result is
// dereferenced.
template <class P>
bool roundTripsPayload(const P& payload, bool (P::*isEqual)(const P*) const) {
    const auto back = P::fromXPC(payload.toXPC());
    return back && (payload.*isEqual)(&*back);
}

// Wrapping each check in a std::function lets one table hold round trips of unrelated types.
// Nothing runs until the loop at the end of the test calls it.
struct RoundTrip {
    std::string name;
    std::function<bool()> check;
};

TEST(NowPlayingRecordCoding, EveryRecordAndPayloadSurvivesItsRoundTrip) {
    NowPlayingInfo bare = NowPlayingInfo::placeholder(); // no image, album or details
    const auto process = NowPlayingProcessInfo::make(fullProcessData());
    NowPlayingProcessInfo plainProcess{0, "com.example.app", std::nullopt, "App", std::nullopt, std::nullopt};
    const NowPlayingDeviceData bareDevice("D", std::nullopt, std::nullopt, "N", std::nullopt, 0, "M", "L");

    // Lambdas marked [&] refer to the locals above, so the table must not outlive them. A command
    // with empty options is listed apart from one without, since the first writes a dictionary
    // that holds nothing. INT64_MAX in the store data would not survive a detour through a double.
    const std::vector<RoundTrip> table = {
        {"command", [] { return roundTripsKeyed(NowPlayingCommand::skipBackward(15).disabled(true)); }},
        {"command without options", [] { return roundTripsKeyed(NowPlayingCommand::play()); }},
        {"command with empty options", [] { return roundTripsKeyed(NowPlayingCommand{MRCommand::stop, true, Value::Dictionary{}}); }},
        {"process", [&] { return roundTripsKeyed(process); }},
        {"process without optionals", [&] { return roundTripsKeyed(plainProcess); }},
        {"info", [] { return roundTripsKeyed(fullInfo()); }},
        {"placeholder info", [&] { return roundTripsKeyed(bare); }},
        {"playback", [] { return roundTripsKeyed(fullInfo().playback); }},
        {"snapshot", [] { return roundTripsKeyed(fullInfo().playbackSnapshot()); }},
        {"store data", [] { return roundTripsKeyed(StoreData{-1, 2, INT64_MAX, 0}); }},
        {"details", [] { return roundTripsKeyed(*fullInfo().details); }},
        {"command payload",
         [] { return roundTripsPayload(NowPlayingCommandData(NowPlayingCommand::changePlaybackRate(1.5f)), &NowPlayingCommandData::isEqualTo); }},
        {"device payload", [] { return roundTripsPayload(fullDeviceData(), &NowPlayingDeviceData::isEqualToDeviceData); }},
        {"bare device payload", [&] { return roundTripsPayload(bareDevice, &NowPlayingDeviceData::isEqualToDeviceData); }},
        {"origin payload", [] { return roundTripsPayload(fullOriginData(), &NowPlayingOriginData::isEqualToProcessData); }},
        {"process payload", [] { return roundTripsPayload(fullProcessData(), &NowPlayingProcessData::isEqualToProcessData); }},
        {"playback request",
         [] {
             // Compared by fields: the identifiers have to return, and the kind of request that
             // was not made has to stay absent.
             const auto request = NowPlayingSystemPlaybackQueueRequest::initWithTrackIdentifiers({"1", "2"});
             const auto back = NowPlayingSystemPlaybackQueueRequest::fromXPC(request.toXPC());
             return back && back->trackIdentifiers == request.trackIdentifiers && !back->stationIdentifier;
         }},
        {"station request",
         [] {
             const auto request = NowPlayingSystemPlaybackQueueRequest::initWithStationIdentifier("ra.1");
             const auto back = NowPlayingSystemPlaybackQueueRequest::fromXPC(request.toXPC());
             return back && back->stationIdentifier == "ra.1" && !back->trackIdentifiers;
         }},
    };
    // EXPECT rather than ASSERT, so one failing record does not hide the ones after it.
    for (const auto& entry : table) EXPECT_TRUE(entry.check()) << entry.name;
}

TEST(NowPlayingRecordCoding, WrittenFormsUseTheStatedKeys) {
    const Value command = toValue(NowPlayingCommand::play());
    // Comparing the whole dictionary also proves that absent options write no "options" key at
    // all.
    EXPECT_EQ(command, (Value(Value::Dictionary{{"id", 0}, {"isEnabled", true}})));

    // The display identifier under "bundleIdentifier", the client's beside it.
    const Value process = toValue(NowPlayingProcessInfo::make(fullProcessData()));
    // The two identifiers differ in the fixture, so swapping the keys would fail here.
    EXPECT_EQ(process["bundleIdentifier"], Value("com.example.player"));
    EXPECT_EQ(process["clientBundleIdentifier"], Value("com.example.player.helper"));
    EXPECT_EQ(process["visibility"], Value(2));

    // Commands as a list alternating number and command.
    const Value playback = toValue(fullInfo().playback);
    // Stops the test if the commands are no list, because the next line dereferences the pointer.
    ASSERT_NE(playback["commands"].arrayValue(), nullptr);
    // Two commands take four places: number, command, number, command.
    EXPECT_EQ(playback["commands"].arrayValue()->size(), 4u);
    EXPECT_EQ(playback["commands"][0], Value(1));

    // No image, album or details: an "artwork" that holds nothing, no "album", no "details".
    const Value info = toValue(NowPlayingInfo::placeholder());
    const auto* record = info.dictionaryValue();
    // Guards the lookups below, which go through this pointer.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(info["artwork"], Value(Value::Dictionary{}));
    EXPECT_FALSE(record->contains("album"));
    EXPECT_FALSE(record->contains("details"));

    const XPCObject device = fullDeviceData().toXPC();
    // find() gives a pointer to the entry, which is dereferenced here directly; a missing key
    // would crash the test instead of failing it.
    EXPECT_EQ(device.find("identifier")->stringValue(), "DEV-1");
    EXPECT_EQ(device.find("deviceClass")->int64Value(), 7);
    const XPCObject processArchive = fullProcessData().toXPC();
    EXPECT_EQ(processArchive.find("bundleIdentifier")->stringValue(), "com.example.player");
}

// A complete command apart from the options, so a row built with it can fail only because of them.
// The options travel as the bytes of a property list, not as a nested dictionary.
Value::Dictionary commandForm(Value options) {
    return Value::Dictionary{{"id", 25}, {"isEnabled", true}, {"options", std::move(options)}};
}

TEST(NowPlayingRecordCoding, CommandKeyedFormReadsAsStated) {
    struct Case {
        std::string name;
        Value::Dictionary form;
        bool fails;
        bool isEnabled;
        bool hasOptions;
    };
    // One list in binary and one dictionary in XML: the reader is not told the format, and what
    // the bytes hold decides whether there are options.
    const auto list = WexBase::ValuePropertyList::write(Value(Value::Array{1, 2}), WexBase::PropertyListFormat::binary);
    const auto dictionary = WexBase::ValuePropertyList::write(Value(Value::Dictionary{{"k", 1}}),
                                                              WexBase::PropertyListFormat::xml);
    // The id is the one strict key: missing or of another type, it throws. The flag falls back to
    // false in both cases. Options are stricter than the flag: bytes that are no property list, or
    // a value that is no bytes, throw, while a readable list just leaves the command without
    // options. The last two columns are not looked at in failing rows.
    const std::vector<Case> cases = {
        {"only an id", {{"id", 25}}, false, false, false},
        {"flag of another type", {{"id", 25}, {"isEnabled", "yes"}}, false, false, false},
        {"options of any property-list format", commandForm(dictionary), false, true, true},
        {"options that are a list", commandForm(list), false, true, false},
        {"options that are no property list", commandForm(WexBase::Data{'n', 'o', 'p', 'e'}), true, false, false},
        {"options that are no bytes", commandForm(5), true, false, false},
        {"no id", {{"isEnabled", true}}, true, false, false},
        {"id of another type", {{"id", "play"}}, true, false, false},
    };
    for (const auto& c : cases) {
        if (c.fails) {
            EXPECT_THROW(fromValue<NowPlayingCommand>(Value(c.form)), DecodingError) << c.name;
            continue;
        }
        const auto command = fromValue<NowPlayingCommand>(Value(c.form));
        // 25 is the id in each row that reads, so one expected command serves them all.
        EXPECT_EQ(command.id, MRCommand::changeRepeatMode) << c.name;
        EXPECT_EQ(command.isEnabled, c.isEnabled) << c.name;
        EXPECT_EQ(command.options.has_value(), c.hasOptions) << c.name;
    }
}

TEST(NowPlayingRecordCoding, PayloadArchivesMissingKeysReadAsStated) {
    // A command archive without "command" is play, disabled, without options:
    // the XPC layer has checked the peer, so such an archive is taken as sent.
    const auto command = NowPlayingCommandData::fromXPC(XPCObject::dictionary());
    // The lines below dereference the result, so an empty one has to end the test here.
    ASSERT_TRUE(command);
    EXPECT_EQ(command->command, 0);
    EXPECT_FALSE(command->isEnabled);
    EXPECT_FALSE(command->options);

    // Options holding a type outside texts, numbers and dictionaries: refused.
    const auto refused = NowPlayingCommandData::fromXPC(XPCObject::dictionary(
        {{"command", XPCObject::int64(1)},
         {"options", XPCObject::dictionary({{"k", XPCObject::data({1, 2})}})}}));
    EXPECT_FALSE(refused);

    // A device lacking one of its four texts is no device.
    for (const char* key : {"identifier", "name", "model", "localizedModel"}) {
        // Plain auto copies the entries, so erase() works on a private copy and each round lacks
        // exactly one key.
        auto archive = *fullDeviceData().toXPC().dictionaryEntries();
        archive.erase(key);
        EXPECT_FALSE(NowPlayingDeviceData::fromXPC(XPCObject::dictionary(archive))) << key;
    }
    const auto bareDevice = NowPlayingDeviceData::fromXPC(XPCObject::dictionary(
        {{"identifier", XPCObject::string("I")}, {"name", XPCObject::string("N")},
         {"model", XPCObject::string("M")}, {"localizedModel", XPCObject::string("L")}}));
    ASSERT_TRUE(bareDevice);
    // Absent texts stay absent instead of becoming empty strings, while the class number falls
    // back to 0.
    EXPECT_FALSE(bareDevice->groupID || bareDevice->stereoPairID || bareDevice->groupName);
    EXPECT_EQ(bareDevice->deviceClass, 0);

    // An origin with only an id; an origin whose device does not read has none.
    const auto origin = NowPlayingOriginData::fromXPC(XPCObject::dictionary({{"id", XPCObject::int64(9)}}));
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->id, 9);
    EXPECT_FALSE(origin->name || origin->isLocal || origin->device);
    const auto noDevice = NowPlayingOriginData::fromXPC(
        XPCObject::dictionary({{"id", XPCObject::int64(9)}, {"device", XPCObject::dictionary()}}));
    ASSERT_TRUE(noDevice);
    // An empty device dictionary lacks its required texts. That costs the origin its device, but
    // not the origin itself.
    EXPECT_FALSE(noDevice->device);

    // Processes: no ids or no name is nothing; "bundleIdentifier" alone is the client's.
    auto process = *fullProcessData().toXPC().dictionaryEntries();
    // The edits to this copy add up: with the client's key gone the display identifier takes its
    // place, and once that is erased below, no identifier is left and the read fails.
    process.erase("clientBundleIdentifier");
    const auto fromDisplayID = NowPlayingProcessData::fromXPC(XPCObject::dictionary(process));
    ASSERT_TRUE(fromDisplayID);
    EXPECT_EQ(fromDisplayID->clientBundleIdentifier, "com.example.player");
    process.erase("bundleIdentifier");
    EXPECT_FALSE(NowPlayingProcessData::fromXPC(XPCObject::dictionary(process)));
    // Starts from a fresh archive, so the name is the one thing missing.
    auto nameless = *fullProcessData().toXPC().dictionaryEntries();
    nameless.erase("name");
    EXPECT_FALSE(NowPlayingProcessData::fromXPC(XPCObject::dictionary(nameless)));

    // Visibility 0 and 4 name none.
    for (const std::int64_t raw : {0, 4}) {
        auto archive = *fullProcessData().toXPC().dictionaryEntries();
        archive["visibility"] = XPCObject::int64(raw);
        const auto read = NowPlayingProcessData::fromXPC(XPCObject::dictionary(archive));
        ASSERT_TRUE(read) << raw;
        EXPECT_FALSE(read->visibility) << raw;
        EXPECT_NE(read->description().find("visibility: Undefined"), std::string::npos);
    }
    // The constructor applies the same rule to a raw 0, and writing then leaves the key out
    // instead of storing 0.
    const NowPlayingProcessData invisible(1, "a", std::nullopt, "A", 0, std::nullopt);
    EXPECT_FALSE(invisible.visibility);
    EXPECT_EQ(invisible.toXPC().find("visibility"), nullptr);
}

TEST(NowPlayingRecordCoding, ProcessKeyedFormReadsAsStated) {
    const Value::Dictionary displayOnly{{"pid", 3}, {"bundleIdentifier", "com.example.app"}, {"name", "App"}};
    // As in the XPC form, a lone display identifier serves as the client's.
    EXPECT_EQ(fromValue<NowPlayingProcessInfo>(Value(displayOnly)).clientBundleIdentifier, "com.example.app");

    // Each row drops one required item or carries a visibility out of range. Unlike in the XPC
    // form, that last one is an error and not an absent value.
    const std::vector<std::pair<std::string, Value::Dictionary>> failing = {
        {"no ids", {{"pid", 3}, {"name", "App"}}},
        {"no pid", {{"bundleIdentifier", "a"}, {"name", "App"}}},
        {"no name", {{"pid", 3}, {"bundleIdentifier", "a"}}},
        {"visibility 4", {{"pid", 3}, {"bundleIdentifier", "a"}, {"name", "App"}, {"visibility", 4}}},
    };
    for (const auto& [name, form] : failing) {
        EXPECT_THROW(fromValue<NowPlayingProcessInfo>(Value(form)), DecodingError) << name;
    }
}

TEST(NowPlayingRecordCoding, InfoAndDetailsKeyedFormsReadAsStated) {
    Value info = toValue(fullInfo());
    info.dictionaryValue()->remove("isLiked");
    EXPECT_FALSE(fromValue<NowPlayingInfo>(info).isLiked);
    // "isLiked" is already gone, but the line above shows that its absence reads as false, so the
    // throw comes from "artwork". The key is required even though its dictionary may be empty, as
    // for the placeholder.
    info.dictionaryValue()->remove("artwork");
    EXPECT_THROW(fromValue<NowPlayingInfo>(info), DecodingError);

    Value playback = toValue(fullInfo().playback);
    // A missing state reads as 0, whereas the commands list removed next is required, even if an
    // item has no commands.
    playback.dictionaryValue()->remove("state");
    EXPECT_EQ(fromValue<PlaybackData>(playback).state, 0u);
    playback.dictionaryValue()->remove("commands");
    EXPECT_THROW(fromValue<PlaybackData>(playback), DecodingError);

    const Value podcast = Value::Dictionary{{"audioURL", "https://a/b"}, {"feedURL", "https://a/f"}};
    // No kind means that the form reads. An unknown key is ignored beside "podcast", but alone it
    // is a type mismatch, since nothing says which details these are. A podcast lacking a URL and
    // one with an unreadable URL fail with different kinds.
    const std::vector<std::pair<Value::Dictionary, std::optional<DecodingError::Kind>>> details = {
        {{{"podcast", podcast}, {"other", 1}}, std::nullopt},
        {{{"other", 1}}, DecodingError::Kind::typeMismatch},
        {{{"podcast", Value::Dictionary{{"audioURL", "https://a/b"}}}}, DecodingError::Kind::keyNotFound},
        {{{"podcast", Value::Dictionary{{"audioURL", "not a url"}, {"feedURL", "https://a/f"}}}},
         DecodingError::Kind::dataCorrupted},
    };
    for (const auto& [form, failure] : details) {
        if (!failure) {
            EXPECT_NO_THROW(fromValue<DetailedInfo>(Value(form)));
            continue;
        }
        // EXPECT_THROW would check just the exception type; catching it here lets the test compare
        // the kind as well. Reaching ADD_FAILURE means that a form that should fail was read.
        try {
            fromValue<DetailedInfo>(Value(form));
            ADD_FAILURE() << Value(form).description();
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), *failure) << Value(form).description();
        }
    }
}

} // namespace
