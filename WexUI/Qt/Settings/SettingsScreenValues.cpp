/*
 * Adapts a preference writer to the interface the settings screens use. Reads, writes and
 * observations first ask whether the writer handles the key, so an unhandled key never reaches its
 * typed calls.
 */
#include "WexUI/Qt/Settings/SettingsScreenValues.hpp"

#include "WexCore/Preferences/PreferenceWriter.hpp"

#include <utility>

namespace WexUI {

namespace {

class WriterSettingsScreenValues final : public SettingsScreenValues {
public:
    explicit WriterSettingsScreenValues(std::shared_ptr<WexCore::PreferenceWriter> writer) : writer_(std::move(writer)) {}
    bool boolValue(const WexFoundation::SettingsKey& key) const override {
        // An unhandled key reads as false, the same as a stored false.
        return writer_->handles(key) && writer_->value<bool>(key);
    }
    void setBoolValue(const WexFoundation::SettingsKey& key, bool value) override {
        // A write to an unhandled key is dropped silently.
        if (writer_->handles(key)) writer_->write(key, value);
    }
    WexBase::Cancellable observeBool(const WexFoundation::SettingsKey& key, std::function<void(bool)> accepted) override {
        // Nothing is subscribed for an unhandled key: the caller gets an empty Cancellable and
        // `accepted` is never called.
        if (!writer_->handles(key)) return {};
        return writer_->accepted<bool>(key).sink([accepted = std::move(accepted)](const bool& value) { accepted(value); });
    }

private:
    std::shared_ptr<WexCore::PreferenceWriter> writer_;
};

} // namespace

std::shared_ptr<SettingsScreenValues> makeSettingsScreenValues(std::shared_ptr<WexCore::PreferenceWriter> writer) {
    return std::make_shared<WriterSettingsScreenValues>(std::move(writer));
}

} // namespace WexUI
