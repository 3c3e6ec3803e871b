/*
 * Tests how a Bluetooth device profile is built from a text report, read from and written to its
 * keyed form, and described in one line. Most tests start from one complete report, take out or
 * alter entries, and look at the profile or error that comes back. A small in-memory catalogue
 * supplies model names and numbers by product ID. The failure tests give reports with two faults
 * at once, so the fault that is named reveals the order of the checks.
 */
#include "WexClassic/Records/BluetoothDeviceProfile.hpp"

#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace WexClassic;
using WexFoundation::CodableError;
using WexFoundation::Value;

namespace {

using Report = std::map<std::string, std::string>;

Report completeReport() {
    return {{"device_address", "AA:BB:CC:DD:EE:FF"}, {"device_firmwareVersion", "6A300"},
            {"device_serialNumber", "SERIALNUMBER1"},  {"device_productID", "0x200E"},
            {"device_vendorID", "0x004C"},             {"device_caseName", "Case"},
            {"device_caseColor", "1"}};
}

// The number in each key is the product ID in decimal: 8206 is 0x200E and 8212 is 0x2014. The
// second entry has no model number, which lets a test tell a known model without a number from an
// unknown model.
struct Catalogue {
    WexFoundation::InMemoryDeviceKnowledgeManager knowledge{WexFoundation::DeviceCharacteristicsMap{
        .headsets = {{"Device1,8206", {.marketingName = "ZorPods Pro", .productID = 0x200E, .modelNumber = "A2084"}},
                     {"Device1,8212", {.marketingName = "ZorPods", .productID = 0x2014}}}}};
};

// Hands back the error so that callers can check its reason or info; the domain and code are
// checked here for each failing report. If no error is thrown, the test is marked as failed and a
// blank error is returned so that the caller can go on.
CodableError failure(const Report& report) {
    Catalogue catalogue;
    try {
        (void)BluetoothDeviceProfile::withReport(report, catalogue.knowledge);
    } catch (const CodableError& error) {
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error.code(), 4864);
        return error;
    }
    ADD_FAILURE() << "no error";
    return CodableError("", 0, "");
}

// The "(none)" fallback makes an error without a reason show up as a plain text mismatch.
std::string reason(const Report& report) { return failure(report).failureReason().value_or("(none)"); }

} // namespace

