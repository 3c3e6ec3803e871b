#include "media-key-tap/KeyInterceptorProtocols.hpp"

#include <algorithm>

namespace KeyInterceptor {

namespace {

using Type = platform::xpc::XPCObject::Type;

bool fits(const ArgumentKind& kind, const platform::xpc::XPCObject& value) {
    if (kind.optional && value.isNull()) return true;
    if (value.type() != kind.type) return false;
    if (!kind.elementType) return true;
    const auto* elements = value.arrayElements();
    return std::all_of(elements->begin(), elements->end(),
                       [&](const platform::xpc::XPCObject& element) { return element.type() == *kind.elementType; });
}

ArgumentKind kind(Type type) { return ArgumentKind{type, false, std::nullopt}; }
ArgumentKind orNull(Type type) { return ArgumentKind{type, true, std::nullopt}; }
ArgumentKind arrayOf(Type element) { return ArgumentKind{Type::array, false, element}; }

} // namespace

bool ProtocolMember::conforms(const std::vector<ArgumentKind>& kinds, const platform::xpc::XPCObject::Array& values) {
    if (kinds.size() != values.size()) return false;
    for (std::size_t index = 0; index < kinds.size(); ++index) {
        if (!fits(kinds[index], values[index])) return false;
    }
    return true;
}

const ProtocolMember* ProtocolTable::find(const std::string& member) const {
    const auto found = std::find_if(members.begin(), members.end(),
                                    [&](const ProtocolMember& entry) { return entry.member == member; });
    return found == members.end() ? nullptr : &*found;
}

const ProtocolTable& KeyInterceptorProtocols::endpointProvider() {
    static const ProtocolTable table{
        "KeyInterceptorEndpointProviderProtocol",
        {{"getKeyInterceptorEndpoint:", {}, std::vector{orNull(Type::endpoint)}}}};
    return table;
}

const ProtocolTable& KeyInterceptorProtocols::service() {
    static const ProtocolTable table{
        "KeyInterceptorServiceProtocol",
        {{"setInterceptedKeyTypes:", {arrayOf(Type::int64)}, std::nullopt},
         {"checkAccessibilityPermissionWithPrompt:reply:", {kind(Type::boolean)}, std::vector{kind(Type::int64)}},
         {"fetchStatus:", {}, std::vector{kind(Type::int64)}}}};
    return table;
}

const ProtocolTable& KeyInterceptorProtocols::host() {
    static const ProtocolTable table{
        "KeyInterceptorHostProtocol",
        {{"mediaKeyPressed:isRepeat:modifierFlags:keyboardIdentifier:isDedicatedKey:",
          {kind(Type::int64), kind(Type::boolean), kind(Type::uint64), kind(Type::uint64), kind(Type::boolean)},
          std::nullopt},
         {"eventTapStatusDidChange:", {kind(Type::int64)}, std::nullopt}}};
    return table;
}

} // namespace KeyInterceptor
