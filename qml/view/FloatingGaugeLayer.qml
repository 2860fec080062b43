import QtQuick
import "../gauges"

// The window's floating gauges, above everything else the window shows. The layer itself takes
// no input: only the gauges do, so the plots under it stay usable between them. Each gauge can
// be dragged and resized within the layer and offers its hover buttons; the configuration
// dialog is made the first time a gauge asks for it, as a window without gauges never needs it.
Item {
    // Not "layer": inside the gauges that name is their own Item.layer.
    id: gaugeLayer
    objectName: "floatingGaugeLayer"

    // The window's FloatingGaugesPresenter and the logs presenter that gives the values.
    property var gaugesPresenter: null
    property var logs: null

    readonly property var gauges: gaugesPresenter ? gaugesPresenter.gauges : []

    function configure(gaugeId) {
        setupLoader.active = true
        setupLoader.item.dialog.openFor(gaugeId)
    }

    // One delegate per gauge, kept while the set keeps its size, so a drag or an edit updates
    // the gauge in place instead of rebuilding every gauge.
    Repeater {
        objectName: "floatingGaugeRepeater"
        model: gaugeLayer.gauges.length

        delegate: FloatingGaugeItem {
            required property int index
            gauge: gaugeLayer.gauges[index] || ({})
            gaugesPresenter: gaugeLayer.gaugesPresenter
            logs: gaugeLayer.logs
            surfaceWidth: gaugeLayer.width
            surfaceHeight: gaugeLayer.height
            onConfigureRequested: id => gaugeLayer.configure(id)
        }
    }

    Loader {
        id: setupLoader
        objectName: "floatingGaugeSetupLoader"
        anchors.fill: parent
        active: false
        // The dialog centres itself on its parent item, the layer's area.
        sourceComponent: Item {
            property alias dialog: setup
            FloatingGaugeSetup {
                id: setup
                gaugesPresenter: gaugeLayer.gaugesPresenter
                channelModel: gaugeLayer.logs ? gaugeLayer.logs.channelListModel : null
            }
        }
    }
}
