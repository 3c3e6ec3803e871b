/*
 * Produces no code by itself: its lists come to life when a generator hands them a row macro. The
 * top-level lists pass the names of other lists as arguments, and the generator invokes those with
 * its own X and N. Macro names are looked up at expansion, so WEX_INTENTS may name lists defined
 * further down, as long as they exist when a generator runs. Lists are tied together by spelling:
 * an options row must repeat the name of one of its intent's parameters, and a template must name
 * an existing code and response property.
 */
#pragma once

// The one table of the intents: every object type with its properties, every
// enumeration with its cases and raw values, every intent with its
// parameters, response properties, own response codes, response templates,
// resolved parameters and parameters whose options the handler supplies.
// IntentEnumerations.hpp, IntentObjects.hpp, IntentResolutionResults.hpp,
// Intents.hpp and IntentHandling.hpp generate their types from it, so a
// change here reaches every declaration, registration and test.
//
// Rows are X-macros. A list macro takes the row macro X and a context N that
// it passes as X's first argument (the owning type or intent), so the
// generators can form names from both:
//   properties   X(N, name, Name, Access)       Access: platform::intents property access type
//   cases        X(N, name, raw)
//   templates    X(N, constructor, codeCase, Name)   Name: the response property it sets
//   resolutions  X(N, name, Name, ResultClass)
//   options      X(N, name, Name, ObjectType)
// Property access types: StringProperty, FlagProperty (yes/no numbers),
// IntegerProperty, DecimalProperty, EnumProperty<E>, ObjectProperty<T>,
// ObjectListProperty<T>.

#define WEX_INTENT_NONE(X, N)

// ---- Enumerations ---------------------------------------------------------------------
// The fifteen parameter enumerations (each with a resolution result), then the
// two unsupported reasons.

#define WEX_INTENT_PARAMETER_ENUMERATIONS(E)                                                                    \
    E(IntentBatteryPosition, WEX_INTENT_BATTERY_POSITION_CASES)                                                 \
    E(IntentBatteryState, WEX_INTENT_BATTERY_STATE_CASES)                                                       \
    E(IntentConnectionFilter, WEX_INTENT_CONNECTION_FILTER_CASES)                                               \
    E(IntentDeviceAudioState, WEX_INTENT_DEVICE_AUDIO_STATE_CASES)                                              \
    E(IntentDeviceBudState, WEX_INTENT_DEVICE_BUD_STATE_CASES)                                                  \
    E(IntentDeviceKind, WEX_INTENT_DEVICE_KIND_CASES)                                                           \
    E(IntentDisconnectTarget, WEX_INTENT_DISCONNECT_TARGET_CASES)                                               \
    E(IntentDisplayFeature, WEX_INTENT_DISPLAY_FEATURE_CASES)                                                   \
    E(IntentFailureMode, WEX_INTENT_FAILURE_MODE_CASES)                                                         \
    E(IntentHeadsetListeningMode, WEX_INTENT_HEADSET_LISTENING_MODE_CASES)                                      \
    E(IntentHeadsetMicState, WEX_INTENT_HEADSET_MIC_STATE_CASES)                                                \
    E(IntentHeadsetStateProperty, WEX_INTENT_HEADSET_STATE_PROPERTY_CASES)                                      \
    E(IntentNearbyFilter, WEX_INTENT_NEARBY_FILTER_CASES)                                                       \
    E(IntentSpatialAudioMode, WEX_INTENT_SPATIAL_AUDIO_MODE_CASES)                                              \
    E(IntentToggleAction, WEX_INTENT_TOGGLE_ACTION_CASES)

// Kept apart from the parameter enumerations because IntentResolutionResults.hpp makes a result
// class for each entry of that list. A reason needs none: it is only the argument of
// unsupportedForReason() in the result class of its parameter.
#define WEX_INTENT_UNSUPPORTED_REASONS(E)                                                                       \
    E(GetDeviceBatteryBatteryUnsupportedReason, WEX_INTENT_BATTERY_UNSUPPORTED_CASES)                           \
    E(GetDeviceStatusDeviceUnsupportedReason, WEX_INTENT_DEVICE_UNSUPPORTED_CASES)

