#pragma once

// The transient entities that carry one now-playing record from a widget
// button into the intent it runs, as IntentPayload text. Building one from
// a record that does not encode logs "<failure line><error>" at error level
// to the modern-widget log and leaves the text absent. The display
// representation is empty.

#include "WexloWidgetKitExtension/Entities/IntentPayload.hpp"
#include "WexUI/WexUILog.hpp"
#include "now-playing/launcher/NowPlayingAppRecord.hpp"
#include "now-playing/launcher/NowPlayingContentItem.hpp"
#include "now-playing/model/NowPlayingCommand.hpp"
#include "platform/intents/AppEntity.hpp"

#include <optional>
#include <string>

namespace WexloWidgetKitExtension {

template <class Record, class Names>
struct NowPlayingRecordAppEntity : platform::intents::TransientAppEntity {
    static constexpr std::string_view typeDisplayName = Names::typeDisplayName;
    static constexpr std::string_view propertyTitle = Names::propertyTitle;

    // The record's text; none when the entity was built empty or the record failed to encode.
    std::optional<std::string> encoded;

    NowPlayingRecordAppEntity() = default;
    explicit NowPlayingRecordAppEntity(const Record& record) {
        try {
            encoded = IntentPayload::encode(record);
        } catch (const std::exception& error) {
            WexUI::WexUILog::modernWidget().errorLog(std::string(Names::failureLine) + error.what());
        }
    }

    // Throws IntentPayloadError or the decoder's error.
    Record decode() const { return IntentPayload::decode<Record>(encoded); }

    platform::intents::DisplayRepresentation displayRepresentation() const override { return {}; }
};

struct NowPlayingAppRecordNames {
    static constexpr std::string_view typeDisplayName = "Now Playing App Record";
    static constexpr std::string_view propertyTitle = "App Record";
    static constexpr std::string_view failureLine = "Failed to encode NowPlayingAppRecord for entity: ";
};
struct NowPlayingCommandNames {
    static constexpr std::string_view typeDisplayName = "Now Playing Command";
    static constexpr std::string_view propertyTitle = "Command";
    static constexpr std::string_view failureLine = "Failed to encode NowPlayingCommand for entity: ";
};
struct NowPlayingContentItemNames {
    static constexpr std::string_view typeDisplayName = "Now Playing Content Item";
    static constexpr std::string_view propertyTitle = "Item";
    static constexpr std::string_view failureLine = "Failed to encode NowPlayingContentItem for entity: ";
};

// encodedAppRecord, encodedCommand and encodedItem are each entity's `encoded`.
using NowPlayingAppRecordAppEntity = NowPlayingRecordAppEntity<WexNowPlaying::NowPlayingAppRecord, NowPlayingAppRecordNames>;
using NowPlayingCommandAppEntity = NowPlayingRecordAppEntity<WexNowPlaying::NowPlayingCommand, NowPlayingCommandNames>;
using NowPlayingContentItemAppEntity = NowPlayingRecordAppEntity<WexNowPlaying::NowPlayingContentItem, NowPlayingContentItemNames>;

} // namespace WexloWidgetKitExtension
