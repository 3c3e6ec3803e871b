#pragma once

// The intents' enumerations, generated from IntentTable.hpp: the fifteen
// parameter enumerations, the two unsupported reasons and one response-code
// enumeration per intent (the shared codes 0 to 6, then the intent's own from
// 100). Each is an enum class over std::int64_t with its EnumTraits table:
// fromRawValue<E>() accepts exactly the listed raw values, while a property,
// a parameter or a resolution result carries any raw value unchecked
// (static_cast, E{raw}).

#include "WexCore/Intents/IntentTable.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include <cstdint>
#include <string_view>

namespace WexCore {

#define WEX_INTENT_ENUMERATOR(N, name, raw) name = raw,
#define WEX_INTENT_ENUM_CASE(N, name, raw) {N::name, raw, #name},

#define WEX_INTENT_DECLARE_ENUMERATION(Name, CASES)                                                                    \
    enum class Name : std::int64_t { CASES(WEX_INTENT_ENUMERATOR, Name) };
WEX_INTENT_PARAMETER_ENUMERATIONS(WEX_INTENT_DECLARE_ENUMERATION)
WEX_INTENT_UNSUPPORTED_REASONS(WEX_INTENT_DECLARE_ENUMERATION)
#undef WEX_INTENT_DECLARE_ENUMERATION

#define WEX_INTENT_DECLARE_CODES(N, PARAMETERS, RESPONSE, CODES, TEMPLATES, RESOLUTIONS, OPTIONS)                      \
    enum class N##IntentResponseCode : std::int64_t{WEX_INTENT_SHARED_CODES(WEX_INTENT_ENUMERATOR, N)                  \
                                                        CODES(WEX_INTENT_ENUMERATOR, N)};
WEX_INTENTS(WEX_INTENT_DECLARE_CODES)
#undef WEX_INTENT_DECLARE_CODES

} // namespace WexCore

namespace WexFoundation {

#define WEX_INTENT_ENUMERATION_TRAITS(Name, CASES)                                                                     \
    template <>                                                                                                        \
    struct EnumTraits<WexCore::Name> {                                                                                 \
        using E = WexCore::Name;                                                                                       \
        static constexpr std::string_view typeName = #Name;                                                            \
        static constexpr EnumCase<E> cases[] = {CASES(WEX_INTENT_ENUM_CASE, E)};                                       \
    };
WEX_INTENT_PARAMETER_ENUMERATIONS(WEX_INTENT_ENUMERATION_TRAITS)
WEX_INTENT_UNSUPPORTED_REASONS(WEX_INTENT_ENUMERATION_TRAITS)
#undef WEX_INTENT_ENUMERATION_TRAITS

#define WEX_INTENT_CODE_TRAITS(N, PARAMETERS, RESPONSE, CODES, TEMPLATES, RESOLUTIONS, OPTIONS)                        \
    template <>                                                                                                        \
    struct EnumTraits<WexCore::N##IntentResponseCode> {                                                                \
        using E = WexCore::N##IntentResponseCode;                                                                      \
        static constexpr std::string_view typeName = #N "IntentResponseCode";                                          \
        static constexpr EnumCase<E> cases[] = {WEX_INTENT_SHARED_CODES(WEX_INTENT_ENUM_CASE, E)                       \
                                                    CODES(WEX_INTENT_ENUM_CASE, E)};                                   \
    };
WEX_INTENTS(WEX_INTENT_CODE_TRAITS)
#undef WEX_INTENT_CODE_TRAITS

#undef WEX_INTENT_ENUMERATOR
#undef WEX_INTENT_ENUM_CASE

} // namespace WexFoundation
