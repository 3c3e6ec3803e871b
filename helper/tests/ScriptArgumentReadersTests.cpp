// The scripting codes, the argument readers over every kind of value a
// script passes, and the texts of the scripting error.

#include "helper/Scripting/ScriptArgumentReaders.hpp"
#include "helper/Scripting/ScriptingBridgeError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace WexloHelper {
namespace {

using WexFoundation::Battery;
using WexFoundation::ListeningMode;
using WexFoundation::SpatialAudioMode;
using platform::xpc::XPCObject;

// Pins down how a value passed by a script becomes a number, a code, a mode, a battery position, a
// Boolean or a text, and how codes, values and errors are written out again. A code is four
// letters packed into 32 bits with the first in the top byte, so 'l' (0x6C) leads in 0x6C6D6E63.
// The readers do not depend on each other: each looks at the same raw value and gives an empty
// result when it cannot read it. One value may therefore be a number, a position and a Boolean at
// once.
TEST(ScriptCodes, AreBuiltFirstLetterMostSignificant) {
    EXPECT_EQ(ScriptCodes::listeningNoiseCancellation, 0x6C6D6E63u); // 'l' 'm' 'n' 'c'
    EXPECT_EQ(ScriptCodes::device, 0x57586476u);
    EXPECT_EQ(scriptCodeText(scriptCode(ListeningMode::transparency)), "lmtr");
    EXPECT_EQ(scriptCodeText(scriptCode(Battery::Position::chargingCase)), "bpcc");
    EXPECT_EQ(scriptCodeText(scriptCode(WexFoundation::Distance::far)), "dfar");
}

// Builds the numeric form of a code. The array of 5 holds four letters and the closing NUL, so a
// literal of another length does not compile.
ScriptValue code(const char (&text)[5]) { return ScriptValue::number(platform::audio::fourCharCode(text)); }

TEST(ScriptArgumentReaders, ReadEveryKindOfValue) {
    const auto list = ScriptValue::fromXPCObject(XPCObject::array({XPCObject::string("x")}));
    // An empty optional means that the reader must refuse the value. Each row goes through all
    // four readers, which also shows that a value meant for one is not taken by another.
    struct Case {
        const char* name;
        ScriptValue value;
        std::optional<double> number;
        std::optional<ListeningMode> listening;
        std::optional<Battery::Position> position;
        std::optional<bool> boolean;
    };
    // In the NUL row the literal is split because "\020" would be a single octal escape, and the
    // length 3 keeps the NUL from ending the string. The C number parser would skip a leading
    // blank and accept "nan" and "inf"; here all three are refused, while "0x10" reads as 16. The
    // code "bpcb" is a number, names the left bud and, being nonzero, is true as a Boolean.
    const Case cases[] = {
        {"blank before a number", ScriptValue::text(" 20"), {}, {}, {}, {}},
        {"blank after a number", ScriptValue::text("20 "), {}, {}, {}, {}},
        {"NUL before a number", ScriptValue::text(std::string("\0" "20", 3)), {}, {}, {}, {}},
        {"exponent", ScriptValue::text("1e-1"), 0.1, {}, {}, {}},
        {"fraction", ScriptValue::text("0.25"), 0.25, {}, {}, {}},
        {"nan", ScriptValue::text("nan"), {}, {}, {}, {}},
        {"inf", ScriptValue::text("inf"), {}, {}, {}, {}},
        {"NaN number object", ScriptValue::number(NAN), {}, {}, {}, {}},
        {"hexadecimal", ScriptValue::text("0x10"), 16.0, {}, {}, {}},
        {"upper case", ScriptValue::text("TRANSPARENCY"), {}, ListeningMode::transparency, {}, {}},
        {"blank in front", ScriptValue::text(" transparency"), {}, {}, {}, {}},
        {"ANC", ScriptValue::text("ANC"), {}, ListeningMode::noiseCancellation, {}, {}},
        {"underscore", ScriptValue::text("noise_cancellation"), {}, {}, {}, {}},
        {"hyphen", ScriptValue::text("noise-cancellation"), {}, ListeningMode::noiseCancellation, {}, {}},
        {"Buds", ScriptValue::text("Buds"), {}, {}, Battery::Position::leftBud, {}},
        {"combined buds code", code("bpcb"), double(ScriptCodes::positionCombinedBuds), {}, Battery::Position::leftBud,
         true},
        {"code spelled as text", ScriptValue::text("lmtr"), {}, ListeningMode::transparency, {}, {}},
        {"code of another enumeration", code("bpcc"), double(ScriptCodes::positionChargingCase), {},
         Battery::Position::chargingCase, true},
        {"listening code", code("lmad"), double(ScriptCodes::listeningAdaptive), ListeningMode::adaptive, {}, true},
        {"the text false", ScriptValue::text("false"), {}, {}, {}, {}},
        {"Boolean false", ScriptValue(false), {}, {}, {}, false},
        {"zero", ScriptValue::number(0), 0.0, {}, {}, false},
        {"nothing", ScriptValue(), {}, {}, {}, {}},
        {"a list", list, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readScriptNumber(c.value), c.number);
        EXPECT_EQ(readListeningMode(c.value), c.listening);
        EXPECT_EQ(readBatteryPosition(c.value), c.position);
        // Only Booleans and numbers count here, and zero is false. Texts give nothing, neither
        // "false" nor a readable number such as "0.25", and NaN gives nothing as well.
        EXPECT_EQ(readScriptBoolean(c.value), c.boolean);
    }
}

TEST(ScriptArgumentReaders, ReadCodesOnlyFromWholeUnsignedNumbers) {
    EXPECT_EQ(readScriptCode(ScriptValue::fromXPCObject(XPCObject::uint64(ScriptCodes::spatialFixed))),
              ScriptCodes::spatialFixed);
    EXPECT_EQ(readSpatialAudioMode(ScriptValue::fromXPCObject(XPCObject::uint64(ScriptCodes::spatialFixed))),
              SpatialAudioMode::fixed);
    // Letter case is ignored, and a hyphen between the words is accepted.
    EXPECT_EQ(readSpatialAudioMode(ScriptValue::text("Head-Tracked")), SpatialAudioMode::headTracked);
    EXPECT_EQ(readScriptCode(ScriptValue::number(-1)), std::nullopt);
    // 4294967296 is 2 to the power of 32, one more than a 32-bit code can hold. It has to be
    // refused, not cut down to 0.
    EXPECT_EQ(readScriptCode(ScriptValue::number(4294967296.0)), std::nullopt);
    EXPECT_EQ(readScriptCode(ScriptValue::number(2.5)), std::nullopt);
    // Four letters as text are no code at this level, although readListeningMode takes the same
    // text as transparency in the table above.
    EXPECT_EQ(readScriptCode(ScriptValue::text("lmtr")), std::nullopt);
    // A code of another enumeration is no listening mode, and no text form is tried.
    EXPECT_EQ(readListeningMode(code("saof")), std::nullopt);
    EXPECT_EQ(readScriptText(ScriptValue::fromXPCObject(XPCObject::string("Kitchen"))), "Kitchen");
    // A number is not turned into the text "3".
    EXPECT_EQ(readScriptText(ScriptValue::number(3)), std::nullopt);
}

TEST(ScriptValue, PrintsAsAnErrorTextShowsIt) {
    EXPECT_EQ(ScriptValue::fromXPCObject(XPCObject::int64(42)).printedDescription(), "42");
    EXPECT_EQ(ScriptValue::number(2.5).printedDescription(), "2.5");
    EXPECT_EQ(ScriptValue(true).printedDescription(), "true");
    // A null from the bus equals a value that was never given, so the readers need no separate
    // case for it.
    EXPECT_EQ(ScriptValue::fromXPCObject(XPCObject::null()), ScriptValue());
}

TEST(ScriptingBridgeError, Texts) {
    EXPECT_EQ(ScriptingBridgeError::deviceNotFound("Kitchen").errorDescription(),
              "Couldn't find a device matching \"Kitchen\".");
    EXPECT_EQ(ScriptingBridgeError::ambiguousDeviceName("Travel").errorDescription(),
              "More than one device matches \"Travel\".");
    EXPECT_EQ(ScriptingBridgeError::invalidArgument("listening mode").errorDescription(),
              "Invalid argument: listening mode");
    // The text is passed through as given, while the errors above build a sentence around theirs.
    EXPECT_EQ(ScriptingBridgeError::unsupported("No.").errorDescription(), "No.");
    EXPECT_EQ(ScriptingBridgeError::missingDevice().errorDescription(), "A device must be specified.");
    EXPECT_EQ(ScriptingBridgeError::missingDevice().kind(), ScriptingBridgeError::Kind::missingDevice);
}

} // namespace
} // namespace WexloHelper
