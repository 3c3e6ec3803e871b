#pragma once

// A handler's answer to "resolve this parameter": success with a value, a
// list to choose from, a value to confirm, or unsupported with a reason. Each
// result carries the name of the class it was built on, so a typed
// constructor called on a derived class gives the derived class.
//
// The typed result classes derive from INObjectResolutionResult (objects) or
// INEnumResolutionResult (enumeration raw values) and build themselves with
// the templated forms below, passing their own type:
//
//   static IntentDeviceResolutionResult successWithResolvedIntentDevice(std::shared_ptr<IntentDevice> device) {
//       return successWithResolvedObject<IntentDeviceResolutionResult>(std::move(device));
//   }
//
// The untyped object forms are protected: only the typed forms are offered.
// Raw values (enumeration values, reasons) pass unchecked. A result class
// R needs static constexpr staticClassName and a constructor from
// INResolutionResult::Contents (`using INObjectResolutionResult::INObjectResolutionResult;`).

#include "platform/intents/DynamicPropertyObject.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::intents {

class INResolutionResult {
public:
    enum class Kind { success, disambiguation, confirmationRequired, unsupported };

    struct Contents {
        std::string_view resultClass;
        Kind kind = Kind::success;
        std::shared_ptr<INObject> object{};   // success, confirmationRequired (objects; may be none)
        ObjectList objects{};                 // disambiguation
        std::optional<std::int64_t> value{};  // success, confirmationRequired (enumerations)
        std::optional<std::int64_t> reason{}; // unsupported
    };

    explicit INResolutionResult(Contents contents) : contents_(std::move(contents)) {}

    // The name of the class the result was built on.
    std::string_view resultClass() const { return contents_.resultClass; }
    Kind kind() const { return contents_.kind; }
    const std::shared_ptr<INObject>& object() const { return contents_.object; }
    const ObjectList& objectsToDisambiguate() const { return contents_.objects; }
    std::optional<std::int64_t> value() const { return contents_.value; }
    std::optional<std::int64_t> unsupportedReason() const { return contents_.reason; }

    // Builds an unsupported result on R with the reason's raw value.
    template <class R>
    static R unsupportedWithReason(std::int64_t reason) {
        return R(Contents{.resultClass = R::staticClassName, .kind = Kind::unsupported, .reason = reason});
    }

private:
    Contents contents_;
};

class INObjectResolutionResult : public INResolutionResult {
public:
    using INResolutionResult::INResolutionResult;

protected:
    template <class R>
    static R successWithResolvedObject(std::shared_ptr<INObject> object) {
        return R(Contents{.resultClass = R::staticClassName, .kind = Kind::success, .object = std::move(object)});
    }
    // The list is handed on as it is, an empty one included.
    template <class R>
    static R disambiguationWithObjectsToDisambiguate(ObjectList objects) {
        return R(
            Contents{.resultClass = R::staticClassName, .kind = Kind::disambiguation, .objects = std::move(objects)});
    }
    // The object may be none.
    template <class R>
    static R confirmationRequiredWithObjectToConfirm(std::shared_ptr<INObject> object) {
        return R(Contents{
            .resultClass = R::staticClassName, .kind = Kind::confirmationRequired, .object = std::move(object)});
    }
};

class INEnumResolutionResult : public INResolutionResult {
public:
    using INResolutionResult::INResolutionResult;

protected:
    template <class R>
    static R successWithResolvedValue(std::int64_t value) {
        return R(Contents{.resultClass = R::staticClassName, .kind = Kind::success, .value = value});
    }
    template <class R>
    static R confirmationRequiredWithValueToConfirm(std::int64_t value) {
        return R(Contents{.resultClass = R::staticClassName, .kind = Kind::confirmationRequired, .value = value});
    }
};

} // namespace platform::intents
