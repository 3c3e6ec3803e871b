#include "platform/xpc/XPCObject.hpp"

#include <fmt/format.h>

namespace platform::xpc {

XPCObject XPCObject::string(std::string_view text) {
    const auto end = text.find('\0');
    return XPCObject(Storage(std::string(text.substr(0, end))));
}

const XPCObject* XPCObject::find(const std::string& key) const {
    const auto* entries = dictionaryEntries();
    if (!entries) return nullptr;
    const auto found = entries->find(key);
    return found == entries->end() ? nullptr : &found->second;
}

std::string XPCObject::debugDescription() const {
    switch (type()) {
    case Type::null: return "null";
    case Type::boolean: return *boolValue() ? "bool(true)" : "bool(false)";
    case Type::int64: return fmt::format("int64({})", *int64Value());
    case Type::uint64: return fmt::format("uint64({})", *uint64Value());
    case Type::double_: return fmt::format("double({})", *doubleValue());
    case Type::string: return fmt::format("string({} bytes)", std::get<std::string>(storage_).size());
    case Type::data: return fmt::format("data({} bytes)", std::get<WexBase::Data>(storage_).size());
    case Type::date: return fmt::format("date({})", dateValue()->secondsSinceReferenceDate);
    case Type::uuid: return "uuid(" + uuidValue()->uuidString() + ")";
    case Type::array: return fmt::format("array({} elements)", arrayElements()->size());
    case Type::dictionary: return fmt::format("dictionary({} entries)", dictionaryEntries()->size());
    case Type::endpoint: return "endpoint(" + std::get<XPCEndpoint>(storage_).description() + ")";
    }
    return "unknown";
}

const char* typeName(XPCObject::Type type) {
    switch (type) {
    case XPCObject::Type::null: return "null";
    case XPCObject::Type::boolean: return "bool";
    case XPCObject::Type::int64: return "int64";
    case XPCObject::Type::uint64: return "uint64";
    case XPCObject::Type::double_: return "double";
    case XPCObject::Type::string: return "string";
    case XPCObject::Type::data: return "data";
    case XPCObject::Type::date: return "date";
    case XPCObject::Type::uuid: return "uuid";
    case XPCObject::Type::array: return "array";
    case XPCObject::Type::dictionary: return "dictionary";
    case XPCObject::Type::endpoint: return "endpoint";
    }
    return "unknown";
}

} // namespace platform::xpc
