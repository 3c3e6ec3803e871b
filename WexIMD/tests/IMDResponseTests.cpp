// The reply format: error dictionaries both ways, unwrapping, warnings, exit
// statuses, library error domains and messages.

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include <gtest/gtest.h>

namespace WexIMD {
namespace {

IMDValue roundTrip(const IMDValue& value) {
    const auto xml = IMDSerializeXMLPropertyList(value);
    EXPECT_TRUE(xml);
    auto parsed = IMDParsePropertyList(*xml);
    EXPECT_TRUE(parsed);
    return *parsed;
}

TEST(IMDResponse, ExitStatusIsTheAbsoluteCodeOrOneForZero) {
    const struct { std::int64_t code; int status; } cases[] = {{0, 1}, {-17, 17}, {5, 5}, {-256, 256}, {-3, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(IMDExitStatusForError(IMDError(kWexIMDErrorDomain, c.code)), c.status) << c.code;
    }
}

TEST(IMDResponse, ErrorSurvivesAReplyWithItsChainOfUnderlyingErrors) {
    IMDError innermost = IMDErrorCreateWithMessage("innermost", -7);
    IMDError middle = IMDErrorCreate("lockdownd_get_value", -12);
    middle.underlyingError = std::make_shared<IMDError>(innermost);
    IMDError outer = IMDErrorCreateWithMessage("outer", 3);
    outer.underlyingError = std::make_shared<IMDError>(middle);
    outer.underlyingErrors = {IMDErrorCreateWithMessage("first", 1), IMDErrorCreateWithMessage("second", 2)};

    const IMDValue reply = roundTrip(IMDValue(IMDClientErrorResponse(outer)));
    IMDError parsed;
    ASSERT_FALSE(IMDResponseUnwrap(reply, &parsed));
    EXPECT_EQ(parsed, outer);
    ASSERT_TRUE(parsed.underlyingError && parsed.underlyingError->underlyingError);
    EXPECT_EQ(parsed.underlyingError->underlyingError->failureReason(), "innermost");
    EXPECT_EQ(parsed.underlyingErrors.size(), 2u);
    EXPECT_TRUE(IMDValueFind(*IMDValueFind(reply, "error"), "date")->dateValue());
}

TEST(IMDResponse, NegativeCodesSurviveTheXMLForm) {
    const IMDValue reply = roundTrip(IMDValue(IMDClientErrorResponse(IMDErrorCreate("lockdownd_pair", -39))));
    IMDError parsed;
    IMDResponseUnwrap(reply, &parsed);
    EXPECT_EQ(parsed.code, -39);
    EXPECT_EQ(parsed.domain, kIMDLockdownErrorDomain);
    EXPECT_EQ(parsed.failureReason(), "Managed configuration challenge required.");
}

TEST(IMDResponse, MalformedErrorDictionariesParseToDefaults) {
    // No domain, no code, empty info.
    IMDError parsed = IMDErrorParse(IMDValue(IMDValue::Dictionary{{"info", IMDValue(IMDValue::Dictionary{})}}), nullptr);
    EXPECT_EQ(parsed.domain, kWexIMDErrorDomain);
    EXPECT_EQ(parsed.code, -1);
    EXPECT_EQ(parsed.failureReason(), "Malformed error response.");

    // A code that is no number, and a blob in place of user info.
    const IMDValue blob("last line\n");
    parsed = IMDErrorParse(IMDValue(IMDValue::Dictionary{{"domain", IMDValue("x")}, {"code", IMDValue("7")}}), &blob);
    EXPECT_EQ(parsed.code, -1);
    EXPECT_EQ(parsed.userInfo, (IMDValue::Dictionary{{kIMDResponseServerErrorBlobKey, blob}}));

    // An error entry that is no dictionary at all.
    IMDError fromText;
    EXPECT_FALSE(IMDResponseUnwrap(IMDValue(IMDValue::Dictionary{{"error", IMDValue("oops")}}), &fromText));
    EXPECT_EQ(fromText.failureReason(), "Malformed error response.");
}

TEST(IMDResponse, ReplyWithNeitherPayloadNorErrorIsAFailedCommunication) {
    for (const IMDValue& reply : {IMDValue(IMDValue::Dictionary{{"deviceID", IMDValue("x")}}), IMDValue("text"),
                                  IMDValue(IMDValue::Array{})}) {
        IMDError error;
        EXPECT_FALSE(IMDResponseUnwrap(reply, &error));
        EXPECT_EQ(error.code, 2);
        EXPECT_EQ(error.domain, kWexIMDErrorDomain);
        EXPECT_EQ(error.failureReason(), "Failed to communicate with the server.");
    }
    // The diagnostic names the reply's keys, never the device in it.
    ::testing::internal::CaptureStderr();
    IMDError error;
    IMDResponseUnwrap(IMDValue(IMDValue::Dictionary{
                          {"deviceID", IMDValue(IMDValue::Dictionary{{"udid", IMDValue("00008030-SECRETUDID")}})}}),
                      &error);
    const std::string diagnostic = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostic.find("deviceID"), std::string::npos);
    EXPECT_EQ(diagnostic.find("SECRETUDID"), std::string::npos);

    IMDError untouched = IMDErrorCreateWithMessage("kept", 9);
    const auto payload = IMDResponseUnwrap(IMDValue(IMDValue::Dictionary{{"response", IMDValue(5)}}), &untouched);
    EXPECT_EQ(payload, IMDValue(5));
    EXPECT_EQ(untouched.code, 9);
}

TEST(IMDResponse, ServerOutputThatIsNoPropertyListDoesNotParse) {
    const std::string xml = *IMDSerializeXMLPropertyList(IMDValue(IMDValue::Dictionary{{"response", IMDValue(1)}}));
    for (const std::string& output : {std::string(), std::string("garbage"), xml.substr(0, xml.size() / 2),
                                      std::string("<plist><dict><key>a</key></plist>"), std::string("bplist00\x01")}) {
        EXPECT_FALSE(IMDParsePropertyList(output)) << output;
    }
    EXPECT_TRUE(IMDParsePropertyList(xml));
}

TEST(IMDResponse, WarningsAppendInOrderToAnExistingList) {
    IMDValue::Dictionary response{
        {"warnings", IMDValue(IMDValue::Array{IMDValue(IMDCreateErrorResponseDictionary(IMDErrorCreateWithMessage("a", 1)))})}};
    const IMDError b = IMDErrorCreateWithMessage("b", 2);
    const IMDError c = IMDErrorCreateWithMessage("c", 3);
    IMDAppendErrorToWarningsArray(&response, &b);
    IMDAppendErrorToWarningsArray(&response, &c);
    IMDAppendErrorToWarningsArray(&response, nullptr);
    IMDAppendErrorToWarningsArray(nullptr, &c);
    const auto* warnings = response["warnings"].arrayValue();
    ASSERT_EQ(warnings->size(), 3u);
    EXPECT_EQ(*IMDValueFind((*warnings)[1], "code")->integerValue(), 2);
    EXPECT_EQ(*IMDValueFind((*warnings)[2], "code")->integerValue(), 3);
}

TEST(IMDErrorHelpers, PendingDetailGoesIntoTheNextLibraryErrorOnly) {
    IMDSetErrorDetail("SerialNumber");
    const IMDError withDetail = IMDErrorCreate("lockdownd_get_value", -13);
    const IMDError after = IMDErrorCreate("lockdownd_get_value", -13);
    EXPECT_EQ(IMDEntry(withDetail.userInfo, kIMDErrorDetailKey), IMDValue("SerialNumber"));
    EXPECT_EQ(IMDEntry(withDetail.userInfo, kIMDDebugDescriptionKey), IMDValue("API: lockdownd_get_value | CODE: -13"));
    EXPECT_FALSE(after.userInfo.contains(kIMDErrorDetailKey));

    IMDSetErrorDetail("kept");
    IMDErrorCreateWithMessage("message errors leave the detail", 1);
    EXPECT_EQ((*IMDErrorCreate("idevice_new_with_options", -3).userInfo.find(kIMDErrorDetailKey)), IMDValue("kept"));
}

TEST(IMDErrorHelpers, StepNamesSelectDomainsAndCodesSelectMessages) {
    const struct { const char* api; std::int32_t code; const std::string& domain; const char* message; } cases[] = {
        {"lockdownd_client_new_with_handshake", -19, kIMDLockdownErrorDomain, "Waiting for pairing dialog response."},
        {"lockdownd_get_value", -256, kIMDLockdownErrorDomain, "Unknown lockdownd error from libimobiledevice."},
        {"lockdownd_get_value", -40, kIMDLockdownErrorDomain, "Unknown lockdownd error."},
        {"lockdownd_get_value", -255, kIMDLockdownErrorDomain, "Unknown lockdownd error."},
        {"idevice_new_with_options", -3, kIMDDeviceErrorDomain, "The device is not available."},
        {"idevice_new_with_options", -256, kIMDDeviceErrorDomain, "Unknown device error."},
        {"companion_proxy_get_value_from_registry", -101, kIMDCompanionProxyErrorDomain, "Unsupported companion device key."},
        {"sbservices_get_icon_pngdata", -3, kIMDSBServicesErrorDomain, "Connection failed."},
        {"_IMDFetchCompanionDeviceIdentifiers", -100, kWexIMDErrorDomain, "Unknown error (not mapped)."},
        {"wallpaper_client_start_service", -256, kWexIMDErrorDomain, "Unknown error (not mapped)."},
    };
    for (const auto& c : cases) {
        const IMDError error = IMDErrorCreate(c.api, c.code);
        EXPECT_EQ(error.domain, c.domain) << c.api;
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.failureReason(), c.message) << c.api << " " << c.code;
    }
    EXPECT_EQ(kIMDLockdownErrorDomain, kWexIMDErrorDomain + ".Lockdown");
}

TEST(IMDErrorHelpers, UnpairedDeviceStatusesAreExactlyTheNine) {
    for (std::int32_t code = -260; code <= 0; ++code) {
        const bool expected = code == -17 || code == -18 || code == -19 || code == -29 || code == -31 ||
                              code == -35 || code == -37 || code == -38 || code == -39;
        EXPECT_EQ(IMDLockdownErrorIsUnpairedDeviceError(code), expected) << code;
    }
}

} // namespace
} // namespace WexIMD
