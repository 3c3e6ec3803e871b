import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A settings screen's switches and buttons, from the screen's rows and actions.
Item {
    id: root
    implicitWidth: 570
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 24 }
        spacing: 12

        Repeater {
            model: screen.rows
            delegate: Switch {
                objectName: modelData.key
                text: modelData.title
                checked: modelData.value
                Layout.fillWidth: true
                onToggled: screen.setRowValue(index, checked)
            }
        }
        Repeater {
            model: screen.actions
            delegate: Button {
                objectName: modelData.key
                text: modelData.title
                onClicked: screen.runAction(index)
            }
        }
    }
}
