#pragma once
// The contract of a settings screen: a widget with a settings model
// (`Model`, comparable and describable) made from the handler that hears
// every change the user makes, with the model before and after it, and the
// preferences it shows.
//
//   static_assert(WexUI::SettingsScreen<WexUI::GeneralSettingsScreen>);
//   GeneralSettingsScreen screen([](const auto& before, const auto& after) { apply(before, after); }, values);
#include <QWidget>

#include <concepts>
#include <functional>
#include <memory>
#include <string>

namespace WexUI {

class SettingsScreenValues;

template <class Model>
using SettingsChangeHandler = std::function<void(const Model& before, const Model& after)>;

template <class Screen>
concept SettingsScreen =
    std::derived_from<Screen, QWidget> && std::equality_comparable<typename Screen::Model> &&
    std::constructible_from<Screen, SettingsChangeHandler<typename Screen::Model>, std::shared_ptr<SettingsScreenValues>> &&
    requires(const typename Screen::Model& model) {
        { describe(model) } -> std::convertible_to<std::string>;
    };

// The dynamic property through which a screen learns the height its content
// may take (a double, points); screens read it to lay out their content.
inline constexpr const char* kSettingsMaximumContentHeightProperty = "settingsMaximumContentHeight";

} // namespace WexUI