// Enumeration properties travel as raw integers and read 0 while unset, so the case at 0 is also
// what a reader sees when nothing was stored. A battery whose position was not set reads as
// unknown. Changing a number changes what already stored values mean; changing the order of the
// rows does not.
#define WEX_INTENT_BATTERY_POSITION_CASES(X, N) \
    X(N, unknown, 0) X(N, main, 1) X(N, chargingCase, 2) X(N, leftBud, 3) X(N, rightBud, 4)
// powerAdapter and smartChargingEngaged are cases of their own, so a comparison with charging (2)
// does not match 3 or 4.
#define WEX_INTENT_BATTERY_STATE_CASES(X, N) \
    X(N, unknown, 0) X(N, discharging, 1) X(N, charging, 2) X(N, powerAdapter, 3) X(N, smartChargingEngaged, 4)
// With any at 0, a filter that was left unset reads the same as one explicitly set to any.
#define WEX_INTENT_CONNECTION_FILTER_CASES(X, N) X(N, any, 0) X(N, connected, 1) X(N, disconnected, 2)
// Here 0 is a real state: the typed getter cannot tell a device known to be idle from one whose
// audioState was not set.
#define WEX_INTENT_DEVICE_AUDIO_STATE_CASES(X, N) X(N, idle, 0) X(N, listening, 1) X(N, call, 2) X(N, micInUse, 3)
// One enumeration serves the left and the right bud. A bud that is neither in an ear nor in the
// case has no case of its own here.
#define WEX_INTENT_DEVICE_BUD_STATE_CASES(X, N) X(N, unknown, 0) X(N, inEar, 1) X(N, inCase, 2)
// 0 is headset, not an unknown or any case, so an unset kind reads as headset. This holds for
// IntentDevice's kind and equally for the deviceKind parameter of GetDevicesList, which cannot
// express "all kinds" through a case of this enumeration.
#define WEX_INTENT_DEVICE_KIND_CASES(X, N) \
    X(N, headset, 0) X(N, mobile, 1) X(N, accessory, 2) X(N, host, 3) X(N, mac, 4)
// Unset reads as unknown, which is distinct from both real targets, so a handler can tell that no
// target was given.
#define WEX_INTENT_DISCONNECT_TARGET_CASES(X, N) X(N, unknown, 0) X(N, chosenHeadset, 1) X(N, allHeadsets, 2)
#define WEX_INTENT_DISPLAY_FEATURE_CASES(X, N) \
    X(N, unknown, 0) X(N, brightness, 1) X(N, darkMode, 2) X(N, nightShift, 3) X(N, trueTone, 4)
// Used by the failureMode parameter of DisconnectHeadset, GetDeviceStatus and GetFirmwareVersion;
// a new case concerns the handlers of all three. Unset reads as unknown, which picks neither
// behavior.
#define WEX_INTENT_FAILURE_MODE_CASES(X, N) X(N, unknown, 0) X(N, stopWithError, 1) X(N, continueWithoutResult, 2)
// 0 means unchanged, so a ConnectHeadset intent without a listening mode reads as a request to
// leave it alone. normal is 1 and has to be set explicitly.
#define WEX_INTENT_HEADSET_LISTENING_MODE_CASES(X, N) \
    X(N, unchanged, 0) X(N, normal, 1) X(N, noiseCancellation, 2) X(N, transparency, 3) X(N, adaptive, 4)
// Follows the listening mode in putting unchanged at 0: an unset micMode does not read as off,
// which is 2.
#define WEX_INTENT_HEADSET_MIC_STATE_CASES(X, N) X(N, unchanged, 0) X(N, on, 1) X(N, off, 2)
// These cases select which fact GetHeadsetStateDetails reports. Whatever the choice, the answer
// goes into that intent's single decimal result, so the yes/no cases and listeningMode (9) share
// one numeric property, and the reader needs the request to interpret the number.
#define WEX_INTENT_HEADSET_STATE_PROPERTY_CASES(X, N)                                                           \
    X(N, unknown, 0) X(N, leftBudInEar, 1) X(N, rightBudInEar, 2) X(N, leftBudInCase, 3) X(N, rightBudInCase, 4) \
    X(N, caseLidClosed, 5) X(N, inSmartCase, 6) X(N, connectedToThisMac, 7) X(N, audioInUse, 8)                 \
    X(N, listeningMode, 9)
