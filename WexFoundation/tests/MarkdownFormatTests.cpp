#include "WexFoundation/Text/MarkdownFormat.hpp"

#include <gtest/gtest.h>

namespace {

using namespace WexFoundation;

TEST(MarkdownFormat, TextArgumentsAreMadeLiteral) {
    EXPECT_EQ(markdownEscaped("[x](https://e.org) *b*"), "\\[x\\]\\(https\\:\\/\\/e\\.org\\) \\*b\\*");
    EXPECT_EQ(markdownEscaped("Anna's\n# AirPods"), "Anna\\'s \\# AirPods");
    EXPECT_EQ(markdownEscaped("Café 1"), "Café 1");
    EXPECT_EQ(markdownFormat("**%@** has %d%%", "<b>Pods</b>", 80), "**\\<b\\>Pods\\<\\/b\\>** has 80%");
}

} // namespace
