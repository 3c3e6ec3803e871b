// The small value types of the device model: enumerations, device sources,
// headset status, feature masks, listening and spatial-audio modes, vendors
// and the host identity.

#include "WexFoundation/Coding/tests/DecodingFailure.hpp"

#include "WexFoundation/Coding/DecodableDefault.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/AAPListeningMode.hpp"
#include "WexFoundation/Device/ClassicAccessoryCategory.hpp"
#include "WexFoundation/Device/ClassicAccessoryCategoryOrigin.hpp"
#include "WexFoundation/Device/ClassicAccessoryTransport.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/DeviceKind.hpp"
#include "WexFoundation/Device/DeviceSource.hpp"
#include "WexFoundation/Device/DeviceVendor.hpp"
#include "WexFoundation/Device/Distance.hpp"
#include "WexFoundation/Device/DovezHeadsetFeatureBitMask.hpp"
#include "WexFoundation/Device/HeadsetStatus.hpp"
#include "WexFoundation/Device/HostDeviceIdentity.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"
#include "WexFoundation/Device/SpatialAudioMode.hpp"
#include "WexFoundation/Device/SpatialAudioSettings.hpp"
#include "WexFoundation/Device/UnifiedSpatialAudioMode.hpp"
#include "WexFoundation/Device/VendorType.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace WexFoundation;
using Coding::DecodingError;

namespace {

// One expected case of an enumeration. The type of raw follows the enumeration, so the same row
// serves integer-backed types such as Distance and string-backed ones such as
// ClassicAccessoryTransport.
template <class E>
struct Row {
    E value;
    EnumRawType<E> raw;
    std::string_view text; // the description; empty for types without one
};

// Declaration order, raw values both ways, text form and the coded form (the
// raw value alone).
template <class E>
void expectCases(const std::vector<Row<E>>& rows, const std::function<std::string_view(E)>& describe = {}) {
    // Failures inside this shared helper all point at the same few lines, so the trace adds the
    // name of the enumeration being checked.
    SCOPED_TRACE(std::string(enumTypeName<E>()));
    const auto cases = allCases<E>();
    // A fatal check, because the loop indexes cases by the row number and would read past its end
    // if there were fewer cases than rows. It also catches a case added to the enumeration without
    // a row here. It leaves only this helper, so the calling test goes on with its next
    // enumeration.
    ASSERT_EQ(cases.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(cases[i], row.value);
        EXPECT_EQ(rawValue(row.value), row.raw);
        EXPECT_EQ(fromRawValue<E>(row.raw), row.value);
        if (describe) {
            EXPECT_EQ(describe(row.value), row.text);
        }
        // Coding is checked in each direction against the literal raw value rather than by a round
        // trip, which would also pass if both directions were wrong in the same way.
        EXPECT_EQ(Coding::toValue(row.value), Value(row.raw));
        EXPECT_EQ(Coding::fromValue<E>(Value(row.raw)), row.value);
    }
}

// Raw values that name no case: no value, and decoding fails as data corrupted.
template <class E>
void expectRefused(const std::vector<EnumRawType<E>>& raws) {
    SCOPED_TRACE(std::string(enumTypeName<E>()));
    for (const auto& raw : raws) {
        EXPECT_FALSE(fromRawValue<E>(raw).has_value());
        try {
            (void)Coding::fromValue<E>(Value(raw));
            // Reached only when decoding returned. Without it, a value that was wrongly accepted
            // would pass unnoticed, as the check on the error kind sits in the handler.
            ADD_FAILURE() << "decoded a raw value naming no case";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        }
    }
}

} // namespace