// Like the connection filter, 0 is any, so leaving nearbyState unset does not read as either
// nearby or notNearby.
#define WEX_INTENT_NEARBY_FILTER_CASES(X, N) X(N, any, 0) X(N, nearby, 1) X(N, notNearby, 2)
// 0 is off, so an unset mode and an explicit off look alike through the typed getter. The flags
// that accompany it in SetSpatialAudioMode read as optionals and do keep "not given" apart from
// "no".
#define WEX_INTENT_SPATIAL_AUDIO_MODE_CASES(X, N) X(N, off, 0) X(N, fixed, 1) X(N, headTracked, 2)
// Separates flipping the current state from setting a given one. Only setState has a counterpart
// in the state flag of WEX_TOGGLE_PARAMETERS, and unknown (0) is what an unset action reads as.
#define WEX_INTENT_TOGGLE_ACTION_CASES(X, N) X(N, unknown, 0) X(N, toggle, 1) X(N, setState, 2)
// Reasons begin at 1, so a raw reason of 0 matches no case. This batteryNotAvailable is 1, while
// the response code of the same name in WEX_GET_DEVICE_BATTERY_CODES is 101; the two belong to
// different enumerations and must not be interchanged.
#define WEX_INTENT_BATTERY_UNSUPPORTED_CASES(X, N) X(N, batteryNotAvailable, 1)
#define WEX_INTENT_DEVICE_UNSUPPORTED_CASES(X, N) X(N, deviceNotFound, 1)

// The codes every response-code enumeration holds; an intent's own codes
// follow from 100.
#define WEX_INTENT_SHARED_CODES(X, N)                                                                           \
    X(N, unspecified, 0) X(N, ready, 1) X(N, continueInApp, 2) X(N, inProgress, 3) X(N, success, 4)               \
    X(N, failure, 5) X(N, failureRequiringAppLaunch, 6)

// ---- Object types -----------------------------------------------------------------------
// In an order where each type follows the types it holds.

#define WEX_INTENT_OBJECTS(O)                                                                                   \
    O(IntentDeviceModel, WEX_INTENT_DEVICE_MODEL_PROPERTIES)                                                    \
    O(IntentDevice, WEX_INTENT_DEVICE_PROPERTIES)                                                               \
    O(IntentBattery, WEX_INTENT_BATTERY_PROPERTIES)                                                             \
    O(IntentDeviceHeadsetState, WEX_INTENT_DEVICE_HEADSET_STATE_PROPERTIES)                                     \
    O(IntentDeviceStatus, WEX_INTENT_DEVICE_STATUS_PROPERTIES)                                                  \
    O(IntentSpatialAudioState, WEX_INTENT_SPATIAL_AUDIO_STATE_PROPERTIES)                                       \
    O(IntentDisplayDevice, WEX_INTENT_NONE)                                                                     \
    O(IntentWidgetStyle, WEX_INTENT_NONE)

// An Access entry is written without its namespace, because the accessor macros put
// platform::intents:: in front of it. It must not contain a comma outside parentheses, which the
// preprocessor would take as the start of another macro argument.
#define WEX_INTENT_DEVICE_MODEL_PROPERTIES(X, N) X(N, modelCode, ModelCode, StringProperty)
// The model is held as a pointer and reads null while unset, so code going from a device to its
// model code has to check the model first.
#define WEX_INTENT_DEVICE_PROPERTIES(X, N)                                                                      \
    X(N, address, Address, StringProperty)                                                                      \
    X(N, kind, Kind, EnumProperty<IntentDeviceKind>)                                                            \
    X(N, model, Model, ObjectProperty<IntentDeviceModel>)
// level and formattedLevel are separate properties, and each setter writes only its own name.
// Whoever changes the level must set the text as well, or the two will disagree.
#define WEX_INTENT_BATTERY_PROPERTIES(X, N)                                                                     \
    X(N, position, Position, EnumProperty<IntentBatteryPosition>)                                               \
    X(N, level, Level, DecimalProperty)                                                                         \
    X(N, formattedLevel, FormattedLevel, StringProperty)                                                        \
    X(N, chargingState, ChargingState, EnumProperty<IntentBatteryState>)
