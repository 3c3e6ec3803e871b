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

bool ProtocolTable::acceptsArguments(const std::string& member, const platform::xpc::XPCObject::Array& arguments) const {
    const auto* entry = find(member);
    return entry != nullptr && ProtocolMember::conforms(entry->arguments, arguments);
}

// The tables are never destroyed: a message still being delivered on a
// connection's queue while the process exits reads them after main returns.
const ProtocolTable& KeyInterceptorProtocols::endpointProvider() {
    static const auto* table = new ProtocolTable{
        "KeyInterceptorEndpointProviderProtocol",
        {{wire::kGetEndpoint, {}, std::vector{orNull(Type::endpoint)}}}};
    return *table;
}

const ProtocolTable& KeyInterceptorProtocols::service() {
    static const auto* table = new ProtocolTable{
        "KeyInterceptorServiceProtocol",
        {{wire::kSetInterceptedKeyTypes, {arrayOf(Type::int64)}, std::nullopt},
         {wire::kCheckAccessibility, {kind(Type::boolean)}, std::vector{kind(Type::int64)}},
         {wire::kFetchStatus, {}, std::vector{kind(Type::int64)}}}};
    return *table;
}

const ProtocolTable& KeyInterceptorProtocols::host() {
    static const auto* table = new ProtocolTable{
        "KeyInterceptorHostProtocol",
        {{wire::kMediaKeyPressed,
          {kind(Type::int64), kind(Type::boolean), kind(Type::uint64), kind(Type::uint64), kind(Type::boolean)},
          std::nullopt},
         {wire::kStatusDidChange, {kind(Type::int64)}, std::nullopt}}};
    return *table;
}

} // namespace KeyInterceptor