TEST(DeviceModelEnumerations, RawValuesTextsAndCodedForms) {
    expectCases<DeviceKind>({{DeviceKind::headset, 0, ""},
                             {DeviceKind::mobile, 1, ""},
                             {DeviceKind::accessory, 2, ""},
                             {DeviceKind::host, 3, ""},
                             {DeviceKind::mac, 4, ""}});
    // The raw values of Distance are not consecutive, so a case's raw value can't be taken from
    // its position: far is the fourth case but has raw value 60.
    expectCases<Distance>({{Distance::unknown, 0, "unknown"},
                           {Distance::immediate, 10, "immediate"},
                           {Distance::near, 20, "near"},
                           {Distance::far, 60, "far"}},
                          [](Distance d) { return description(d); });
    expectCases<Device::AudioState>({{Device::AudioState::idle, 0, ""},
                                     {Device::AudioState::listening, 1, ""},
                                     {Device::AudioState::call, 2, ""},
                                     {Device::AudioState::micInUse, 3, ""}});
    expectCases<ListeningMode>({{ListeningMode::normal, 0, "Normal"},
                                {ListeningMode::noiseCancellation, 1, "ANC"},
                                {ListeningMode::transparency, 2, "Transparency"},
                                {ListeningMode::adaptive, 3, "Adaptive"}},
                               [](ListeningMode m) { return description(m); });
    expectCases<SpatialAudioMode>({{SpatialAudioMode::off, 0, "Off"},
                                   {SpatialAudioMode::fixed, 1, "Fixed"},
                                   {SpatialAudioMode::headTracked, 2, "Head Tracked"}},
                                  [](SpatialAudioMode m) { return description(m); });
    using U = UnifiedSpatialAudioMode;
    // The text column holds the name of the plain mode that mode() maps each case to, not a
    // description of the case itself. Stereo and multichannel cases therefore share texts:
    // stereoFixed and multichannelFixed both give "fixed".
    expectCases<U>({{U::multichannelOff, "multichannelOff", "off"},
                    {U::multichannelFixed, "multichannelFixed", "fixed"},
                    {U::multichannelHeadTracked, "multichannelHeadTracked", "headTracked"},
                    {U::stereoOff, "stereoOff", "off"},
                    {U::stereoFixed, "stereoFixed", "fixed"},
                    {U::stereoHeadTracked, "stereoHeadTracked", "headTracked"}},
                   [](U u) { return caseName(mode(u)); });
    using C = ClassicAccessoryCategory;
    // Raw value and description are the same string here, and the raw value is what gets stored,
    // so rewording a description through its raw value would make stored records undecodable. Note
    // that "HearingAid" has no space while "Game Controller" and "Battery Case" do.
    expectCases<C>({{C::audioBatteryCase, "Audio Battery Case", "Audio Battery Case"},
                    {C::gameController, "Game Controller", "Game Controller"},
                    {C::speaker, "Speaker", "Speaker"},
                    {C::headphone, "Headphone", "Headphone"},
                    {C::headset, "Headset", "Headset"},
                    {C::hearingAid, "HearingAid", "HearingAid"},
                    {C::watch, "Watch", "Watch"},
                    {C::batteryCase, "Battery Case", "Battery Case"},
                    {C::keyboard, "Keyboard", "Keyboard"},
                    {C::trackpad, "Trackpad", "Trackpad"},
                    {C::mouse, "Mouse", "Mouse"},
                    {C::pencil, "Pencil", "Pencil"},
                    {C::unknown, "Unknown", "Unknown"},
                    {C::phone, "Phone", "Phone"},
                    {C::tablet, "Tablet", "Tablet"},
                    {C::computer, "Computer", "Computer"}},
                   [](C c) { return description(c); });
    using T = ClassicAccessoryTransport;
    expectCases<T>({{T::aid, "AID", "AID"},
                    {T::bluetooth, "Bluetooth", "Bluetooth"},
                    {T::bluetoothLE, "Bluetooth LE", "Bluetooth LE"},
                    {T::inductiveInBand, "Inductive In-Band", "Inductive In-Band"},
                    {T::usb, "USB", "USB"},
                    {T::unknown, "Unknown", "Unknown"},
                    {T::internal, "Internal", "Internal"}},
                   [](T t) { return description(t); });
    expectCases<ClassicAccessoryCategoryOrigin>({{ClassicAccessoryCategoryOrigin::deviceMetadata, 0, ""},
                                                 {ClassicAccessoryCategoryOrigin::powerSource, 1, ""}});
    expectCases<VendorType>({{VendorType::Bluetooth, 0, ""}, {VendorType::USB, 1, ""}, {VendorType::unknown, 2, ""}});
}

