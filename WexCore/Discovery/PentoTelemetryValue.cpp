#include "WexCore/Discovery/PentoTelemetryValue.hpp"

#include <algorithm>

namespace WexCore {

namespace {

template <class... Handlers>
struct PentoCaseVisitor : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
PentoCaseVisitor(Handlers...) -> PentoCaseVisitor<Handlers...>;

} // namespace

std::string PentoTelemetryValue::key() const {
    return std::visit(PentoCaseVisitor{
                          [](const ProductID&) { return "productID"; },
                          [](const Side&) { return "side"; },
                          [](const BatteryRange&) { return "batteryRange"; },
                          [](const ConfirmationDuration&) { return "confirmationDuration"; },
                          [](const ObservationCount&) { return "observationCount"; },
                          [](const HeuristicVersion&) { return "heuristicVersion"; },
                      },
                      value_);
}

std::string PentoTelemetryValue::value() const {
    return std::visit(
        PentoCaseVisitor{
            [](const ProductID& c) { return std::to_string(c.productID); },
            [](const Side& c) {
                return std::string(c.bud == ZorPodsCaseEngagementDetector::Bud::left ? "L" : "R");
            },
            [](const BatteryRange& c) {
                const int band = std::min<int>(c.percentage, 100) / 10 * 10;
                if (band == 100) return std::string("100");
                return std::to_string(band) + "-" + std::to_string(band + 9);
            },
            [](const ConfirmationDuration& c) {
                if (c.seconds < 20) return std::string("under20s");
                if (c.seconds < 30) return std::string("20-29s");
                if (c.seconds < 60) return std::string("30-59s");
                return std::string("60sOrMore");
            },
            [](const ObservationCount& c) {
                if (c.count < 5) return std::string("under5");
                if (c.count < 20) return std::string("5-19");
                if (c.count < 100) return std::string("20-99");
                return std::string("100OrMore");
            },
            [](const HeuristicVersion&) { return std::to_string(ZorPodsCaseEngagementDetector::heuristicVersion); },
        },
        value_);
}

} // namespace WexCore
