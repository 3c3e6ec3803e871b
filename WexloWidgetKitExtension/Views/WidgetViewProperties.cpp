/*
 * Flattens the three root views into property maps whose keys are the names their QML views
 * expect. WidgetView::load() applies such a map both to a new root and to one already shown, so
 * each map names its full set of top-level keys every time; a key left out would keep the previous
 * entry's value. Optional values become plain ones on the way: -1 for a missing level or mode, an
 * empty text for a missing error or picture. The functions only read the view they are given and
 * keep no state between calls.
 */
#include "WexloWidgetKitExtension/Views/WidgetViewProperties.hpp"

#include "WexloWidgetKitExtension/WexloWidgetKitExtensionBundle.hpp"
#include "WexloWidgetKitExtension/Enums/ListeningModeAppEnum.hpp"
#include "WexloWidgetKitExtension/Entities/WidgetDeviceEntity.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <QColor>
#include <QImage>
#include <QUrl>
#include <QVariantList>

namespace WexloWidgetKitExtension {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// The light "WidgetBackground"; the host follows no dark appearance yet.
QColor widgetBackgroundColor() { return QColor::fromRgb(WidgetBackgroundColor::light); }

// A row made for one part does not fall back: a left bud row of a device that reports only its
// case at 0.3 gets no battery, rather than the case's. Only a row for the whole device goes on to
// the main battery and then to the first one listed.
std::optional<WexFoundation::Battery> shownBattery(const WexUI::DeviceListViewModel& row) {
    const auto& device = row.device();
    if (const auto part = row.displayedBattery()) return device.battery(batteryPosition(static_cast<int>(*part)));
    if (auto main = device.battery(WexFoundation::Battery::Position::main)) return main;
    if (!device.batteries.empty()) return device.batteries.front();
    return std::nullopt;
}

// The identifier is the device's and not the row's, so the rows for the parts of one headset all
// carry the same one.
QVariantMap rowProperties(const WexUI::DeviceListViewModel& row, const DeviceListViewModelAppIntentButtonFactory& buttons) {
    const auto battery = shownBattery(row);
    return {{"identifier", text(row.device().id)},
            {"name", text(row.nameWithPart())},
            {"level", battery ? battery->level() : -1.0},
            {"charging", battery && battery->isCharging()},
            {"actionable", buttons.buttonIntent(row) != nullptr}};
}

QVariantList rowList(const std::vector<WexUI::DeviceListViewModel>& rows, const DeviceListViewModelAppIntentButtonFactory& buttons) {
    QVariantList list;
    for (const auto& row : rows) list.append(rowProperties(row, buttons));
    return list;
}

// The family is reduced to its desktop form first, so an accessory family reaches the QML as
// "small", in step with widgetFamilySize().
QString familyName(WidgetFamily family) { return text(std::string(WexFoundation::caseName(desktopWidgetFamily(family)))); }

// The artwork's mean colour, for the colour background; none without a
// picture that decodes.
QColor artworkColor(const WexNowPlaying::NowPlayingInfo& info) {
    const auto& bytes = info.artwork.wrappedValue;
    if (!bytes || bytes->empty()) return QColor(Qt::transparent);
    QImage image;
    // Only PNG data is tried; bytes in another format count as no picture and give the transparent
    // colour.
    if (!image.loadFromData(bytes->data(), static_cast<int>(bytes->size()), "PNG")) return QColor(Qt::transparent);
    // Smooth scaling is what makes the single pixel a mean, because it blends the source pixels
    // instead of picking one of them.
    return image.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
}

QString contentName(NowPlayingWidgetKitRootView::Content content) {
    using Content = NowPlayingWidgetKitRootView::Content;
    switch (content) {
    case Content::helperCommunicationError: return "helperCommunicationError";
    case Content::launcher: return "launcher";
    case Content::redactedPlaceholder: return "redactedPlaceholder";
    case Content::nowPlaying: return "nowPlaying";
    }
    // Reached only by a value outside the enumeration, which then shows as a placeholder.
    return "redactedPlaceholder";
}

// A picture of the headset from its bundle: the closed case, else a bud.
QString artworkURL(const WexCore::ModernDeviceBundle* bundle) {
    if (!bundle) return {};
    // The order is the preference: the first address present wins, and the bud is used only when
    // the bundle has no closed case picture.
    for (const auto& url : {bundle->caseClosedChargedImageURL(), bundle->leftBudImageURL()}) {
        if (url) return QUrl::fromLocalFile(QString::fromStdString(url->string())).toString();
    }
    return {};
}

// Parts without a battery are left out, so the list has one to three entries. A headset with buds
// at 0.8 and 0.15 and a case at 0.5 gives "L", "R" and "Case"; a device with none of these gives
// one unnamed entry with its main battery, or with -1 when that is missing too. The list is
// therefore never empty.
QVariantList batteryParts(const WexFoundation::Device& device) {
    using Position = WexFoundation::Battery::Position;
    const std::pair<Position, const char*> parts[] = {
        {Position::leftBud, "L"}, {Position::rightBud, "R"}, {Position::chargingCase, "Case"}};
    QVariantList list;
    for (const auto& [position, name] : parts) {
        if (const auto battery = device.battery(position)) {
            list.append(QVariantMap{{"part", name}, {"level", battery->level()}, {"charging", battery->isCharging()}});
        }
    }
    if (list.isEmpty()) {
        const auto main = device.battery(Position::main);
        list.append(QVariantMap{{"part", ""}, {"level", main ? main->level() : -1.0}, {"charging", main && main->isCharging()}});
    }
    return list;
}

} // namespace

