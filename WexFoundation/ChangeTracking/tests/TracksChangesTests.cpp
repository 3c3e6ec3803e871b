#include "WexFoundation/ChangeTracking/TracksChanges.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace WexFoundation;
using Box = TracksChanges<int>;
using Change = PreferenceChange<int>;
constexpr auto local = PreferenceChangeOrigin::local;
constexpr auto remote = PreferenceChangeOrigin::remote;

TEST(TracksChanges, DropsEqualWritesAndDeliversEachChangeWithItsOrigin) {
    auto box = Box::make(0);
    std::vector<Change> heard;
    std::vector<Change> streamed;
    auto token = box->observeChanges([&](const Change& change) { heard.push_back(change); });
    auto subscription = box->changesPublisher().sink([&](const Change& change) { streamed.push_back(change); });

    box->setWrappedValue(0);
    box->setWrappedValue(1);
    box->setWrappedValue(1);
    box->notifyObservers(2, remote);
    box->notifyObservers(2, local);
    box->setWrappedValue(3);

    const std::vector<Change> expected = {{1, local}, {2, remote}, {3, local}};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(streamed, expected);
    EXPECT_EQ(box->wrappedValue(), 3);
}

// Equality decides: a write that differs only in fields that equality
// ignores is neither stored nor delivered.
TEST(TracksChanges, EqualityThatIgnoresFieldsKeepsTheStoredValue) {
    struct Named {
        int id;
        std::string label;
        bool operator==(const Named& other) const { return id == other.id; }
    };
    auto box = TracksChanges<Named>::make({1, "first"});
    int calls = 0;
    auto token = box->observe({}, [&](const Named&) { ++calls; });
    box->setWrappedValue({1, "renamed"});
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(box->wrappedValue().label, "first");

    auto list = TracksChanges<std::vector<int>>::make({1});
    std::vector<std::vector<int>> lists;
    auto listToken = list->observe({}, [&](const std::vector<int>& value) { lists.push_back(value); });
    list->modifyWrappedValue([](std::vector<int>& value) { value.push_back(2); });
    list->modifyWrappedValue([](std::vector<int>& value) { value.push_back(3); value.pop_back(); });
    EXPECT_EQ(lists, (std::vector<std::vector<int>>{{1, 2}}));
}

TEST(TracksChanges, InitializeCallsOnlyTheNewObserverOnce) {
    auto box = Box::make(7);
    std::vector<int> first, second, streamed;
    auto firstToken = box->observe({}, [&](const int& value) { first.push_back(value); });
    auto subscription = box->changesPublisher().sink([&](const Change& change) { streamed.push_back(change.value); });
    auto secondToken = box->observe({Box::ObserverOption::initialize}, [&](const int& value) { second.push_back(value); });
    EXPECT_EQ(second, std::vector<int>{7});
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(streamed.empty());
    EXPECT_EQ(Box::observerOptionFromRawValue(0), Box::ObserverOption::initialize);
    EXPECT_EQ(Box::observerOptionFromRawValue(1), std::nullopt);
}

// An observer that writes while the box delivers: everybody ends with the
// newer value, nobody hears the older one after it, and the stream carries
// only the newer one.
TEST(TracksChanges, WriteFromACallbackLeavesEveryObserverWithTheNewestValue) {
    auto box = Box::make(0);
    std::vector<int> writer, later, stream;
    auto writerToken = box->observe({}, [&](const int& value) {
        writer.push_back(value);
        if (value == 1) box->setWrappedValue(2);
    });
    auto laterToken = box->observe({}, [&](const int& value) { later.push_back(value); });
    auto subscription = box->changesPublisher().sink([&](const Change& change) { stream.push_back(change.value); });

    box->setWrappedValue(1);
    EXPECT_EQ(writer, (std::vector<int>{1, 2}));
    EXPECT_EQ(later, std::vector<int>{2});
    EXPECT_EQ(stream, std::vector<int>{2});
    EXPECT_EQ(box->wrappedValue(), 2);
}

TEST(TracksChanges, RegistrationsMadeOrEndedDuringADelivery) {
    auto box = Box::make(0);
    std::vector<int> added, removed;
    Cancellable removedToken;
    std::vector<Cancellable> addedTokens;
    auto token = box->observe({}, [&](const int& value) {
        if (value == 1) {
            box->observe({}, [&](const int& seen) { added.push_back(seen); }).store(addedTokens);
            removedToken.cancel();
        }
    });
    removedToken = box->observe({}, [&](const int& value) { removed.push_back(value); });

    box->setWrappedValue(1);
    box->setWrappedValue(2);
    EXPECT_EQ(added, std::vector<int>{2});
    EXPECT_EQ(removed, std::vector<int>{1});

    // Empty and repeated cancellations change nothing.
    Cancellable().cancel();
    removedToken.cancel();
    box->setWrappedValue(3);
    EXPECT_EQ(removed, std::vector<int>{1});
}

// A token ends its registration when it goes, and one that outlives the box
// ends nothing and does not touch it.
TEST(TracksChanges, TokensEndTheirRegistrationAndMayOutliveTheBox) {
    auto box = Box::make(0);
    std::vector<int> heard;
    {
        auto token = box->observe({}, [&](const int& value) { heard.push_back(value); });
        box->setWrappedValue(1);
    }
    box->setWrappedValue(2);
    EXPECT_EQ(heard, std::vector<int>{1});

    auto outliving = box->observeChanges([&](const Change& change) { heard.push_back(change.value); });
    box->setWrappedValue(3);
    box.reset();
    outliving.cancel();
    EXPECT_EQ(heard, (std::vector<int>{1, 3}));
}

TEST(TracksChanges, ObservableMirrorsTheBoxAndPublishesTheCurrentValueFirst) {
    auto box = Box::make(5);
    auto observable = box->observable();
    EXPECT_EQ(box->observable(), observable);
    EXPECT_EQ(box->publisher(), box->publisher());
    EXPECT_EQ(observable->value(), 5);

    std::vector<int> published;
    auto valueSink = box->publisher().sink([&](const int& value) { published.push_back(value); });
    std::vector<int> valueBeforeChange;
    auto willChange = observable->objectWillChange().sink(
        [&](const std::monostate&) { valueBeforeChange.push_back(observable->value()); });

    box->setWrappedValue(6);
    EXPECT_EQ(published, (std::vector<int>{5, 6}));
    EXPECT_EQ(valueBeforeChange, std::vector<int>{5});
    EXPECT_EQ(observable->value(), 6);

    // Letting go of the observable ends its registration, and the box is
    // not kept alive by it any longer.
    valueSink.cancel();
    willChange.cancel();
    std::weak_ptr<Box> weakBox = box;
    observable.reset();
    box.reset();
    EXPECT_TRUE(weakBox.expired());
}

} // namespace
