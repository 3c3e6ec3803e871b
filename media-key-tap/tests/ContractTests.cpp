/*
 * Pins down what the agent and its host must agree on: the raw numbers of key types and statuses,
 * the identity strings with the signing requirements built from them, and the argument kinds of
 * the protocol members. The expected values are written out here or put together from the build
 * settings, so a change on the library side shows up as a failure. The tests share no state and
 * need no running process.
 */
#include "media-key-tap/KeyInterceptorIdentity.hpp"
#include "media-key-tap/KeyInterceptorProtocols.hpp"
#include "media-key-tap/MediaKeyType.hpp"

#include "platform/identity/CodeRequirement.hpp"

#include "wexlo/BuildSettings.hpp"

#include <gtest/gtest.h>

namespace KeyInterceptor {
namespace {

using platform::xpc::XPCObject;

// Each raw number is turned into a key type, and each known type back into its number and name, so
// the two directions cannot drift apart.
TEST(MediaKeyContract, RawValuesOfKeyTypesAndStatuses) {
    struct Case {
        std::int64_t raw;
        std::optional<MediaKeyType> type;
        const char* description;
    };
    // The numbers have a gap: 4 to 6 have no key type while 7 is mute. The rows for 8 and -1 cover
    // both sides of the range.
    const Case cases[] = {{0, MediaKeyType::soundUp, "soundUp"},
                          {1, MediaKeyType::soundDown, "soundDown"},
                          {2, MediaKeyType::brightnessUp, "brightnessUp"},
                          {3, MediaKeyType::brightnessDown, "brightnessDown"},
                          {4, std::nullopt, ""},
                          {5, std::nullopt, ""},
                          {6, std::nullopt, ""},
                          {7, MediaKeyType::mute, "mute"},
                          {8, std::nullopt, ""},
                          {-1, std::nullopt, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(mediaKeyTypeFromRawValue(c.raw), c.type);
        // Rows without a type stop at the first check, as there is nothing to convert back.
        if (c.type) {
            EXPECT_EQ(description(*c.type), c.description);
            EXPECT_EQ(rawValue(*c.type), c.raw);
        }
    }
    // The two sets together hold the five known types and share none.
    EXPECT_EQ(volumeKeys(), (std::set{MediaKeyType::soundUp, MediaKeyType::soundDown, MediaKeyType::mute}));
    EXPECT_EQ(brightnessKeys(), (std::set{MediaKeyType::brightnessUp, MediaKeyType::brightnessDown}));

    EXPECT_EQ(keyInterceptorStatusFromRawValue(1), KeyInterceptorStatus::waitingForAccessibilityPermission);
    EXPECT_EQ(description(KeyInterceptorStatus::waitingForAccessibilityPermission), "waitingForAccessibilityPermission");
    EXPECT_EQ(keyInterceptorStatusFromRawValue(3), KeyInterceptorStatus::failed);
    // 3 is a status and 4 is not, which fixes the upper end; -1 checks that negative numbers are
    // refused rather than wrapped.
    EXPECT_EQ(keyInterceptorStatusFromRawValue(4), std::nullopt);
    EXPECT_EQ(keyInterceptorStatusFromRawValue(-1), std::nullopt);
}

TEST(MediaKeyContract, IdentityStringsAndRequirements) {
    const std::string prefix = wexlo::build::vendorPrefix;
    EXPECT_EQ(KeyInterceptorIdentity::hostBundleIdentifier(), prefix + ".WexloHelper");
    // The host's service is registered under its bundle identifier, so the two strings must stay
    // equal.
    EXPECT_EQ(KeyInterceptorIdentity::hostMachServiceName(), KeyInterceptorIdentity::hostBundleIdentifier());
    EXPECT_EQ(KeyInterceptorIdentity::processBundleIdentifier(), prefix + ".WexloHelper.KeyInterceptor");

    const std::string team = wexlo::build::teamIdentifier;
    // Pairs each requirement text with the identifier it must name; the pointers refer to strings
    // that the identity functions return by reference.
    const std::pair<const std::string*, const std::string*> requirements[] = {
        {&KeyInterceptorIdentity::hostCodeSigningRequirement(), &KeyInterceptorIdentity::hostBundleIdentifier()},
        {&KeyInterceptorIdentity::processCodeSigningRequirement(), &KeyInterceptorIdentity::processBundleIdentifier()}};
    for (const auto& [text, identifier] : requirements) {
        EXPECT_EQ(*text, "anchor apple generic and certificate leaf[subject.OU] = \"" + team + "\" and identifier \"" +
                             *identifier + "\"");
        const auto requirement = platform::identity::CodeRequirement::parse(*text);
        // Stops here on a parse failure, since the lines below dereference the result.
        ASSERT_TRUE(requirement.has_value()) << *text;
        platform::identity::ExecutableIdentity identity;
        identity.team = team;
        identity.identifier = *identifier;
        EXPECT_TRUE(requirement->isSatisfiedBy(identity, true));
        // The identifier must match as a whole: with ".Other" added it still begins with the right
        // text, yet the requirement has to refuse it.
        identity.identifier += ".Other";
        EXPECT_FALSE(requirement->isSatisfiedBy(identity, true));
    }
}

// Members are looked up by their full selector text, colons included, and sample messages are then
// held against the kinds listed for them.
TEST(MediaKeyContract, MemberTablesCheckArgumentKinds) {
    const auto* press = KeyInterceptorProtocols::host().find(
        "mediaKeyPressed:isRepeat:modifierFlags:keyboardIdentifier:isDedicatedKey:");
    ASSERT_NE(press, nullptr);
    // A press is sent one way: the member has no reply to wait for.
    EXPECT_FALSE(press->reply.has_value());
    EXPECT_TRUE(ProtocolMember::conforms(press->arguments, {XPCObject::int64(0), XPCObject::boolean(false),
                                                            XPCObject::uint64(0x80000), XPCObject::uint64(7),
                                                            XPCObject::boolean(true)}));
    // The first argument has the right kind, but four are missing, so the count is checked as
    // well.
    EXPECT_FALSE(ProtocolMember::conforms(press->arguments, {XPCObject::int64(0)}));

    const auto* types = KeyInterceptorProtocols::service().find("setInterceptedKeyTypes:");
    ASSERT_NE(types, nullptr);
    EXPECT_TRUE(ProtocolMember::conforms(types->arguments, {XPCObject::array({XPCObject::int64(0), XPCObject::int64(7)})}));
    // The check goes into the array: a string element is refused even though the outer kind is
    // right.
    EXPECT_FALSE(ProtocolMember::conforms(types->arguments, {XPCObject::array({XPCObject::string("0")})}));
    EXPECT_FALSE(ProtocolMember::conforms(types->arguments, {XPCObject::null()}));

    const auto* endpoint = KeyInterceptorProtocols::endpointProvider().find("getKeyInterceptorEndpoint:");
    ASSERT_NE(endpoint, nullptr);
    // Needed before the reply is dereferenced below.
    ASSERT_TRUE(endpoint->reply.has_value());
    // A refusal is a null endpoint.
    EXPECT_TRUE(ProtocolMember::conforms(*endpoint->reply, {XPCObject::null()}));
    EXPECT_FALSE(ProtocolMember::conforms(*endpoint->reply, {XPCObject::int64(1)}));

    EXPECT_NE(KeyInterceptorProtocols::service().find("fetchStatus:"), nullptr);
    EXPECT_NE(KeyInterceptorProtocols::service().find("checkAccessibilityPermissionWithPrompt:reply:"), nullptr);
    EXPECT_NE(KeyInterceptorProtocols::host().find("eventTapStatusDidChange:"), nullptr);
    // Each table answers for its own side: fetchStatus: belongs to the service, so the host's
    // table must not find it.
    EXPECT_EQ(KeyInterceptorProtocols::host().find("fetchStatus:"), nullptr);
}

} // namespace
} // namespace KeyInterceptor
