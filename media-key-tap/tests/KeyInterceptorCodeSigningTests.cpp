/*
 * Runs the signing checks against the test process itself, against a child that is already gone
 * and against connections without a peer, and compares the error code and text of each. Successful
 * checks are cases too, expecting no error. The cases also fix the order of the steps: first a
 * peer, then a running process, then a requirement that parses, then the match.
 */
#include "media-key-tap/KeyInterceptorCodeSigning.hpp"
#include "media-key-tap/KeyInterceptorIdentity.hpp"
#include "media-key-tap/tests/ProcessFixtures.hpp"


#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

// This test executable carries the host's recorded identity, so it can play
// the helper: it meets hostCodeSigningRequirement and not the agent's.

namespace KeyInterceptor {
namespace {

using platform::xpc::XPCPeer;

// Turns the thrown error into a value, so that passing and failing checks fit one table.
// Exceptions of other types go through and fail the test.
std::optional<ValidationError> failure(const std::function<void()>& check) {
    try {
        check();
    } catch (const ValidationError& error) {
        return error;
    }
    return std::nullopt;
}

// Ends in an open parenthesis, so it does not parse as a requirement.
const std::string kMalformed = "identifier (";

TEST(KeyInterceptorCodeSigning, ChecksTheRunningProcessInOrder) {
    // Already reaped, so its pid names no running process when the checks look it up.
    const HeldChild gone(HeldChild::State::reaped);
    XPCPeer goneAsAccepted = XPCPeer::currentProcess(":1.7");
    // Looks like a peer accepted earlier whose process has ended since: the rest of the record is
    // real, but the pid leads nowhere.
    goneAsAccepted.processID = gone.pid();
    const auto& host = KeyInterceptorIdentity::hostCodeSigningRequirement();
    const auto& agent = KeyInterceptorIdentity::processCodeSigningRequirement();

    // An empty code means the check must pass; the description is then not compared.
    struct Case {
        const char* name;
        std::function<void()> check;
        std::optional<ValidationError::Code> code;
        const char* description;
    };
    // The malformed text is tried twice to show the order. With a live process it gives
    // invalidRequirement, but with the vanished one guestLookupFailed, so the process is looked up
    // before the text matters. The same holds for peers: a missing one fails even though the host
    // requirement is well formed.
    const Case cases[] = {
        {"no accepted peer", [&] { KeyInterceptorCodeSigning::validatePeer(std::nullopt, host); },
         ValidationError::Code::auditTokenUnavailable, "The connection's audit token is not available"},
        {"connection never made",
         [&] {
             // Automatic reconnection is off, and the check runs straight after construction, so
             // the client has no peer to offer.
             platform::xpc::XPCClient never(platform::xpc::BusServiceAddress::machService("org.example.Never"),
                                            {.reconnectAutomatically = false});
             KeyInterceptorCodeSigning::validatePeer(never, host);
         },
         ValidationError::Code::auditTokenUnavailable, "The connection's audit token is not available"},
        {"exited process", [&] { KeyInterceptorCodeSigning::validateProcess(gone.pid(), host); },
         ValidationError::Code::guestLookupFailed, "SecCodeCopyGuestWithAttributes failed with status -3"},
        {"accepted peer gone since", [&] { KeyInterceptorCodeSigning::validatePeer(goneAsAccepted, host); },
         ValidationError::Code::guestLookupFailed, "SecCodeCopyGuestWithAttributes failed with status -3"},
        {"pid 0", [&] { KeyInterceptorCodeSigning::validateProcess(0, host); },
         ValidationError::Code::guestLookupFailed, "SecCodeCopyGuestWithAttributes failed with status -3"},
        {"malformed text, live peer", [&] { KeyInterceptorCodeSigning::validateProcess(getpid(), kMalformed); },
         ValidationError::Code::invalidRequirement, "SecRequirementCreateWithString failed with status -22"},
        {"malformed text, vanished peer", [&] { KeyInterceptorCodeSigning::validateProcess(gone.pid(), kMalformed); },
         ValidationError::Code::guestLookupFailed, "SecCodeCopyGuestWithAttributes failed with status -3"},
        {"another identity", [&] { KeyInterceptorCodeSigning::validateProcess(getpid(), agent); },
         ValidationError::Code::requirementNotSatisfied, "SecCodeCheckValidity failed with status -1"},
        {"another identity, as a peer",
         [&] { KeyInterceptorCodeSigning::validatePeer(XPCPeer::currentProcess(":1.8"), agent); },
         ValidationError::Code::requirementNotSatisfied, "SecCodeCheckValidity failed with status -1"},
        {"the host by pid", [&] { KeyInterceptorCodeSigning::validateProcess(getpid(), host); }, std::nullopt, ""},
        {"the host as a peer", [&] { KeyInterceptorCodeSigning::validatePeer(XPCPeer::currentProcess(":1.9"), host); },
         std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = failure(c.check);
        // Both must be present or both absent; otherwise the test ends here, before either is
        // dereferenced below.
        ASSERT_EQ(error.has_value(), c.code.has_value());
        if (!error) continue;
        EXPECT_EQ(error->code(), *c.code);
        EXPECT_EQ(error->errorDescription(), c.description);
    }
}

} // namespace
} // namespace KeyInterceptor
