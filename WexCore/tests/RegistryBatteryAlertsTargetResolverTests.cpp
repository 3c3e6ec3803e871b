/*
 * Checks how a battery-alert target, which is a set of identifiers plus an address that may be
 * invalid, is matched to a device description. A fake registry supplies the stored records and the
 * identifiers recorded per address, so the answers depend on what a test put there. The address is
 * tried first, then the smallest identifier. The second test runs one table through both the
 * resolver and the index it builds, and the two must agree row by row.
 */
#include "WexCore/BatteryAlerts/RegistryBatteryAlertsTargetResolver.hpp"

#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

TEST(RegistryBatteryAlertsTargetResolver, AsksTheRegistryItIsGiven) {
    const auto registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();
    const WexFoundation::Data address{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    // B2 is stored without an address, so the lookup that finds it further down can succeed
    // through its identifier alone.
    registry->descriptions = {
        WexFoundation::DeviceDescription{.id = "A1", .name = "Buds", .address = address},
        WexFoundation::DeviceDescription{.id = "B2", .kind = WexFoundation::DeviceKind::mobile, .name = "Phone"},
    };
    const WexCore::RegistryBatteryAlertsTargetResolver resolver(registry);

    const auto target = resolver.target("A1");
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->identifiers().contains("A1"));
    EXPECT_EQ(target->address(), WexFoundation::WCBluetoothAddress(address));
    // An id that no record holds gives an empty result, not a target built from the bare id.
    EXPECT_FALSE(resolver.target("unknown"));

    using Target = WexFoundation::ModernBatteryAlertConfiguration::Target;
    EXPECT_EQ(resolver.deviceDescription(Target({"nothing"}, WexFoundation::WCBluetoothAddress(address)))->id, "A1")
        << "by address first";
    // "B2" sorts before "Z9", so it is the identifier that gets tried; the invalid address takes
    // no part in the match.
    EXPECT_EQ(resolver.deviceDescription(Target({"B2", "Z9"}, WexFoundation::WCBluetoothAddress::invalid()))->id, "B2");
    EXPECT_FALSE(resolver.deviceDescription(Target({}, WexFoundation::WCBluetoothAddress::invalid())));
}

// An export or import resolves each target through indexedForRun(): it gives
// the resolver's own answers, record for record, where several records
// could answer (told apart by name, since some share an id or an address).
TEST(RegistryBatteryAlertsTargetResolver, TheRunsIndexResolvesAsTheRegistryScan) {
    using WexFoundation::Data;
    using WexFoundation::DeviceDescription;
    using WexFoundation::WCBluetoothAddress;
    using Target = WexFoundation::ModernBatteryAlertConfiguration::Target;
    const Data a{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const Data b{0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
    const Data c{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    const auto record = [](std::string id, std::optional<Data> address, std::string tag) {
        return DeviceDescription{
            .id = std::move(id), .name = std::move(tag), .pid = 8194, .address = std::move(address)};
    };
    // Three rows need care. For {"P"} with address b, the first record has the id but the second
    // has the address, so the second wins. For {"A-unknown", "Q"}, "A-unknown" sorts first and
    // matches nothing, and the lookup ends there although a record Q exists. For {"alias"}, the
    // first record wins through the identifier recorded for its address c, ahead of the later
    // record whose own id is "alias".
    const struct {
        const char* name;
        std::vector<DeviceDescription> records;
        std::map<Data, std::set<std::string>> recorded;
        Target target;
        std::optional<std::string> found;
    } cases[] = {
        {"duplicate addresses: the first stored", {record("P", a, "first"), record("Q", a, "second")}, {},
         Target({"Q"}, WCBluetoothAddress(a)), "first"},
        {"duplicate ids: the first stored", {record("D", b, "first"), record("D", c, "second")}, {},
         Target({"D"}, WCBluetoothAddress::invalid()), "first"},
        {"the address beats an identifier of another record", {record("P", a, "first"), record("Q", b, "second")}, {},
         Target({"P"}, WCBluetoothAddress(b)), "second"},
        {"by address only", {record("P", c, "first"), record("Q", a, "second")}, {},
         Target({"unknown"}, WCBluetoothAddress(a)), "second"},
        {"a record without an id wins no address but its own", {record("", c, "first"), record("Q", a, "second")}, {},
         Target({"unknown"}, WCBluetoothAddress(a)), "second"},
        {"by own id only", {record("P", c, "first"), record("Q", a, "second")}, {},
         Target({"Q"}, WCBluetoothAddress(b)), "second"},
        {"by an identifier recorded for an earlier record's address",
         {record("P", c, "first"), record("alias", std::nullopt, "second")}, {{c, {"alias"}}},
         Target({"alias"}, WCBluetoothAddress::invalid()), "first"},
        {"only the smallest identifier is tried", {record("Q", a, "first")}, {},
         Target({"A-unknown", "Q"}, WCBluetoothAddress::invalid()), std::nullopt},
        {"no match", {record("P", a, "first")}, {{a, {"alias"}}}, Target({"nobody"}, WCBluetoothAddress(c)),
         std::nullopt},
        {"nothing to go by", {record("P", a, "first")}, {}, Target({}, WCBluetoothAddress::invalid()), std::nullopt},
    };
    // Comparing optional names lets a missing record and a wrong record both show up as a plain
    // mismatch, without reading an empty result.
    const auto tagOf = [](const std::optional<DeviceDescription>& found) {
        return found ? std::optional<std::string>(found->name) : std::nullopt;
    };
    for (const auto& row : cases) {
        // A new registry per row keeps the records of one row from answering for another.
        const auto registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();
        registry->descriptions = row.records;
        registry->identifiersByAddress = row.recorded;
        const WexCore::RegistryBatteryAlertsTargetResolver resolver(registry);
        // The index is taken after both registry fields are filled, so that it covers this row's
        // records.
        const auto indexed = resolver.indexedForRun();
        ASSERT_TRUE(indexed) << row.name;

        EXPECT_EQ(tagOf(resolver.deviceDescription(row.target)), row.found) << row.name << " (scan)";
        EXPECT_EQ(tagOf(indexed->deviceDescription(row.target)), row.found) << row.name << " (index)";
        for (const auto& identifier : row.target.identifiers()) {
            // Targets looked up by a bare identifier must agree too, including those where neither
            // side finds a record, such as "nobody".
            EXPECT_EQ(indexed->target(identifier), resolver.target(identifier)) << row.name << ": " << identifier;
        }
    }
}