TEST(DeviceModelEnumerations, RawValuesNamingNoCaseAreRefused) {
    // Each list of integers holds the first number past the last case, here 5 after mac at 4, and
    // for some types also a negative one.
    expectRefused<DeviceKind>({5, -1});
    // Only the four exact values: nothing between them rounds to the nearer class.
    expectRefused<Distance>({1, 15, 61, -10});
    expectRefused<Device::AudioState>({4, -1});
    expectRefused<ListeningMode>({4, -1});
    expectRefused<SpatialAudioMode>({3});
    expectRefused<ClassicAccessoryCategoryOrigin>({2});
    expectRefused<VendorType>({3});
    // String raw values match exactly. "Hearing Aid" fails on its space, "headset" on its
    // lower-case first letter, and the empty string does not fall back to unknown.
    expectRefused<ClassicAccessoryCategory>({"Hearing Aid", "headset", "Laptop", ""});
    // The trailing space in "USB " is not trimmed, and one letter of different case is enough to
    // refuse "Bluetooth Le".
    expectRefused<ClassicAccessoryTransport>({"bluetooth", "USB ", "Bluetooth Le"});
    EXPECT_FALSE(fromRawValue<UnifiedSpatialAudioMode>("StereoOff").has_value());
}

TEST(DeviceModelEnumerations, DistanceHashesItsRawValue) {
    // The hash is that of the raw value as a 64-bit integer, 60 for far, and not of the position
    // of the case.
    EXPECT_EQ(std::hash<Distance>{}(Distance::far), std::hash<std::int64_t>{}(60));
}

TEST(ListeningMode, HeadsetValuesConvertBothWays) {
    for (const auto mode : allCases<ListeningMode>()) {
        // The headset numbers its modes from 1 and ListeningMode from 0, so normal goes from 0 to
        // 1 and adaptive from 3 to 4. A new mode has to keep this offset or this check fails.
        EXPECT_EQ(static_cast<std::int64_t>(aapMode(mode)), rawValue(mode) + 1);
        EXPECT_EQ(listeningMode(aapMode(mode)), mode);
    }
    // Values on either side of the headset's range 1 to 4 fall back to normal instead of failing.
    // The conversion back is therefore not one to one: a result of normal may stem from 1 or from
    // an unknown value.
    for (const int value : {0, 5, 255}) {
        EXPECT_EQ(listeningMode(static_cast<AAPListeningMode>(value)), ListeningMode::normal) << value;
    }
}

