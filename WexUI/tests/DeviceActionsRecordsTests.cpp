// The records that travel between the helper and its clients: their keyed
// forms survive the trip, and malformed ones are refused.

#include "WexUI/DeviceActions/ConnectionResponse.hpp"
#include "WexUI/DeviceActions/WUIWidgetDeepLink.hpp"
#include "WexUI/DeviceActions/ZorPodsWidgetEntryV2.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"

#include <gtest/gtest.h>

using namespace WexUI;
using WexBase::Value;

// Encodes connection responses, widget links and widget entries with toValue, decodes them with
// fromValue and compares the result with the original. The other two tests write or edit the keyed
// form by hand before decoding it. There the decoder has to tell two kinds of trouble apart: a
// form that names no single valid case must throw, while a bundle that can't be opened must cost
// the entry its bundle and nothing else.
TEST(DeviceActionsRecords, EveryCaseKeepsItsValuesThroughItsKeyedForm) {
    for (const auto& response : {ConnectionResponse::success(), ConnectionResponse::cancelled(),
                                 ConnectionResponse::failure("Out of range")}) {
        EXPECT_EQ(WexFoundation::Coding::fromValue<ConnectionResponse>(WexFoundation::Coding::toValue(response)), response)
            << response.description();
    }
    for (const auto& link : {WUIWidgetDeepLink::showStatusWindow("A1"), WUIWidgetDeepLink::connect("B2"),
                             WUIWidgetDeepLink::setListeningMode("C3", WexFoundation::ListeningMode::adaptive)}) {
        EXPECT_EQ(WexFoundation::Coding::fromValue<WUIWidgetDeepLink>(WexFoundation::Coding::toValue(link)), link)
            << link.description();
    }
    EXPECT_EQ(WUIWidgetDeepLink::setListeningMode("C3", WexFoundation::ListeningMode::adaptive).description(),
              "setListeningMode(C3, adaptive)");

    // Neither interactive nor a bundle is given here, so the last check of this test sees what a
    // missing flag reads as.
    const ZorPodsWidgetEntryV2 entry{.date = WexBase::Date{700000000},
                                     .viewModel = DeviceViewModel(WexFoundation::Device{.id = "A1", .brand = "Dovez"}),
                                     .isPlaceholder = true};
    const auto back = WexFoundation::Coding::fromValue<ZorPodsWidgetEntryV2>(WexFoundation::Coding::toValue(entry));
    EXPECT_EQ(back, entry);
    EXPECT_EQ(back.viewModel.device().id, "A1");
    // An absent interactive flag counts as set.
    EXPECT_TRUE(back.interactive());
}

TEST(DeviceActionsRecords, MalformedFormsAreRefused) {
    // A well-formed value has one outer key, the case, whose inner dictionary holds that case's
    // values. Each row breaks one part of this.
    const std::vector<std::pair<std::string, Value>> responses = {
        {"a failure without its reason", Value::Dictionary{{"failure", Value::Dictionary{}}}},
        {"an unknown case", Value::Dictionary{{"maybe", Value::Dictionary{}}}},
        {"two cases", Value::Dictionary{{"success", Value::Dictionary{}}, {"cancelled", Value::Dictionary{}}}},
    };
    for (const auto& [name, form] : responses) {
        EXPECT_ANY_THROW(WexFoundation::Coding::fromValue<ConnectionResponse>(form)) << name;
    }
    // The case is known and the device ID is present, so the number 9 is left as the only ground
    // for refusal.
    const Value badMode = Value::Dictionary{
        {"setListeningMode", Value::Dictionary{{"deviceID", "A1"}, {"mode", std::int64_t{9}}}}};
    EXPECT_ANY_THROW(WexFoundation::Coding::fromValue<WUIWidgetDeepLink>(badMode));
}

TEST(DeviceActionsRecords, AnEntryWhoseBundleNoLongerOpensKeepsItsHeadset) {
    // The form is encoded from a valid entry and then changed in place through the dictionary
    // pointer, so everything but the bundle stays as the encoder wrote it.
    auto form = WexFoundation::Coding::toValue(ZorPodsWidgetEntryV2{
        .date = WexBase::Date{1}, .viewModel = DeviceViewModel(WexFoundation::Device{.id = "A1"})});
    (*form.dictionaryValue())["bundle"] =
        Value::Dictionary{{"bundleURL", "file:///nonexistent/X9-W.devicebundle/"}};
    const auto entry = WexFoundation::Coding::fromValue<ZorPodsWidgetEntryV2>(form);
    // A null bundle is the expected answer here, not an exception.
    EXPECT_EQ(entry.bundle, nullptr);
    EXPECT_EQ(entry.viewModel.id(), "A1");
}
