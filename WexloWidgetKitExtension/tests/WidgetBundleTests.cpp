// The widget bundle: the widgets in order with their descriptors' names,
// the family table with its version gate, and what making the bundle sets up.

#include "WexloWidgetKitExtension/WexloWidgetKitExtensionBundle.hpp"

#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "platform/defaults/Defaults.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace WexloWidgetKitExtension;
using LodoFoundation::SoftwareVersion;
using WexCore::WidgetFamilySurrogate;

// The gate works from the version passed in, so the test needs no particular system. Given the
// five surrogates, 27.0.0 yields five families and 26.4.0 yields four, because below 27 the
// portrait size turns into systemExtraLarge, which is already in the list and must not appear a
// second time.
TEST(WidgetFamilies, ExtraLargePortraitNeedsVersion27AndNoFamilyComesTwice) {
    const std::set<WidgetFamilySurrogate> all{WidgetFamilySurrogate::small, WidgetFamilySurrogate::medium,
                                              WidgetFamilySurrogate::large, WidgetFamilySurrogate::extraLarge,
                                              WidgetFamilySurrogate::extraLargePortrait};
    EXPECT_EQ(supportedFamilies(all, SoftwareVersion{27, 0, 0}),
              (std::vector{WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge,
                           WidgetFamily::systemExtraLarge, WidgetFamily::systemExtraLargePortrait}));
    EXPECT_EQ(supportedFamilies(all, SoftwareVersion{26, 4, 0}),
              (std::vector{WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge,
                           WidgetFamily::systemExtraLarge}));
    // Asked for alone on an older version, the portrait size is replaced and not dropped, so the
    // widget still has one family to offer.
    EXPECT_EQ(supportedFamilies({WidgetFamilySurrogate::extraLargePortrait}, SoftwareVersion{26, 0, 0}),
              std::vector{WidgetFamily::systemExtraLarge});
    EXPECT_TRUE(supportedFamilies({}, SoftwareVersion{27, 0, 0}).empty());
}

TEST(WidgetBundle, MakingItLoadsTheFocusFilterAndListsTheThreeWidgetsInOrder) {
    WexTesting::TemporaryFolder folder;
    const auto suite = platform::defaults::Defaults::open("group", folder.path());
    const WexUI::FocusFilterState stored{true, false, true};
    WexUI::FocusFilterState::setCurrent(stored, *suite);
    // A second suite in the same folder gets an empty state after the first was written. That
    // leaves the empty state as the last one set, so finding the stored state current below shows
    // that the constructor read it from the suite it was given.
    WexUI::FocusFilterState::setCurrent({}, *platform::defaults::Defaults::open("other", folder.path()));

    const WexloWidgetKitExtensionBundle bundle(*suite);
    EXPECT_EQ(WexUI::FocusFilterState::current(), stored);
    EXPECT_NE(WexFoundation::Bundle::localizationBundle(), nullptr);

    const auto widgets = bundle.body();
    // This has to stop the test on a wrong count, since the loop below indexes a three-element
    // array up to widgets.size().
    ASSERT_EQ(widgets.size(), 3u);
    const WexUI::WidgetKitTimelineDescriptor* descriptors[] = {&WexUI::WidgetKitTimelineDescriptor::batteries(),
                                                               &WexUI::WidgetKitTimelineDescriptor::zorPods(),
                                                               &WexUI::WidgetKitTimelineDescriptor::nowPlaying()};
    for (std::size_t index = 0; index < widgets.size(); ++index) {
        EXPECT_EQ(widgets[index], WidgetConfiguration::make(*descriptors[index]));
        EXPECT_TRUE(widgets[index].contentMarginsDisabled);
    }
    // The kind ties a widget to its descriptor. These checks hold the widget types to the same
    // order as the array: batteries, headset, now playing.
    EXPECT_EQ(BatteriesWidget().kind, descriptors[0]->kind);
    EXPECT_EQ(ZorPodsWidget().kind, descriptors[1]->kind);
    EXPECT_EQ(NowPlayingWidget().kind, descriptors[2]->kind);
}

TEST(WidgetBundle, TheDummyIntentSucceedsDoingNothing) {
    DummyWidgetKitExtensionAppIntent intent;
    EXPECT_NO_THROW(intent.perform());
    EXPECT_EQ(DummyWidgetKitExtensionAppIntent::title, "Dummy WidgetKitExtension App Intent");
}