// The two flags read as optionals with three outcomes: yes, no and not set. The bud states have no
// such empty form and fall back to unknown, so absence is tested differently within the same
// object.
#define WEX_INTENT_DEVICE_HEADSET_STATE_PROPERTIES(X, N)                                                        \
    X(N, inSmartCase, InSmartCase, FlagProperty)                                                                \
    X(N, chargingCaseLidClosed, ChargingCaseLidClosed, FlagProperty)                                            \
    X(N, leftBudState, LeftBudState, EnumProperty<IntentDeviceBudState>)                                        \
    X(N, rightBudState, RightBudState, EnumProperty<IntentDeviceBudState>)
// deviceModel is stored independently of the model inside device: setting one leaves the other as
// it was, and either may be null. An absent batteries list also differs from an empty one, since
// the list reads as an optional vector.
#define WEX_INTENT_DEVICE_STATUS_PROPERTIES(X, N)                                                               \
    X(N, isConnectedToThisMac, IsConnectedToThisMac, FlagProperty)                                              \
    X(N, device, Device, ObjectProperty<IntentDevice>)                                                          \
    X(N, batteries, Batteries, ObjectListProperty<IntentBattery>)                                               \
    X(N, formattedBatteryLevel, FormattedBatteryLevel, StringProperty)                                          \
    X(N, batteryLevel, BatteryLevel, DecimalProperty)                                                           \
    X(N, audioState, AudioState, EnumProperty<IntentDeviceAudioState>)                                          \
    X(N, headsetState, HeadsetState, ObjectProperty<IntentDeviceHeadsetState>)                                  \
    X(N, deviceModel, DeviceModel, ObjectProperty<IntentDeviceModel>)
// An unset mode reads as off, so mode alone does not show whether a state was filled in; the
// flags, the codec name and the channel count read as empty optionals while unset.
#define WEX_INTENT_SPATIAL_AUDIO_STATE_PROPERTIES(X, N)                                                         \
    X(N, spatialAudioAvailable, SpatialAudioAvailable, FlagProperty)                                            \
    X(N, spatializeStereoAvailable, SpatializeStereoAvailable, FlagProperty)                                    \
    X(N, mode, Mode, EnumProperty<IntentSpatialAudioMode>)                                                      \
    X(N, codecName, CodecName, StringProperty)                                                                  \
    X(N, numberOfChannels, NumberOfChannels, IntegerProperty)

// The two resolution results of single parameters: class, base type, the
// parameter's object type or enumeration, and its unsupported reason.
#define WEX_INTENT_OBJECT_PARAMETER_RESULTS(R)                                                                  \
    R(GetDeviceStatusDeviceResolutionResult, IntentDevice, GetDeviceStatusDeviceUnsupportedReason)
// A row belongs in the list that fits its parameter's kind, because the list decides which typed
// constructors the class gets. This row makes GetDeviceBatteryBatteryResolutionResult derive from
// IntentBatteryPositionResolutionResult, and the same class name is repeated in
// WEX_GET_DEVICE_BATTERY_RESOLUTIONS, so both must be renamed together.
#define WEX_INTENT_ENUM_PARAMETER_RESULTS(R)                                                                    \
    R(GetDeviceBatteryBatteryResolutionResult, IntentBatteryPosition, GetDeviceBatteryBatteryUnsupportedReason)

// ---- Intents ------------------------------------------------------------------------------
// I(N, parameters, response properties, own codes, templates, resolutions, options),
// N being the intent's class name less its final "Intent".

