#pragma once

// The process's decision on device-settings features, in two stages: the
// device record alone first (its kind, whether it is this computer, what the
// device knowledge says of its model); a feature the device supports is
// then put to the context, whose answer wins when it gives one.
//
//   DeviceSettingsFeatureEvaluator evaluator(knowledge, [&] { return hostState.currentHostDevice().id; });
//   auto status = evaluator.supportStatus(DeviceSettingsFeature::stats, device, context);

#include "WexCore/DeviceSettings/DeviceSettingsFeatureProvider.hpp"

#include "platform/log/Logger.hpp"

#include <functional>
#include <memory>
#include <string>

namespace WexFoundation {
class DeviceKnowledgeManager;
}

namespace WexCore {

class DeviceSettingsFeatureEvaluator final : public DeviceSettingsFeatureProvider {
public:
    // Over the knowledge (non-null, asked at each decision) and this
    // computer's device id, asked for where a decision needs it.
    DeviceSettingsFeatureEvaluator(std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge,
                                   std::function<std::string()> currentHostDeviceID);

    DeviceSettingsFeatureSupportStatus supportStatus(DeviceSettingsFeature feature,
                                                     const WexFoundation::DeviceDescription& device,
                                                     DeviceSettingsContext& context) override;
    // The first stage: what the record alone allows.
    DeviceSettingsFeatureSupportStatus intrinsicSupportStatus(DeviceSettingsFeature feature,
                                                              const WexFoundation::DeviceDescription& device);

    const platform::log::Logger& logger() const { return logger_; }

private:
    platform::log::Logger logger_;
    const std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
    const std::function<std::string()> currentHostDeviceID_;
};

} // namespace WexCore
