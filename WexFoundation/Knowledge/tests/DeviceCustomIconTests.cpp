// Custom per-part device icons: the parts and their table, the chosen symbol
// with its version gate, and one device's configuration with its stored form.

#include "WexFoundation/Coding/tests/DecodingFailure.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Knowledge/DeviceCustomSFSymbolConfiguration.hpp"

#include <gtest/gtest.h>

#include <functional>

using WexFoundation::Battery;
using WexFoundation::DeviceCustomSFSymbol;
using WexFoundation::DeviceCustomSFSymbolConfiguration;
using WexFoundation::DeviceIconPart;
using LodoFoundation::SoftwareVersion;
namespace Coding = WexFoundation::Coding;

namespace {

// Takes the running system's version and raises its major number, so 14.2.0 would become 15.2.0.
// Deriving it at run time keeps the result above the host's version on whichever system the tests
// run, where a fixed number would stop failing the gate once systems caught up.
SoftwareVersion customIconVersionAboveRunning() {
    auto version = SoftwareVersion::currentOS();
    ++version.major;
    return version;
}

} // namespace

TEST(DeviceIconPart, NamedAndUnknownPartsFollowTheTable) {
    const struct {
        std::int64_t raw;
        // Unknown raw values share order 0 with the combined part, so order alone cannot tell
        // parts apart; 7, -1 and 0 differ in id and description.
        std::int64_t order;
        Battery::Position position;
        const char* name;
        const char* description;
    } cases[] = {
        {0, 0, Battery::Position::main, "Combined", "main"},
        {1, 1, Battery::Position::leftBud, "Left Bud", "leftBud"},
        {2, 2, Battery::Position::rightBud, "Right Bud", "rightBud"},
        {3, 3, Battery::Position::chargingCase, "Case", "chargingCase"},
        {7, 0, Battery::Position::main, "Combined", "unknown(7)"},
        {-1, 0, Battery::Position::main, "Combined", "unknown(-1)"},
    };
    for (const auto& c : cases) {
        const DeviceIconPart part(c.raw);
        EXPECT_EQ(part.id(), c.raw);
        EXPECT_EQ(part.order(), c.order) << c.raw;
        EXPECT_EQ(part.position(), c.position) << c.raw;
        EXPECT_EQ(part.localizedName(), c.name) << c.raw;
        EXPECT_EQ(part.description(), c.description);
        // A single integer, any raw value kept.
        EXPECT_EQ(Coding::toJSON(part), std::to_string(c.raw));
        // Comparing with the original part shows that decoding keeps an unknown value such as 7
        // instead of folding it into the combined part, even though both report the same position.
        EXPECT_EQ(Coding::fromJSON<DeviceIconPart>(std::to_string(c.raw)), part);
    }
    // Only the named parts survive the trip through a position. Part 7 reports the main position,
    // which leads back to part 0, so unknown parts are left out of this loop.
    for (const auto part : {DeviceIconPart::main, DeviceIconPart::leftBud, DeviceIconPart::rightBud,
                            DeviceIconPart::chargingCase}) {
        EXPECT_EQ(DeviceIconPart(part.position()), part) << part.description();
    }
    EXPECT_TRUE(decodingFailure<DeviceIconPart>(R"("1")"));
}

TEST(DeviceCustomSFSymbol, VersionGateAndSingleLetterKeys) {
    EXPECT_TRUE((DeviceCustomSFSymbol{"airpods"}).isSupported());
    // The gate is inclusive: a minimum equal to the running version passes, and a symbol with no
    // minimum passes too.
    EXPECT_TRUE((DeviceCustomSFSymbol{"airpods", SoftwareVersion::currentOS()}).isSupported());
    EXPECT_FALSE((DeviceCustomSFSymbol{"airpods", customIconVersionAboveRunning()}).isSupported());
    EXPECT_EQ((DeviceCustomSFSymbol{"airpods"}).description(), "airpods");

    // Without a minimum version the "m" key is left out altogether, not written as null.
    EXPECT_EQ(Coding::toJSON(DeviceCustomSFSymbol{"a"}), R"({"i":"a"})");
    EXPECT_EQ(Coding::toJSON(DeviceCustomSFSymbol{"a", SoftwareVersion{14, 2, 0}}), R"({"i":"a","m":"14.2.0"})");
    EXPECT_EQ(Coding::fromJSON<DeviceCustomSFSymbol>(R"({"i":"a"})"), (DeviceCustomSFSymbol{"a"}));
    // Reading accepts a shortened version and takes the absent patch number as 0, while writing
    // gives all three numbers, so "14.2" would be stored again as "14.2.0".
    EXPECT_EQ(Coding::fromJSON<DeviceCustomSFSymbol>(R"({"i":"a","m":"14.2"})"),
              (DeviceCustomSFSymbol{"a", SoftwareVersion{14, 2, 0}}));
    EXPECT_TRUE(decodingFailure<DeviceCustomSFSymbol>(R"({"id":"a"})"));
    // An unreadable version fails the whole symbol. Dropping it instead would turn a gated symbol
    // into one with no minimum.
    EXPECT_TRUE(decodingFailure<DeviceCustomSFSymbol>(R"({"i":"a","m":"soon"})"));
}

