#pragma once

#include <QHash>
#include <QMetaType>
#include <QObject>

#include <compare>
#include <functional>

class QDebug;

// The 32-bit identifier of a channel or an event, the key of every per-channel structure.
//   bits 0-15 base id, 16-23 index, 24 version (1 current numbering, 0 legacy),
//   25-27 device class, 28 user, 29 event, 30 string, 31 reserved.
// Ordered and hashed by the raw value. QML works with the raw number (`TorvakId::Raw`).
class TorvakId
{
    Q_GADGET
    Q_PROPERTY(uint raw READ raw CONSTANT)

public:
    using Raw = quint32;

    static constexpr Raw versionBit = 1u << 24;
    static constexpr Raw userBit = 1u << 28;
    static constexpr Raw eventBit = 1u << 29;
    static constexpr Raw stringBit = 1u << 30;

    constexpr TorvakId() = default;
    // Implicit, so that raw ids from records, QML and settings are ids as they stand.
    constexpr TorvakId(Raw raw) : m_raw(raw) {}
    constexpr TorvakId(quint16 baseId, quint8 index, bool event, bool user, bool string, int device,
                       int version)
        : m_raw(Raw(baseId) | Raw(index) << 16 | Raw(version & 1) << 24 | Raw(device & 7) << 25 |
                Raw(user) << 28 | Raw(event) << 29 | Raw(string) << 30)
    {}

    constexpr Raw raw() const { return m_raw; }
    constexpr quint16 baseId() const { return quint16(m_raw & 0xFFFF); }
    constexpr quint8 index() const { return quint8((m_raw >> 16) & 0xFF); }
    constexpr int version() const { return int((m_raw >> 24) & 1); }
    constexpr int device() const { return int((m_raw >> 25) & 7); }
    constexpr bool isUser() const { return m_raw & userBit; }
    constexpr bool isEvent() const { return m_raw & eventBit; }
    constexpr bool isString() const { return m_raw & stringBit; }

    friend constexpr bool operator==(TorvakId a, TorvakId b) { return a.m_raw == b.m_raw; }
    friend constexpr std::strong_ordering operator<=>(TorvakId a, TorvakId b)
    {
        return a.m_raw <=> b.m_raw;
    }

private:
    Raw m_raw = 0;
};

inline size_t qHash(TorvakId id, size_t seed = 0) noexcept
{
    return qHash(id.raw(), seed);
}

// "(baseID=106, index=2, user=false, version=1)"; event, string and device bits are not shown.
QDebug operator<<(QDebug debug, TorvakId id);

template <> struct std::hash<TorvakId>
{
    size_t operator()(TorvakId id) const noexcept { return std::hash<TorvakId::Raw>()(id.raw()); }
};

// The identifier of an enumeration: bits 0-19 the enumeration number, bit 20 user-defined.
class TorvakEnum
{
    Q_GADGET
    Q_PROPERTY(uint raw READ raw CONSTANT)

public:
    static constexpr quint32 idMask = 0xFFFFF;
    static constexpr quint32 userBit = 1u << 20;

    constexpr TorvakEnum() = default;
    constexpr TorvakEnum(quint32 raw) : m_raw(raw) {}

    constexpr quint32 raw() const { return m_raw; }
    constexpr quint32 enumId() const { return m_raw & idMask; }
    constexpr bool isUser() const { return m_raw & userBit; }
    constexpr bool isValid() const { return m_raw != 0; }

    friend constexpr bool operator==(TorvakEnum a, TorvakEnum b) { return a.m_raw == b.m_raw; }
    friend constexpr std::strong_ordering operator<=>(TorvakEnum a, TorvakEnum b)
    {
        return a.m_raw <=> b.m_raw;
    }

private:
    quint32 m_raw = 0;
};

inline size_t qHash(TorvakEnum id, size_t seed = 0) noexcept
{
    return qHash(id.raw(), seed);
}

// "TorvakEnum(id=5, user=true)"
QDebug operator<<(QDebug debug, TorvakEnum id);

Q_DECLARE_METATYPE(TorvakId)
Q_DECLARE_METATYPE(TorvakEnum)
