/*
 * Passes one device from a writer to a later reader through two defaults keys, the encoded bytes
 * and the date of writing. store() sets or clears both, and retrieveDevice() checks the date
 * first, so a stale record is never decoded. Reading does not consume the record, and a failed
 * encoding or decoding ends in a log line, not an exception.
 */
#include "WexloWidgetKitExtension/Stores/ZorPodsWidgetDeviceInbox.hpp"

#include "WexUI/WexUILog.hpp"
#include "WexFoundation/XPC/PropertyListCoders.hpp"

namespace WexloWidgetKitExtension {

ZorPodsWidgetDeviceInbox::ZorPodsWidgetDeviceInbox(Options options)
    : defaults_(options.defaults), now_(std::move(options.now)),
      logger_(WexUI::WexUILog::modernWidget().prefixed("ZorPodsWidgetDeviceInbox")) {}

WexBase::SharedInstance<ZorPodsWidgetDeviceInbox>& ZorPodsWidgetDeviceInbox::sharedInstance() {
    static WexBase::SharedInstance<ZorPodsWidgetDeviceInbox> instance;
    return instance;
}

void ZorPodsWidgetDeviceInbox::store(const std::optional<WexFoundation::Device>& device) {
    if (!device) {
        defaults_.setValues({{kDeviceKey, std::nullopt}, {kDeviceDateKey, std::nullopt}});
        return;
    }
    WexBase::Data bytes;
    try {
        bytes = WexFoundation::PropertyListEncoder::xpc().encode(*device);
    } catch (const std::exception&) {
        logger_.errorLog("Failed to encode device data for inbox!");
        // Leaving before the write keeps the previous record and its date, so an earlier device
        // can still be answered until its own five seconds are over.
        return;
    }
    defaults_.setValues({{kDeviceKey, WexBase::Value(std::move(bytes))}, {kDeviceDateKey, WexBase::Value(now_())}});
}

std::optional<WexFoundation::Device> ZorPodsWidgetDeviceInbox::retrieveDevice() const {
    // One snapshot of the suite, so the date and the data belong together.
    const auto stored = defaults_.dictionaryRepresentation();
    const auto* date = stored.find(kDeviceDateKey);
    if (!date || !date->dateValue()) return std::nullopt;
    // For a date stored at 100 s, a reading at 104 s gives 4 and passes, while 105 s gives 5 and
    // fails.
    const double age = now_().timeIntervalSince(*date->dateValue());
    // A negative age means the clock was set back: the entry's age is unknown.
    if (!(age >= 0 && age < kDeviceValidityInSeconds)) return std::nullopt;
    const auto* data = stored.find(kDeviceKey);
    if (!data || !data->dataValue()) return std::nullopt;
    const auto& bytes = *data->dataValue();
    try {
        // Thrown into the handler below, so an oversized record ends like an undecodable one
        // without reaching the decoder.
        if (bytes.size() > kMaximumRecordSize) throw std::length_error("oversized");
        return WexFoundation::PropertyListDecoder::xpc().decode<WexFoundation::Device>(bytes);
    } catch (const std::exception&) {
        logger_.errorLog("Failed to decode device data for inbox!");
        return std::nullopt;
    }
}

} // namespace WexloWidgetKitExtension