QVariantMap viewProperties(const ZorPodsWidgetKitRootView& view) {
    const auto& device = view.entry.viewModel.device();
    QVariantList modes;
    for (const auto mode : ListeningModeAppEnumInfo::allCases()) {
        modes.append(QVariantMap{{"mode", static_cast<int>(ListeningModeAppEnumInfo::rawValue(mode))},
                                 {"title", text(ListeningModeAppEnumInfo::title(mode).localized())}});
    }
    // -1 tells the view that the headset reports no mode, so none of the modes listed above is
    // marked as current.
    const int current = device.currentListeningMode ? static_cast<int>(WexFoundation::rawValue(*device.currentListeningMode)) : -1;
    return {{"device", QVariantMap{{"name", text(device.defaultDisplayName())},
                                   {"artwork", artworkURL(view.entry.bundle.get())},
                                   {"batteries", batteryParts(device)},
                                   {"listeningModes", modes},
                                   {"currentListeningMode", current}}},
            {"desktopWidgetFamily", familyName(view.family)},
            {"isWidgetKitEntry", view.isWidgetKitEntry()},
            {"widgetIsPlaceholder", view.widgetIsPlaceholder()},
            {"zorPodsWidgetControl", view.zorPodsWidgetControl() == WexUI::ZorPodsWidgetControl::none ? "none" : "noiseCancellation"},
            {"redacted", view.isRedactedAsPlaceholder()},
            {"allowsHitTesting", view.allowsHitTesting()},
            {"widgetBackground", widgetBackgroundColor()},
            {"backgroundOpacity", ZorPodsWidgetKitRootView::kBackgroundOpacity}};
}

QVariantMap viewProperties(const BatteriesWidgetKitRootView& view) {
    const auto& data = view.entry.widgetData;
    // One factory serves the grouped and the ungrouped rows, and it is the same one rowActivated()
    // uses, so what is drawn as actionable agrees with what a press finds.
    const auto buttons = BatteriesWidgetKitRootView::buttonFactory();
    QVariantList groups;
    for (const auto& group : data.deviceGroups) {
        groups.append(QVariantMap{{"name", text(group.name)}, {"devices", rowList(group.devices, buttons)}});
    }
    return {{"widgetData", QVariantMap{{"devices", rowList(data.devices, buttons)},
                                       {"deviceGroups", groups},
                                       {"errorMessage", text(data.errorMessage.value_or(""))},
                                       {"showPercentage", data.showPercentage}}},
            {"desktopWidgetFamily", familyName(view.family)},
            {"isWidgetKitEntry", view.isWidgetKitEntry()},
            {"redacted", view.isRedactedAsPlaceholder()},
            {"widgetBackground", widgetBackgroundColor()},
            {"backgroundOpacity", BatteriesWidgetKitRootView::kBackgroundOpacity}};
}

QVariantMap viewProperties(const NowPlayingWidgetKitRootView& view) {
    const auto& entry = view.entry;
    // The map has three shapes: empty without content, the theme alone for content without
    // information, and all five values when there is information to show.
    QVariantMap nowPlaying;
    if (entry.content && entry.content->info) {
        const auto& info = *entry.content->info;
        nowPlaying = {{"title", text(info.title)},
                      {"subtitle", text(info.subtitle().value_or(""))},
                      {"isPlaying", info.playback.isPlaying()},
                      {"theme", entry.content->theme == WexUI::NowPlayingWidgetTheme::artwork ? "artwork" : "system"},
                      {"artworkColor", artworkColor(info)}};
    } else if (entry.content) {
        nowPlaying = {{"theme", entry.content->theme == WexUI::NowPlayingWidgetTheme::artwork ? "artwork" : "system"}};
    }
    QVariantList recentlyPlayed;
    QVariantList suggestedApps;
    if (entry.launcherState) {
        // WidgetView::launcherAction() looks a press up by its position in the entry's own lists,
        // so these lists must keep the same order and length. Filtering or sorting here would make
        // a press play or open the wrong item.
        for (const auto& item : entry.launcherState->recentlyPlayedContent) recentlyPlayed.append(QVariantMap{{"title", text(item.title)}});
        for (const auto& app : entry.launcherState->suggestedApps) suggestedApps.append(QVariantMap{{"name", text(app.name)}});
    }
    return {{"content", contentName(view.content())},
            {"nowPlaying", nowPlaying},
            {"launcher", QVariantMap{{"recentlyPlayed", recentlyPlayed}, {"suggestedApps", suggestedApps}}},
            // The error view says the helper could not be reached, whatever the entry's message.
            {"errorText", text(WexFoundation::LocalizedStrings::WIDGET_ERROR_MESSAGE_HELPER_COMMUNICATION())},
            {"skipInterval", static_cast<int>(view.skipIntervalSeconds())},
            {"background", view.background() == NowPlayingWidgetKitRootView::Background::colorBackground ? "colorBackground" : "widgetBackground"},
            {"colorBackgroundEnabled", view.isColorBackgroundEnabled()},
            {"desktopWidgetFamily", familyName(view.family)},
            {"isWidgetKitEntry", view.isWidgetKitEntry()},
            {"redacted", view.isRedactedAsPlaceholder()},
            {"widgetBackground", widgetBackgroundColor()}};
}

} // namespace WexloWidgetKitExtension
