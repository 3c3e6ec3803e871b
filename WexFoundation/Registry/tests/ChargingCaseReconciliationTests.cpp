// Folding standalone charging-case records into their headsets: the pure
// computation, and the registry running it in its change cycle.

#include "DeviceRegistryFixture.hpp"

#include "WexFoundation/Registry/StandaloneSmartChargingCaseReconciliation.hpp"

using namespace WexFoundation;
using namespace WexFoundation::RegistryTesting;
using CaseState = DeviceDescriptionsStorageManager::StandaloneSmartChargingCaseReconciliationState;
using CaseMigration = DeviceDescriptionsStorageManager::StandaloneSmartChargingCaseDescriptionMigration;

namespace {

// Sets the main part alone. Configurations are compared by value, so two calls with the same
// symbol give equal icons.
DeviceCustomSFSymbolConfiguration caseIcon(const std::string& symbol) {
    DeviceCustomSFSymbolConfiguration configuration;
    configuration.set(DeviceIconPart::main, DeviceCustomSFSymbol{symbol});
    return configuration;
}

// The case "case" (address B, also recorded as "old-case") with every mark,
// and its headset "H" (address A) with none.
CaseState markedCaseState() {
    // Each mark is filed under a different kind of identifier: the name under the index entry
    // "old-case", the pin under the printed form of address B, the icon under the record's id, and
    // the favourite by address alone. A fold that looked under the id only would lose three of the
    // four.
    return CaseState{
        .devices = {registryStandaloneCase("case", kRegistryAddressB), registryHeadset("H", kRegistryAddressA)},
        .identifiersByAddress = {{kRegistryAddressB, {"case", "old-case"}}, {kRegistryAddressA, {"H"}}},
        .customNames = {{"old-case", "Kitchen"}},
        .ignoredIdentifiers = {"case", "other"},
        .pinnedIdentifiers = {"66:77:88:99:aa:bb"},
        .symbolConfigurations = {{"case", caseIcon("earbuds")}},
        .favoriteIdentifier = std::nullopt,
        .favoriteAddress = kRegistryAddressB,
    };
}

} // namespace

// GoogleTest builds a new fixture object for each test, so every test asks a catalogue of its own.
class ChargingCaseReconciliation : public ::testing::Test {
protected:
    const std::shared_ptr<DeviceKnowledgeManager> catalogue = registryCatalogue();
};

TEST_F(ChargingCaseReconciliation, TheCaseFoldsIntoItsHeadsetWithItsMarks) {
    const auto reconciled = markedCaseState().reconciled(*catalogue);
    ASSERT_TRUE(reconciled);
    EXPECT_EQ(reconciled->devices, (std::vector<DeviceDescription>{registryHeadset("H", kRegistryAddressA)}));
    // The name was stored under "old-case", which belongs to the case only through the address
    // index. It now stands under the headset's id and the old key is gone.
    EXPECT_EQ(reconciled->customNames, (std::map<std::string, std::string>{{"H", "Kitchen"}}));
    EXPECT_EQ(reconciled->symbolConfigurations,
              (std::map<std::string, DeviceCustomSFSymbolConfiguration>{{"H", caseIcon("earbuds")}}));
    // "H" is appended first and the address text is erased afterwards, which leaves one pin.
    EXPECT_EQ(reconciled->pinnedIdentifiers, (std::vector<std::string>{"H"}));
    // The case's ignore mark is dropped, not handed to the headset; "other" belongs to neither
    // record and stays.
    EXPECT_EQ(reconciled->ignoredIdentifiers, (std::vector<std::string>{"other"}));
    // The state named the favourite by address B only. The match on the address fills in both the
    // headset's id and its address A.
    EXPECT_EQ(reconciled->favoriteIdentifier, "H");
    EXPECT_EQ(reconciled->favoriteAddress, kRegistryAddressA);
    // Both identifiers under address B were the case's own, so the entry became empty and was
    // removed.
    EXPECT_EQ(reconciled->identifiersByAddress,
              (std::map<Data, std::set<std::string>>{{kRegistryAddressA, {"H"}}}));
}

