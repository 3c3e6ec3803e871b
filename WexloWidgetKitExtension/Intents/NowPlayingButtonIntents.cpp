/*
 * Runs the launcher buttons by sending each request to the helper through the shared provider. The
 * two buttons that carry a record decode it first, then all three go through askLogged(), which
 * does the logging and lets the failure reach the caller.
 */
#include "WexloWidgetKitExtension/Intents/NowPlayingButtonIntents.hpp"

namespace WexloWidgetKitExtension {

namespace {

// Logs the start line, asks the helper and logs a failure before passing it on.
template <class Ask>
void askLogged(const AppIntentsServiceConsumer& intent, std::string_view type, const std::string& startLine, Ask&& ask) {
    intent.logger().log(startLine);
    try {
        // The provider is fetched inside the try, so an exception from fetching it is logged like
        // one from the request.
        ask(*intent.serviceProvider());
    } catch (const std::exception& error) {
        intent.logger().errorLog(std::string(type) + ".perform error: " + error.what());
        // A bare throw keeps the exception's original type for the caller.
        throw;
    }
}

// The record type is deduced from the entity's own decode(). An empty entity passes nullopt to the
// decoder, so it fails with the decoder's missing-value error instead of dereferencing nothing.
template <class Entity>
auto decodedRecord(const std::optional<Entity>& entity) {
    return entity ? entity->decode() : IntentPayload::decode<decltype(entity->decode())>(std::nullopt);
}

} // namespace

void NowPlayingAppLaunchAppIntent::perform() {
    // Decoded outside askLogged() because the start line needs the id.
    const auto record = decodedRecord(app.value);
    askLogged(*this, "NowPlayingAppLaunchAppIntent", "NowPlayingAppLaunchAppIntent.perform with " + record.id,
              [&](AppIntentsServiceProvider& provider) { provider.nowPlayingLaunchApp(record); });
}

void PlayContentItemAppIntent::perform() {
    const auto content = decodedRecord(item.value);
    askLogged(*this, "PlayContentItemAppIntent", "PlayContentItemAppIntent.perform with " + content.id,
              [&](AppIntentsServiceProvider& provider) { provider.nowPlayingPlayContentItem(content); });
}

void RequestMusicAuthorizationAppIntent::perform() {
    askLogged(*this, "RequestMusicAuthorizationAppIntent", "RequestMusicAuthorizationAppIntent.perform",
              [](AppIntentsServiceProvider& provider) {
                  (void)provider.nowPlayingFetchWidgetLauncherState(true, WexUI::NowPlayingWidgetEntryConfiguration{0, true});
              });
}

} // namespace WexloWidgetKitExtension
