/*
 * Checks two ways settings come back from storage: records kept as encoded data under a defaults
 * key, and the user info of a key-value store change notification. The defaults test writes one
 * key again and again, so each block relies on what the block before left there. The notification
 * test runs a table of dictionaries through the parser and compares each result, including the
 * refusals.
 */
#include "WexFoundation/Logging/tests/LogRecorder.hpp"
#include "testing/TemporaryFolder.hpp"

#include "WexFoundation/BatteryAlerts/AlertSound.hpp"
#include "WexFoundation/Settings/DefaultsCoding.hpp"
#include "WexFoundation/Settings/KVSNotificationData.hpp"

#include "platform/cloudkvs/KeyValueStore.hpp"

#include <gtest/gtest.h>

using namespace WexFoundation;

TEST(DefaultsCoding, RecordsRoundTripAsDataAndOtherObjectsReadAsNothing) {
    const WexTesting::TemporaryFolder folder;
    const auto defaults = platform::defaults::Defaults::open("coding", folder.path());
    // Must exist before the first decode, because the test checks both that nothing is logged for
    // text and that one line is logged for bad data.
    LogRecorder log("DefaultsCoding");
    const AlertSound sound("Glass", "Glass", true, false, std::nullopt);

    encodeDefault(*defaults, sound, "sound");
    ASSERT_TRUE(defaults->dataForKey("sound"));
    EXPECT_EQ(decodeDefault<AlertSound>(*defaults, "sound"), sound);

    // An empty optional clears the key rather than storing an encoded "nothing", so the earlier
    // sound is gone afterwards.
    encodeDefault(*defaults, std::optional<AlertSound>(), "sound");
    EXPECT_EQ(defaults->value("sound"), std::nullopt);

    defaults->setValue("text, not data", "sound");
    EXPECT_EQ(decodeDefault<AlertSound>(*defaults, "sound"), std::nullopt);
    EXPECT_TRUE(log.lines().empty());

    // Data of the right kind that cannot be decoded also reads as nothing, but this time it is
    // reported.
    defaults->setValue(Data{'x'}, "sound");
    EXPECT_EQ(decodeDefault<AlertSound>(*defaults, "sound"), std::nullopt);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // Calling rfind with position 0 can match only at the start, so this tests the prefix and
    // leaves the decoder's error text free to vary.
    EXPECT_EQ(lines[0].rfind("Failed to decode value from defaults key \"sound\": ", 0), 0u) << lines[0];
}

TEST(KVSNotificationData, ParsesReasonsZeroToThreeAndRefusesTheRest) {
    using Event = KVSNotificationData::Event;
    const std::string reason = platform::cloudkvs::kChangeReasonKey;
    const std::string keys = platform::cloudkvs::kChangedKeysKey;
    // The reason alone decides whether parsing succeeds. Changed keys that are absent, not an
    // array, or mixed, such as "a" followed by 1, give an empty list instead of a failure or a
    // partial list.
    const struct {
        std::optional<Value::Dictionary> userInfo;
        std::optional<KVSNotificationData> parsed;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {Value::Dictionary{}, std::nullopt},
        {Value::Dictionary{{reason, 4}}, std::nullopt},
        {Value::Dictionary{{reason, -1}}, std::nullopt},
        {Value::Dictionary{{reason, "0"}}, std::nullopt},
        {Value::Dictionary{{reason, 0}}, KVSNotificationData{Event::serverChange, {}}},
        {Value::Dictionary{{reason, 1}, {keys, Value::Array{"a", "b"}}}, KVSNotificationData{Event::initialSync, {"a", "b"}}},
        {Value::Dictionary{{reason, 2}, {keys, "a"}}, KVSNotificationData{Event::quotaViolation, {}}},
        {Value::Dictionary{{reason, 3}, {keys, Value::Array{"a", 1}}}, KVSNotificationData{Event::accountChange, {}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KVSNotificationData::parse(c.userInfo), c.parsed)
            << (c.userInfo ? Value(*c.userInfo).description() : "no user info");
    }
    EXPECT_EQ(description(Event::accountChange), "accountChange");
}
