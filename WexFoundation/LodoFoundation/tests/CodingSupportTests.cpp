// DecodableDefault, CodableError, CodableImage, Color and ColorScheme.

#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/Coding/CodableImage.hpp"
#include "WexFoundation/Coding/Color.hpp"
#include "WexFoundation/Coding/ColorScheme.hpp"
#include "WexFoundation/Coding/DecodableDefault.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using WexBase::PropertyListFormat;
using WexBase::ValueJSON;

using namespace WexFoundation;
namespace Sources = DecodableDefault::Sources;

namespace {

struct DefaultedFields {
    DecodableDefault::Wrapper<Sources::False> flag;
    DecodableDefault::Wrapper<Sources::EmptyPlaceholder<std::int64_t>> size;
    DecodableDefault::Wrapper<Sources::Dovez> brand;
    DecodableDefault::Wrapper<Sources::EmptyList<std::vector<std::string>>> names;
    DecodableDefault::Wrapper<Sources::Zero<int>> count;
    CodableImage image;

    void encode(Coding::KeyedEncoder& e) const {
        e.encode("flag", flag);
        e.encode("size", size);
        e.encode("brand", brand);
        e.encode("names", names);
        e.encode("count", count);
        e.encode("image", image);
    }
    static DefaultedFields decode(Coding::KeyedDecoder& d) {
        return DefaultedFields{d.decode<decltype(flag)>("flag"),   d.decode<decltype(size)>("size"),
                        d.decode<decltype(brand)>("brand"), d.decode<decltype(names)>("names"),
                        d.decode<decltype(count)>("count"), d.decode<CodableImage>("image")};
    }
};

const Data kPNG = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x01};

} // namespace

TEST(DecodableDefault, MissingOrNullKeysTakeTheDefault) {
    for (const char* json : {R"({})", R"({"flag": null, "size": null, "brand": null, "names": null, "count": null})"}) {
        const auto value = Coding::fromJSON<DefaultedFields>(std::string_view(json));
        EXPECT_FALSE(value.flag.wrappedValue);
        EXPECT_EQ(value.size.wrappedValue, 8);
        EXPECT_EQ(value.brand.wrappedValue, "Dovez");
        EXPECT_TRUE(value.names.wrappedValue.empty());
        EXPECT_EQ(value.count.wrappedValue, 0);
        EXPECT_FALSE(value.image.wrappedValue.has_value());
    }
    EXPECT_THROW((void)Coding::fromJSON<DefaultedFields>(std::string_view(R"({"flag": "yes"})")), Coding::DecodingError);
}

TEST(DecodableDefault, DefaultsAreWrittenLikeAnyValue) {
    const Value value = Coding::toValue(DefaultedFields{});
    EXPECT_EQ(value["flag"], Value(false));
    EXPECT_EQ(value["size"], Value(8));
    EXPECT_EQ(value["brand"], Value("Dovez"));
    EXPECT_EQ(value["image"], Value(Value::Dictionary{})); // nothing written for no image
}

TEST(CodableImage, CarriesPNGBytesAndNeverFailsToRead) {
    DefaultedFields withImage;
    withImage.image.wrappedValue = kPNG;
    EXPECT_EQ(Coding::fromJSON<DefaultedFields>(Coding::toJSON(withImage)).image, withImage.image);
    EXPECT_EQ(Coding::fromPropertyList<DefaultedFields>(Coding::toPropertyList(withImage, PropertyListFormat::binary)).image,
              withImage.image);
    for (const char* json : {R"({"image": 3})", R"({"image": "AAAA"})", R"({"image": "***"})", R"({"image": []})"}) {
        EXPECT_FALSE(Coding::fromJSON<DefaultedFields>(std::string_view(json)).image.wrappedValue.has_value()) << json;
    }
}

