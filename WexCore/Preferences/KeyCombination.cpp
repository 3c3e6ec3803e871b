/*
 * Converts an optional key combination to and from property-list data. Absence is written as a
 * dictionary without "root" and read back as nullopt, so it is distinct from data that is no
 * dictionary, which throws.
 */
#include "WexCore/Preferences/KeyCombination.hpp"

#include "WexBase/ValuePropertyList.hpp"

namespace WexCore {

using WexFoundation::Value;

WexFoundation::Data KeyCombination::archive(const std::optional<KeyCombination>& combination) {
    Value::Dictionary archive;
    if (combination) {
        Value::Dictionary root;
        root.set("KeyCode", Value(combination->keyCode));
        // Masked here too, because the fields are public and can be set without make(). Flags of
        // 0x20100 are stored as 0x20000.
        root.set("ModifierFlags", Value(static_cast<std::int64_t>(combination->modifierFlags & modifierMask)));
        archive.set("root", Value(std::move(root)));
    }
    return WexBase::ValuePropertyList::write(Value(std::move(archive)), WexBase::PropertyListFormat::binary);
}

std::optional<KeyCombination> KeyCombination::unarchive(const WexFoundation::Data& data) {
    const Value archive = WexBase::ValuePropertyList::read(data);
    const auto* dictionary = archive.dictionaryValue();
    if (!dictionary) throw WexFoundation::Error("The shortcut data is not a keyed archive");
    const auto* root = dictionary->find("root");
    const auto* fields = root ? root->dictionaryValue() : nullptr;
    if (!fields) return std::nullopt;
    const auto* keyCode = fields->find("KeyCode");
    const auto* flags = fields->find("ModifierFlags");
    const auto code = keyCode ? keyCode->integerValue() : std::nullopt;
    const auto bits = flags ? flags->integerValue() : std::nullopt;
    // Both integers are needed: a root with a key code but no flags yields no combination, not one
    // with zero flags.
    if (!code || !bits) return std::nullopt;
    return make(*code, static_cast<std::uint64_t>(*bits));
}

} // namespace WexCore
