/*
 * Turns loaded entries into windows: post() takes an entry to the main thread, show() creates or
 * redraws the widget's WidgetView, and a new window gets the next free place. State is keyed by
 * instance id, and instances_ and undrawnChoices_ are refreshed on each draw so that a dialog
 * opened later matches what was drawn. openConfiguration() builds the one dialog from them, writes
 * the widget's own choices back to instances_ and passes them to the owner's callbacks. The posts
 * use weak_from_this(), so a shared_ptr must own the desktop.
 */
#include "WexloWidgetKitExtension/Views/WidgetDesktop.hpp"

#include "WexloWidgetKitExtension/Host/FocusFilterFollower.hpp"
#include "WexloWidgetKitExtension/WexloWidgetKitExtensionBundle.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexUI/WexUILog.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>

#include <algorithm>

namespace WexloWidgetKitExtension {

namespace {

constexpr int kMargin = 24;

using Choice = std::pair<std::string, std::string>;

// The parameters without the choices the widget never draws; a parameter
// left with one choice or none is not offered (there is nothing to pick).
std::vector<WidgetEnumParameter> offeredParameters(std::vector<WidgetEnumParameter> parameters, const std::vector<Choice>& undrawn) {
    // Choices are compared by parameter name and raw value together. A parameter with a, b and c,
    // of which b and c are undrawn, is left with a alone, so the second pass, which counts what
    // remains, drops it.
    for (auto& parameter : parameters) {
        std::erase_if(parameter.choices, [&](const Choice& choice) {
            return std::ranges::find(undrawn, Choice{parameter.name, choice.first}) != undrawn.end();
        });
    }
    std::erase_if(parameters, [](const WidgetEnumParameter& parameter) { return parameter.choices.size() < 2; });
    return parameters;
}

} // namespace

WidgetDesktop::WidgetDesktop(Perform perform, Configure configure, Entities entities, AvailableArea area)
    : perform_(std::move(perform)), configure_(std::move(configure)), entities_(std::move(entities)), area_(std::move(area)) {
    // The area is asked for anew with each new window and dialog, so a changed work area counts
    // from the next one on; with no screen the default is empty.
    if (!area_) {
        // Without panels and docks: what the window manager leaves free (_NET_WORKAREA on X11).
        area_ = [] {
            const QScreen* screen = QGuiApplication::primaryScreen();
            return screen ? screen->availableGeometry() : QRect();
        };
    }
}

WidgetDesktop::~WidgetDesktop() = default;

void WidgetDesktop::post(WidgetInstance instance, WidgetRootView rootView) {
    platform::dispatch::postToMain(weak_from_this(), [instance = std::move(instance), rootView = std::move(rootView)](WidgetDesktop& desktop) {
        desktop.show(instance, rootView);
    });
}

void WidgetDesktop::show(const WidgetInstance& instance, const WidgetRootView& rootView) {
    const std::string instanceId = instance.id;
    instances_[instanceId] = instance;
    undrawnChoices_[instanceId] = undrawnChoices(rootView);
    auto& view = views_[instanceId];
    const bool isNew = !view;
    if (isNew) {
        view = std::make_unique<WidgetView>(
            [this, instanceId](std::shared_ptr<platform::intents::AppIntent> intent) {
                if (perform_) perform_(instanceId, std::move(intent));
            },
            [this, instanceId] { openConfiguration(instanceId); });
        view->window().setFlag(Qt::WindowStaysOnBottomHint);
    }
    view->show(rootView);
    if (isNew) {
        QQuickView& window = view->window();
        // Placed after the first draw because nextPosition() needs the window's size, and before
        // the window is made visible here. Later draws leave it where it is.
        window.setPosition(nextPosition(window.size(), area_()));
        if (shown_) window.show();
    }
}

// Each call advances the column, so call it once per new window. In an area 1000 high at 0,0,
// three widgets 300 wide and 400 high go to 24,24, then to 24,448 (24 + 424 + 400 = 848 fits) and,
// as 24 + 848 + 400 = 1272 does not fit, to 348,24 in the next column.
QPoint WidgetDesktop::nextPosition(const QSize& size, const QRect& area) {
    // A column holds widgets while they fit above the area's bottom; its first always goes in.
    if (nextTop_ > 0 && kMargin + nextTop_ + size.height() > area.height()) {
        columnLeft_ += columnWidth_ + kMargin;
        columnWidth_ = 0;
        nextTop_ = 0;
    }
    const QPoint position(area.x() + kMargin + columnLeft_, area.y() + kMargin + nextTop_);
    nextTop_ += size.height() + kMargin;
    columnWidth_ = std::max(columnWidth_, size.width());
    return position;
}

bool WidgetDesktop::isConfigurable(const WidgetInstance& instance) {
    return !widgetEnumParameters(instance.kind, instance.family).empty() || !widgetEntityParameters(instance.kind).empty();
}

bool WidgetDesktop::openConfiguration(const WidgetInstance& instance) {
    if (!isConfigurable(instance)) return false;
    // Keeps the instance as last drawn when there is one; either way the id is now present for the
    // private overload, which looks it up with at().
    instances_.try_emplace(instance.id, instance);
    openConfiguration(instance.id);
    return true;
}

bool WidgetDesktop::postConfiguration(WidgetInstance instance) {
    const bool configurable = isConfigurable(instance);
    if (configurable) {
        platform::dispatch::postToMain(weak_from_this(), [instance = std::move(instance)](WidgetDesktop& desktop) {
            (void)desktop.openConfiguration(instance);
        });
    }
    return configurable;
}

void WidgetDesktop::setShown(bool shown) {
    shown_ = shown;
    for (auto& [id, view] : views_) view->window().setVisible(shown);
}

void WidgetDesktop::postShown(bool shown) {
    // Set here as well as in setShown(), so that isShown() answers at once and a widget first
    // drawn before the post runs already follows the new state.
    shown_ = shown;
    platform::dispatch::postToMain(weak_from_this(), [shown](WidgetDesktop& desktop) { desktop.setShown(shown); });
}

void WidgetDesktop::openConfiguration(const std::string& instanceId) {
    const auto& instance = instances_.at(instanceId);
    auto parameters = widgetEnumParameters(instance.kind, instance.family);
    const bool hasEntities = !widgetEntityParameters(instance.kind).empty();
    // Decided before the focus filter's parameters are added: those alone open no dialog.
    if (parameters.empty() && !hasEntities) return;
    // Before its first entry a headset widget draws no headset, so offers no listening mode.
    const auto drawn = undrawnChoices_.find(instanceId);
    std::vector<Choice> undrawn;
    if (drawn != undrawnChoices_.end()) {
        undrawn = drawn->second;
    } else if (instance.kind == ZorPodsWidget().kind) {
        undrawn = ZorPodsWidgetKitRootView::undrawnChoicesFor(false);
    }
    parameters = offeredParameters(std::move(parameters), undrawn);
    // The focus filter's switches follow every widget's own pickers: the
    // desktop has no Focus settings of its own to hold them.
    auto& suite = WexFoundation::wexloGroupDefaults();
    // A copy: the focus filter's values are laid over it for display and do not enter the widget's
    // own.
    auto shownValues = instance.intentValues;
    for (auto& parameter : FocusFilterFollower::dialogParameters()) parameters.push_back(std::move(parameter));
    for (auto& [name, value] : FocusFilterFollower::dialogValues(suite)) shownValues[name] = value;
    std::string title = instance.kind;
    for (const auto& widget : {BatteriesWidget().body(), NowPlayingWidget().body(), ZorPodsWidget().body()}) {
        if (widget.kind == instance.kind) title = widget.displayName;
    }
    dialog_ = std::make_unique<WidgetConfigurationDialog>(
        title, std::move(parameters), shownValues, [this, instanceId](const std::string& parameter, const std::string& value) {
            try {
                // True ends the matter: a choice taken by the focus filter is not written to the
                // widget's configuration. A failed store is logged and goes no further either.
                if (FocusFilterFollower::storeDialogChoice(parameter, value, WexFoundation::wexloGroupDefaults())) return;
            } catch (const std::exception& error) {
                WexUI::WexUILog::focusFilter().errorLog(std::string("Failed to store the focus filter's switches: ") + error.what());
                return;
            }
            // Remembered at once, so that a dialog reopened before the next draw shows this
            // choice; the owner gets only the changed pair.
            instances_[instanceId].intentValues[parameter] = value;
            if (configure_) configure_(instanceId, {{parameter, value}});
        },
        [this, instanceId](const std::string& parameter, const std::vector<std::string>& entityIds) {
            instances_[instanceId].entities[parameter] = entityIds;
            if (entities_.configure) entities_.configure(instanceId, parameter, entityIds);
        });
    // Suggestions for dialog 1 that arrive after dialog 2 has opened carry 1 against a counter of
    // 2 and are dropped.
    const auto serial = ++dialogSerial_;
    dialog_->fitInto(area_());
    dialog_->window().show();
    dialog_->window().requestActivate();
    if (!hasEntities || !entities_.suggest) return;
    entities_.suggest(instanceId, [weak = weak_from_this(), serial](std::vector<WidgetEntitySelection> selections) {
        platform::dispatch::postToMain(weak, [serial, selections = std::move(selections)](WidgetDesktop& desktop) mutable {
            if (desktop.dialog_ && desktop.dialogSerial_ == serial) desktop.dialog_->showEntities(std::move(selections));
        });
    });
}

WidgetView* WidgetDesktop::view(const std::string& instanceId) const {
    const auto found = views_.find(instanceId);
    return found == views_.end() ? nullptr : found->second.get();
}

} // namespace WexloWidgetKitExtension
