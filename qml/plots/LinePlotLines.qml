import Torvak 1.0

LinePlotLinesCpp {
    id: linePlotLines
}
