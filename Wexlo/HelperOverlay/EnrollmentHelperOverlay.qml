import QtQuick
import Wexlo.HelperOverlay

// The enrollment screen's helper overlay: the screen loads it while it has a
// reason and sets `reason`; the texts and the buttons' actions come from the
// modifier the application puts in the screen's context as "helperOverlay".
HelperConnectionOverlay {
    objectName: "enrollmentHelperOverlay"
    property string reason
    modifier: helperOverlay
}
