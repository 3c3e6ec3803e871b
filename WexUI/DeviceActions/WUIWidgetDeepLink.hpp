#pragma once

// An action a widget asks the helper to perform: show the status window of a
// device, connect a headset, or set a headset's listening mode.
//
// Keyed form: a one-key case record, {"showStatusWindow": {"deviceID": text}},
// {"connect": {"deviceID": text}} or {"setListeningMode": {"deviceID": text,
// "mode": integer}} (ListeningMode's raw value).

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"

#include <string>
#include <variant>

namespace WexUI {

class WUIWidgetDeepLink {
public:
    struct ShowStatusWindow {
        std::string deviceID;
        friend bool operator==(const ShowStatusWindow&, const ShowStatusWindow&) = default;
    };
    struct Connect {
        std::string deviceID;
        friend bool operator==(const Connect&, const Connect&) = default;
    };
    struct SetListeningMode {
        std::string deviceID;
        WexFoundation::ListeningMode mode = WexFoundation::ListeningMode::normal;
        friend bool operator==(const SetListeningMode&, const SetListeningMode&) = default;
    };
    using Case = std::variant<ShowStatusWindow, Connect, SetListeningMode>;

    static WUIWidgetDeepLink showStatusWindow(std::string deviceID) {
        return WUIWidgetDeepLink(ShowStatusWindow{std::move(deviceID)});
    }
    static WUIWidgetDeepLink connect(std::string deviceID) { return WUIWidgetDeepLink(Connect{std::move(deviceID)}); }
    static WUIWidgetDeepLink setListeningMode(std::string deviceID, WexFoundation::ListeningMode mode) {
        return WUIWidgetDeepLink(SetListeningMode{std::move(deviceID), mode});
    }

    const Case& value() const { return value_; }
    // The device the action is for.
    const std::string& deviceID() const;
    // "showStatusWindow(<id>)", "connect(<id>)", "setListeningMode(<id>, <mode>)".
    std::string description() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static WUIWidgetDeepLink decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const WUIWidgetDeepLink&, const WUIWidgetDeepLink&) = default;

private:
    explicit WUIWidgetDeepLink(Case value) : value_(std::move(value)) {}
    Case value_;
};

} // namespace WexUI
