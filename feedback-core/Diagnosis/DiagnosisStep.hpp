#pragma once

// The contract of a diagnosis step: one kind of diagnostic (crash reports,
// logs, a system profile) gathered before a feedback report is sent. The
// library ships three steps; the settings application adds its own.
//
// A step has a class-level side, read before an instance exists (its order,
// title, attachment name, explainer, link and whether it applies to a
// feedback), gathered in a DiagnosisStepType, and an instance side, this
// interface. DiagnosisStepType::of<Step>() reads a step class's static
// members and fills in the defaults of what it leaves out:
//
//   struct MyStep final : DiagnosisStep {
//       static constexpr std::int64_t order = 10;
//       static const std::string& title();            // shown; the item's id
//       static constexpr const char* fileName = "My Step";
//       static bool shouldRun(const Feedback&);         // optional: every feedback
//       static std::optional<std::string> explainer();  // optional: none
//       static std::optional<std::string> url();        // optional: none
//       ...
//   };
//   DiagnosisRunner::make({DiagnosisStepType::of<MyStep>()});

#include "feedback-core/Feedback.hpp"

#include "WexBase/Data.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace TellkitCore {

class DiagnosisStep {
public:
    // The payload, or why there is none.
    using Result = std::variant<WexBase::Data, std::exception_ptr>;
    using Completion = std::function<void(Result)>;

    virtual ~DiagnosisStep() = default;

    virtual bool isRunning() const = 0;
    // Whether the user may stop the step (the item then carries a stop action).
    virtual bool isStoppable() const { return false; }
    // The attachment's extension, without the dot.
    virtual std::string preferredFileExtension() const { return "txt"; }
    // Asks a running step to end early; it still reports through its completion.
    virtual void stop() {}
    // Starts the work and returns at once; reports once, on any thread.
    virtual void run(const Feedback& feedback, Completion completion) = 0;
};

struct DiagnosisStepType {
    std::int64_t order = 0;
    std::function<std::string()> title;
    std::string fileName;
    std::function<std::optional<std::string>()> explainer = [] { return std::optional<std::string>(); };
    std::function<std::optional<std::string>()> url = [] { return std::optional<std::string>(); };
    std::function<bool(const Feedback&)> shouldRun = [](const Feedback&) { return true; };
    // A fresh, idle instance.
    std::function<std::shared_ptr<DiagnosisStep>()> make;

    // Each instance is made as Step(arguments...), from copies of the
    // arguments (a step's collaborators).
    template <class Step, class... Arguments>
    static DiagnosisStepType of(Arguments... arguments) {
        DiagnosisStepType type;
        type.order = Step::order;
        type.title = [] { return std::string(Step::title()); };
        type.fileName = Step::fileName;
        if constexpr (requires { Step::explainer(); }) type.explainer = [] { return Step::explainer(); };
        if constexpr (requires { Step::url(); }) type.url = [] { return Step::url(); };
        if constexpr (requires(const Feedback& feedback) { Step::shouldRun(feedback); }) {
            type.shouldRun = [](const Feedback& feedback) { return Step::shouldRun(feedback); };
        }
        type.make = [arguments...] {
            return std::static_pointer_cast<DiagnosisStep>(std::make_shared<Step>(arguments...));
        };
        return type;
    }
};

} // namespace TellkitCore
