#pragma once

// The base of every intent: its parameters are properties stored by name.
// Keyed form: {"class": "...", "properties": {...}}, decoded against the
// registered class's table as INObject's properties are.

#include "platform/intents/DynamicPropertyObject.hpp"

#include <memory>

namespace platform::intents {

class ClassRegistry;

class INIntent : public DynamicPropertyObject {
public:
    WexBase::Value encode() const;
    static std::shared_ptr<INIntent> decode(const WexBase::Value& value, const ClassRegistry& registry);
};

} // namespace platform::intents