#define WEX_INTENTS(I)                                                                                          \
    I(ConnectBluetoothDevice, WEX_CONNECT_BLUETOOTH_DEVICE_PARAMETERS, WEX_INTENT_NONE,                         \
      WEX_BLUETOOTH_DEVICE_CONNECTION_CODES, WEX_INTENT_NONE, WEX_INTENT_NONE, WEX_DEVICE_OPTIONS)              \
    I(ConnectHeadset, WEX_CONNECT_HEADSET_PARAMETERS, WEX_HEADSET_STATUS_RESPONSE, WEX_INTENT_NONE,             \
      WEX_FAILURE_WITH_HEADSET_TEMPLATE, WEX_INTENT_NONE, WEX_HEADSET_OPTIONS)                                  \
    I(DisconnectBluetoothDevice, WEX_DISCONNECT_BLUETOOTH_DEVICE_PARAMETERS, WEX_INTENT_NONE,                   \
      WEX_BLUETOOTH_DEVICE_DISCONNECTION_CODES, WEX_INTENT_NONE, WEX_INTENT_NONE, WEX_DEVICE_OPTIONS)           \
    I(DisconnectHeadset, WEX_DISCONNECT_HEADSET_PARAMETERS, WEX_HEADSET_DEVICE_RESPONSE,                        \
      WEX_DISCONNECT_HEADSET_CODES, WEX_DISCONNECT_HEADSET_TEMPLATES, WEX_INTENT_NONE, WEX_HEADSET_OPTIONS)     \
    I(GetDarkModeState, WEX_INTENT_NONE, WEX_TEXT_STATE_RESPONSE, WEX_INTENT_NONE, WEX_INTENT_NONE,             \
      WEX_INTENT_NONE, WEX_INTENT_NONE)                                                                         \
    I(GetDeviceBattery, WEX_GET_DEVICE_BATTERY_PARAMETERS, WEX_GET_DEVICE_BATTERY_RESPONSE,                     \
      WEX_GET_DEVICE_BATTERY_CODES, WEX_INTENT_NONE, WEX_GET_DEVICE_BATTERY_RESOLUTIONS, WEX_INTENT_NONE)       \
    I(GetDeviceStatus, WEX_GET_DEVICE_STATUS_PARAMETERS, WEX_GET_DEVICE_STATUS_RESPONSE, WEX_INTENT_NONE,       \
      WEX_INTENT_NONE, WEX_GET_DEVICE_STATUS_RESOLUTIONS, WEX_DEVICE_OPTIONS)                                   \
    I(GetDevicesList, WEX_GET_DEVICES_LIST_PARAMETERS, WEX_GET_DEVICES_LIST_RESPONSE, WEX_INTENT_NONE,          \
      WEX_INTENT_NONE, WEX_INTENT_NONE, WEX_INTENT_NONE)                                                        \
    I(GetDisplayBrightness, WEX_GET_DISPLAY_BRIGHTNESS_PARAMETERS, WEX_GET_DISPLAY_BRIGHTNESS_RESPONSE,         \
      WEX_INTENT_NONE, WEX_GET_DISPLAY_BRIGHTNESS_TEMPLATES, WEX_INTENT_NONE, WEX_DISPLAY_OPTIONS)              \
    I(GetFirmwareVersion, WEX_GET_FIRMWARE_VERSION_PARAMETERS, WEX_FIRMWARE_VERSION_RESPONSE, WEX_INTENT_NONE,  \
      WEX_INTENT_NONE, WEX_INTENT_NONE, WEX_DEVICE_OPTIONS)                                                     \
    I(GetHeadsetStateDetails, WEX_GET_HEADSET_STATE_DETAILS_PARAMETERS, WEX_GET_HEADSET_STATE_DETAILS_RESPONSE, \
      WEX_INTENT_NONE, WEX_INTENT_NONE, WEX_INTENT_NONE, WEX_INTENT_NONE)                                       \
    I(GetLatestFirmwareVersion, WEX_GET_LATEST_FIRMWARE_VERSION_PARAMETERS, WEX_FIRMWARE_VERSION_RESPONSE,      \
      WEX_INTENT_NONE, WEX_INTENT_NONE, WEX_INTENT_NONE, WEX_MODEL_OPTIONS)                                     \
    I(GetNightShiftState, WEX_INTENT_NONE, WEX_TEXT_STATE_RESPONSE, WEX_INTENT_NONE, WEX_INTENT_NONE,           \
      WEX_INTENT_NONE, WEX_INTENT_NONE)                                                                         \
    I(GetSpatialAudioMode, WEX_INTENT_NONE, WEX_SPATIAL_AUDIO_STATE_RESPONSE, WEX_INTENT_NONE,                  \
      WEX_SPATIAL_AUDIO_STATE_TEMPLATES, WEX_INTENT_NONE, WEX_INTENT_NONE)                                      \
    I(GetTrueToneState, WEX_INTENT_NONE, WEX_TEXT_STATE_RESPONSE, WEX_INTENT_NONE, WEX_INTENT_NONE,             \
      WEX_INTENT_NONE, WEX_INTENT_NONE)                                                                         \
    I(SetDarkModeState, WEX_TOGGLE_PARAMETERS, WEX_INTENT_NONE, WEX_INTENT_NONE, WEX_INTENT_NONE,               \
      WEX_INTENT_NONE, WEX_INTENT_NONE)                                                                         \
    I(SetDisplayBrightness, WEX_SET_DISPLAY_BRIGHTNESS_PARAMETERS, WEX_INTENT_NONE, WEX_INTENT_NONE,            \
      WEX_INTENT_NONE, WEX_INTENT_NONE, WEX_DISPLAYS_OPTIONS)                                                   \
    I(SetNightShiftState, WEX_TOGGLE_PARAMETERS, WEX_INTENT_NONE, WEX_INTENT_NONE, WEX_INTENT_NONE,             \
      WEX_INTENT_NONE, WEX_INTENT_NONE)                                                                         \
    I(SetSpatialAudioMode, WEX_SET_SPATIAL_AUDIO_MODE_PARAMETERS, WEX_INTENT_NONE, WEX_INTENT_NONE,             \
      WEX_INTENT_NONE, WEX_INTENT_NONE, WEX_INTENT_NONE)                                                        \
    I(SetTrueToneState, WEX_TOGGLE_PARAMETERS, WEX_INTENT_NONE, WEX_INTENT_NONE, WEX_INTENT_NONE,               \
      WEX_INTENT_NONE, WEX_INTENT_NONE)

