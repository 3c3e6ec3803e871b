#pragma once

// The user's consent to telemetry, and the class a value or signal needs:
// classA admits everything, classE nothing (telemetry off, the default).
//
// ORDER runs against the raw values: classA (0) is the greatest, classE (4)
// the least, so "a value is admitted" reads `value.privacyClass <= user`.
// Sorted ascending: classE, classD, classC, classB, classA. The comparison
// operators below replace the built-in ones of the enumeration, which would
// compare the other way round.
//
// Stored in the settings as its raw value, an integer; only 0 to 4 read back
// (another integer, text or nothing reads as no class).

#include "WexFoundation/Records/EnumTable.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace WexBase {
class Value;
}

namespace WexFoundation {

enum class TelemetryPrivacyClass : std::uint8_t { classA, classB, classC, classD, classE };

template <>
struct EnumTraits<TelemetryPrivacyClass> {
    static constexpr std::string_view typeName = "TelemetryPrivacyClass";
    static constexpr EnumCase<TelemetryPrivacyClass> cases[] = {
        {TelemetryPrivacyClass::classA, 0, "classA"}, {TelemetryPrivacyClass::classB, 1, "classB"},
        {TelemetryPrivacyClass::classC, 2, "classC"}, {TelemetryPrivacyClass::classD, 3, "classD"},
        {TelemetryPrivacyClass::classE, 4, "classE"},
    };
};

// "classA" ... "classE".
constexpr std::string_view description(TelemetryPrivacyClass privacyClass) { return caseName(privacyClass); }

// a < b exactly when b's raw value is smaller than a's.
constexpr std::strong_ordering operator<=>(TelemetryPrivacyClass a, TelemetryPrivacyClass b) {
    return rawValue(b) <=> rawValue(a);
}
constexpr bool operator<(TelemetryPrivacyClass a, TelemetryPrivacyClass b) { return (a <=> b) < 0; }
constexpr bool operator<=(TelemetryPrivacyClass a, TelemetryPrivacyClass b) { return (a <=> b) <= 0; }
constexpr bool operator>(TelemetryPrivacyClass a, TelemetryPrivacyClass b) { return (a <=> b) > 0; }
constexpr bool operator>=(TelemetryPrivacyClass a, TelemetryPrivacyClass b) { return (a <=> b) >= 0; }

template <class T>
struct SettingsKeyValue;

template <>
struct SettingsKeyValue<TelemetryPrivacyClass> {
    static std::optional<WexBase::Value> representation(TelemetryPrivacyClass privacyClass);
    static std::optional<TelemetryPrivacyClass> read(const WexBase::Value& stored);
};

} // namespace WexFoundation
