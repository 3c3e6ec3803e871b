#pragma once

// One widget the user placed: its kind and size, and its configuration as
// the intent's parameters give it (enumerations by raw value, entities by id).

#include "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp"

#include <map>
#include <string>
#include <vector>

namespace WexloWidgetKitExtension {

struct WidgetInstance {
    std::string id;
    std::string kind;
    WidgetFamily family = WidgetFamily::systemSmall;
    std::map<std::string, std::string> intentValues;
    std::map<std::string, std::vector<std::string>> entities;

    friend bool operator==(const WidgetInstance&, const WidgetInstance&) = default;
};

} // namespace WexloWidgetKitExtension