// Parameters.
#define WEX_CONNECT_BLUETOOTH_DEVICE_PARAMETERS(X, N)                                                           \
    X(N, device, Device, ObjectProperty<IntentDevice>) X(N, timeout, Timeout, DecimalProperty)
// Both modes rest at unchanged, so an intent that sets only the headset reads as the pointer plus
// two raw zeros, with no change of mode requested.
#define WEX_CONNECT_HEADSET_PARAMETERS(X, N)                                                                    \
    X(N, headset, Headset, ObjectProperty<IntentDevice>)                                                        \
    X(N, listeningMode, ListeningMode, EnumProperty<IntentHeadsetListeningMode>)                                \
    X(N, micMode, MicMode, EnumProperty<IntentHeadsetMicState>)
#define WEX_DISCONNECT_BLUETOOTH_DEVICE_PARAMETERS(X, N) X(N, device, Device, ObjectProperty<IntentDevice>)
// Nothing ties target to headset: a target of chosenHeadset can arrive with a null headset, so the
// handler has to check the pointer itself.
#define WEX_DISCONNECT_HEADSET_PARAMETERS(X, N)                                                                 \
    X(N, target, Target, EnumProperty<IntentDisconnectTarget>)                                                  \
    X(N, headset, Headset, ObjectProperty<IntentDevice>)                                                        \
    X(N, failureMode, FailureMode, EnumProperty<IntentFailureMode>)
// device is an IntentDeviceStatus here, not an IntentDevice. WEX_DEVICE_OPTIONS would therefore
// not fit: it would pair a collection of IntentDevice with a default of type IntentDeviceStatus.
#define WEX_GET_DEVICE_BATTERY_PARAMETERS(X, N)                                                                 \
    X(N, device, Device, ObjectProperty<IntentDeviceStatus>)                                                    \
    X(N, battery, Battery, EnumProperty<IntentBatteryPosition>)
// GetFirmwareVersion reuses these rows through its own macro, so a parameter added here appears in
// both intents.
#define WEX_GET_DEVICE_STATUS_PARAMETERS(X, N)                                                                  \
    X(N, device, Device, ObjectProperty<IntentDevice>) X(N, failureMode, FailureMode, EnumProperty<IntentFailureMode>)