TEST(DeviceCustomSFSymbolConfiguration, PartsAreSetReplacedAndRemoved) {
    DeviceCustomSFSymbolConfiguration configuration;
    EXPECT_EQ(configuration.description(), "");
    configuration.set(DeviceIconPart::leftBud, std::nullopt); // nothing to remove
    // Equality with a fresh configuration shows that removing an absent part leaves no empty entry
    // behind.
    EXPECT_EQ(configuration, DeviceCustomSFSymbolConfiguration());

    // The case, part 3, is set before the left bud, part 1, yet the description below lists the
    // bud first: output follows the parts, not the order of the calls.
    configuration.set(DeviceIconPart::chargingCase, DeviceCustomSFSymbol{"case"});
    configuration.set(DeviceIconPart::leftBud, DeviceCustomSFSymbol{"old"});
    configuration.set(DeviceIconPart::leftBud, DeviceCustomSFSymbol{"bud"});
    EXPECT_EQ(configuration[DeviceIconPart::leftBud], DeviceCustomSFSymbol{"bud"});
    EXPECT_EQ(configuration[DeviceIconPart::main], std::nullopt);
    EXPECT_EQ(configuration.description(), "leftBud: bud | chargingCase: case");

    DeviceCustomSFSymbolConfiguration reversed;
    reversed.set(DeviceIconPart::leftBud, DeviceCustomSFSymbol{"bud"});
    reversed.set(DeviceIconPart::chargingCase, DeviceCustomSFSymbol{"case"});
    EXPECT_EQ(reversed, configuration);
    // Equal configurations must hash alike whatever order their parts were set in, or unordered
    // containers would treat them as different keys.
    EXPECT_EQ(std::hash<DeviceCustomSFSymbolConfiguration>{}(reversed),
              std::hash<DeviceCustomSFSymbolConfiguration>{}(configuration));

    configuration.set(DeviceIconPart::leftBud, std::nullopt);
    EXPECT_EQ(configuration.description(), "chargingCase: case");
    EXPECT_NE(configuration, reversed);
}

TEST(DeviceCustomSFSymbolConfiguration, StoredAsOneArrayOfAlternatingPartsAndSymbols) {
    DeviceCustomSFSymbolConfiguration configuration;
    configuration.set(DeviceIconPart::chargingCase, DeviceCustomSFSymbol{"case", SoftwareVersion{15, 0, 0}});
    // Part 9 separates raw value from display order. Unknown parts have order 0, so sorting by
    // order would put it first; the stored array has 1, 3, 9, which is ascending raw value.
    configuration.set(DeviceIconPart(9), DeviceCustomSFSymbol{"odd"});
    configuration.set(DeviceIconPart::leftBud, DeviceCustomSFSymbol{"bud"});
    const std::string json = Coding::toJSON(configuration);
    EXPECT_EQ(json, R"({"s":[1,{"i":"bud"},3,{"i":"case","m":"15.0.0"},9,{"i":"odd"}]})");
    EXPECT_EQ(Coding::fromJSON<DeviceCustomSFSymbolConfiguration>(json), configuration);
    const auto plist = Coding::toPropertyList(configuration, WexBase::PropertyListFormat::binary);
    EXPECT_EQ(Coding::fromPropertyList<DeviceCustomSFSymbolConfiguration>(plist), configuration);

    // An empty configuration still writes its "s" array. Decoding relies on that key, since an
    // object without it is refused below.
    EXPECT_EQ(Coding::toJSON(DeviceCustomSFSymbolConfiguration()), R"({"s":[]})");
    // A part listed twice keeps its last symbol.
    EXPECT_EQ(Coding::fromJSON<DeviceCustomSFSymbolConfiguration>(R"({"s":[0,{"i":"a"},0,{"i":"b"}]})")[DeviceIconPart::main],
              DeviceCustomSFSymbol{"b"});

    // Each text breaks one rule of the stored form, and the whole configuration is refused, even
    // where an earlier pair is complete, as with part 1 before the dangling 3.
    const char* const refused[] = {
        R"({})",                               // no "s"
        R"({"s":[1,{"i":"bud"},3]})",          // a part without its symbol
        R"({"s":{"1":{"i":"bud"}}})",          // a record, not the pair array
        R"({"s":["1",{"i":"bud"}]})",          // a part as text
        R"({"s":[1,{"m":"15.0.0"}]})",         // a symbol without "i"
    };
    for (const char* json : refused) EXPECT_TRUE(decodingFailure<DeviceCustomSFSymbolConfiguration>(json)) << json;
}
