#pragma once

// The options a handler offers for a parameter: items of one class in
// sections, each with an optional title.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::intents {

class INObject;

template <class T>
struct INObjectCollection {
    struct Section {
        std::optional<std::string> title;
        std::vector<std::shared_ptr<T>> items;
    };

    std::vector<Section> sections;

    INObjectCollection() = default;
    // One section without a title.
    explicit INObjectCollection(std::vector<std::shared_ptr<T>> items) : sections{{std::nullopt, std::move(items)}} {}
    explicit INObjectCollection(std::vector<Section> sections) : sections(std::move(sections)) {}
    // The same items seen as a base class (INObject).
    template <class U>
    explicit INObjectCollection(const INObjectCollection<U>& other) {
        for (const auto& section : other.sections) {
            sections.push_back({section.title, {section.items.begin(), section.items.end()}});
        }
    }

    // Every item, section after section.
    std::vector<std::shared_ptr<T>> allItems() const {
        std::vector<std::shared_ptr<T>> items;
        for (const auto& section : sections)
            items.insert(items.end(), section.items.begin(), section.items.end());
        return items;
    }
};

} // namespace platform::intents
