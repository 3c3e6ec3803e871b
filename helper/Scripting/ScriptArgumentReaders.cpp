/*
 * Reads a loosely typed script value as a code, text, enumeration, Boolean or number by testing
 * which alternative its storage holds, and gives nothing when none fits. The three enumeration
 * readers share readEnumeration and differ only in the table of EnumForm rows they hand it. That
 * function builds on readScriptCode and readScriptText, as readClassCode does. Texts meant as
 * numbers go through parseNumber, which reads them in a locale object made on first use.
 */
#include "helper/Scripting/ScriptArgumentReaders.hpp"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <locale.h>
#include <string_view>

namespace WexloHelper {

using namespace WexFoundation;

namespace {

// One row of an enumeration table. The texts must be written in lower case, because the input is
// lowercased before the comparison and a capital here would never match.
template <typename E>
struct EnumForm {
    ScriptCode code;
    std::initializer_list<std::string_view> texts;
    E value;
};

const EnumForm<ListeningMode> listeningModeForms[] = {
    {ScriptCodes::listeningNormal, {"normal", "off"}, ListeningMode::normal},
    {ScriptCodes::listeningNoiseCancellation, {"noise cancellation", "noise-cancellation", "anc"},
     ListeningMode::noiseCancellation},
    {ScriptCodes::listeningTransparency, {"transparency"}, ListeningMode::transparency},
    {ScriptCodes::listeningAdaptive, {"adaptive"}, ListeningMode::adaptive},
};

const EnumForm<SpatialAudioMode> spatialAudioModeForms[] = {
    {ScriptCodes::spatialOff, {"off"}, SpatialAudioMode::off},
    {ScriptCodes::spatialFixed, {"fixed"}, SpatialAudioMode::fixed},
    {ScriptCodes::spatialHeadTracked, {"head tracked", "head-tracked", "headtracked"}, SpatialAudioMode::headTracked},
};

// Two rows give leftBud, so a reader of the result cannot tell whether the script named the left
// bud or the combined buds.
const EnumForm<Battery::Position> batteryPositionForms[] = {
    {ScriptCodes::positionMain, {"main"}, Battery::Position::main},
    {ScriptCodes::positionLeftBud, {"left bud", "leftbud", "left"}, Battery::Position::leftBud},
    {ScriptCodes::positionCombinedBuds, {"combined buds", "buds"}, Battery::Position::leftBud},
    {ScriptCodes::positionRightBud, {"right bud", "rightbud", "right"}, Battery::Position::rightBud},
    {ScriptCodes::positionChargingCase, {"charging case", "case", "chargingcase"}, Battery::Position::chargingCase},
};

std::optional<ScriptCode> spelledCode(const std::string& text) {
    if (text.size() != 4) return std::nullopt;
    ScriptCode code = 0;
    // The first character lands in the highest byte: "main" becomes 0x6D61696E. Without the
    // unsigned cast, a byte of 0x80 or more could be sign-extended and overwrite the bytes before
    // it.
    for (const char byte : text) code = (code << 8) | std::uint8_t(byte);
    return code;
}

// ASCII lowering is enough: every accepted form is ASCII, and no other
// character lowercases to one of their letters.
std::string lowercased(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

template <typename E, std::size_t N>
std::optional<E> readEnumeration(const ScriptValue& value, const EnumForm<E> (&forms)[N]) {
    const auto byCode = [&forms](ScriptCode code) -> std::optional<E> {
        for (const auto& form : forms)
            if (form.code == code) return form.value;
        return std::nullopt;
    };
    // A valid code settles the answer here: one that is not in the table gives nothing, with no
    // further attempt.
    if (const auto code = readScriptCode(value)) return byCode(*code);
    const auto text = readScriptText(value);
    if (!text) return std::nullopt;
    // A miss must fall through, since plain forms such as "case", "buds" and "left" also have four
    // characters and may match as texts below.
    if (const auto code = spelledCode(*text))
        if (const auto found = byCode(*code)) return found;
    const auto lowered = lowercased(*text);
    for (const auto& form : forms)
        for (const auto accepted : form.texts)
            if (lowered == accepted) return form.value;
    return std::nullopt;
}

std::optional<double> finite(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// The POSIX locale, made once, so a user's locale never changes the reading.
locale_t posixLocale() {
    // Initialised once even when several threads arrive together, and kept for the life of the
    // process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // strtod skips leading white space (and stops at a NUL); both mean the
    // text is not one number.
    const auto first = static_cast<unsigned char>(text.front());
    if (first == '\0' || std::isspace(first)) return std::nullopt;
    char* end = nullptr;
    const double number = strtod_l(text.c_str(), &end, posixLocale());
    // Requires the whole text to be consumed. "12 " and "12abc" stop early, "abc" stops at the
    // start, and a NUL inside the text stops before size().
    if (end != text.c_str() + text.size()) return std::nullopt;
    // A text too large for a double, such as "1e999", comes back from strtod_l as infinity and is
    // refused here.
    return finite(number);
}

} // namespace

std::optional<ScriptCode> readScriptCode(const ScriptValue& value) {
    const auto* number = std::get_if<ScriptValue::Number>(&value.storage());
    if (!number) return std::nullopt;
    const double raw = number->value;
    // These checks must come before the cast, because converting a double outside the target's
    // range is undefined. They refuse NaN, -1, 1.5 and 4294967296, and let 0 and 4294967295
    // through.
    if (!std::isfinite(raw) || raw < 0 || raw > 4294967295.0 || std::trunc(raw) != raw) return std::nullopt;
    return ScriptCode(raw);
}

std::optional<ScriptCode> readClassCode(const ScriptValue& value) {
    if (const auto code = readScriptCode(value)) return code;
    const auto text = readScriptText(value);
    // Any four bytes are accepted, known code or not, so the caller has to check that the class
    // exists.
    return text ? spelledCode(*text) : std::nullopt;
}

std::optional<std::string> readScriptText(const ScriptValue& value) {
    if (const auto* text = std::get_if<std::string>(&value.storage())) return *text;
    return std::nullopt;
}

std::optional<ListeningMode> readListeningMode(const ScriptValue& value) {
    return readEnumeration(value, listeningModeForms);
}

std::optional<SpatialAudioMode> readSpatialAudioMode(const ScriptValue& value) {
    return readEnumeration(value, spatialAudioModeForms);
}

std::optional<Battery::Position> readBatteryPosition(const ScriptValue& value) {
    return readEnumeration(value, batteryPositionForms);
}

std::optional<bool> readScriptBoolean(const ScriptValue& value) {
    if (const auto* boolean = std::get_if<bool>(&value.storage())) return *boolean;
    if (const auto* number = std::get_if<ScriptValue::Number>(&value.storage())) {
        // NaN compares unequal to 0 and would otherwise read as true.
        if (std::isnan(number->value)) return std::nullopt;
        return number->value != 0;
    }
    return std::nullopt;
}

std::optional<double> readScriptNumber(const ScriptValue& value) {
    if (const auto* number = std::get_if<ScriptValue::Number>(&value.storage())) return finite(number->value);
    if (const auto* text = std::get_if<std::string>(&value.storage())) return parseNumber(*text);
    return std::nullopt;
}

} // namespace WexloHelper
