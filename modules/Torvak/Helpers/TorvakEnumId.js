// Enumeration ids as QML sees them, with the bit layout of the C++ TorvakEnum: bits 0-19 the
// enumeration number, bit 20 set for a user-defined enumeration.
.pragma library

function EnumId(enumId, user = false) {
    return ((enumId & 0xFFFFF) | ((user ? 1 : 0) << 20)) >>> 0
}

function enumIdValue(raw) {
    return raw & 0xFFFFF
}

function enumIdUser(raw) {
    return (raw & 0x100000) !== 0
}

function enumIdValid(raw) {
    return raw != 0
}

function enumIdFromRaw(raw) {
    return raw
}

function enumIdToRaw(raw) {
    return raw
}
