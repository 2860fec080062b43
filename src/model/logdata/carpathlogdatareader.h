#pragma once

#include "channels/torvakid.h"
#include "logdata/carpathcoordinate.h"
#include "logfile/logmessagesweepinspector.h"

#include <QList>
#include <QObject>

#include <array>
#include <optional>

// Gathers the car path during a log's one sweep: the messages of the four GPS channels, or of
// the three world-position channels, that arrive within 50 ms of each other make one sample,
// stamped with the time of the first of them. World positions (metres about a fixed origin)
// are turned into latitude and longitude, and the speed between consecutive ones is kept as a
// fallback for the distance axis of logs without a speed channel.
class CarPathLogDataReader : public QObject, public LogMessageSweepInspector
{
    Q_OBJECT

public:
    // World-position channels: metres north of, up from and east of worldOrigin.
    static constexpr TorvakId::Raw worldPositionX = 26610311; // base 2695, index 150, version
    static constexpr TorvakId::Raw worldPositionY = 26675847; // index 151
    static constexpr TorvakId::Raw worldPositionZ = 26741383; // index 152
    static constexpr double worldOriginLatitude = -43.53990943391902;
    static constexpr double worldOriginLongitude = 172.63666011542912;
    // The longest spread of the messages of one sample.
    static constexpr double groupingWindowUs = 50000;
    // A value that comes again this long after its sample began is the next fix's, not the
    // same one sent twice: no receiver gives fixes this often.
    static constexpr double nextFixAfterUs = 10000;

    CarPathLogDataReader();

    void reset() override;
    void inspect(const LogMessage &message, const uchar *record) override;
    void finish(const LogMessage &message, const uchar *record) override;
    const SweepIdFilter *idFilter() const override { return &m_idFilter; }

    // The GPS channels a sweep gathers; the ids in force when it runs count.
    void setGPSChannels(TorvakId::Raw longitudeChannel, TorvakId::Raw latitudeChannel,
                        TorvakId::Raw altitudeChannel, TorvakId::Raw headingChannel);
    // (longitude, latitude, altitude, heading) as set, and as the last reset found them.
    std::array<TorvakId::Raw, 4> gpsChannels() const;
    std::array<TorvakId::Raw, 4> sweptGPSChannels() const { return m_sweptChannels; }

    // The sample times as log time plus `offset` (µs); worked out again only when the offset
    // or the samples changed.
    QList<double> timesWithOffset(double offset);
    // Drops every sample `radius` degrees or more from (centre longitude, centre latitude),
    // degrees serving as plane coordinates, with its time and derived speed.
    void removeSamplesBeyond(const CarPathCentre::Position &centre, double radius);

    CarPathSpatialCoordinates samples() const { return m_samples; }
    qsizetype sampleCount() const { return m_samples.size(); }
    // Speeds (km/h) between consecutive world-position samples, one per such sample.
    QList<double> derivedSpeeds() const { return m_derivedSpeeds; }

    // What a sweep gathered, as it was when the sweep ended, before anyone trimmed it.
    struct SweptPath
    {
        CarPathSpatialCoordinates samples;
        QList<double> sampleTimes;
        QList<double> derivedSpeeds;
        std::array<TorvakId::Raw, 4> channels{};
    };
    // Whether each sweep's path is kept for takeSweptPath (off by default: it holds the path a
    // second time once it is trimmed).
    void setKeepSweptPath(bool keep);
    // The last sweep's path, if kept and not taken yet.
    std::optional<SweptPath> takeSweptPath();
    // Takes the path another reader's sweep of the same log gathered in place of a sweep of
    // its own, and ends as a sweep ends; false, changing nothing, when it was gathered for
    // other GPS channels.
    bool takeSweep(const SweptPath &path);

Q_SIGNALS:
    // The sweep reached the end of the log.
    void lastLogRead();

private:
    void completeSample(double time);
    void appendDerivedSpeed(double x, double y, double z, double time);
    void trimStart();
    void clearPending();
    void rebuildIdFilter();

    double m_groupStartTime = qQNaN();
    CarPathCoordinate m_pendingSample;
    bool m_worldPositionInput = false;
    bool m_trimPending = false;
    CarPathSpatialCoordinates m_samples;
    QList<double> m_sampleTimes; // log time of each sample's first message
    QList<double> m_timesAtOffset;
    double m_appliedTimeOffset = 0;
    bool m_timesAtOffsetValid = false;
    QList<double> m_derivedSpeeds;
    std::array<double, 3> m_previousWorldPosition{qQNaN(), qQNaN(), qQNaN()};
    double m_previousWorldTime = qQNaN();
    TorvakId::Raw m_longitudeChannel = 0;
    TorvakId::Raw m_latitudeChannel = 0;
    TorvakId::Raw m_altitudeChannel = 0;
    TorvakId::Raw m_headingChannel = 0;
    std::array<TorvakId::Raw, 4> m_sweptChannels{};
    bool m_keepSweptPath = false;
    std::optional<SweptPath> m_sweptPath;
    // The seven position channels: most messages of a log belong to other channels, and the
    // sweep turns those away without calling.
    SweepIdFilter m_idFilter;
};
