import QtQuick
import ".."

// A LinePlot pane: shows the pane's type and channels until the plot itself takes its place.
PlotPlaceholder {
}
