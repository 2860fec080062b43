import QtQuick
import QtQuick.Dialogs
import Qt.labs.folderlistmodel

// The dialog that chooses a file to write. The toolkit's own dialog on this platform writes
// over a file of the chosen name without a word; this one asks first, so that an export never
// replaces a file the user meant to keep. `chosen(file)` when the file is to be written: at once
// for a new name, after "Yes" for an existing one; "No" goes back to the dialog for another name.
FileDialog {
    id: dialog

    signal chosen(url file)

    // The file waiting for the answer, while the folder is read or the question is shown.
    property url pendingFile
    readonly property string pendingName: {
        const path = decodeURIComponent(pendingFile.toString())
        return path.substring(path.lastIndexOf("/") + 1)
    }

    fileMode: FileDialog.SaveFile
    onAccepted: {
        pendingFile = selectedFile
        const path = pendingFile.toString()
        const folder = path.substring(0, path.lastIndexOf("/"))
        // A model of its own for each choice: one read before may not know a file made since.
        folderLookup.createObject(dialog, { folder: folder })
    }

    function decide(exists) {
        if (exists)
            replaceQuestion.open()
        else
            dialog.chosen(pendingFile)
    }

    Component {
        id: folderLookup

        FolderListModel {
            id: lookup

            showDirs: true
            showHidden: true
            showDotAndDotDot: false
            caseSensitive: true
            sortField: FolderListModel.Unsorted

            property bool decided: false
            function finish() {
                if (decided)
                    return
                decided = true
                let exists = false
                for (let row = 0; row < count && !exists; ++row)
                    exists = get(row, "fileName") === dialog.pendingName
                dialog.decide(exists)
                lookup.destroy()
            }
            onStatusChanged: if (status === FolderListModel.Ready) finish()
            Component.onCompleted: if (status === FolderListModel.Ready) finish()
        }
    }

    MessageDialog {
        id: replaceQuestion

        objectName: "replaceFileQuestion"
        title: qsTr("Replace File")
        text: qsTr("\"%1\" already exists.").arg(dialog.pendingName)
        informativeText: qsTr("Do you want to replace it?")
        buttons: MessageDialog.Yes | MessageDialog.No
        onButtonClicked: function (button, role) {
            if (button === MessageDialog.Yes)
                dialog.chosen(dialog.pendingFile)
            else
                dialog.open()
        }
    }
}
