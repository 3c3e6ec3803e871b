/*
 * Hands out one shared performer whose perform() is empty, built at the first none() call and kept
 * until exit.
 */
#include "Wexlo/About/HapticFeedbackPerformer.hpp"

namespace Wexlo {

namespace {

class NoHapticFeedbackPerformer final : public HapticFeedbackPerformer {
public:
    void perform(Pattern, PerformanceTime) override {}
};

} // namespace

HapticFeedbackPerformer& HapticFeedbackPerformer::none() {
    static NoHapticFeedbackPerformer performer;
    return performer;
}

} // namespace Wexlo
