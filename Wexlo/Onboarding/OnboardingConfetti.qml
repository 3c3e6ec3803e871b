import QtQuick
import QtQuick.Particles

// The confetti package: two emitters throwing coloured pieces in from
// beyond the left and right edges, and the two filter layers. The layer
// views take the parts by name; the right emitter's position is set by its
// layer view from the left one's, mirrored.
Item {
    Item {
        objectName: "source"
        // Set by the layer view when it joins a window.
        property real beginTime: 0
        property real speed: 1

        ParticleSystem {
            id: system
            running: parent.speed > 0
        }
        ImageParticle {
            system: system
            groups: ["leftCell", "rightCell"]
            source: "qrc:///particleresources/glowdot.png"
            color: "#ff9500"
            colorVariation: 1.0
            rotationVariation: 180
            rotationVelocityVariation: 360
            entryEffect: ImageParticle.None
        }
        Gravity {
            system: system
            magnitude: 240
            angle: 90
        }

        Emitter {
            objectName: "confetti.left"
            property point emitterPosition: Qt.point(-20, 120)
            system: system
            group: "leftCell"
            x: emitterPosition.x
            y: emitterPosition.y
            width: 1
            height: 1
            emitRate: leftCell.birthRate / 10
            lifeSpan: 3000
            size: 10
            sizeVariation: 4
            velocity: AngleDirection { angle: -60; angleVariation: 25; magnitude: 420; magnitudeVariation: 120 }
            QtObject { id: leftCell; objectName: "leftCell"; property real birthRate: 0 }
        }
        Emitter {
            objectName: "confetti.right"
            property point emitterPosition: Qt.point(480, 120)
            system: system
            group: "rightCell"
            x: emitterPosition.x
            y: emitterPosition.y
            width: 1
            height: 1
            emitRate: rightCell.birthRate / 10
            lifeSpan: 3000
            size: 10
            sizeVariation: 4
            velocity: AngleDirection { angle: -120; angleVariation: 25; magnitude: 420; magnitudeVariation: 120 }
            QtObject { id: rightCell; objectName: "rightCell"; property real birthRate: 0 }
        }
    }
    Item { objectName: "backgroundFilter" }
    Item { objectName: "foregroundFilter" }
}
