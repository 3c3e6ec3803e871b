/*
 * Converts the intents' listening modes to and from raw values, device modes and titles, all
 * through one constexpr table. Lookups that start from an intents case index the table directly,
 * while those that start from a device mode search it, so the rows must stay in the enum's
 * declaration order.
 */
#include "WexloWidgetKitExtension/Enums/ListeningModeAppEnum.hpp"

#include <array>

namespace WexloWidgetKitExtension {

namespace {

using WexFoundation::ListeningMode;

struct Row {
    ListeningModeAppEnum value;
    ListeningMode mode;
    std::string_view key;
};

// Declaration order is the raw value.
constexpr std::array<Row, 4> kRows{{
    {ListeningModeAppEnum::normal, ListeningMode::normal, "LISTENING_MODE_NORMAL"},
    {ListeningModeAppEnum::noiseCancellation, ListeningMode::noiseCancellation, "LISTENING_MODE_ANC"},
    {ListeningModeAppEnum::transparency, ListeningMode::transparency, "LISTENING_MODE_TRANSPARENCY"},
    {ListeningModeAppEnum::adaptive, ListeningMode::adaptive, "LISTENING_MODE_ADAPTIVE"},
}};

// No bounds check is made, so the value must be a declared case; adaptive, for example, is 3 and
// reads the fourth row.
const Row& row(ListeningModeAppEnum value) { return kRows[static_cast<std::size_t>(value)]; }

} // namespace

std::vector<ListeningModeAppEnum> ListeningModeAppEnumInfo::allCases() {
    std::vector<ListeningModeAppEnum> cases;
    for (const auto& entry : kRows) cases.push_back(entry.value);
    return cases;
}

std::int64_t ListeningModeAppEnumInfo::rawValue(ListeningModeAppEnum mode) { return static_cast<std::int64_t>(mode); }

std::optional<ListeningModeAppEnum> ListeningModeAppEnumInfo::fromRawValue(std::int64_t raw) {
    // Tested before the cast, since -1 would turn into a huge index; 3 gives adaptive and 4 gives
    // none.
    if (raw < 0 || raw >= static_cast<std::int64_t>(kRows.size())) return std::nullopt;
    return kRows[static_cast<std::size_t>(raw)].value;
}

WexFoundation::LocalizedStringResource ListeningModeAppEnumInfo::title(ListeningModeAppEnum mode) {
    return WexFoundation::LocalizedStringResource::tableEntry(row(mode).key);
}

ListeningMode listeningMode(ListeningModeAppEnum mode) { return row(mode).mode; }

ListeningModeAppEnum listeningModeAppEnum(ListeningMode mode) {
    for (const auto& entry : kRows) {
        if (entry.mode == mode) return entry.value;
    }
    // Reached for a mode that no row lists, which is then shown as normal.
    return ListeningModeAppEnum::normal;
}

} // namespace WexloWidgetKitExtension
