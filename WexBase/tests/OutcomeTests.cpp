#include "WexBase/Outcome.hpp"

#include "WexBase/ValueJSON.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <memory>
#include <optional>
#include <string>

using namespace WexBase;

namespace {

enum class DiskCode : std::int64_t { full = 28, readOnly = 30 };
const std::string kDisk = "org.example.Disk";

} // namespace

TEST(Outcome, HoldsAValueOrTheErrorAndThrowsTheErrorWhenAskedForTheValue) {
    Outcome<std::unique_ptr<int>> value = std::make_unique<int>(4);
    ASSERT_TRUE(value.hasValue());
    EXPECT_EQ(value.error(), nullptr);
    EXPECT_EQ(*std::move(value).valueOrThrow(), 4);

    Outcome<int> failure = DomainError(kDisk, DiskCode::full, "The disk is full.");
    ASSERT_FALSE(failure.hasValue());
    EXPECT_EQ(failure.value(), nullptr);
    EXPECT_TRUE(failure.error()->is(kDisk, DiskCode::full));
    EXPECT_FALSE(failure.error()->is(kDisk, DiskCode::readOnly));
    try {
        failure.valueOrThrow();
        ADD_FAILURE() << "no throw";
    } catch (const DomainError& error) {
        EXPECT_EQ(error.errorDescription(), "The disk is full.");
    }

    // An optional value's none is a value, not a failure.
    Outcome<std::optional<std::string>> none = std::nullopt;
    ASSERT_TRUE(none.hasValue());
    EXPECT_FALSE(none.value()->has_value());

    Outcome<void> done;
    EXPECT_TRUE(done.hasValue());
    EXPECT_NO_THROW(done.valueOrThrow());
    const Outcome<void> failed = DomainError(kDisk, DiskCode::readOnly, "Read only.");
    EXPECT_THROW(failed.valueOrThrow(), DomainError);
    EXPECT_NE(done, failed);
}

TEST(OutcomeWire, ErrorsRoundTripThroughValueAndTextWhateverTheirDomain) {
    const DomainError cases[] = {
        DomainError(kDisk, DiskCode::full, "The disk is full."),
        // Neither domain nor code is known to this program: both pass as they are.
        DomainError("com.elsewhere.Unheard", -7, ""),
        DomainError("d", std::numeric_limits<std::int64_t>::max(), "Quotes \" and {braces} and ünïcode"),
    };
    for (const auto& error : cases) {
        const auto fromValue = OutcomeWire::fromValue(OutcomeWire::value(error));
        ASSERT_TRUE(fromValue.has_value()) << error.domain();
        EXPECT_EQ(*fromValue, error);
        EXPECT_EQ(OutcomeWire::fromText(OutcomeWire::text(error)), error) << OutcomeWire::text(error);
    }
    EXPECT_EQ(OutcomeWire::text(cases[0]), R"({"domain":"org.example.Disk","code":28,"message":"The disk is full."})");
}

TEST(OutcomeWire, MalformedFormsAreNotErrorsAndPlainTextKeepsItsWords) {
    const char* malformed[] = {
        R"("just text")",
        R"({"domain":"d","code":1})",
        R"({"domain":"","code":1,"message":"m"})",
        R"({"domain":"d","code":"1","message":"m"})",
        R"({"domain":"d","code":1.5,"message":"m"})",
        R"({"domain":["d"],"code":1,"message":"m"})",
        R"({"domain":"d","code":1,"message":null})",
    };
    for (const char* text : malformed) {
        EXPECT_FALSE(OutcomeWire::fromValue(ValueJSON::read(std::string_view(text))).has_value()) << text;
        const auto read = OutcomeWire::fromText(text);
        EXPECT_EQ(read, DomainError(OutcomeWire::unreadableDomain(), 0, text)) << text;
    }
    // An older peer's plain reason, and text that only starts like the form.
    for (const std::string text : {"The helper does not offer this.", "{not json", ""}) {
        EXPECT_EQ(OutcomeWire::fromText(text), DomainError(OutcomeWire::unreadableDomain(), 0, text));
    }
    EXPECT_EQ(OutcomeWire::unreadableDomain(), BuildIdentity::identifier("Outcome"));
}
