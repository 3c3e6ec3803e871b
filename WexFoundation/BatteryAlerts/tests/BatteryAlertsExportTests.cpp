/*
 * Checks the export document for battery alert configurations: the exact text written, the
 * variations accepted when reading, and the ways a document can be refused. Reading has three
 * outcomes: compatible contents without a reason, incompatible contents with a reason, or an
 * exception when the text is not JSON. Most inputs are made by replacing pieces of one fixture, so
 * each case departs from a good document in a known place. The entry built in code must match that
 * fixture, since the tests compare readings with it.
 */
#include "WexFoundation/BatteryAlerts/BatteryAlertsExport.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Coding/tests/CodingFixtures.hpp"
#include "WexBase/ValueFormatError.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace WexFoundation {
namespace {

using Reason = BatteryAlertsExport::IncompatibleReason;

std::string exportFixtureText(const std::string& name) { return fixtureText("battery-alerts-export/" + name); }

// The slash in the default name matters: the writer escapes it as \/, which the exact text
// comparison and the plain slash variant both rely on. A different name gives an entry that is
// unequal in that field alone.
ExportedBatteryAlertConfiguration exportedEntry(const std::string& name = "Ann's Buds/Pro") {
    return ExportedBatteryAlertConfiguration{
        .targetData = {.name = name, .pid = 8206, .address = WCBluetoothAddress("00:11:22:33:44:55")},
        .alertConfiguration =
            Coding::fromValue<ModernBatteryAlertConfiguration>(jsonFixture("modern-battery-alert-configuration.json"))};
}

BatteryAlertsExport oneEntryExport() {
    return BatteryAlertsExport{BatteryAlertsExport::Contents::compatible({exportedEntry()})};
}

TEST(BatteryAlertsExport, WritesTheExactDocumentAndReadsItBack) {
    const BatteryAlertsExport empty{BatteryAlertsExport::Contents::compatible({})};
    EXPECT_EQ(empty.jsonText(), exportFixtureText("empty.json"));
    // Spelled out here as well as in the fixture, so an edit to the fixture cannot quietly change
    // the expected text. The comparison is character by character, which makes member order and
    // the lack of spaces part of the written format.
    EXPECT_EQ(empty.jsonText(), R"({"compatibilityVersion":1,"contents":{"compatible":{"_0":[]}}})");
    const auto emptyBack = BatteryAlertsExport::read(exportFixtureText("empty.json"));
    EXPECT_EQ(emptyBack.document, empty);
    EXPECT_FALSE(emptyBack.incompatibleReason.has_value());

    const auto text = oneEntryExport().jsonText();
    // The entry's address is coded in several forms that must agree: the bytes 00 11 22 33 44 55
    // give ABEiM0RV in Base64, and the last three, 33 44 55, give M0RV under lsb.
    EXPECT_EQ(text, exportFixtureText("one-entry.json"));
    const auto back = BatteryAlertsExport::read(text);
    EXPECT_EQ(back.document, oneEntryExport());
    EXPECT_FALSE(back.incompatibleReason.has_value());
}

TEST(BatteryAlertsExport, ReadsWhatOtherWritersMayProduce) {
    const std::string fixture = exportFixtureText("one-entry.json");
    // Reading is looser than writing. 8206.0 counts as a whole number, unknown members are skipped
    // at each level tried, member order is free, and versions 0 and -1 are accepted because only a
    // version above 1 is too new.
    const std::vector<std::pair<const char*, std::string>> variants = {
        {"plain slash", fixtureTextWith(fixture, {{"\\/", "/"}})},
        {"whole numbers with fraction", fixtureTextWith(fixture, {{"\"pid\":8206", "\"pid\":8206.0"},
                                                                    {"\"compatibilityVersion\":1", "\"compatibilityVersion\":1.0"}})},
        {"unknown members", fixtureTextWith(fixture, {{"{\"compatibilityVersion\"", "{\"x\":[1],\"compatibilityVersion\""},
                                                        {"{\"compatible\"", "{\"other\":{},\"compatible\""},
                                                        {"{\"targetData\"", "{\"note\":\"n\",\"targetData\""},
                                                        {"{\"name\"", "{\"colour\":3,\"name\""}})},
        {"version 0", fixtureTextWith(fixture, {{"\"compatibilityVersion\":1", "\"compatibilityVersion\":0"}})},
        {"version -1", fixtureTextWith(fixture, {{"\"compatibilityVersion\":1", "\"compatibilityVersion\":-1"}})},
        {"members in another order",
         R"({"contents":{"compatible":{"_0":[{"alertConfiguration":)" +
             Coding::toJSON(exportedEntry().alertConfiguration) +
             R"(,"targetData":{"address":{"lsb":"M0RV","stringRepresentation":"00:11:22:33:44:55","ioBluetoothRepresentation":"00-11-22-33-44-55","dataRepresentation":"ABEiM0RV"},"pid":8206,"name":"Ann's Buds/Pro"}}]}},"compatibilityVersion":1})"},
    };
    for (const auto& [label, text] : variants) {
        const auto reading = BatteryAlertsExport::read(text);
        // Each variant must give the very same document, so nothing of the variation survives into
        // the result.
        EXPECT_EQ(reading.document, oneEntryExport()) << label;
        EXPECT_FALSE(reading.incompatibleReason.has_value()) << label;
    }
}

TEST(BatteryAlertsExport, UnusableDocumentsReadAsIncompatibleWithTheirReason) {
    const std::string fixture = exportFixtureText("one-entry.json");
    // Lets the case with both keys insert an incompatible member in front of the compatible one.
    const std::string contentsStart = "\"contents\":{\"compatible\":";
    // The version is judged before the contents: version 2 reports newerVersion even when its
    // contents are an array. A version that is text, has a fraction or is absent counts as
    // damaged, not as newer. One bad entry makes the whole document damaged, and so do contents
    // that are marked incompatible in the text itself.
    const std::vector<std::tuple<const char*, std::string, Reason>> cases = {
        {"version 2", fixtureTextWith(fixture, {{"\"compatibilityVersion\":1", "\"compatibilityVersion\":2"}}),
         Reason::newerVersion},
        {"version 2 with damaged contents", R"({"compatibilityVersion":2,"contents":[]})", Reason::newerVersion},
        {"version as text", fixtureTextWith(fixture, {{"\"compatibilityVersion\":1", "\"compatibilityVersion\":\"1\""}}),
         Reason::damaged},
        {"version 1.5", fixtureTextWith(fixture, {{"\"compatibilityVersion\":1", "\"compatibilityVersion\":1.5"}}),
         Reason::damaged},
        {"no version", fixtureTextWith(fixture, {{"\"compatibilityVersion\":1,", ""}}), Reason::damaged},
        {"no contents", R"({"compatibilityVersion":1})", Reason::damaged},
        {"contents without keys", R"({"compatibilityVersion":1,"contents":{}})", Reason::damaged},
        {"contents with both keys", fixtureTextWith(fixture, {{contentsStart, "\"contents\":{\"incompatible\":{},\"compatible\":"}}),
         Reason::damaged},
        {"incompatible contents", R"({"compatibilityVersion":1,"contents":{"incompatible":{}}})", Reason::damaged},
        {"entry without pid", fixtureTextWith(fixture, {{"\"pid\":8206,", ""}}), Reason::damaged},
        {"address without lsb", fixtureTextWith(fixture, {{",\"lsb\":\"M0RV\"", ""}}), Reason::damaged},
        {"bad Base64", fixtureTextWith(fixture, {{"\"dataRepresentation\":\"ABEiM0RV\"", "\"dataRepresentation\":\"@@@@\""}}),
         Reason::damaged},
        {"one bad entry of two",
         fixtureTextWith(fixture, {{"\"_0\":[", "\"_0\":[{\"targetData\":{\"name\":\"x\"},\"alertConfiguration\":{}},"}}),
         Reason::damaged},
        {"root array", "[" + fixture + "]", Reason::damaged},
        {"root number", "1", Reason::damaged},
    };
    for (const auto& [label, text, reason] : cases) {
        const auto reading = BatteryAlertsExport::read(text);
        // No entries are kept from a refused document, so the good entry beside a bad one is
        // dropped too.
        EXPECT_EQ(reading.document.contents, BatteryAlertsExport::Contents::incompatible()) << label;
        EXPECT_EQ(reading.incompatibleReason, reason) << label;
    }
}

TEST(BatteryAlertsExport, TextThatIsNotJSONIsRefusedByTheReader) {
    // Empty text, plain words, a document cut short and a trailing comment are not JSON, so they
    // throw instead of returning a reason. A bare 1 is valid JSON and therefore reads as damaged
    // in the test above.
    for (const std::string text : {"", "not json", "{\"compatibilityVersion\":1,", "{\"a\":1} // comment"}) {
        EXPECT_THROW((void)BatteryAlertsExport::read(text), WexBase::ValueFormatError) << text;
    }
}

TEST(BatteryAlertsExport, IncompatibleContentsCannotBeWritten) {
    // Reading a refused document produces such contents, so they can reach the writer; it throws
    // instead of putting them into an export.
    const BatteryAlertsExport document{BatteryAlertsExport::Contents::incompatible()};
    try {
        (void)document.jsonText();
        ADD_FAILURE() << "wrote incompatible contents";
    } catch (const BatteryAlertsExportEncodingError& error) {
        EXPECT_EQ(error.errorDescription(), "Can't export invalid contents");
        // The path names the member that could not be written.
        EXPECT_EQ(error.codingPath(), (Coding::CodingPath{"contents"}));
    }
}

TEST(BatteryAlertsExport, EntriesAreEqualAndHashAlikeOnlyWhenEveryFieldAgrees) {
    // The second entry is built separately. The set drops it only if it both hashes alike and
    // compares equal, so a size of 1 checks the two together.
    std::unordered_set<ExportedBatteryAlertConfiguration> keys{exportedEntry(), exportedEntry()};
    EXPECT_EQ(keys.size(), 1u);
    keys.insert(exportedEntry("Other"));
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_NE(exportedEntry(), exportedEntry("Other"));
    EXPECT_EQ(std::hash<BatteryAlertsExport>{}(oneEntryExport()), std::hash<BatteryAlertsExport>{}(oneEntryExport()));
    // An export with no entries is still compatible and must not be confused with an incompatible
    // one. Hashes may collide in general, so this pins that these two do not.
    EXPECT_NE(std::hash<BatteryAlertsExport::Contents>{}(BatteryAlertsExport::Contents::incompatible()),
              std::hash<BatteryAlertsExport::Contents>{}(BatteryAlertsExport::Contents::compatible({})));
}

} // namespace
} // namespace WexFoundation
