/*
 * Decides by name whether a crash report or core dump belongs to the product, by looking for each
 * listed process name inside the given text.
 */
#include "feedback-core/Diagnosis/DiagnosisProcessNames.hpp"

#include <algorithm>

namespace TellkitCore {

namespace {

// Changes A to Z alone, so the result does not depend on the locale and other bytes stay as they
// are.
std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return result;
}

} // namespace

const std::vector<std::string>& diagnosisProcessNames() {
    static const std::vector<std::string> names = {
        "Wexlo",          "WexloHelper",     "SystemAssist",         "ClassicPeerAgent",   "WexStatsService",
        "PlaybackRelay",  "WexIMDService",   "imdrunner",            "HeadsetConnector",   "ScreenPreviewAgent",
        "KeyInterceptor", "MobileDevicesService", "BluetoothHIDService",
    };
    return names;
}

// A match anywhere counts: "wexlohelper_2.crash" already matches through "Wexlo". An empty name
// matches nothing.
bool mentionsDiagnosisProcess(std::string_view name) {
    const std::string text = lowered(name);
    return std::any_of(diagnosisProcessNames().begin(), diagnosisProcessNames().end(),
                       [&](const std::string& process) { return text.find(lowered(process)) != std::string::npos; });
}

} // namespace TellkitCore
