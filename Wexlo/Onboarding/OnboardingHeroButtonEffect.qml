import QtQuick
import Wexlo.Ui

// The hero button's label with a highlight band sweeping across it: the
// label is filled with white mixed 80 % toward the accent colour, and a
// leading-to-trailing accent gradient (clear, opaque at 0.4 to 0.5, clear)
// is added over it, shifted by sweepOffset(). Before platform level 26 it is
// the plain label and nothing runs. Each picture of the band is a frame of
// the whole window, which costs a desktop's GL far more than the band is
// worth: the band is drawn at most 30 times a second (at 4 s per sweep it
// moves about 3 px between two pictures), and it sweeps a few times each
// time the label comes on screen, then rests before the label.
Item {
    id: effect
    property string text
    property font font: Theme.body
    property color accent: Theme.accent
    property color plainColor: Theme.controlBackground
    // 0 to 1: where the band is.
    property real animationProgress: 0
    readonly property bool sweepEnabled: Theme.osMajorVersion >= 26
    // False holds the band before the label (still pictures).
    property bool sweeps: true

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    // The band travels from wholly before the leading edge to wholly past
    // the trailing edge.
    function sweepOffset(width, progress) {
        return (width + 32) * (2 * progress - 1)
    }

    PlainText {
        id: label
        anchors.fill: parent
        text: effect.text
        font: effect.font
        color: effect.plainColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: effect.sweepEnabled ? 0 : 1
    }

    Canvas {
        id: canvas
        objectName: "heroSweepCanvas"
        anchors.fill: parent
        visible: effect.sweepEnabled
        renderTarget: Canvas.Image
        onPaint: {
            const context = getContext("2d")
            context.reset()
            context.font = effect.font.pixelSize + "px '" + effect.font.family + "'"
            context.textAlign = "center"
            context.textBaseline = "middle"
            const x = width / 2
            const y = height / 2
            context.fillStyle = Qt.tint("white", Qt.rgba(effect.accent.r, effect.accent.g, effect.accent.b, 0.8))
            context.fillText(effect.text, x, y)
            effect.paintedWithBand = effect.bandOver(effect.animationProgress)
            const shift = effect.sweepOffset(width, effect.animationProgress)
            const band = context.createLinearGradient(shift, 0, shift + width, 0)
            band.addColorStop(0, Qt.rgba(effect.accent.r, effect.accent.g, effect.accent.b, 0))
            band.addColorStop(0.4, effect.accent)
            band.addColorStop(0.5, effect.accent)
            band.addColorStop(1, Qt.rgba(effect.accent.r, effect.accent.g, effect.accent.b, 0))
            context.globalCompositeOperation = "lighter"
            context.fillStyle = band
            context.fillText(effect.text, x, y)
        }
    }
    // Whether the last picture showed the band: outside the label the
    // picture is the same whatever the progress, so it is not drawn again.
    property bool paintedWithBand: false
    onAnimationProgressChanged: if (bandOver(animationProgress) || paintedWithBand) repaint.start()
    onTextChanged: canvas.requestPaint()
    // Coalesces the progress's changes into one picture per 33 ms; the last
    // picture shows the progress of its time (a running timer is not restarted).
    Timer {
        id: repaint
        interval: 33
        onTriggered: canvas.requestPaint()
    }

    // The band lies over the label only while progress is between these;
    // before and after, it is wholly outside and the picture stays the same.
    readonly property real crossingStart: 0.5 - 0.5 * width / (width + 32)
    readonly property real crossingEnd: 0.5 + 0.5 * width / (width + 32)
    readonly property bool bandOverLabel: bandOver(animationProgress)
    function bandOver(progress) {
        return progress > crossingStart && progress < crossingEnd
    }

    // Whether the label is on screen: visible in a window that is shown and
    // not minimised. The sweep runs only then.
    readonly property bool shown: visible && Window.visibility !== Window.Hidden
                                  && Window.visibility !== Window.Minimized
    onShownChanged: if (!shown) stopSweep()
    onSweepsChanged: if (!sweeps) stopSweep()
    // Stops the sweep and puts the band back before the label, as it was
    // before the first sweep; showing the label again starts over.
    function stopSweep() {
        sweep.stop()
        swept = false
        animationProgress = 0
    }
    readonly property bool sweepRunning: sweep.running
    // Sweeps each time the label comes on screen.
    property int sweepCount: 3
    // The sweeps have ended since the label last came on screen.
    property bool swept: false

    // 4 s per sweep, sweepCount times, after a 1 s pause, while shown. Only
    // the crossing is animated: the stretches where the band is outside the
    // label are pauses, which draw no frame and leave the animation timer
    // asleep. Then the band rests before the label and nothing runs.
    Timer {
        interval: 1000
        running: effect.sweepEnabled && effect.sweeps && effect.shown && !effect.swept
        onTriggered: sweep.start()
    }
    SequentialAnimation {
        id: sweep
        loops: effect.sweepCount
        onFinished: {
            effect.swept = true
            effect.animationProgress = 0
        }
        PauseAnimation { duration: Math.round(4000 * effect.crossingStart) }
        NumberAnimation {
            target: effect
            property: "animationProgress"
            from: effect.crossingStart
            to: effect.crossingEnd
            duration: Math.round(4000 * (effect.crossingEnd - effect.crossingStart))
        }
        PauseAnimation { duration: Math.round(4000 * (1 - effect.crossingEnd)) }
    }
    // A new label width moves the crossing: the sweep starts over with it.
    onWidthChanged: if (sweep.running) sweep.restart()
}
