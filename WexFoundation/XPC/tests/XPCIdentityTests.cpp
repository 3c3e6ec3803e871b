/*
 * Checks the fixed texts by which the product's processes find and recognise each other: service
 * names, the code signing requirement and the identities it admits. It then checks that the
 * authenticators put that requirement on a connection, when an instance UUID can be set on a
 * client, and that the shared property list coders round-trip. Expected values are assembled from
 * BuildIdentity, so the tests hold for whatever vendor prefix, team and version the build carries.
 */
#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/XPC/PropertyListCoders.hpp"
#include "WexFoundation/XPC/WexloCodeSigningRequirement.hpp"
#include "WexFoundation/XPC/XPCConnectionAuthenticators.hpp"
#include "WexFoundation/XPC/XPCConnectionInstance.hpp"
#include "WexFoundation/XPC/XPCLatchConfig.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "WexFoundation/XPC/XPCServiceNames.hpp"

#include "platform/identity/CodeRequirement.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCServiceInstances.hpp"

#include <gtest/gtest.h>

using namespace WexFoundation;
using platform::identity::CodeRequirement;
using platform::identity::ExecutableIdentity;
using platform::xpc::XPCConnection;
using platform::xpc::XPCConnectionAuthorization;
using platform::xpc::XPCPeer;

namespace {

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t found = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++found;
    return found;
}

} // namespace

// The suffixes are written out here instead of being taken from the code under test, so a changed
// name fails even when the functions still agree with one another. Processes that look a service
// up by name depend on the exact text.
TEST(XPCServiceNames, AreFormedFromTheVendorPrefix) {
    const auto& prefix = BuildIdentity::vendorPrefix();
    EXPECT_EQ(kShellAppBundleID(), prefix + ".Wexlo");
    EXPECT_EQ(kHelperAppBundleID(), prefix + ".WexloHelper");
    EXPECT_EQ(kWexloHelperMachServiceName(), prefix + ".WexloHelper");
    EXPECT_EQ(kClassicPeerAgentServiceName(), prefix + ".Wexlo.ClassicPeerAgent");
    EXPECT_EQ(kDesktopWidgetsUIServiceName(), prefix + ".Wexlo.DesktopWidgetsService");
    EXPECT_EQ(kSystemAssistServiceName(), prefix + ".Wexlo.SystemAssist");
    EXPECT_EQ(kHeadsetConnectorServiceName(), prefix + ".Wexlo.HeadsetConnector");
    EXPECT_EQ(kScreenPreviewAgentServiceName(), prefix + ".Wexlo.ScreenPreviewAgent");
    EXPECT_EQ(kPlaybackRelayServiceName(), "com.dovez.controlcenter." + prefix + ".Wexlo.PlaybackRelay");
    EXPECT_EQ(kDeviceStatsServiceName(), prefix + ".Wexlo.WexStatsService");
    EXPECT_EQ(kWexloAppGroupIdentifier(), BuildIdentity::appGroupIdentifier());

    using Kind = platform::xpc::BusServiceAddress::Kind;
    // The helper is the one identifier checked to be a Mach service; nowPlaying stands in for the
    // XPC services when the kind is checked.
    EXPECT_EQ(XPCServiceID::WexloHelper().kind(), Kind::machService);
    EXPECT_EQ(XPCServiceID::WexloHelper().name(), kWexloHelperMachServiceName());
    EXPECT_EQ(XPCServiceID::bluetoothClassic().name(), kClassicPeerAgentServiceName());
    EXPECT_EQ(XPCServiceID::desktopWidgetsUI().name(), kDesktopWidgetsUIServiceName());
    EXPECT_EQ(XPCServiceID::systemAssist().name(), kSystemAssistServiceName());
    EXPECT_EQ(XPCServiceID::nowPlaying().kind(), Kind::xpcService);
    EXPECT_EQ(XPCServiceID::nowPlaying().name(), kPlaybackRelayServiceName());
    EXPECT_EQ(XPCServiceID::stats().name(), kDeviceStatsServiceName());
    EXPECT_EQ(XPCLatchConfig::wexloConfig().logSubsystem, prefix + ".WexFoundation");
}