TEST(CodableError, KeepsEveryFieldThroughCoding) {
    const CodableError error("org.wexlo.WexFoundation", 42, "It failed.", std::nullopt, "anchor", std::nullopt,
                             {{"count", "42"}});
    const Value value = Coding::toValue(error);
    EXPECT_EQ(value.dictionaryValue()->keys(),
              (std::vector<std::string>{"domain", "code", "errorDescription", "helpAnchor", "info"}));
    EXPECT_EQ(Coding::fromJSON<CodableError>(Coding::toJSON(error)), error);
    EXPECT_EQ(error.errorDescription(), "It failed.");

    const CodableError emptyAnchor("org.wexlo.WexFoundation", 42, "It failed.", std::nullopt, "", std::nullopt,
                                   {{"count", "42"}});
    EXPECT_NE(emptyAnchor, error);
    EXPECT_THROW((void)Coding::fromJSON<CodableError>(std::string_view(R"({"domain": "d", "code": 1,
                                                                          "errorDescription": "e"})")),
                 Coding::DecodingError);
}

TEST(CodableError, MadeFromAnyError) {
    const auto fromDomain = CodableError::from(DomainError("Domain", 7, "Seven"));
    EXPECT_EQ(fromDomain.domain(), "Domain");
    EXPECT_EQ(fromDomain.code(), 7);
    EXPECT_EQ(fromDomain.errorDescription(), "Seven");
    const auto fromStandard = CodableError::from(std::runtime_error("boom"));
    EXPECT_EQ(fromStandard.domain(), "std::runtime_error");
    EXPECT_EQ(fromStandard.errorDescription(), "boom");
}

TEST(Color, CatalogueAndComponents) {
    const auto decode = [](const char* json) { return Coding::fromJSON<Color>(std::string_view(json)); };
    EXPECT_EQ(decode(R"({"catalog": "tertiary"})"), Color::black());
    EXPECT_EQ(decode(R"({"catalog": "primary"})"), Color::primary());
    EXPECT_EQ(decode(R"({"catalog": 3, "r": 1, "g": 0.5, "b": 0, "a": 1})"), Color::displayP3(1, 0.5, 0, 1));
    EXPECT_THROW((void)decode(R"({"r": 1, "g": 0.5, "b": 0})"), Coding::DecodingError);

    const Value written = Coding::toValue(Color::primary());
    EXPECT_FALSE(written.dictionaryValue()->contains("catalog"));
    const auto components = Color::primary().rgba();
    EXPECT_EQ(Coding::fromValue<Color>(written),
              Color::displayP3(components.red, components.green, components.blue, components.alpha));
}

TEST(ColorScheme, TextForm) {
    EXPECT_EQ(Coding::toValue(ColorScheme::dark), Value("dark"));
    EXPECT_EQ(Coding::fromValue<ColorScheme>(Value("dark")), ColorScheme::dark);
    EXPECT_EQ(Coding::fromValue<ColorScheme>(Value("sepia")), ColorScheme::light);
    EXPECT_EQ(Coding::fromValue<ColorScheme>(Value(3)), ColorScheme::light);
}

TEST(SoftwareVersion, CodedAsTextAndDefaultedToZero) {
    using LodoFoundation::SoftwareVersion;
    EXPECT_EQ(Coding::toValue(SoftwareVersion{1, 2, 0}), Value("1.2.0"));
    EXPECT_EQ(Coding::fromValue<SoftwareVersion>(Value("2.7")), (SoftwareVersion{2, 7, 0}));
    try {
        (void)Coding::fromValue<std::vector<SoftwareVersion>>(ValueJSON::read(R"(["1.0", "beta"])"));
        ADD_FAILURE();
    } catch (const Coding::DecodingError& error) {
        EXPECT_EQ(error.kind(), Coding::DecodingError::Kind::dataCorrupted);
        EXPECT_TRUE(error.codingPath().empty());
        EXPECT_EQ(error.debugDescription(), "Invalid software version string: \"beta\".");
    }
    using MinimumVersion = DecodableDefault::Wrapper<Sources::EmptyPlaceholder<SoftwareVersion>>;
    struct Requirement {
        MinimumVersion minimum;
        static Requirement decode(Coding::KeyedDecoder& d) { return {d.decode<MinimumVersion>("minimum")}; }
        void encode(Coding::KeyedEncoder& e) const { e.encode("minimum", minimum); }
    };
    EXPECT_EQ(Coding::fromValue<Requirement>(Value::Dictionary{}).minimum.wrappedValue, SoftwareVersion::empty);
}
