#pragma once

// The diagnosis step that attaches a profile of this computer ("System
// Profile", "spx"): an XML property list, an array of sections shaped as
// {"_dataType": <section>, "_items": [...]}, from what the system tells
// without privileges:
//   SPHardwareDataType      DMI (vendor, product, board, firmware) and the machine
//   SPSoftwareDataType      os-release and uname
//   SPBluetoothDataType     BlueZ adapters and devices
//   SPPowerDataType         host and accessory power sources
//   SPEthernetDataType      /sys/class/net
//   SPDisplaysDataType      DRM connectors
//   SPInternationalDataType the locale and time zone
//   SPAudioDataType         the sound server's name
// A section whose source answers nothing is left out; with nothing at all
// the profile is an empty array. The step always reports success.

#include "feedback-core/Diagnosis/DiagnosisStep.hpp"

#include "WexBase/Value.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TellkitCore {

class SystemProfileStep final : public DiagnosisStep, public std::enable_shared_from_this<SystemProfileStep> {
public:
    using Items = std::function<std::optional<std::vector<WexBase::Value::Dictionary>>()>;

    struct Options {
        // Holds class/dmi/id, class/net and class/drm.
        std::filesystem::path sysRoot = "/sys";
        std::filesystem::path osRelease = "/etc/os-release";
        // The defaults ask BlueZ, UPower and the kernel, and libpulse.
        Items bluetooth{};
        Items hostPowerSources{};
        Items accessoryPowerSources{};
        std::function<std::optional<std::string>()> soundServerName{};
    };

    static constexpr std::int64_t order = 100;
    static const std::string& title();
    static constexpr const char* fileName = "System Profile";
    static std::optional<std::string> explainer();
    static bool shouldRun(const Feedback& feedback);

    SystemProfileStep();
    explicit SystemProfileStep(Options options);
    ~SystemProfileStep() override;

    bool isRunning() const override { return running_; }
    std::string preferredFileExtension() const override { return "spx"; }
    void run(const Feedback& feedback, Completion completion) override;

    // The profile's sections, and the document; blocking.
    WexBase::Value::Array sections() const;
    WexBase::Data onQueueRunSystemProfiler() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    std::atomic<bool> running_{false};
};

} // namespace TellkitCore
