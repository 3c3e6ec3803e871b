#pragma once

// Entities the intents layer hands between intents and the user: values with
// an identifier and a display representation. A transient entity is never
// looked up by a query; its identifier is a fresh UUID that lives with it.
// EntityQuery turns stored identifiers back into entities.
//
// Entities are plain values; queries may be called from any thread and block
// until they have their answer.

#include "platform/intents/DisplayRepresentation.hpp"

#include "WexBase/UUID.hpp"

#include <string>
#include <vector>

namespace platform::intents {

class AppEntity {
public:
    virtual ~AppEntity() = default;
    virtual std::string entityIdentifier() const = 0;
    virtual DisplayRepresentation displayRepresentation() const = 0;
};

class TransientAppEntity : public AppEntity {
public:
    std::string entityIdentifier() const override { return id_.uuidString(); }
    const WexBase::UUID& transientID() const { return id_; }

private:
    WexBase::UUID id_{};
};

template <class Entity>
class EntityQuery {
public:
    virtual ~EntityQuery() = default;
    // The entities of the given identifiers that still exist.
    virtual std::vector<Entity> entities(const std::vector<std::string>& identifiers) const = 0;
    // What the user is offered when choosing.
    virtual std::vector<Entity> suggestedEntities() const = 0;
};

} // namespace platform::intents
