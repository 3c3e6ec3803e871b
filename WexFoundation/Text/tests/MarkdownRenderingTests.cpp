// markdownFormat() output as the applications render it (platform::ui).

#include "WexFoundation/Text/MarkdownFormat.hpp"
#include "platform/ui/Markdown.hpp"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

using platform::ui::markdown;

// A device name cannot add links or styling to the label it is shown in.
TEST(Markdown, FormattedOutsideTextStaysPlain) {
    // Rendering reads fonts: an application on the offscreen platform, no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "markdown";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);

    const QString html = markdown(WexFoundation::markdownFormat(
        "Connected to %@", "[Pods](https://evil.example) **loud** www.evil.example"));
    EXPECT_FALSE(html.contains("href")) << html.toStdString();
    EXPECT_FALSE(html.contains("font-weight:700")) << html.toStdString();
    EXPECT_TRUE(html.contains("[Pods](https://evil.example) **loud**")) << html.toStdString();
}

} // namespace