TEST(AAPValues, Descriptions) {
    // Runs one describe function over a fixed set of bytes. The expected lists below are read by
    // position: entries 0 to 5 belong to the bytes 0 to 5, and the last entry belongs to 255.
    const auto texts = [](auto describe) {
        std::vector<std::string> all;
        for (const int byte : {0, 1, 2, 3, 4, 5, 255}) all.emplace_back(describe(byte));
        return all;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(texts([](int b) { return description(static_cast<AAPListeningMode>(b)); }),
              (V{"Unknown", "Normal", "ANC", "Transparency", "Adaptive", "Unknown", "Unknown"}));
    // Zero is a named value here, "Inactive", whereas for the listening mode above it is
    // "Unknown".
    EXPECT_EQ(texts([](int b) { return description(static_cast<AAPStreamingState>(b)); }),
              (V{"Inactive", "SCO", "A2DP", "Unknown", "Unknown", "Unknown", "Unknown"}));
    EXPECT_EQ(texts([](int b) { return description(static_cast<AAPBudSide>(b)); }),
              (V{"Unknown", "Left", "Right", "Unknown", "Unknown", "Unknown", "Unknown"}));
    // The order of the sides is the reverse of AAPBudSide: 1 is "Right" and 2 is "Left" for the
    // microphone, while 1 is the left bud. The two bytes can't be converted by a cast.
    EXPECT_EQ(texts([](int b) { return description(static_cast<AAPMicMode>(b)); }),
              (V{"Auto", "Right", "Left", "Unknown", "Unknown", "Unknown", "Unknown"}));
    EXPECT_EQ(texts([](int b) { return description(static_cast<AAPSmartRoutingMode>(b)); }),
              (V{"Unknown", "Enabled", "Disabled", "Unknown", "Unknown", "Unknown", "Unknown"}));
    // This type is a bit mask, not an enumeration, so its texts add up: 3 is 1 + 2 and gives
    // "Normal, ANC", 5 is 1 + 4 and gives "Normal, Transparency". For 255 only the three named
    // bits appear.
    EXPECT_EQ(texts([](int b) { return description(AAPListeningModeConfigs{static_cast<std::uint8_t>(b)}); }),
              (V{"None", "Normal", "ANC", "Normal, ANC", "Transparency", "Normal, Transparency", "Normal, ANC, Transparency"}));
    // A mask whose only bit has no name reads the same as an empty one, so "None" does not prove
    // that the raw value is zero.
    EXPECT_EQ(description(AAPListeningModeConfigs{0x8}), "None");
}

TEST(DeviceSource, KeyedFormsAndTexts) {
    struct Case {
        DeviceSource source;
        const char* json;
        const char* text;
    };
    // Each source is coded as an object with one key, the case name, holding the associated values
    // under their own names. A case without values still holds an empty object. An empty host ID
    // is kept as it is, which leaves "remote: " with its trailing space.
    const Case cases[] = {
        {DeviceSource::local(), R"({"local":{}})", "local"},
        {DeviceSource::nearbyHost("H1"), R"({"nearbyHost":{"hostID":"H1"}})", "remote: H1"},
        {DeviceSource::cloud("H2"), R"({"cloud":{"hostID":"H2"}})", "cloud: H2"},
        {DeviceSource::nearbyHost(""), R"({"nearbyHost":{"hostID":""}})", "remote: "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Coding::toJSON(c.source), c.json);
        EXPECT_EQ(Coding::fromJSON<DeviceSource>(std::string_view(c.json)), c.source);
        EXPECT_EQ(c.source.description(), c.text);
    }
    EXPECT_TRUE(DeviceSource::nearbyHost("A").isNearbyHost());
    EXPECT_FALSE(DeviceSource::nearbyHost("A").isCloud());
    EXPECT_TRUE(DeviceSource::cloud("A").isCloud());
    // The host ID alone does not identify a source. The case takes part in equality and, as the
    // next line needs, in the hash, so one host seen nearby and through the cloud makes two
    // different keys.
    EXPECT_NE(DeviceSource::nearbyHost("A"), DeviceSource::cloud("A"));
    EXPECT_NE(std::hash<DeviceSource>{}(DeviceSource::nearbyHost("A")), std::hash<DeviceSource>{}(DeviceSource::cloud("A")));
}

TEST(DeviceSource, OneKeyRecordsCountOnlyCaseNames) {
    // Keys naming no case are ignored, and so is what "local" holds.
    EXPECT_EQ(Coding::fromJSON<DeviceSource>(R"({"local": {"x": 1}})"), DeviceSource::local());
    // Counting happens after unknown keys are dropped: two keys are present, but only "local"
    // names a case, so the count is one.
    EXPECT_EQ(Coding::fromJSON<DeviceSource>(R"({"local": {}, "other": 1})"), DeviceSource::local());
    // The counts here are zero, zero and two. In the second record "other" is dropped and nothing
    // remains; in the third both keys name cases, and neither is preferred.
    for (const char* json : {R"({})", R"({"other": 1})", R"({"local": {}, "cloud": {"hostID": "a"}})"}) {
        const auto error = decodingFailure<DeviceSource>(json);
        // Fatal, so that the checks below don't dereference an empty result when a record was
        // decoded after all.
        ASSERT_TRUE(error) << json;
        EXPECT_EQ(error->kind(), DecodingError::Kind::typeMismatch) << json;
        EXPECT_EQ(error->debugDescription(), "Invalid number of keys found, expected one.") << json;
    }
    // The count is right in these three records, so the failure comes from the payload: a missing
    // host ID, a host ID of the wrong type, and a "local" that is no object. The last shows that
    // the contents of "local" are ignored but its type is not.
    EXPECT_EQ(decodingFailure<DeviceSource>(R"({"nearbyHost": {}})")->kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(decodingFailure<DeviceSource>(R"({"cloud": {"hostID": 7}})")->kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(decodingFailure<DeviceSource>(R"({"local": 1})")->kind(), DecodingError::Kind::typeMismatch);
}

TEST(HeadsetStatus, Descriptions) {
    struct Case {
        std::int64_t raw;
        const char* debug;
        const char* veryShort;
    };
    // The long text lists the names from the lowest bit up: 0x105 is 0x1 + 0x4 + 0x100, so utp,
    // primaryInEar, primary. The short text has an order of its own with P and S in front, hence
    // "P|U|PE". 0x7FF sets all eleven named bits, and 0x800, the next one up, adds no text to
    // either form.
    const Case cases[] = {
        {0, "", ""},
        {0x105, "utp, primaryInEar, primary", "P|U|PE"},
        {0x90, "secondaryInCase, secondary", "S|SC"},
        {0x7FF,
         "utp, primaryInCase, primaryInEar, airplane, secondaryInCase, secondaryInEar, secondaryAirplane, secondary, "
         "primary, outOfBoxMode, showStatus",
         "P|S|U|PC|PE|A|SC|SE|SA|OOB|ST"},
        {0x800, "", ""},
    };
    for (const auto& c : cases) {
        const HeadsetStatus status{c.raw};
        EXPECT_EQ(status.debugDescription(), c.debug) << c.raw;
        EXPECT_EQ(status.veryShortDebugDescription(), c.veryShort) << c.raw;
    }
}

TEST(HeadsetStatus, OptionSetAlgebra) {
    // The list is combined into one mask: primary is 0x100 and airplane 0x8, giving 0x108. The
    // checks that follow build on this value, and from the first insert on each step changes what
    // the next one sees.
    HeadsetStatus status{HeadsetStatus::primary, HeadsetStatus::airplane};
    EXPECT_EQ(status.rawValue, 0x108);
    EXPECT_TRUE(HeadsetStatus{}.isEmpty());
    // isEmpty goes by the raw value, so a bit without a name makes the set non-empty although both
    // of its descriptions are empty strings.
    EXPECT_FALSE(HeadsetStatus{0x800}.isEmpty());
    EXPECT_TRUE(status.contains(HeadsetStatus::airplane));
    // contains asks for all the bits of its argument. Airplane is set but secondary is not, so the
    // pair is not contained.
    EXPECT_FALSE(status.contains(HeadsetStatus::airplane | HeadsetStatus::secondary));
    EXPECT_TRUE(HeadsetStatus::airplane.isSubset(status));
    EXPECT_TRUE(status.isDisjoint(HeadsetStatus::secondary));
    EXPECT_EQ(status.subtracting(HeadsetStatus::airplane), HeadsetStatus::primary);
    // Symmetric difference: primary is in both operands and drops out, 0x108 ^ 0x100 = 0x8.
    EXPECT_EQ((status ^ HeadsetStatus::primary), HeadsetStatus::airplane);

    // Inserting a pair of which one half is already present still counts as inserted, because the
    // pair as a whole was not contained. The member handed back is the argument, not the whole
    // set, which is now 0x188.
    const auto first = status.insert(HeadsetStatus::airplane | HeadsetStatus::secondary);
    EXPECT_TRUE(first.inserted);
    EXPECT_EQ(first.memberAfterInsert, HeadsetStatus::airplane | HeadsetStatus::secondary);
    EXPECT_FALSE(status.insert(HeadsetStatus::secondary).inserted);

    // remove returns just the bits it took out. Of secondary and showStatus only secondary was
    // set, so only secondary comes back; when there is no overlap, as in the next call, the result
    // is empty rather than an empty set.
    EXPECT_EQ(status.remove(HeadsetStatus::secondary | HeadsetStatus::showStatus), HeadsetStatus::secondary);
    EXPECT_EQ(status.remove(HeadsetStatus::showStatus), std::nullopt);
    EXPECT_EQ(status, HeadsetStatus::primary | HeadsetStatus::airplane);

    // update adds its bits and returns those that were there before. showStatus is new, so the
    // first call returns nothing; the second finds both of its bits set, as primary was never
    // removed, and returns both.
    EXPECT_EQ(status.update(HeadsetStatus::showStatus), std::nullopt);
    EXPECT_EQ(status.update(HeadsetStatus::showStatus | HeadsetStatus::primary),
              HeadsetStatus::showStatus | HeadsetStatus::primary);
}

TEST(HeadsetStatus, UnnamedBitsSurviveCodingAndSetOperations) {
    // 0x800 is an unnamed bit alone, 0x900 mixes it with primary, and the minimum sets only the
    // sign bit, which shows that the coded number is signed and that all 64 bits survive. The
    // explicit casts give the list elements one common type, which the deduction in a range loop
    // needs.
    for (const std::int64_t raw : {std::int64_t{0x800}, std::int64_t{0x900}, std::numeric_limits<std::int64_t>::min()}) {
        const HeadsetStatus status{raw};
        EXPECT_EQ(Coding::toJSON(status), std::to_string(raw));
        EXPECT_EQ(Coding::fromJSON<HeadsetStatus>(Coding::toJSON(status)), status);
    }
    HeadsetStatus status{0x900};
    status.insert(HeadsetStatus::airplane);
    status.remove(HeadsetStatus::primary);
    // 0x900 with airplane (0x8) added and primary (0x100) removed is 0x808: the unnamed 0x800
    // passes through both operations.
    EXPECT_EQ(status.rawValue, 0x808);
}

TEST(FeatureBitMasks, DescriptionsSortNamesAsAFileBrowserDoes) {
    struct Case {
        std::uint32_t raw;
        bool extended;
        const char* text;
    };
    // The flag picks the mask type, and the same bit has different names in each: 0x2 is "Press
    // Hold" only in the extended one. Names are sorted as text and not by bit, so "Charging Case",
    // bit 0x1, comes after "ANC". Bits without a name, such as 0x4, are left out.
    const Case cases[] = {
        {0, false, ""},
        {0x4, false, ""},
        {0x30003, false, "ANC, Charging Case, In-Ear Detection, Transparency"},
        {0x8, false, "Mic Selection"},
        {0x3C04A, false,
         "ANC, Double Tap, In-Ear Detection, Mic Selection, Microphone, On-Head Detection, Transparency"},
        {0x80D0B, true, "Adaptive Mode, Click Hold, Press Hold, Smart Routing, Spatial Audio, Stem Swipe, Volume Knob"},
        {0x2, true, "Press Hold"},
        {0xF0000000, true, ""},
    };
    for (const auto& c : cases) {
        const auto text = c.extended ? DovezHeadsetExtendedFeatureBitMask{c.raw}.description()
                                     : DovezHeadsetFeatureBitMask{c.raw}.description();
        // The raw value is printed in hex on failure, so it can be matched with the table above.
        EXPECT_EQ(text, c.text) << std::hex << c.raw;
    }
}

TEST(FeatureBitMasks, CodedAsOneUnsignedNumberKeepingUnnamedBits) {
    // 65539 is 0x10003, the three bits 0x10000, 0x2 and 0x1.
    const auto features = Coding::fromJSON<DovezHeadsetFeatureBitMask>("65539");
    EXPECT_EQ(features, DovezHeadsetFeatureBitMask::chargingCase | DovezHeadsetFeatureBitMask::inEarDetection |
                            DovezHeadsetFeatureBitMask::ANC);
    EXPECT_EQ(Coding::toJSON(features), "65539");
    const DovezHeadsetExtendedFeatureBitMask unnamed{0xFFFFFFFF};
    EXPECT_EQ(Coding::fromJSON<DovezHeadsetExtendedFeatureBitMask>(Coding::toJSON(unnamed)), unnamed);
    // Only bit 0x80000 is cleared. Subtracting must not trim the mask to its named bits, or flags
    // this code has no name for would be lost.
    EXPECT_EQ(unnamed.subtracting(DovezHeadsetExtendedFeatureBitMask::adaptiveMode).rawValue, 0xFFF7FFFFu);
    // 4294967296 is one more than 32 bits can hold. A number out of range, too large or negative,
    // is reported as corrupted data and not as a type mismatch, and it is neither wrapped nor
    // clamped.
    EXPECT_EQ(decodingFailure<DovezHeadsetFeatureBitMask>("4294967296")->kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(decodingFailure<DovezHeadsetFeatureBitMask>("-1")->kind(), DecodingError::Kind::dataCorrupted);
}

TEST(LocalizedStandardCompare, IgnoresCaseAndComparesNumbersByValue) {
    // By character codes the capital N of "ANC" would sort before the small d of "Adaptive".
    // Ignoring case compares d with n and puts "Adaptive Mode" first, the order the feature
    // descriptions rely on.
    EXPECT_LT(LodoFoundation::localizedStandardCompare("Adaptive Mode", "ANC"), 0);
    // Digit by digit "10" would come before "2"; the run of digits is compared as a number
    // instead.
    EXPECT_LT(LodoFoundation::localizedStandardCompare("Item 2", "item 10"), 0);
    EXPECT_EQ(LodoFoundation::localizedStandardCompare("press hold", "Press Hold"), 0);
}

TEST(SpatialAudioSettings, KeyedFormDescriptionAndPlaceholder) {
    struct Case {
        SpatialAudioSettings settings;
        const char* json;
        const char* text;
    };
    // A mode that isn't set is left out of the coded form and shown as "?". The last row fills the
    // fields by position, stereo first.
    const Case cases[] = {
        {SpatialAudioSettings::empty, "{}", "Stereo: ? / Multichannel: ?"},
        {{.multichannel = SpatialAudioMode::fixed}, R"({"multichannel":1})", "Stereo: ? / Multichannel: Fixed"},
        {{SpatialAudioMode::off, SpatialAudioMode::headTracked}, R"({"stereo":0,"multichannel":2})",
         "Stereo: Off / Multichannel: Head Tracked"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Coding::toJSON(c.settings), c.json);
        EXPECT_EQ(Coding::fromJSON<SpatialAudioSettings>(std::string_view(c.json)), c.settings);
        EXPECT_EQ(c.settings.description(), c.text);
    }
    // An explicit null decodes like an absent key.
    EXPECT_EQ(Coding::fromJSON<SpatialAudioSettings>(R"({"stereo": null})"), SpatialAudioSettings::empty);
    // Off is a known mode, so settings that hold it differ from the placeholder, in which nothing
    // is known.
    EXPECT_NE((SpatialAudioSettings{.stereo = SpatialAudioMode::off}), SpatialAudioSettings::empty);
    // An optional field that is present must still be valid: 3 names no mode, and the whole record
    // fails instead of leaving multichannel unset.
    EXPECT_EQ(decodingFailure<SpatialAudioSettings>(R"({"stereo": 0, "multichannel": 3})")->kind(),
              DecodingError::Kind::dataCorrupted);
    using Defaulted = DecodableDefault::Wrapper<DecodableDefault::Sources::EmptyPlaceholder<SpatialAudioSettings>>;
    EXPECT_EQ(Defaulted().wrappedValue, SpatialAudioSettings::empty);
}

TEST(DeviceVendor, DovezIdentifiersAndKeyedForm) {
    struct Case {
        std::uint16_t id;
        VendorType source;
        bool isDovez;
    };
    // An identifier counts only together with the source that assigned it: 0x004C for Bluetooth,
    // 0x05AC for USB. Swapping the sources, or not knowing the source, gives false for the same
    // numbers.
    const Case cases[] = {
        {0x004C, VendorType::Bluetooth, true}, {0x05AC, VendorType::USB, true},
        {0x004C, VendorType::USB, false},      {0x05AC, VendorType::Bluetooth, false},
        {0x004C, VendorType::unknown, false},  {0x05AC, VendorType::unknown, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((DeviceVendor{c.id, "", "", c.source}.isDovez()), c.isDovez) << c.id;
    }

    const DeviceVendor dovez{.id = 76, .companyName = "Dovez Inc.", .localizedBrandName = "Dovez",
                             .source = VendorType::Bluetooth};
    const char* json = R"({"id":76,"companyName":"Dovez Inc.","localizedBrandName":"Dovez","source":0})";
    // Compared as text, so the order of the keys is fixed too. The source is written as its raw
    // value, 0 for Bluetooth.
    EXPECT_EQ(Coding::toJSON(dovez), json);
    EXPECT_EQ(Coding::fromJSON<DeviceVendor>(std::string_view(json)), dovez);
    // A record without a source is refused, not read as unknown.
    EXPECT_EQ(decodingFailure<DeviceVendor>(R"({"id":76,"companyName":"Dovez Inc.","localizedBrandName":"Dovez"})")->kind(),
              DecodingError::Kind::keyNotFound);
    // 65536 is one past the largest 16-bit identifier.
    EXPECT_EQ(decodingFailure<DeviceVendor>(R"({"id":65536,"companyName":"","localizedBrandName":"","source":0})")->kind(),
              DecodingError::Kind::dataCorrupted);
    DeviceVendor rebranded = dovez;
    rebranded.localizedBrandName = "Other";
    EXPECT_NE(rebranded, dovez);
}

TEST(HostDeviceIdentity, EveryFieldCountsInEqualityAndHashing) {
    const HostDeviceIdentity identity{"H", "Latitude 7420", "0A6B", "Latitude", "Latitude", 3, "Desk"};
    const HostDeviceIdentity same = identity;
    EXPECT_EQ(identity, same);
    // Equal identities must have equal hashes, or lookups in hashed containers would miss. For the
    // changed copies below only inequality is checked, since different values may share a hash.
    EXPECT_EQ(std::hash<HostDeviceIdentity>{}(identity), std::hash<HostDeviceIdentity>{}(same));
    HostDeviceIdentity recoloured = identity;
    recoloured.colorCode = 4;
    HostDeviceIdentity renamed = identity;
    renamed.userGivenName = "Lap";
    EXPECT_NE(identity, recoloured);
    EXPECT_NE(identity, renamed);
}
