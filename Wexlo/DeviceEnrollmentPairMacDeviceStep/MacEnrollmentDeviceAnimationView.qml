import QtQuick

// This computer in the pairing animation: the "Success" state while paired,
// the base state otherwise. Each update dresses the package: its preview
// backdrop hidden, this computer's picture in container/deviceIcon.
// Missing items are passed over.
Item {
    id: root
    property bool success
    property var picture   // QImage

    function named(item, name) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i];
            if (child.objectName === name) return child;
            const below = named(child, name);
            if (below) return below;
        }
        return null;
    }
    function dress() {
        const backdrop = named(animationPackage, "previewBackground");
        if (backdrop) backdrop.visible = false;
        const container = named(animationPackage, "container");
        const icon = container ? named(container, "deviceIcon") : null;
        if (icon) icon.picture = root.picture;
    }

    MacPairingAnimationV2 {
        id: animationPackage
        objectName: "animationPackage"
        anchors.centerIn: parent
        width: 280
        height: 280
        state: root.success ? "Success" : ""
    }

    Component.onCompleted: dress()
    onSuccessChanged: dress()
    onPictureChanged: dress()
}
