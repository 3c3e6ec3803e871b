/*
 * Carries the settings screens' reads, writes and observations over to the preference writer. Each
 * call first asks the writer whether it handles the key; if not, reads give false or an empty set,
 * writes do nothing and observers get an empty token. The switched-off HUD events are stored as a
 * list and reach the screens as a set, converted on the way out.
 */
#include "Wexlo/Settings/Qt/SettingsScreenValues.hpp"

#include "WexCore/Preferences/PreferenceWriter.hpp"

#include <utility>
#include <vector>

namespace WexUI {

namespace {

class WriterSettingsScreenValues final : public SettingsScreenValues {
public:
    explicit WriterSettingsScreenValues(std::shared_ptr<WexCore::PreferenceWriter> writer) : writer_(std::move(writer)) {}
    bool boolValue(const WexFoundation::SettingsKey& key) const override {
        return writer_->handles(key) && writer_->value<bool>(key);
    }
    void setBoolValue(const WexFoundation::SettingsKey& key, bool value) override {
        if (writer_->handles(key)) writer_->write(key, value);
    }
    WexBase::Cancellable observeBool(const WexFoundation::SettingsKey& key, std::function<void(bool)> accepted) override {
        if (!writer_->handles(key)) return {};
        return writer_->accepted<bool>(key).sink([accepted = std::move(accepted)](const bool& value) { accepted(value); });
    }
    WexBase::Cancellable observeWriteFailures(const WexFoundation::SettingsKey& key,
                                              std::function<void(const std::string&)> failed) override {
        if (!writer_->handles(key)) return {};
        return writer_->failures(key).sink(std::move(failed));
    }

    std::set<WexCore::ActionHUDTriggerEvent> disabledActionHUDEvents() const override {
        if (!writer_->handles(eventsKey())) return {};
        const auto stored = writer_->value<EventList>(eventsKey());
        // The set drops repeats and the stored order: a stored [B, A, B] reads as just A and B.
        return {stored.begin(), stored.end()};
    }
    void setActionHUDEventEnabled(WexCore::ActionHUDTriggerEvent event, bool enabled) override {
        if (!writer_->handles(eventsKey())) return;
        // The change is passed as a function on the list the writer hands over, not worked out
        // from disabledActionHUDEvents(), whose answer may be outdated by then.
        writer_->modify<EventList>(eventsKey(), [event, enabled](EventList& disabled) {
            // Erased in both cases, so the event ends up in the list at most once: from [A, B],
            // switching A off gives [B, A] and switching it on gives [B].
            std::erase(disabled, event);
            if (!enabled) disabled.push_back(event);
        });
    }
    WexBase::Cancellable observeDisabledActionHUDEvents(
        std::function<void(const std::set<WexCore::ActionHUDTriggerEvent>&)> accepted) override {
        if (!writer_->handles(eventsKey())) return {};
        return writer_->accepted<EventList>(eventsKey()).sink([accepted = std::move(accepted)](const EventList& stored) {
            accepted({stored.begin(), stored.end()});
        });
    }

private:
    using EventList = std::vector<WexCore::ActionHUDTriggerEvent>;
    static const WexFoundation::SettingsKey& eventsKey() { return WexFoundation::SettingsKey::disabledActionHUDTriggerEvents; }

    std::shared_ptr<WexCore::PreferenceWriter> writer_;
};

} // namespace

std::shared_ptr<SettingsScreenValues> makeSettingsScreenValues(std::shared_ptr<WexCore::PreferenceWriter> writer) {
    return std::make_shared<WriterSettingsScreenValues>(std::move(writer));
}

} // namespace WexUI