// With nothing set, the three filters read as raw 0 each, that is headset, any and any: the kind
// narrows the list while the other two do not.
#define WEX_GET_DEVICES_LIST_PARAMETERS(X, N)                                                                   \
    X(N, deviceKind, DeviceKind, EnumProperty<IntentDeviceKind>)                                                \
    X(N, connectionState, ConnectionState, EnumProperty<IntentConnectionFilter>)                                \
    X(N, nearbyState, NearbyState, EnumProperty<IntentNearbyFilter>)
#define WEX_GET_DISPLAY_BRIGHTNESS_PARAMETERS(X, N) X(N, display, Display, ObjectProperty<IntentDisplayDevice>)
// N is passed through, so the borrowed rows become members of GetFirmwareVersion's own class, not
// of GetDeviceStatus's.
#define WEX_GET_FIRMWARE_VERSION_PARAMETERS(X, N) WEX_GET_DEVICE_STATUS_PARAMETERS(X, N)
// Takes a status object for device, as GetDeviceBattery does, and like it has no options list for
// that parameter.
#define WEX_GET_HEADSET_STATE_DETAILS_PARAMETERS(X, N)                                                          \
    X(N, device, Device, ObjectProperty<IntentDeviceStatus>)                                                    \
    X(N, property, Property, EnumProperty<IntentHeadsetStateProperty>)
#define WEX_GET_LATEST_FIRMWARE_VERSION_PARAMETERS(X, N) X(N, model, Model, ObjectProperty<IntentDeviceModel>)
// Shared by the three Set...State intents for dark mode, Night Shift and True Tone. state reads as
// an optional, so a handler can tell setState without a value from setState with "no".
#define WEX_TOGGLE_PARAMETERS(X, N)                                                                             \
    X(N, action, Action, EnumProperty<IntentToggleAction>) X(N, state, State, FlagProperty)
// displays is a list, so its default, unlike that of the single display in GetDisplayBrightness,
// goes through the list overload of erasedDefault(). brightness is a number here but a text in
// that other intent's response.
#define WEX_SET_DISPLAY_BRIGHTNESS_PARAMETERS(X, N)                                                             \
    X(N, displays, Displays, ObjectListProperty<IntentDisplayDevice>) X(N, brightness, Brightness, DecimalProperty)
#define WEX_SET_SPATIAL_AUDIO_MODE_PARAMETERS(X, N)                                                             \
    X(N, spatialAudioEnabled, SpatialAudioEnabled, FlagProperty)                                                \
    X(N, spatialAudioMode, SpatialAudioMode, EnumProperty<IntentSpatialAudioMode>)                              \
    X(N, spatializeStereoEnabled, SpatializeStereoEnabled, FlagProperty)

// Response properties.
#define WEX_HEADSET_STATUS_RESPONSE(X, N) X(N, headset, Headset, ObjectProperty<IntentDeviceStatus>)
// DisconnectHeadset answers with an IntentDevice, whereas ConnectHeadset has an IntentDeviceStatus
// under the same property name, so the responses cannot share one list.
#define WEX_HEADSET_DEVICE_RESPONSE(X, N) X(N, headset, Headset, ObjectProperty<IntentDevice>)
// Serves the three intents that read dark mode, Night Shift and True Tone; the state comes back as
// text, not as the flag the matching Set intents take.
#define WEX_TEXT_STATE_RESPONSE(X, N) X(N, state, State, StringProperty)
#define WEX_GET_DEVICE_BATTERY_RESPONSE(X, N) X(N, battery, Battery, ObjectProperty<IntentBattery>)
#define WEX_GET_DEVICE_STATUS_RESPONSE(X, N) X(N, status, Status, ObjectProperty<IntentDeviceStatus>)
#define WEX_GET_DEVICES_LIST_RESPONSE(X, N) X(N, devices, Devices, ObjectListProperty<IntentDevice>)
#define WEX_GET_DISPLAY_BRIGHTNESS_RESPONSE(X, N) X(N, brightness, Brightness, StringProperty)
// One shape for the installed and the latest version queries, so code reading either answer finds
// the same two properties.
#define WEX_FIRMWARE_VERSION_RESPONSE(X, N)                                                                     \
    X(N, deviceModel, DeviceModel, ObjectProperty<IntentDeviceModel>)                                           \
    X(N, firmwareVersion, FirmwareVersion, StringProperty)
