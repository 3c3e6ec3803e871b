#include "platform/xpc/XPCObject.hpp"

#include <gtest/gtest.h>

using namespace platform::xpc;

// Each accessor answers only for its own type: a value of another type reads
// as absent, never as zero, false or empty.
TEST(XPCObject, AccessorsAnswerOnlyForTheirOwnType) {
    const XPCObject objects[] = {
        XPCObject::boolean(false), XPCObject::int64(0),  XPCObject::uint64(0),  XPCObject::double_(0),
        XPCObject::string(""),     XPCObject::data({}),  XPCObject::date({}),   XPCObject::uuid(WexBase::UUID()),
        XPCObject::array(),        XPCObject::dictionary(), XPCObject::endpoint({}), XPCObject::null(),
    };
    for (const auto& object : objects) {
        const auto type = object.type();
        SCOPED_TRACE(typeName(type));
        EXPECT_EQ(object.boolValue().has_value(), type == XPCObject::Type::boolean);
        EXPECT_EQ(object.int64Value().has_value(), type == XPCObject::Type::int64);
        EXPECT_EQ(object.uint64Value().has_value(), type == XPCObject::Type::uint64);
        EXPECT_EQ(object.doubleValue().has_value(), type == XPCObject::Type::double_);
        EXPECT_EQ(object.stringValue().has_value(), type == XPCObject::Type::string);
        EXPECT_EQ(object.dataValue().has_value(), type == XPCObject::Type::data);
        EXPECT_EQ(object.dateValue().has_value(), type == XPCObject::Type::date);
        EXPECT_EQ(object.uuidValue().has_value(), type == XPCObject::Type::uuid);
        EXPECT_EQ(object.arrayElements() != nullptr, type == XPCObject::Type::array);
        EXPECT_EQ(object.dictionaryEntries() != nullptr, type == XPCObject::Type::dictionary);
        EXPECT_EQ(object.endpointValue().has_value(), type == XPCObject::Type::endpoint);
        EXPECT_EQ(object.find("key"), nullptr);
    }
}

TEST(XPCObject, TextEndsAtItsFirstNulCharacter) {
    using namespace std::string_literals;
    EXPECT_EQ(XPCObject::string("ab\0cd"s).stringValue(), "ab");
    EXPECT_EQ(XPCObject::string("\0"s).stringValue(), "");
}

TEST(XPCObject, DictionaryFindsEntriesByKey) {
    const auto object = XPCObject::dictionary({{"a", XPCObject::int64(1)}, {"b", XPCObject::string("x")}});
    ASSERT_NE(object.find("a"), nullptr);
    EXPECT_EQ(object.find("a")->int64Value(), 1);
    EXPECT_EQ(object.find("c"), nullptr);
    EXPECT_EQ(object, XPCObject::dictionary({{"b", XPCObject::string("x")}, {"a", XPCObject::int64(1)}}));
}
