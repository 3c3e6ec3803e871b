// The App Intents stand-in: enumeration tables by raw value, transient
// identities, and intents performed on a worker with their errors.

#include "platform/intents/AppEntity.hpp"
#include "platform/intents/AppEnum.hpp"
#include "platform/intents/AppIntent.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

enum class Tone { loud, quiet };

} // namespace

// The unnamed namespace closes before this and opens again after it, because a specialisation must
// be declared in a namespace that encloses platform::intents, which the global one does and the
// unnamed one does not.
template <>
struct platform::intents::AppEnumTraits<Tone> {
    static constexpr std::string_view typeDisplayName = "Tone";
    static constexpr AppEnumCase<Tone> cases[] = {{Tone::loud, "loud", "Loud"}, {Tone::quiet, "quiet", "Quiet"}};
};

namespace {

using namespace platform::intents;

TEST(AppEnum, RawValuesAreExactAndCasesKeepTheirOrder) {
    EXPECT_EQ(allCases<Tone>(), (std::vector<Tone>{Tone::loud, Tone::quiet}));
    EXPECT_EQ(fromRawValue<Tone>("quiet"), Tone::quiet);
    // Only the exact raw value matches: another case, a trailing blank, the empty text and a
    // display title ("Loud" for the raw value "loud") all give nullopt.
    for (const char* refused : {"Quiet", "quiet ", "", "Loud"}) EXPECT_EQ(fromRawValue<Tone>(refused), std::nullopt) << refused;
    EXPECT_EQ(rawValue(Tone::loud), "loud");
    EXPECT_EQ(caseDisplayTitle(Tone::quiet), "Quiet");
    EXPECT_EQ(typeDisplayName<Tone>(), "Tone");
}

struct Probe : TransientAppEntity {
    DisplayRepresentation displayRepresentation() const override { return {}; }
};

TEST(TransientAppEntity, EachEntityHasItsOwnIdentifierAndCopiesKeepIt) {
    const Probe first;
    const Probe second;
    EXPECT_NE(first.entityIdentifier(), second.entityIdentifier());
    const Probe copy = first;
    EXPECT_EQ(copy.entityIdentifier(), first.entityIdentifier());
}

struct Recording : AppIntent {
    IntentParameter<std::string> name{"Name"};
    std::thread::id ranOn;
    bool fail = false;
    void perform() override {
        ranOn = std::this_thread::get_id();
        // With no name set the text would be "no ?"; the test below sets "device" and so expects
        // "no device".
        if (fail) throw std::runtime_error("no " + name.value.value_or("?"));
    }
};

TEST(AppIntent, PerformRunsOnAWorkerAndHandsOverItsError) {
    auto intent = std::make_shared<Recording>();
    EXPECT_EQ(intent->name.title, "Name");
    EXPECT_FALSE(intent->name.value);
    // get() waits for the worker to finish, so ranOn can be read on the next line, and the same
    // intent changed and run again further down, without racing perform().
    performInBackground(intent).get();
    EXPECT_NE(intent->ranOn, std::this_thread::get_id());

    intent->fail = true;
    intent->name.value = "device";
    auto outcome = performInBackground(intent);
    try {
        outcome.get();
        ADD_FAILURE() << "the error was lost";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no device");
    }
}

} // namespace
