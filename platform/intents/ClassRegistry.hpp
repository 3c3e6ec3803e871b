#pragma once

// The classes the keyed forms may name: each registered under its plain name
// with its table of properties and a way to make an empty instance. Decoding
// refuses every class that is not registered here.
//
//   ClassRegistry registry;
//   registry.registerObjectClass<IntentDevice>();      // T::staticClassName, T::propertySpecs()
//   auto device = INObject::decode<IntentDevice>(value, registry);
//
// Registration and look-ups may come from any thread; registering a name
// again replaces the earlier class.

#include "platform/intents/DynamicPropertyObject.hpp"
#include "platform/intents/INIntent.hpp"
#include "platform/intents/INIntentResponse.hpp"
#include "platform/intents/INObject.hpp"

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::intents {

struct ClassDescription {
    enum class Base { object, intent, response };
    using MakeObject =
        std::function<std::shared_ptr<INObject>(std::optional<std::string> identifier, std::string displayString,
                                                std::optional<std::string> pronunciationHint)>;

    std::string_view name;
    Base base = Base::object;
    std::span<const PropertySpec> properties;
    MakeObject makeObject{};                                           // for Base::object
    std::function<std::shared_ptr<INIntent>()> makeIntent{};           // for Base::intent
    std::function<std::shared_ptr<INIntentResponse>()> makeResponse{}; // for Base::response
};

class ClassRegistry {
public:
    void registerClass(ClassDescription description);

    // T has staticClassName, propertySpecs() and the constructor of its base.
    template <class T>
    void registerObjectClass() {
        registerClass({.name = T::staticClassName,
                       .base = ClassDescription::Base::object,
                       .properties = T::propertySpecs(),
                       .makeObject = [](std::optional<std::string> identifier, std::string displayString,
                                        std::optional<std::string> hint) -> std::shared_ptr<INObject> {
                           return std::make_shared<T>(std::move(identifier), std::move(displayString), std::move(hint));
                       }});
    }
    template <class T>
    void registerIntentClass() {
        registerClass({.name = T::staticClassName,
                       .base = ClassDescription::Base::intent,
                       .properties = T::propertySpecs(),
                       .makeIntent = []() -> std::shared_ptr<INIntent> { return std::make_shared<T>(); }});
    }
    template <class T>
    void registerResponseClass() {
        registerClass({.name = T::staticClassName,
                       .base = ClassDescription::Base::response,
                       .properties = T::propertySpecs(),
                       .makeResponse = []() -> std::shared_ptr<INIntentResponse> { return std::make_shared<T>(); }});
    }

    // The class registered under the name, or none.
    std::optional<ClassDescription> find(std::string_view name) const;

    // ---- Keyed-form support for the three bases --------------------------------

    // The registered class named by the form's "class", of the given base;
    // throws IntentsError (missingValue, unknownClass).
    ClassDescription classOf(const WexBase::Value& form, ClassDescription::Base base) const;
    // Fills `target` from the form's "properties" after the class's table.
    void decodeProperties(const WexBase::Value& form, const ClassDescription& description,
                          DynamicPropertyObject& target) const;

private:
    mutable WexBase::UnfairLock lock_;
    std::map<std::string, ClassDescription, std::less<>> classes_ WEX_GUARDED_BY(lock_);
};

} // namespace platform::intents
