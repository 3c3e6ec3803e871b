#pragma once

// One started diagnosis step as the feedback form shows it: its id (the
// step's title), its state, the explainer, a stop action when the step is
// stoppable, and the attachment name and extension its payload becomes.

#include "feedback-core/Diagnosis/DiagnosisStep.hpp"

#include "WexBase/Data.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace TellkitCore {

class DiagnosisItem {
public:
    class State {
    public:
        enum class Case { idle, running, finished, failed };

        static State idle() { return State(Case::idle); }
        static State running() { return State(Case::running); }
        static State finished(WexBase::Data payload) { return State(Case::finished, std::move(payload)); }
        static State failed() { return State(Case::failed); }

        Case kind() const { return kind_; }
        // The payload of a finished step; empty otherwise.
        const WexBase::Data& payload() const { return payload_; }
        // idle and running.
        bool isPending() const { return kind_ == Case::idle || kind_ == Case::running; }

        friend bool operator==(const State&, const State&) = default;

    private:
        explicit State(Case kind, WexBase::Data payload = {}) : kind_(kind), payload_(std::move(payload)) {}
        Case kind_;
        WexBase::Data payload_;
    };

    // The attachment name comes from the step's type, the extension from the instance.
    DiagnosisItem(const DiagnosisStepType& type, std::shared_ptr<DiagnosisStep> step, std::string id, State state,
                  std::optional<std::string> instructions, std::function<void()> stop);

    const std::string& id() const { return id_; }
    const State& state() const { return state_; }
    const std::optional<std::string>& instructions() const { return instructions_; }
    // Empty unless the step is stoppable.
    const std::function<void()>& stop() const { return stop_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& fileExtension() const { return fileExtension_; }

private:
    friend class DiagnosisRunner;

    std::shared_ptr<DiagnosisStep> step_;
    std::string id_;
    State state_;
    std::optional<std::string> instructions_;
    std::function<void()> stop_;
    std::string fileName_;
    std::string fileExtension_;
};

} // namespace TellkitCore
