import QtQuick
import ".."

// A TrackMap pane: shows the pane's type and channels until the plot itself takes its place.
PlotPlaceholder {
}
