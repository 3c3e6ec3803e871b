#pragma once

// Where a settings key is stored.
//
// - container: the process's standard defaults (not the app-group
//   container), description "Standard";
// - group(name): the defaults suite of that name, description "App Group"
//   whatever the name; a suite named by a bundle identifier is that
//   process's standard defaults;
// - cloud: the iCloud key-value store, description "iCloud".
// Equal when the same case and, for group, the same suite name; hashed by
// the case's position (0, 1, 2), then the suite name.

#include <cstddef>
#include <string>
#include <variant>

namespace WexFoundation {

class SettingsScope {
public:
    struct Container {
        friend bool operator==(const Container&, const Container&) = default;
    };
    struct Group {
        std::string name;
        friend bool operator==(const Group&, const Group&) = default;
    };
    struct Cloud {
        friend bool operator==(const Cloud&, const Cloud&) = default;
    };

    static SettingsScope container() { return SettingsScope(Container{}); }
    static SettingsScope group(std::string name) { return SettingsScope(Group{std::move(name)}); }
    static SettingsScope cloud() { return SettingsScope(Cloud{}); }
    // The group scope of the app group's suite.
    static const SettingsScope& appGroup();

    bool isContainer() const { return std::holds_alternative<Container>(value_); }
    bool isCloud() const { return std::holds_alternative<Cloud>(value_); }
    // The suite's name of a group scope, else nullptr.
    const std::string* suiteName() const;
    // 0 container, 1 group, 2 cloud.
    std::size_t position() const { return value_.index(); }

    std::string description() const;

    friend bool operator==(const SettingsScope&, const SettingsScope&) = default;

private:
    explicit SettingsScope(std::variant<Container, Group, Cloud> value) : value_(std::move(value)) {}
    std::variant<Container, Group, Cloud> value_;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::SettingsScope> {
    std::size_t operator()(const WexFoundation::SettingsScope& scope) const noexcept {
        std::size_t seed = scope.position();
        if (const auto* name = scope.suiteName()) seed = seed * 31 + std::hash<std::string>{}(*name);
        return seed;
    }
};
