/*
 * Renders a suppression set as text for the logs by walking a fixed word table.
 */
#include "WexCore/SystemState/SuppressionState.hpp"

#include <utility>

namespace WexCore {

std::string SuppressionState::description() const {
    static const std::pair<SuppressionState, const char*> words[] = {
        {sleep, "Sleep"},
        {locked, "Locked"},
        {lockScreenVisible, "Lock Screen UI"},
        {screenSaver, "Screen Saver"},
        {displayOff, "Display Off"},
    };
    std::string text = "(";
    bool first = true;
    for (const auto& [member, word] : words) {
        // Bits outside the table are passed over, so a raw value of 0x1 prints as "()".
        if (!contains(member)) continue;
        if (!first) text += ",";
        text += word;
        first = false;
    }
    return text + ")";
}

} // namespace WexCore
