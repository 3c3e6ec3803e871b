#pragma once

// The process's decision on device-settings features, in two stages: the
// device record alone first (its kind, whether it is this computer, what the
// device knowledge says of its model); a feature the device supports is
// then put to the context, whose answer wins when it gives one.
//
//   auto& evaluator = DeviceSettingsFeatureEvaluator::shared();
//   auto status = evaluator.supportStatus(DeviceSettingsFeature::stats, device, DeviceSettingsManager::shared());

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
    struct Options {
        // Default: DeviceKnowledgeManager::shared(), asked at each decision.
        std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge{};
        // This computer's device id; default: HostDeviceStateProvider::shared()'s current host device.
        std::function<std::string()> currentHostDeviceID{};
    };

    // Made on first use, for the life of the process.
    static DeviceSettingsFeatureEvaluator& shared();
    DeviceSettingsFeatureEvaluator();
    explicit DeviceSettingsFeatureEvaluator(Options options);

    DeviceSettingsFeatureSupportStatus supportStatus(DeviceSettingsFeature feature,
                                                     const WexFoundation::DeviceDescription& device,
                                                     DeviceSettingsContext& context) override;
    // The first stage: what the record alone allows.
    DeviceSettingsFeatureSupportStatus intrinsicSupportStatus(DeviceSettingsFeature feature,
                                                              const WexFoundation::DeviceDescription& device);

    const platform::log::Logger& logger() const { return logger_; }

private:
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge() const;
    std::string currentHostDeviceID() const;

    platform::log::Logger logger_;
    Options options_;
};

} // namespace WexCore
