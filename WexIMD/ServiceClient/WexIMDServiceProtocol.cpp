#include "WexIMD/ServiceClient/WexIMDServiceProtocol.hpp"

#include "WexIMD/Source/Interfaces/IMDResponse.hpp"

namespace WexIMD {

using platform::xpc::XPCObject;

XPCObject IMDValueToXPCObject(const IMDValue& value) {
    if (const auto flag = value.boolValue()) return XPCObject::boolean(*flag);
    if (const auto number = value.integerValue()) return XPCObject::int64(*number);
    if (const auto number = value.unsignedValue()) return XPCObject::uint64(*number);
    if (const auto number = value.doubleValue()) return XPCObject::double_(*number);
    if (const auto* text = value.stringValue()) return XPCObject::string(*text);
    if (const auto* bytes = value.dataValue()) return XPCObject::data(*bytes);
    if (const auto date = value.dateValue()) return XPCObject::date(*date);
    if (const auto* elements = value.arrayValue()) {
        XPCObject::Array array;
        array.reserve(elements->size());
        for (const auto& element : *elements) array.push_back(IMDValueToXPCObject(element));
        return XPCObject::array(std::move(array));
    }
    if (const auto* entries = value.dictionaryValue()) {
        XPCObject::Dictionary dictionary;
        for (const auto& [key, entry] : *entries) dictionary.emplace(key, IMDValueToXPCObject(entry));
        return XPCObject::dictionary(std::move(dictionary));
    }
    return XPCObject::null();
}

IMDValue IMDValueFromXPCObject(const XPCObject& object) {
    using Type = XPCObject::Type;
    switch (object.type()) {
    case Type::boolean: return IMDValue(*object.boolValue());
    case Type::int64: return IMDValue(*object.int64Value());
    case Type::uint64: return IMDValue(*object.uint64Value());
    case Type::double_: return IMDValue(*object.doubleValue());
    case Type::string: return IMDValue(*object.stringValue());
    case Type::data: return IMDValue(WexBase::Data(*object.dataValue()));
    case Type::date: return IMDValue(*object.dateValue());
    case Type::array: {
        IMDValue::Array array;
        for (const auto& element : *object.arrayElements()) array.push_back(IMDValueFromXPCObject(element));
        return IMDValue(std::move(array));
    }
    case Type::dictionary: {
        IMDValue::Dictionary dictionary;
        for (const auto& [key, entry] : *object.dictionaryEntries()) dictionary.set(key, IMDValueFromXPCObject(entry));
        return IMDValue(std::move(dictionary));
    }
    default: return IMDValue();
    }
}

XPCObject IMDErrorToXPCObject(const IMDError& error) {
    return IMDValueToXPCObject(IMDValue(IMDCreateErrorResponseDictionary(error)));
}

std::optional<IMDError> IMDErrorFromXPCObject(const XPCObject& object) {
    if (object.type() != XPCObject::Type::dictionary) return std::nullopt;
    return IMDErrorParse(IMDValueFromXPCObject(object), nullptr);
}

} // namespace WexIMD