// Each row breaks a single condition of the match. The second headset in the first row has no
// address and still counts, since addresses aren't compared. The 8202 record has a model text that
// fits its product, so it passes the stored-facts check and is stopped only by the catalogue. The
// row with another vendor keeps the old model text, so the vendor id alone decides.
TEST_F(ChargingCaseReconciliation, RecordsThatAreNoCaseOrHaveNoSingleHeadsetStay) {
    const struct {
        const char* name;
        std::vector<DeviceDescription> devices;
    } cases[] = {
        {"two headsets", {registryStandaloneCase("case", kRegistryAddressB), registryHeadset("H1", kRegistryAddressA),
                          registryHeadset("H2", std::nullopt)}},
        {"no headset of that name", {registryStandaloneCase("case", kRegistryAddressB),
                                     registryHeadset("H", kRegistryAddressA, "Other")}},
        {"an accessory", [] {
             auto record = registryStandaloneCase("case", kRegistryAddressB);
             record.kind = DeviceKind::accessory;
             return std::vector<DeviceDescription>{record, registryHeadset("H", kRegistryAddressA)};
         }()},
        {"a product without a charging case", [] {
             auto record = registryStandaloneCase("case", kRegistryAddressB);
             record.pid = 8202;
             record.model = "Vendor65527-Device1,8202";
             return std::vector<DeviceDescription>{record, registryHeadset("H", kRegistryAddressA, "ZorPods", "Solo1,1", 8202)};
         }()},
        {"another vendor", [] {
             auto record = registryStandaloneCase("case", kRegistryAddressB);
             record.vendor->id = 0x004C;
             return std::vector<DeviceDescription>{record, registryHeadset("H", kRegistryAddressA)};
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(CaseMigration::migrations(c.devices, *catalogue).empty()) << c.name;
        // With nothing to fold the result is empty, not an unchanged copy, which lets a caller
        // tell that there is nothing to write back.
        EXPECT_EQ(CaseState{.devices = c.devices}.reconciled(*catalogue), std::nullopt) << c.name;
    }
}

TEST_F(ChargingCaseReconciliation, TheHeadsetsOwnMarksWinAndTwoCasesFoldInOneRun) {
    auto state = markedCaseState();
    // Placed between the first case and the headset, so the two cases are folded in this order and
    // the headset's position in the list shifts twice.
    state.devices.insert(state.devices.begin() + 1, registryStandaloneCase("case2", kRegistryAddressC));
    state.customNames["H"] = "Mine";
    state.customNames["case2"] = "Theirs";
    state.pinnedIdentifiers.push_back("case2");
    const auto reconciled = state.reconciled(*catalogue);
    ASSERT_TRUE(reconciled);
    EXPECT_EQ(reconciled->devices.size(), 1u);
    // "H" had a name from the start, so neither "Kitchen" nor "Theirs" passes over, yet both are
    // erased with the identifiers they were stored under.
    EXPECT_EQ(reconciled->customNames, (std::map<std::string, std::string>{{"H", "Mine"}}));
    // The first case's pin went to the headset; the second sees it and adds none.
    EXPECT_EQ(reconciled->pinnedIdentifiers, (std::vector<std::string>{"H"}));
}

// An address entry the case shares with its headset (the headset was seen
// at the case's address) names the headset too: folding the case must not
// strip the headset's marks or its identifier from that entry.
TEST_F(ChargingCaseReconciliation, IdentifiersSharedWithTheHeadsetStayWithIt) {
    // Through the shared entry the case's identifiers are "case", "H" and the text of address B;
    // the headset's are "H" and the text of address A. The difference is "case" and the text of B,
    // so only marks under those two may go.
    CaseState state{
        .devices = {registryStandaloneCase("case", kRegistryAddressB), registryHeadset("H", kRegistryAddressA)},
        .identifiersByAddress = {{kRegistryAddressB, {"case", "H"}}},
        .customNames = {{"H", "Mine"}, {"case", "Case name"}},
        .ignoredIdentifiers = {},
        .pinnedIdentifiers = {"H", "case"},
        .symbolConfigurations = {{"H", caseIcon("airpods")}},
        .favoriteIdentifier = "H",
        .favoriteAddress = std::nullopt,
    };
    const auto reconciled = state.reconciled(*catalogue);
    ASSERT_TRUE(reconciled);
    EXPECT_EQ(reconciled->customNames, (std::map<std::string, std::string>{{"H", "Mine"}}));
    EXPECT_EQ(reconciled->pinnedIdentifiers, (std::vector<std::string>{"H"}));
    EXPECT_EQ(reconciled->symbolConfigurations.count("H"), 1u);
    // "H" is among the case's identifiers here, so the favourite is assigned anew, and it comes
    // out as the same headset.
    EXPECT_EQ(reconciled->favoriteIdentifier, "H");
    // The entry stays under the case's address, although no record has that address any more,
    // because it still names the headset.
    EXPECT_EQ(reconciled->identifiersByAddress, (std::map<Data, std::set<std::string>>{{kRegistryAddressB, {"H"}}}));
}

// Runs the same fold through a real registry, with the log and the stored group data that the
// checks below read.
class ChargingCaseReconciliationInRegistry : public RegistryTest {};

TEST_F(ChargingCaseReconciliationInRegistry, TheChangeCycleFoldsCasesAndNotifiesOnce) {
    const auto registry = makeRegistry();
    registry->setDevices({registryHeadset("H", kRegistryAddressA)});
    // The marks are stored under "case" before any such record exists, so there is nothing to fold
    // yet. The observers are added after this, so they don't count the setup calls.
    registry->setPinnedDeviceIdentifiers({"case"});
    registry->setCustomDeviceNames({{"case", "Kitchen"}});
    CallCounter notified;
    std::vector<std::size_t> sizes;
    const auto token = registry->observeDevices([&](const std::vector<DeviceDescription>& all) {
        // Keeps the length of each list handed out, which would show a 2 if observers saw the list
        // with the case still in it.
        sizes.push_back(all.size());
        notified.hit();
    });

    // Another component reacting to a write-back asks for a cycle: nothing happens then.
    int configureCalls = 0;
    // Calls back into the registry from within its own write-back. The counter would rise above
    // one if that started another round of changes.
    const auto observation = registry->pinnedDeviceIdentifiersProperty()->observe({}, [&](const std::vector<std::string>&) {
        ++configureCalls;
        registry->configure();
    });

    // A case record arrives (as through another Mac's list): folded at once.
    registry->add(registryStandaloneCase("case", kRegistryAddressB));
    // The pins change once, from "case" to "H", in one write-back.
    EXPECT_EQ(configureCalls, 1);
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1}));
    EXPECT_EQ(registry->devices(), (std::vector<DeviceDescription>{registryHeadset("H", kRegistryAddressA)}));
    EXPECT_EQ(registry->pinnedDeviceIdentifiers(), (std::vector<std::string>{"H"}));
    EXPECT_EQ(registry->customDeviceNames(), (std::map<std::string, std::string>{{"H", "Kitchen"}}));
    const auto lines = log.lines();
    // Compares only the end of the line, so whatever the log puts in front of the message doesn't
    // matter.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.ends_with("🐚 Reconciled 1 persisted standalone charging case description(s)");
    }));
    // What was written back is stored.
    EXPECT_EQ(Coding::fromPropertyList<std::vector<DeviceDescription>>(*group->dataForKey("d")).size(), 1u);
}
