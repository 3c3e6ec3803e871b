// Pairing records: the two forms of the colour code, the action range, the
// session stamp and this computer's own peer record.

#include "WexCore/HostSwap/HostSwapPairingInvitation.hpp"
#include "WexCore/HostSwap/HostSwapPairingSessionPayload.hpp"
#include "WexCore/tests/HostSwap/HostSwapTestSupport.hpp"

#include "WexBase/Date.hpp"
#include "WexFoundation/Coding/DecodingError.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace WexCore;
using WexFoundation::Coding::fromJSON;
using WexFoundation::Coding::toJSON;

namespace {

// The fixed model matters: the encoded colour follows it directly, which lets the cases below show
// that nothing stands between the two.
HostSwapPairingPeer peer(std::optional<std::string> colorCode) {
    return {.buildNumber = 412, .id = "PEER-1", .name = "Desk", .model = "Latitude 7420", .colorCode = std::move(colorCode)};
}

} // namespace

// A colour is written under two names: "cs" holds the exact text whenever there is one, and "c" is
// added only if the whole text is a signed 64-bit integer.
TEST(HostSwapPairingPeer, ColourCodeIsWrittenAsIntegerWhenNumericAndAlwaysAsText) {
    struct Case {
        std::optional<std::string> colorCode;
        const char* expectedJSON; // the colour part of the encoded peer
    };
    // Cases without "c" begin at the model, so a stray "c" before "cs" would break the match. The
    // last one ends with the closing brace to show that neither name is written. The limits are
    // exact: 9223372036854775807 still gets a "c", one more does not, and "1a" is not cut down to
    // 1.
    const Case cases[] = {
        {"12", R"("c":12,"cs":"12")"},
        {"-7", R"("c":-7,"cs":"-7")"},
        {"+7", R"("c":7,"cs":"+7")"},
        {"9223372036854775807", R"("c":9223372036854775807,"cs":"9223372036854775807")"},
        {"-9223372036854775808", R"("c":-9223372036854775808,"cs":"-9223372036854775808")"},
        {"9223372036854775808", R"("m":"Latitude 7420","cs":"9223372036854775808")"},
        {"#1a2b3c", R"("m":"Latitude 7420","cs":"#1a2b3c")"},
        {"1a", R"("m":"Latitude 7420","cs":"1a")"},
        {"+", R"("m":"Latitude 7420","cs":"+")"},
        {"", R"("m":"Latitude 7420","cs":"")"},
        {std::nullopt, R"("m":"Latitude 7420"})"},
    };
    for (const auto& c : cases) {
        const auto original = peer(c.colorCode);
        const auto json = toJSON(original);
        EXPECT_NE(json.find(c.expectedJSON), std::string::npos) << json;
        // "+7" is the telling case: "c" holds a plain 7, so the sign survives only because
        // decoding takes the text from "cs".
        HostSwapTestSupport::expectRoundTrips(original);
    }
    EXPECT_NE(peer(std::nullopt), peer(""));
}

TEST(HostSwapPairingPeer, DecodingPrefersTheTextAndChecksTypes) {
    struct Case {
        const char* colour;
        // The inner none means a peer that decodes without a colour. The null case therefore
        // passes an empty inner optional, which still fills the outer one.
        std::optional<std::optional<std::string>> expected; // outer none: fails
    };
    // Null counts as absent, and "cs" wins over "c". A "c" of the wrong type still fails beside a
    // good "cs", so both are checked even though one is used.
    const Case cases[] = {
        {R"("c":5)", std::optional<std::string>("5")},
        {R"("c":-5)", std::optional<std::string>("-5")},
        {R"("c":5,"cs":"+5")", std::optional<std::string>("+5")},
        {R"("c":null,"cs":null)", std::optional<std::string>()},
        {R"("c":null,"cs":"x")", std::optional<std::string>("x")},
        {R"("cs":7)", std::nullopt},
        {R"("c":"5")", std::nullopt},
        {R"("c":"5","cs":"5")", std::nullopt},
    };
    for (const auto& c : cases) {
        // The unknown member "zz" is in every case, so the successful ones also show that extra
        // members are ignored.
        const std::string json = std::string(R"({"b":1,"i":"P","n":"N","m":"M","zz":0,)") + c.colour + "}";
        SCOPED_TRACE(json);
        if (!c.expected) {
            EXPECT_THROW((void)fromJSON<HostSwapPairingPeer>(json), WexFoundation::Coding::DecodingError);
        } else {
            EXPECT_EQ(fromJSON<HostSwapPairingPeer>(json).colorCode, *c.expected);
        }
    }
    // Here the model is missing. The next input has every required member, so its name of 1025
    // characters is what gets refused.
    EXPECT_THROW((void)fromJSON<HostSwapPairingPeer>(std::string(R"({"b":1,"i":"P","n":"N"})")), WexFoundation::Coding::DecodingError);
    const std::string longName = R"({"b":1,"i":"P","m":"M","n":")" + std::string(1025, 'n') + "\"}";
    EXPECT_THROW((void)fromJSON<HostSwapPairingPeer>(longName), WexFoundation::Coding::DecodingError);
}

