import Torvak 1.0

LinePlotAxesCpp {
    id: linePlotAxes
}
