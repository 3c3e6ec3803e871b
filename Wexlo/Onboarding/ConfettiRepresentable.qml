import QtQuick
import Wexlo.Onboarding.Confetti

// Hosts one confetti layer view: made from the package and the component,
// handed every new amount. Hidden from accessibility.
ConfettiNSView {
    Accessible.ignored: true
}
