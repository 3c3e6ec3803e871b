#include "WexFoundation/Text/MarkdownFormat.hpp"
#include "WexFoundation/Text/ValueConveniences.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace WexFoundation;

TEST(MarkdownFormat, TextArgumentsAreMadeLiteral) {
    EXPECT_EQ(markdownEscaped("[x](https://e.org) *b*"), "\\[x\\]\\(https\\:\\/\\/e\\.org\\) \\*b\\*");
    EXPECT_EQ(markdownEscaped("Anna's\n# AirPods"), "Anna\\'s \\# AirPods");
    EXPECT_EQ(markdownEscaped("Café 1"), "Café 1");
    EXPECT_EQ(markdownFormat("**%@** has %d%%", "<b>Pods</b>", 80), "**\\<b\\>Pods\\<\\/b\\>** has 80%");
}

TEST(ValueConveniences, ParenthesesAbsenceAndOptionalValues) {
    EXPECT_EQ(parenthesized("left"), "(left)");
    EXPECT_EQ(nonOptionalDescription(std::optional<int>()), "?");
    EXPECT_EQ(nonOptionalDescription(std::optional<int>(42)), "42");

    Subject<int> subject;
    std::vector<std::optional<int>> received;
    auto token = optionalValues(subject.publisher()).sink([&](const std::optional<int>& value) {
        received.push_back(value);
    });
    subject.send(3);
    EXPECT_EQ(received, std::vector<std::optional<int>>{3});
}

} // namespace
