import Torvak 1.0

LinePlotCursorPaneCpp {
    id: linePlotCursorPane
}
