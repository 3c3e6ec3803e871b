#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/LodoFoundation/SubjectPublisher.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace WexFoundation;

TEST(Subject, ReceiversGetLaterValuesUntilTheirTokenEnds) {
    Subject<int> subject;
    std::vector<int> first, second;
    auto firstToken = subject.sink([&](const int& v) { first.push_back(v); });
    subject.send(1);
    {
        auto secondToken = subject.publisher().sink([&](const int& v) { second.push_back(v); });
        subject.send(2);
    }
    subject.send(3);
    firstToken.cancel();
    subject.send(4);
    EXPECT_EQ(first, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(second, (std::vector<int>{2}));
}

TEST(Subject, ReceiverMayCancelItselfAndOthersWhileReceiving) {
    Subject<int> subject;
    std::vector<std::string> seen;
    Cancellable selfToken, otherToken;
    selfToken = subject.sink([&](const int& v) {
        seen.push_back("self " + std::to_string(v));
        selfToken.cancel();
        otherToken.cancel();
    });
    otherToken = subject.sink([&](const int& v) { seen.push_back("other " + std::to_string(v)); });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(seen, std::vector<std::string>{"self 1"});
}

TEST(SubjectPublisher, EveryWriteIsSentAndFailedChangesAreNot) {
    LodoFoundation::SubjectPublisher<int> level(0);
    level.setValue(1);
    std::vector<int> seen;
    auto token = level.publisher().sink([&](const int& v) { seen.push_back(v); });
    level.setValue(2);
    level.setValue(2);
    level.modify([](int& v) { v += 1; });
    EXPECT_THROW(level.modify([](int& v) {
        v = 9;
        throw std::runtime_error("no");
    }),
                 std::runtime_error);
    EXPECT_EQ(seen, (std::vector<int>{2, 2, 3}));
    EXPECT_EQ(level.value(), 9);

    // A copy shares the subscribers but keeps its own value.
    auto copy = level;
    copy.setValue(4);
    EXPECT_EQ(level.value(), 9);
    EXPECT_EQ(seen.back(), 4);
}