#define WEX_GET_HEADSET_STATE_DETAILS_RESPONSE(X, N) X(N, result, Result, DecimalProperty)
#define WEX_SPATIAL_AUDIO_STATE_RESPONSE(X, N) X(N, state, State, ObjectProperty<IntentSpatialAudioState>)

// Own response codes.
#define WEX_BLUETOOTH_DEVICE_CONNECTION_CODES(X, N)                                                             \
    X(N, deviceNotFound, 100) X(N, bluetoothUnavailable, 101) X(N, alreadyConnected, 102) X(N, timedOut, 103)
// Own codes are unique only within one intent: 102 is notConnected here but alreadyConnected when
// connecting. A raw code therefore has meaning only together with the intent it answers.
#define WEX_BLUETOOTH_DEVICE_DISCONNECTION_CODES(X, N)                                                          \
    X(N, deviceNotFound, 100) X(N, bluetoothUnavailable, 101) X(N, notConnected, 102) X(N, notDisconnectable, 103)
// notConnected is 101 here, not the 102 of the Bluetooth disconnect intent, so the numbers cannot
// be carried from one to the other.
#define WEX_DISCONNECT_HEADSET_CODES(X, N) X(N, notFound, 100) X(N, notConnected, 101)
#define WEX_GET_DEVICE_BATTERY_CODES(X, N) X(N, deviceNotFound, 100) X(N, batteryNotAvailable, 101)

// Response templates.
#define WEX_FAILURE_WITH_HEADSET_TEMPLATE(X, N) X(N, failureIntentResponseWithHeadset, failure, Headset)
// Each row joins a code to the property it fills: notFoundIntentResponseWithHeadset goes with
// notFound (100) and Headset. failure is one of the shared codes (5), while notFound and
// notConnected exist only because WEX_DISCONNECT_HEADSET_CODES lists them, so removing one there
// breaks its template.
#define WEX_DISCONNECT_HEADSET_TEMPLATES(X, N)                                                                  \
    X(N, failureIntentResponseWithHeadset, failure, Headset)                                                    \
    X(N, notFoundIntentResponseWithHeadset, notFound, Headset)                                                  \
    X(N, notConnectedIntentResponseWithHeadset, notConnected, Headset)
#define WEX_GET_DISPLAY_BRIGHTNESS_TEMPLATES(X, N) X(N, failureIntentResponseWithBrightness, failure, Brightness)
// Both outcomes carry the state object, so a failure response can hold a state just as a success
// can.
#define WEX_SPATIAL_AUDIO_STATE_TEMPLATES(X, N)                                                                 \
    X(N, successIntentResponseWithState, success, State) X(N, failureIntentResponseWithState, failure, State)

// Parameters the handler resolves.
#define WEX_GET_DEVICE_BATTERY_RESOLUTIONS(X, N) X(N, battery, Battery, GetDeviceBatteryBatteryResolutionResult)
// Yields a pure virtual resolveDeviceForGetDeviceStatus(), so adding a row obliges the handlers of
// that intent to implement a method. GetFirmwareVersion shares the parameters but not this list,
// and its handlers resolve nothing.
#define WEX_GET_DEVICE_STATUS_RESOLUTIONS(X, N) X(N, device, Device, GetDeviceStatusDeviceResolutionResult)

// Parameters whose options the handler supplies.
#define WEX_DEVICE_OPTIONS(X, N) X(N, device, Device, IntentDevice)
// The row's name has to match the parameter, which is headset here, even though the offered
// objects are the same IntentDevice as in the list above.
#define WEX_HEADSET_OPTIONS(X, N) X(N, headset, Headset, IntentDevice)
#define WEX_DISPLAY_OPTIONS(X, N) X(N, display, Display, IntentDisplayDevice)
// The last column names the element type, not the list: options are offered as single displays,
// while the default for displays is a whole list of them.
#define WEX_DISPLAYS_OPTIONS(X, N) X(N, displays, Displays, IntentDisplayDevice)
#define WEX_MODEL_OPTIONS(X, N) X(N, model, Model, IntentDeviceModel)
