// Channel ids as QML sees them: plain 32-bit numbers with the bit layout of the C++ TorvakId
// (bits 0-15 base id, 16-23 index, 24 version, 25-27 device, 28 user, 29 event, 30 text).
// Results are unsigned, as the ids the channel manager hands out.
.pragma library

function isUser(raw) {
    return (raw & 0x10000000) !== 0
}

function isEvent(raw) {
    return (raw & 0x20000000) !== 0
}

function baseId(raw) {
    return raw & 0xFFFF
}

function setEvent(raw) {
    return (raw | 0x20000000) >>> 0
}

function setUser(raw) {
    return (raw | 0x10000000) >>> 0
}

function setVersion(raw, version) {
    return ((raw & ~0x01000000) | ((version & 1) << 24)) >>> 0
}

// The index has eight bits: a larger number must not spill into the version and device bits.
function withNewIndex(raw, index) {
    return ((raw & 0xFF00FFFF) | ((index & 0xFF) << 16)) >>> 0
}