TEST(WexloCodeSigningRequirement, WithoutExtrasIsOneAlternative) {
    // The requirement is spelled out in full once, here. The next test builds on
    // wexloCodeSigningRequirement({}) and so relies on this one to pin the wording and the order
    // of the clauses.
    const auto expected = "anchor apple generic and certificate leaf[subject.OU] = \"" + BuildIdentity::teamIdentifier() +
                          "\" and info[CFBundleShortVersionString] >= \"" + BuildIdentity::shortVersion() +
                          "\" and entitlement[\"com.dovez.security.application-groups\"] = \"" +
                          kWexloAppGroupIdentifier() + "\"";
    EXPECT_EQ(wexloCodeSigningRequirement({}), expected);
}

TEST(WexloCodeSigningRequirement, ExtrasAreParenthesisedAlternativesAfterTheAppGroupOne) {
    const auto team = "anchor apple generic and certificate leaf[subject.OU] = \"" + BuildIdentity::teamIdentifier() + "\"";
    const auto version = "info[CFBundleShortVersionString] >= \"" + BuildIdentity::shortVersion() + "\"";
    // Parentheses keep each alternative's "and" clauses together. Every extra repeats the team and
    // version clauses and replaces the app group clause with its own identifier.
    const auto expected = "(" + wexloCodeSigningRequirement({}) + ") or (" + team + " and " + version +
                          " and identifier \"org.x.X\") or (" + team + " and " + version + " and identifier \"org.y.Y\")";
    const auto requirement = wexloCodeSigningRequirement({"org.x.X", "org.y.Y"});
    EXPECT_EQ(requirement, expected);
    // Two extras make three alternatives, joined by two " or ". The version clause appears once in
    // each alternative, hence three times, so no extra gets round the minimum version.
    EXPECT_EQ(count(requirement, " or "), 2u);
    EXPECT_EQ(count(requirement, version), 3u);
}

// An identifier that is not plain would rewrite the requirement.
TEST(WexloCodeSigningRequirement, RefusesIdentifiersThatAreNotPlain) {
    // In order: an empty text, a quote that would close the literal and add a clause, a space,
    // parentheses, and a letter outside ASCII.
    for (const char* identifier : {"", "a\" or identifier \"b", "a b", "a(b)", "é"}) {
        EXPECT_THROW(wexloCodeSigningRequirement({identifier}), Error) << identifier;
        // The authenticator throws while it is being constructed, before any connection reaches
        // it.
        EXPECT_THROW(BuiltInXPCCodeRequirementConnectionAuthenticator(std::nullopt, {identifier}), Error);
    }
}

// The layer checks peers against this text: the product's executables meet
// it, others do not.
TEST(WexloCodeSigningRequirement, AdmitsTheProductsExecutablesOnly) {
    // The identifier is an arbitrary one: without extras the requirement names no identifier, so
    // team, version and app group are what admit this identity.
    const ExecutableIdentity product{"org.any.Tool", BuildIdentity::teamIdentifier(), BuildIdentity::shortVersion(),
                                     "1", {kWexloAppGroupIdentifier()}};
    // Each variant departs from the admitted identity in one respect, so a refusal can be traced
    // to that clause. "0.1" has to stay below the build's short version for the older case to mean
    // anything.
    auto older = product;
    older.shortVersion = "0.1";
    auto noGroup = product;
    noGroup.appGroups.clear();
    // Made from noGroup so that it fails the app group alternative; only its identifier can admit
    // it, through the extra one.
    auto extra = noGroup;
    extra.identifier = "org.x.X";

    const auto plain = CodeRequirement::parse(wexloCodeSigningRequirement({}));
    const auto withExtra = CodeRequirement::parse(wexloCodeSigningRequirement({"org.x.X"}));
    // Both texts must parse before they are dereferenced below, which also shows that the
    // generated wording is valid for the layer's own parser.
    ASSERT_TRUE(plain && withExtra);
    EXPECT_TRUE(plain->isSatisfiedBy(product, true));
    // The same identity that passed above fails when the second argument is false, so matching
    // fields alone are not enough.
    EXPECT_FALSE(plain->isSatisfiedBy(product, false));
    EXPECT_FALSE(plain->isSatisfiedBy(older, true));
    EXPECT_FALSE(plain->isSatisfiedBy(noGroup, true));
    EXPECT_FALSE(plain->isSatisfiedBy(extra, true));
    EXPECT_TRUE(withExtra->isSatisfiedBy(extra, true));
    // This identity has neither the app group nor the listed identifier, so adding an extra does
    // not admit it.
    EXPECT_FALSE(withExtra->isSatisfiedBy(noGroup, true));
}

