/*
 * Turns two observed booleans, the helper preference and the connection, into one optional reason
 * that QML reads through properties. Both observers feed recompute(), which signals only a real
 * change, and the button methods forward to the callbacks in the options.
 */
#include "Wexlo/HelperOverlay/HelperConnectionOverlayModifier.hpp"

#include "Wexlo/HelperOverlay/HelperOverlayTexts.hpp"

#include <QPointer>
#include <QQmlEngine>

// Q_INIT_RESOURCE declares a function, so it must be used outside any namespace.
static void initHelperOverlayViewResources() { Q_INIT_RESOURCE(helper_overlay_views); }

namespace Wexlo {

HelperConnectionOverlayModifier::HelperConnectionOverlayModifier(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    using Option = WexFoundation::TracksChanges<bool>::ObserverOption;
    // The pointer becomes null when the modifier is destroyed, so a late callback does nothing.
    QPointer<HelperConnectionOverlayModifier> self(this);
    tokens_.push_back(options_.hasHelperConnection->observe({}, [self](const bool& connected) {
        if (self) self->recompute(self->options_.isHelperEnabled->wrappedValue(), connected);
    }));
    // Only this observer asks for an initial call, which makes the single first computation.
    tokens_.push_back(options_.isHelperEnabled->observe({Option::initialize}, [self](const bool& enabled) {
        if (self) self->recompute(enabled, self->options_.hasHelperConnection->wrappedValue());
    }));
}

HelperConnectionOverlayModifier::~HelperConnectionOverlayModifier() = default;

void HelperConnectionOverlayModifier::recompute(bool enabled, bool connected) {
    std::optional<Reason> wanted;
    // The preference is tested first: off and disconnected gives disabled.
    if (!enabled) wanted = Reason::disabled;
    else if (!connected) wanted = Reason::connectionFailed;
    if (wanted == reason_) return;
    reason_ = wanted;
    emit reasonChanged();
}

QString HelperConnectionOverlayModifier::primaryButtonTitle() const {
    // Without a reason the disabled text is returned, so the property has a value.
    return helperOverlayPrimaryButtonTitle(reason_.value_or(Reason::disabled));
}

QString HelperConnectionOverlayModifier::message() const { return helperOverlayMessage(reason_.value_or(Reason::disabled)); }

QString HelperConnectionOverlayModifier::systemSettingsButtonTitle() const { return helperOverlaySystemSettingsButtonTitle(); }

void HelperConnectionOverlayModifier::enableHelper() {
    if (!options_.setHelperAppEnabled) return;
    // The queue and the launch block are captured by value, so the completion needs no living
    // modifier.
    options_.setHelperAppEnabled(true, this, [background = options_.background, launch = options_.launchHelper](bool success) {
        if (success && launch) background.async(launch);
    });
}

void HelperConnectionOverlayModifier::openSystemSettings() {
    if (options_.openLoginItems) options_.openLoginItems();
}

void addHelperOverlayViews(QQmlEngine& engine) {
    initHelperOverlayViewResources();
    engine.addImportPath(QStringLiteral("qrc:/wexlo-qml"));
    qmlRegisterUncreatableType<HelperConnectionOverlayModifier>("Wexlo.HelperOverlay", 1, 0, "HelperConnectionOverlayModifier",
                                                                QStringLiteral("made in C++"));
}

} // namespace Wexlo
