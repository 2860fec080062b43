#pragma once

#include <QHashFunctions>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <compare>

// A position on the X axis: microseconds of log time in time mode, metres in distance mode.
// Offsets, boundaries and the end-of-log values are carried in it too.
using LogXValue = double;

// A lap of an open log: the log's full path and the lap's index in the log's summary; index -1
// stands for the log itself. Ordered by path (case-sensitive), then by index.
struct LapIdentifier
{
    Q_GADGET
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(int lapIndex MEMBER lapIndex)

public:
    QString path;
    int lapIndex = 0;

    friend bool operator==(const LapIdentifier &, const LapIdentifier &) = default;
    friend std::strong_ordering operator<=>(const LapIdentifier &a, const LapIdentifier &b)
    {
        if (const int c = a.path.compare(b.path, Qt::CaseSensitive); c != 0)
            return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        return a.lapIndex <=> b.lapIndex;
    }
};

inline size_t qHash(const LapIdentifier &id, size_t seed = 0) noexcept
{
    return qHashMulti(seed, id.path, id.lapIndex);
}

// The lap marker numbers of the open logs: 0 marks the lap that gives the reference
// distance-to-time table, 1 and 2 the compared laps.
using LapIDToInt = QMap<LapIdentifier, int>;

// An open log: its full path and its index among the open logs.
struct FileIdentifier
{
    Q_GADGET
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(int index MEMBER index)

public:
    QString path;
    int index = 0;

    friend bool operator==(const FileIdentifier &, const FileIdentifier &) = default;
};

Q_DECLARE_METATYPE(LapIdentifier)
Q_DECLARE_METATYPE(FileIdentifier)