TEST(XPCConnectionAuthenticators, SetTheRequirementAndAccept) {
    const auto service = XPCServiceID::systemAssist();
    XPCConnection plain(XPCPeer{});
    // Accepting is only half of the answer: authorize also leaves the requirement on the
    // connection, and that text is what the next line checks.
    EXPECT_EQ(WexloServiceConnectionAuthenticator::shared()->authorize(plain, service), XPCConnectionAuthorization::accept);
    EXPECT_EQ(plain.codeSigningRequirement(), wexloCodeSigningRequirement({}));

    XPCConnection extra(XPCPeer{});
    BuiltInXPCCodeRequirementConnectionAuthenticator(std::nullopt, {"org.x.X"}).authorize(extra, service);
    EXPECT_EQ(extra.codeSigningRequirement(), wexloCodeSigningRequirement({"org.x.X"}));

    // An override is set as given; the built-in requirement is not built, so
    // identifiers it would refuse do not matter.
    XPCConnection overridden(XPCPeer{});
    BuiltInXPCCodeRequirementConnectionAuthenticator("identifier \"x\"", {"not plain"}).authorize(overridden, service);
    EXPECT_EQ(overridden.codeSigningRequirement(), "identifier \"x\"");
}

TEST(XPCConnectionInstance, SucceedsOnlyForServicesThatDeclareInstances) {
    EXPECT_TRUE(wexloHasXPCConnectionSetInstance());
    EXPECT_TRUE(wexloHasXPCConnectionProperty());
    // The three outcomes are told apart by code: no client gives 3, a client for an undeclared
    // service gives 1, and a declared service succeeds.
    std::optional<DomainError> error;
    EXPECT_FALSE(wexloSafeSetInstanceUUID(UUID(), nullptr, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), BuildIdentity::vendorPrefix() + ".WexFoundation");
    EXPECT_EQ(error->code(), 3);

    const auto declared = platform::xpc::BusServiceAddress::xpcService("org.wexlo.Wexlo.DeclaresInstances");
    // The declaration is matched by service name. The test expects success although the path is
    // not meant to exist.
    platform::xpc::XPCServiceInstances::declare(declared.name(), "/nonexistent/DeclaresInstances");
    platform::xpc::XPCClient plain(platform::xpc::BusServiceAddress::xpcService("org.wexlo.Wexlo.Plain"), {});
    platform::xpc::XPCClient instanced(declared, {});
    // Cleared so that the error left by the first call cannot satisfy the check after the second.
    error.reset();
    EXPECT_FALSE(wexloSafeSetInstanceUUID(UUID(), &plain, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1);
    // Passing nullptr for the error is allowed when the caller needs only the result.
    EXPECT_TRUE(wexloSafeSetInstanceUUID(UUID(), &instanced, nullptr));
}

// XPC payloads that travel as encoded records are binary property lists.
TEST(PropertyListCoders, SharedXPCCodersWriteAndReadBinaryPropertyLists) {
    // A negative date with a fraction is used because these coders must keep it whole, unlike XPC
    // dates, which the lossy conversion cuts to seconds.
    const std::vector<Date> dates{Date{0}, Date{-12.5}};
    const auto bytes = PropertyListEncoder::xpc().encode(dates);
    // Guards the range below, which reads the first 8 bytes: the header of a binary property list.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");
    EXPECT_EQ(PropertyListDecoder::xpc().decode<std::vector<Date>>(bytes), dates);
    // Comparing addresses shows that xpc() returns one shared encoder and not a new one for each
    // call.
    EXPECT_EQ(&PropertyListEncoder::xpc(), &PropertyListEncoder::xpc());
    // Three bytes are shorter than the header, so decoding has to throw instead of returning an
    // empty array.
    EXPECT_THROW(PropertyListDecoder::xpc().decode<std::vector<Date>>(Data{1, 2, 3}), Error);
}