TEST(BluetoothDeviceProfile, ReportGivesIdentifiersAndCatalogueModel) {
    Catalogue catalogue;
    const auto profile = BluetoothDeviceProfile::withReport(completeReport(), catalogue.knowledge);
    EXPECT_EQ(profile.productID, 0x200E);
    // "0x004C" is read as hexadecimal: 4 * 16 + 12 = 76.
    EXPECT_EQ(profile.vendorID, 76);
    EXPECT_EQ(profile.address, (WexBase::Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(profile.modelName, "ZorPods Pro");
    EXPECT_EQ(profile.modelNumber, "A2084");
    // The report does carry a case name and colour, yet neither reaches the profile.
    EXPECT_EQ(profile.caseName, std::nullopt);
    EXPECT_EQ(profile.caseColor, std::nullopt);
    EXPECT_EQ(profile.casePID, std::nullopt);

    auto report = completeReport();
    // Without a prefix the text is still hexadecimal, so "2014" means 0x2014, or 8212, the second
    // catalogue entry.
    report["device_productID"] = "2014";
    const auto withoutNumber = BluetoothDeviceProfile::withReport(report, catalogue.knowledge);
    EXPECT_EQ(withoutNumber.modelName, "ZorPods");
    EXPECT_EQ(withoutNumber.modelNumber, std::nullopt);
    // An ID that the catalogue lacks is no error: the number is kept and the model name stays
    // empty.
    report["device_productID"] = "4a20";
    const auto unknown = BluetoothDeviceProfile::withReport(report, catalogue.knowledge);
    EXPECT_EQ(unknown.productID, 0x4A20);
    EXPECT_EQ(unknown.modelName, std::nullopt);
}

TEST(BluetoothDeviceProfile, ChecksFailInTheirOrder) {
    // The report is taken by value and defaults to a fresh complete one, so removals in one call
    // do not carry over to the next.
    const auto without = [](std::initializer_list<const char*> keys, Report report = completeReport()) {
        for (const char* key : keys) report.erase(key);
        return report;
    };
    EXPECT_EQ(reason(without({"device_address"})), "Missing device_address key");
    EXPECT_EQ(reason(without({"device_firmwareVersion", "device_serialNumber"})), "Missing device_firmwareVersion key");
    EXPECT_NE(reason(without({"device_serialNumber"})).find("device_serialNumber"), std::string::npos);

    // The product ID is missing too, so this reason shows that the address is parsed before the
    // product ID is looked for.
    auto badAddress = without({"device_productID"});
    badAddress["device_address"] = "not an address";
    EXPECT_EQ(reason(badAddress), "Invalid MAC address");

    // "zz" is not hexadecimal, but the missing vendor ID is reported first: both IDs must be
    // present before either is parsed.
    auto badProduct = without({"device_vendorID"});
    badProduct["device_productID"] = "zz";
    EXPECT_EQ(reason(badProduct), "Missing device_vendorID key");
    EXPECT_EQ(reason(without({"device_productID"})), "Missing device_productID key");

    // A capital "0X" is not accepted as a prefix. Both IDs are bad here and the product ID is
    // reported; once it is mended below, the vendor ID's error comes through.
    auto upperX = completeReport();
    upperX["device_productID"] = "0X200E";
    upperX["device_vendorID"] = "nonsense";
    const auto productError = failure(upperX);
    EXPECT_EQ(productError.failureReason(), std::nullopt);
    EXPECT_EQ(productError.info().at("NSUnderlyingError"), "Invalid productID: 0X200E");
    upperX["device_productID"] = "200E";
    EXPECT_EQ(failure(upperX).info().at("NSUnderlyingError"), "Invalid vendorID: nonsense");
}

TEST(BluetoothDeviceProfile, HexadecimalIdentifiers) {
    // The results fit removing "0x" wherever it stands and then parsing the rest: "4C0x" leaves
    // "4C", "0x0x1" leaves "1", and "x0x4C" leaves "x4C", which fails. "12345" is 74565, above the
    // 16-bit limit of 65535.
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {"0x004C", 76},     {"4a20", 0x4A20}, {"x0x4C", std::nullopt}, {"4C0x", 0x4C}, {"0x0x1", 1},
        {"+FFFF", 0xFFFF},  {"-0", 0},        {"-1", std::nullopt},     {"0X4C", std::nullopt},
        {"", std::nullopt}, {"0x", std::nullopt}, {"12345", std::nullopt}, {"0012", 0x12}, {" 12", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(BluetoothDeviceProfile::parseHexadecimalIdentifier(text), expected) << '"' << text << '"';
    }
}

TEST(BluetoothDeviceProfile, KeyedFormClampsIdentifiersAndRequiresTheThreeTexts) {
    const BluetoothDeviceProfile profile{.address = {1, 2, 3, 4, 5, 6}, .firmwareVersion = "1.0", .serialNumber = "S",
                                         .vendorID = 76, .productID = 0x200E, .casePID = WexBase::Data{0x20}};
    auto form = *WexFoundation::Coding::toValue(profile).dictionaryValue();
    // Absent fields are written as null entries rather than left out, so the count does not depend
    // on which fields are set.
    EXPECT_EQ(form.size(), 13u);
    EXPECT_TRUE(form.find("modelName")->isNull());
    EXPECT_EQ(WexFoundation::Coding::fromValue<BluetoothDeviceProfile>(Value(form)), profile);

    // Changes one entry in a copy of the valid form, so the outcome depends on that entry alone.
    const auto decodedWith = [&](const char* key, Value value) {
        auto changed = form;
        changed.set(key, std::move(value));
        return WexFoundation::Coding::fromValue<BluetoothDeviceProfile>(Value(changed));
    };
    // Numbers outside 0 to 65535 move to the nearest end instead of failing, and a null vendor ID
    // reads as 0.
    EXPECT_EQ(decodedWith("productID", 70000).productID, 65535);
    EXPECT_EQ(decodedWith("vendorID", -3).vendorID, 0);
    EXPECT_EQ(decodedWith("vendorID", Value()).vendorID, 0);
    for (const char* required : {"address", "firmwareVersion", "serialNumber"}) {
        EXPECT_THROW(decodedWith(required, Value()), WexFoundation::Coding::DecodingError) << required;
    }

    auto withoutCasePID = profile;
    withoutCasePID.casePID.reset();
    EXPECT_NE(withoutCasePID, profile);
}

TEST(BluetoothDeviceProfile, DescriptionShortensSerialsAndLeavesOutEmptyCaseNames) {
    // The address shows its last two bytes and the serial its last four characters. The IDs are
    // printed in decimal, and a case name of "0" is left out just like an empty one.
    BluetoothDeviceProfile profile{.address = {1, 2, 3, 4, 5, 6}, .firmwareVersion = "6A300",
                                   .serialNumber = "H1ABCDEFGH12", .vendorID = 76, .productID = 8206, .caseName = "0"};
    EXPECT_EQ(profile.description(), "…:05:06 FW: 6A300 SN: …GH12 VID: 76 PID: 8206");
    profile.caseName = "";
    EXPECT_EQ(profile.description(), "…:05:06 FW: 6A300 SN: …GH12 VID: 76 PID: 8206");
    profile.modelNumber = "A2084";
    profile.serialNumberLeft = "LEFTSERIAL99";
    profile.caseName = "Case";
    EXPECT_EQ(profile.description(), "…:05:06 FW: 6A300 SN: …GH12 MN: A2084 SNL: …AL99 CN: \"Case\" VID: 76 PID: 8206");
}
