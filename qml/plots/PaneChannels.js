.pragma library

// An event channel's id carries this bit: a pane draws it as events, not as a line.
function isEvent(id) {
    return ((id >>> 0) & 0x20000000) !== 0
}

// What a pane is given, from its setup or dropped on its plot: an event channel goes to the
// events it draws, which is what makes the window load it as an event, any other channel to its
// channels; neither is taken twice.
function addChannelOrEvent(pane, id) {
    if (!pane || id === undefined || id === 0)
        return
    if (!isEvent(id)) {
        pane.addChannel(id)
        return
    }
    const raw = id >>> 0
    const events = []
    for (let i = 0; i < pane.events.length; ++i) {
        if ((pane.events[i] >>> 0) === raw)
            return
        events.push(pane.events[i])
    }
    events.push(raw | 0)
    pane.events = events
}
