#pragma once

#include "channels/torvakid.h"
#include "logdata/logbar.h"
#include "logdata/simpleresult.h"
#include "logfile/logfile.h"
#include "logfile/logmessagesweepinspector.h"
#include "qtutil/property.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <memory>

class MathChannels;

// Every sample of the channels drawn at full fidelity, for the whole log, in memory: taken
// from the log's sweep at open for the channels listed then, read from the log for channels
// listed later, and taken from the math-channel store for math channels. An interval is then
// cut out with two bisections, without reading the log again.
//
// A change of the list reads only the channels the store does not hold yet; channels that
// leave the list are dropped. Lives on the model worker thread.
//
// The owner gives it to the log-file opener as a sweep inspector (after the other
// inspectors), since a log takes its inspectors before it is published.
class FullFidelityBarsLoader : public QObject, public LogMessageSweepInspector
{
    Q_OBJECT
    Q_PROPERTY(SharedLogFile logFile READ logFile WRITE set_logFile NOTIFY logFileChanged)
    Q_PROPERTY(QList<TorvakId> fullFidelityIds READ fullFidelityIds WRITE set_fullFidelityIds NOTIFY
                   fullFidelityIdsChanged)
    Q_PROPERTY(ChannelIDToSimpleResults fullFidelityData READ fullFidelityData NOTIFY
                   fullFidelityDataChanged)

public:
    FullFidelityBarsLoader(QObject *parent, MathChannels *mathChannels);

    // The log is not kept alive: once its last holder drops it, the loader has none.
    SharedLogFile logFile() const { return m_logFile.lock(); }
    QList<TorvakId> fullFidelityIds() const { return m_fullFidelityIds; }
    // One entry per listed channel, samples in ascending time; the lists are shared.
    ChannelIDToSimpleResults fullFidelityData() const;

    // One bar holding the channel's samples after `from` up to `to`, led by the last one at
    // or before `from`; null when the store has no such channel, from < to does not hold, or
    // no sample is later than `from`.
    SharedBars channelBarsInInterval(double from, double to, TorvakId id) const;
    // channelBarsInInterval for every listed channel (null entries included).
    ChannelIDToSharedBars barsInInterval(double from, double to) const;

    // What a sweep of the log gathered, as it left it: the listed channels' samples.
    using SweptSamples = QHash<TorvakId, QList<SimpleResult>>;
    SweptSamples sweptSamples() const { return m_store; }
    // Takes what another loader's sweep of this loader's log gathered in place of a sweep of
    // its own (the lists are shared, not copied); false, changing nothing, when that sweep
    // listed other channels.
    bool takeSweep(const SweptSamples &samples);

    // Bytes the stored samples take.
    qint64 sampleBytes() const;

    void reset() override;
    void inspect(const LogMessage &message, const uchar *record) override;
    // The listed channels alone.
    bool wantsChannel(quint32 id) const override { return m_store.contains(TorvakId(id)); }
    void finish(const LogMessage &message, const uchar *record) override;

public Q_SLOTS:
    bool set_logFile(const SharedLogFile &logFile);
    bool set_fullFidelityIds(const QList<TorvakId> &ids);
    // The listed math channels take the math-channel store's samples (shared, not copied).
    void addAllMathChannelValues(bool emitChangeSignal = true);

Q_SIGNALS:
    void logFileChanged(const SharedLogFile &logFile);
    void fullFidelityIdsChanged(const QList<TorvakId> &fullFidelityIds);
    void fullFidelityDataChanged(const ChannelIDToSimpleResults &fullFidelityData);

private Q_SLOTS:
    void reloadChannelsFromLogFile();

private:
    void squeeze();

    MathChannels *m_mathChannels;
    std::weak_ptr<const LogFile> m_logFile;
    QList<TorvakId> m_fullFidelityIds;
    // Hashed: the sweep looks up every record of the log in it.
    QHash<TorvakId, QList<SimpleResult>> m_store;
    // The log the store was read from; its lists are only reused for that log.
    std::weak_ptr<const LogFile> m_storeLog;
};