TEST(HostSwapPairingInvitation, ActionsOutsideTheRangeFail) {
    const HostSwapPairingInvitation invitation{"INV-1", peer("3"), "KEY", HostSwapPairingInvitation::Action::accept};
    HostSwapTestSupport::expectRoundTrips(invitation);
    const std::string sender = toJSON(peer(std::nullopt));
    // Goes one step past each end of the range: 0, 1 and 2 decode to themselves, while -1 and 3
    // must throw instead of becoming an action that does not exist.
    for (int action : {-1, 0, 1, 2, 3}) {
        const std::string json = R"({"i":"I","k":"K","s":)" + sender + R"(,"a":)" + std::to_string(action) + "}";
        if (action >= 0 && action <= 2) {
            EXPECT_EQ(int(fromJSON<HostSwapPairingInvitation>(json).action), action);
        } else {
            EXPECT_THROW((void)fromJSON<HostSwapPairingInvitation>(json), WexFoundation::Coding::DecodingError) << action;
        }
    }
    // The action is valid here, but the key "k" is missing.
    EXPECT_THROW((void)fromJSON<HostSwapPairingInvitation>(R"({"i":"I","s":)" + sender + R"(,"a":0})"), WexFoundation::Coding::DecodingError);
}

TEST(HostSwapPairingSessionPayload, FreshIdentifierAndTimeSince2001) {
    const HostSwapPairingSessionPayload first(peer(std::nullopt));
    const HostSwapPairingSessionPayload second(peer(std::nullopt));
    EXPECT_NE(first.id, second.id);
    // The current time is read after the payload was made, so the 5 s leave room for a slow run.
    EXPECT_NEAR(first.timestamp, WexBase::Date::now().secondsSinceReferenceDate, 5.0);
    // Counted from 1970 it would be 978307200 s larger.
    EXPECT_LT(first.timestamp, 978307200.0);

    const auto back = fromJSON<HostSwapPairingSessionPayload>(toJSON(first));
    EXPECT_EQ(back.id, first.id);
    EXPECT_EQ(back.sender, first.sender);
    // Compared exactly, so the JSON form must not round the fractional seconds.
    EXPECT_EQ(back.timestamp, first.timestamp);
    EXPECT_NE(toJSON(first).find(first.id.uuidString()), std::string::npos);
}

TEST(HostSwapPairingPeer, CurrentHostPeerReadsThisComputer) {
    // The build number and model come from the given functions, so the result does not depend on
    // the computer running the test. The -1 must pass through unchanged.
    const auto own = HostSwapPairingPeer::currentHostPeer(
        "OWN-ID", "Desk", {.buildNumber = [] { return std::int64_t{-1}; }, .model = [] { return std::string("ThinkPad"); }});
    EXPECT_EQ(own, (HostSwapPairingPeer{-1, "OWN-ID", "Desk", "ThinkPad", std::nullopt}));
}
