/*
 * Checks how templates with %@, %d and %f style directives are filled, what is left alone when
 * directives and arguments do not match, and how two templates are compared. The format calls take
 * loose arguments or a span of them and are compared with exact output. The last two tests use the
 * parsed view instead: a list of argument numbers with kinds, and the question whether two
 * templates need the same arguments.
 */
#include "WexFoundation/Localization/FormatString.hpp"

#include <gtest/gtest.h>

using namespace WexFoundation;
using Kind = FormatString::Kind;

TEST(FormatString, FillsTextIntegerAndNumberDirectives) {
    EXPECT_EQ(FormatString::format("%@ Device", "Dovez"), "Dovez Device");
    EXPECT_EQ(FormatString::format("%@ and %d more", "Mac", 4), "Mac and 4 more");
    EXPECT_EQ(FormatString::format("Delay: %.0fs", 3.0), "Delay: 3s");
    // %.0f rounds, so 2.6 gives 3; a floating value under %d is cut instead, 2.9 giving 2.
    EXPECT_EQ(FormatString::format("Delay: %.0fs", 2.6), "Delay: 3s");
    EXPECT_EQ(FormatString::format("%f|%.2f", 1.5, 2.0), "1.500000|2.00");
    EXPECT_EQ(FormatString::format("%ld %lu %i %lld", -3L, 7UL, 2, 9LL), "-3 7 2 9");
    EXPECT_EQ(FormatString::format("Couldn't import configurations for %d devices:\n\n%@", 2, "A\nB"),
              "Couldn't import configurations for 2 devices:\n\nA\nB");
}

TEST(FormatString, PositionalDirectivesTakeTheirArgumentByNumber) {
    // A translation may move the placeholders; the caller's order holds.
    EXPECT_EQ(FormatString::format("%1$@ requires macOS %2$@ or later", "Headset", "15.0"),
              "Headset requires macOS 15.0 or later");
    EXPECT_EQ(FormatString::format("macOS %2$@ wird für %1$@ benötigt", "Headset", "15.0"),
              "macOS 15.0 wird für Headset benötigt");
    // A number may repeat: argument 1 fills two places, and neither use affects the others.
    EXPECT_EQ(FormatString::format("%3$@ – %1$@, %2$@, %1$@", "L", "R", "status"), "status – L, R, L");
    EXPECT_EQ(FormatString::format("%1$@/hour", "12%"), "12%/hour");
    EXPECT_EQ(FormatString::format("%2$d of %1$@", "devices", 3), "3 of devices");
}

TEST(FormatString, NeverReadsPastItsArgumentsAndIgnoresExtraOnes) {
    // A directive whose argument is missing is copied out whole, number and precision included,
    // while the directives around it are still filled. Surplus arguments are dropped silently.
    const struct {
        std::string_view format;
        std::vector<FormatArgument> arguments;
        std::string expected;
    } cases[] = {
        {"%@ and %@", {"A"}, "A and %@"},
        {"%3$@ after %1$@", {"a", "b"}, "%3$@ after a"},
        {"%d devices", {}, "%d devices"},
        {"%.0fs", {}, "%.0fs"},
        {"%@", {"a", "b", 3}, "a"},
        {"%2$@", {"a", "b", "c"}, "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatString::format(c.format, std::span<const FormatArgument>(c.arguments)), c.expected)
            << c.format;
    }
}

TEST(FormatString, ArgumentTextIsNeverReadAsAFormat) {
    // Inserted text is not scanned again, so its %% stays doubled, whereas %% in the template
    // itself becomes a single %.
    EXPECT_EQ(FormatString::format("Pin %@", "%d %@ %n %s %%"), "Pin %d %@ %n %s %%");
    EXPECT_EQ(FormatString::format("%@ · Updated %@", "%1$@", "now"), "%1$@ · Updated now");
}

TEST(FormatString, PercentSignsThatStartNoDirectiveStayAsWritten) {
    // Text that is no directive must not use up an argument: in "%5 of %@" the X still goes to the
    // %@. Argument numbers start at 1, so %0$@ is plain text too.
    const struct {
        std::string_view format;
        std::string expected;
    } cases[] = {
        {"0%", "0%"},          {"100%%", "100%"},      {"50% off %@", "50% off X"}, {"%5 of %@", "%5 of X"},
        {"%0$@ %@", "%0$@ X"}, {"%.123f %@", "%.123f X"}, {"%hf %@", "%hf X"},      {"%s %@", "%s X"},
        {"%", "%"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatString::format(c.format, "X"), c.expected) << c.format;
}

TEST(FormatString, ArgumentOfAnotherKindIsWrittenInItsOwnForm) {
    EXPECT_EQ(FormatString::format("%d", "text"), "text");
    EXPECT_EQ(FormatString::format("%@", 42), "42");
    EXPECT_EQ(FormatString::format("%@", 2.5), "2.5");
    EXPECT_EQ(FormatString::format("%.1f", 2), "2.0");
    EXPECT_EQ(FormatString::format("%d", 2.9), "2");
    // The largest 64-bit unsigned value; passing it through a signed type would print -1.
    EXPECT_EQ(FormatString::format("%d", 18446744073709551615ULL), "18446744073709551615");
}

TEST(FormatString, ListsPlaceholdersWithTheirArgumentNumbers) {
    using P = FormatString::Placeholder;
    EXPECT_EQ(FormatString::placeholders("%@ and %d more"), (std::vector<P>{{1, Kind::object}, {2, Kind::integer}}));
    // Explicit numbers do not advance the running count, so the bare %@ at the end takes argument
    // 1, not 3.
    EXPECT_EQ(FormatString::placeholders("%2$@ %1$.0f %@"),
              (std::vector<P>{{2, Kind::object}, {1, Kind::floating}, {1, Kind::object}}));
    EXPECT_TRUE(FormatString::placeholders("0% and 100%%").empty());
}

TEST(FormatString, SameArgumentsAllowsReorderingButNotOtherArguments) {
    EXPECT_TRUE(FormatString::sameArguments("%@ failed to connect to %@", "%2$@ : %1$@"));
    // Numbers decide the match, not order: argument 1 stays an integer, 2 and 3 stay objects.
    EXPECT_TRUE(FormatString::sameArguments("%d devices, “%@” and “%@”", "%2$@, %3$@ (%1$d)"));
    EXPECT_TRUE(FormatString::sameArguments("0%", "0 %"));
    EXPECT_FALSE(FormatString::sameArguments("%@ Low", "%d Low"));
    EXPECT_FALSE(FormatString::sameArguments("%@ and %@", "%@"));
    EXPECT_FALSE(FormatString::sameArguments("%@", "%1$@ %2$@"));
    // The kind must agree as well as the number; here a floating argument meets an object.
    EXPECT_FALSE(FormatString::sameArguments("Delay: %.0fs", "Delay: %@s"));
    EXPECT_FALSE(FormatString::sameArguments("Mute", "Mute %@"));
}
