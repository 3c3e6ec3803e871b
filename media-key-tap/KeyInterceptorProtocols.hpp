#pragma once

// The three member tables of the agent/helper contract, with the kinds of
// their arguments and replies, so that either side can refuse a message whose
// arguments are not what the member takes.
//
//   endpoint provider (helper's bus name; agent calls):
//     getKeyInterceptorEndpoint:                  reply (endpoint or null)
//   service (agent exports; helper calls):
//     setInterceptedKeyTypes:                     ([int64])           one-way
//     checkAccessibilityPermissionWithPrompt:reply: (bool)            reply (int64 status)
//     fetchStatus:                                                    reply (int64 status)
//   host (helper exports; agent calls, one-way):
//     mediaKeyPressed:isRepeat:modifierFlags:keyboardIdentifier:isDedicatedKey:
//                                                 (int64, bool, uint64, uint64, bool)
//     eventTapStatusDidChange:                    (int64)

#include "platform/xpc/XPCObject.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KeyInterceptor {

// The members' names as both sides spell them on the bus.
namespace wire {
inline constexpr const char* kGetEndpoint = "getKeyInterceptorEndpoint:";
inline constexpr const char* kSetInterceptedKeyTypes = "setInterceptedKeyTypes:";
inline constexpr const char* kCheckAccessibility = "checkAccessibilityPermissionWithPrompt:reply:";
inline constexpr const char* kFetchStatus = "fetchStatus:";
inline constexpr const char* kMediaKeyPressed =
    "mediaKeyPressed:isRepeat:modifierFlags:keyboardIdentifier:isDedicatedKey:";
inline constexpr const char* kStatusDidChange = "eventTapStatusDidChange:";
} // namespace wire

struct ArgumentKind {
    platform::xpc::XPCObject::Type type;
    // Null is accepted too.
    bool optional = false;
    // For arrays: the type of every element.
    std::optional<platform::xpc::XPCObject::Type> elementType;
};

struct ProtocolMember {
    std::string member;
    std::vector<ArgumentKind> arguments;
    // nullopt for a one-way member.
    std::optional<std::vector<ArgumentKind>> reply;

    // Whether values fit `kinds` (arguments or reply) one to one.
    static bool conforms(const std::vector<ArgumentKind>& kinds, const platform::xpc::XPCObject::Array& values);
};

struct ProtocolTable {
    std::string name;
    std::vector<ProtocolMember> members;

    const ProtocolMember* find(const std::string& member) const;
    // Whether the table has `member` and `arguments` fit what it takes.
    bool acceptsArguments(const std::string& member, const platform::xpc::XPCObject::Array& arguments) const;
};

struct KeyInterceptorProtocols {
    static const ProtocolTable& endpointProvider();
    static const ProtocolTable& service();
    static const ProtocolTable& host();
};

} // namespace KeyInterceptor
