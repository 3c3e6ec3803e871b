/*
 * Gives handlers typed ways to state how the resolution of one intent parameter went. A typed
 * static constructor takes an object pointer or an enumeration value, reduces it to what the
 * shared platform base accepts, and forwards it to a base template that is told which class to
 * return. The classes form two layers: one result per type, then the results of single parameters,
 * which derive from the first layer and so must be expanded after it. Both layers expand the same
 * constructor macros, which is why those are undefined only at the end.
 */
#pragma once

// The 25 resolution results, generated from IntentTable.hpp: one per object
// type (<Type>ResolutionResult, three typed constructors), one per parameter
// enumeration (<Enumeration>ResolutionResult, two typed constructors), and
// the results of two single parameters, which derive from those and add
// unsupportedForReason():
//
//   auto result = GetDeviceStatusDeviceResolutionResult::successWithResolvedIntentDevice(device);
//   result.resultClass();   // "GetDeviceStatusDeviceResolutionResult"
//
// The plural of the disambiguation constructors is the type's name with "s"
// (disambiguationWithIntentDeviceStatussToDisambiguate). Every constructor
// returns the class it is called on; enumeration values and reasons pass
// unchecked (platform/intents/INResolutionResult.hpp).

#include "WexCore/Intents/IntentEnumerations.hpp"
#include "WexCore/Intents/IntentObjects.hpp"
#include "WexCore/Intents/IntentTable.hpp"
#include "platform/intents/INResolutionResult.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace WexCore {

// Self is passed in because a static method cannot know the class it was called through: an
// inherited successWithResolvedIntentDevice() would return IntentDeviceResolutionResult. Expanding
// the macro again in GetDeviceStatusDeviceResolutionResult hides that one with a version returning
// the derived class, which resolveDeviceForGetDeviceStatus() must return. The disambiguation list
// is handed on as an iterator range, since a vector of shared_ptr<Type> does not convert to a
// vector of base pointers. Null pointers and empty lists are not checked here.
#define WEX_INTENT_OBJECT_RESULT_CONSTRUCTORS(Self, Type)                                                              \
    static Self successWithResolved##Type(std::shared_ptr<Type> resolved) {                                            \
        return successWithResolvedObject<Self>(std::move(resolved));                                                   \
    }                                                                                                                  \
    static Self disambiguationWith##Type##sToDisambiguate(const std::vector<std::shared_ptr<Type>>& objects) {         \
        return disambiguationWithObjectsToDisambiguate<Self>({objects.begin(), objects.end()});                        \
    }                                                                                                                  \
    static Self confirmationRequiredWith##Type##ToConfirm(std::shared_ptr<Type> object) {                              \
        return confirmationRequiredWithObjectToConfirm<Self>(std::move(object));                                       \
    }

// The cast brings every enumeration to the one integer type the base templates are called with;
// IntentBatteryPosition's leftBud, 3 in the table, goes on as 3. Unlike the object form there is
// no disambiguation constructor, so a handler cannot offer several enumeration values through this
// macro.
#define WEX_INTENT_ENUM_RESULT_CONSTRUCTORS(Self, Enumeration)                                                         \
    static Self successWithResolved##Enumeration(Enumeration value) {                                                  \
        return successWithResolvedValue<Self>(static_cast<std::int64_t>(value));                                       \
    }                                                                                                                  \
    static Self confirmationRequiredWith##Enumeration##ToConfirm(Enumeration value) {                                  \
        return confirmationRequiredWithValueToConfirm<Self>(static_cast<std::int64_t>(value));                         \
    }

// The class name is two adjacent literals that the compiler joins: "IntentDevice" and
// "ResolutionResult" make "IntentDeviceResolutionResult". A class derived from this one has to
// declare its own staticClassName, or lookup through it finds this name. The inherited
// constructors let a Self be built in the same ways as the base.
#define WEX_INTENT_DECLARE_OBJECT_RESULT(Type, PROPERTIES)                                                             \
    class Type##ResolutionResult : public platform::intents::INObjectResolutionResult {                                \
    public:                                                                                                            \
        static constexpr std::string_view staticClassName = #Type "ResolutionResult";                                  \
        using INObjectResolutionResult::INObjectResolutionResult;                                                      \
        WEX_INTENT_OBJECT_RESULT_CONSTRUCTORS(Type##ResolutionResult, Type)                                            \
    };
// Only the type's name is used and the property list is ignored, so types without properties, such
// as IntentDisplayDevice, get a result class too. This expansion has to stay above the parameter
// results, because GetDeviceStatusDeviceResolutionResult needs IntentDeviceResolutionResult
// complete as its base.
WEX_INTENT_OBJECTS(WEX_INTENT_DECLARE_OBJECT_RESULT)
#undef WEX_INTENT_DECLARE_OBJECT_RESULT

#define WEX_INTENT_DECLARE_ENUM_RESULT(Enumeration, CASES)                                                             \
    class Enumeration##ResolutionResult : public platform::intents::INEnumResolutionResult {                           \
    public:                                                                                                            \
        static constexpr std::string_view staticClassName = #Enumeration "ResolutionResult";                           \
        using INEnumResolutionResult::INEnumResolutionResult;                                                          \
        WEX_INTENT_ENUM_RESULT_CONSTRUCTORS(Enumeration##ResolutionResult, Enumeration)                                \
    };
WEX_INTENT_PARAMETER_ENUMERATIONS(WEX_INTENT_DECLARE_ENUM_RESULT)
#undef WEX_INTENT_DECLARE_ENUM_RESULT

// A single parameter's result: its base's constructors again, returning this
// class, and unsupportedForReason().
#define WEX_INTENT_DECLARE_PARAMETER_RESULT(Self, Base, CONSTRUCTORS, Reason)                                          \
    class Self : public Base##ResolutionResult {                                                                       \
    public:                                                                                                            \
        static constexpr std::string_view staticClassName = #Self;                                                     \
        using Base##ResolutionResult::Base##ResolutionResult;                                                          \
        CONSTRUCTORS(Self, Base)                                                                                       \
        static Self unsupportedForReason(Reason reason) {                                                              \
            return unsupportedWithReason<Self>(static_cast<std::int64_t>(reason));                                     \
        }                                                                                                              \
    };
#define WEX_INTENT_DECLARE_OBJECT_PARAMETER_RESULT(Self, Type, Reason)                                                 \
    WEX_INTENT_DECLARE_PARAMETER_RESULT(Self, Type, WEX_INTENT_OBJECT_RESULT_CONSTRUCTORS, Reason)
#define WEX_INTENT_DECLARE_ENUM_PARAMETER_RESULT(Self, Enumeration, Reason)                                            \
    WEX_INTENT_DECLARE_PARAMETER_RESULT(Self, Enumeration, WEX_INTENT_ENUM_RESULT_CONSTRUCTORS, Reason)
WEX_INTENT_OBJECT_PARAMETER_RESULTS(WEX_INTENT_DECLARE_OBJECT_PARAMETER_RESULT)
WEX_INTENT_ENUM_PARAMETER_RESULTS(WEX_INTENT_DECLARE_ENUM_PARAMETER_RESULT)
#undef WEX_INTENT_DECLARE_OBJECT_PARAMETER_RESULT
#undef WEX_INTENT_DECLARE_ENUM_PARAMETER_RESULT
#undef WEX_INTENT_DECLARE_PARAMETER_RESULT
#undef WEX_INTENT_OBJECT_RESULT_CONSTRUCTORS
#undef WEX_INTENT_ENUM_RESULT_CONSTRUCTORS

} // namespace WexCore
