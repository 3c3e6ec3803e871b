// The reading policies of the field table: zeroWhenMissing, nullWhenAbsent,
// absentWhenNoCase and clampedWhenDecoded, on one small record.

#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/ClassicAccessoryCategoryOrigin.hpp"
#include "WexFoundation/Records/FiniteDouble.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace WexFoundation;
using Coding::DecodingError;

namespace {

// The member defaults are the expected result of decoding an empty dictionary, so changing one
// changes what the tests compare with. Coding in both directions is left to the field table below.
struct Policies {
    std::uint8_t code = 0;
    FiniteDouble level{};
    std::optional<std::string> text{};
    std::optional<ClassicAccessoryCategoryOrigin> origin{};
    std::uint16_t clamped = 0;

    void encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
    static Policies decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<Policies>(decoder); }
    friend bool operator==(const Policies&, const Policies&) = default;
};

} // namespace

template <>
struct WexFoundation::Coding::RecordFields<Policies> {
    using R = Policies;
    static constexpr auto table = fields(field("code", &R::code, zeroWhenMissing), field("level", &R::level, zeroWhenMissing),
                                         field("text", &R::text, nullWhenAbsent), field("origin", &R::origin, absentWhenNoCase),
                                         field("clamped", &R::clamped, clampedWhenDecoded));
};

namespace {

// Lets a test give just the keys it is about; the table's policies fill in the others.
Policies decoded(Value::Dictionary form) { return Coding::fromValue<Policies>(Value(std::move(form))); }

} // namespace

TEST(RecordFieldPolicies, MissingKeysReadAsZeroButPresentValuesKeepTheirChecks) {
    // Even "clamped", whose policy speaks of range, accepts a missing key and reads as zero.
    EXPECT_EQ(decoded({}), Policies{});
    EXPECT_EQ(decoded({{"code", Value()}}).code, 0);
    EXPECT_EQ(decoded({{"code", 255}}).code, 255);
    // 256 is one past the 8-bit range and is refused, not wrapped round to 0.
    EXPECT_THROW(decoded({{"code", 256}}), DecodingError);
    EXPECT_THROW(decoded({{"code", "1"}}), DecodingError);
    EXPECT_THROW(decoded({{"level", std::nan("")}}), DecodingError);
}

TEST(RecordFieldPolicies, AbsentTextIsWrittenAsNullAndUnknownCasesReadAsAbsent) {
    // The dictionary is copied out because the encoded value is a temporary that ends with this
    // statement.
    const auto form = *Coding::toValue(Policies{}).dictionaryValue();
    ASSERT_TRUE(form.contains("text"));
    EXPECT_TRUE(form.find("text")->isNull());
    // Unlike text, an absent origin leaves no key behind.
    EXPECT_FALSE(form.contains("origin"));
    EXPECT_EQ(decoded(form), Policies{});

    const Policies full{.code = 3, .level = 0.5, .text = "t", .origin = ClassicAccessoryCategoryOrigin::powerSource, .clamped = 9};
    EXPECT_EQ(Coding::fromValue<Policies>(Coding::toValue(full)), full);
    // 5 matches no case and reads as absent without an error, whereas 0 is a real case and must
    // not be taken for absence.
    EXPECT_EQ(decoded({{"origin", 5}}).origin, std::nullopt);
    EXPECT_EQ(decoded({{"origin", 0}}).origin, ClassicAccessoryCategoryOrigin::deviceMetadata);
}

TEST(RecordFieldPolicies, ClampedIntegersStayInTheirRange) {
    // Out-of-range numbers go to the nearest limit. Plain narrowing to 16 bits would turn 70000
    // into 4464 and -3 into 65533.
    EXPECT_EQ(decoded({{"clamped", 70000}}).clamped, 65535);
    EXPECT_EQ(decoded({{"clamped", -3}}).clamped, 0);
    EXPECT_EQ(decoded({{"clamped", 12}}).clamped, 12);
}
