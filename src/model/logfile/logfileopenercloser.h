#pragma once

#include "channels/legacyidmap.h"
#include "logfile/logfile.h"
#include "qtutil/property.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class LogMessageSweepInspector;

// Holds the one LogFile of a per-log data model: opens a file on request, drops the previous
// one, relays the loading progress, publishes the opened file's name and path, and turns a
// failed open into one message for the user.
//
// The file is published as a SharedLogFile: holders keep it alive after the opener has moved
// on to another file. It is published (logFileChanged) before it opens and changes on the
// opener's thread until logFileOpened; from then on nothing changes it.
//
// Handlers of its signals may call open or close: the nested call takes over, and the call it
// interrupted stops without publishing anything more.
class LogFileOpenerCloser : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SharedLogFile logFile READ logFile NOTIFY logFileChanged)
public:
    Q_SIGNAL void logFileChanged(const SharedLogFile &logFile);
    TV_READONLY_PROPERTY(float, fractionLoaded)
    TV_READONLY_PROPERTY(QString, openFileName)
    TV_READONLY_PROPERTY(QString, openPathAndFileName)

public:
    explicit LogFileOpenerCloser(QObject *parent = nullptr);
    ~LogFileOpenerCloser() override;

    SharedLogFile logFile() const { return m_logFile; }

    // Files opened afterwards convert zipped CSV logs with this map.
    void setChannelIdMap(const LegacyIdMap &map) { m_channelIdMap = map; }
    // Consumers of the initial sweep of every file opened afterwards, called in this order;
    // not owned. A published file is read-only, so this is the one place to give them.
    void setInspectors(const QList<LogMessageSweepInspector *> &inspectors)
    {
        m_inspectors = inspectors;
    }
    // What the consumers' owner does around the sweeps: `standIn`, before the sweep of a log
    // another opener holds open, fills the consumers it can from what an earlier sweep of that
    // log gathered and returns those still to be swept (all of them by default); `done` is
    // told which consumers a sweep has just gone through, before anything else sees them.
    using SweepStandIn = std::function<QList<LogMessageSweepInspector *>(
        const SharedLogFile &log, const QList<LogMessageSweepInspector *> &inspectors)>;
    using SweepDone = std::function<void(const SharedLogFile &log,
                                         const QList<LogMessageSweepInspector *> &swept)>;
    void setSweepSharing(SweepStandIn standIn, SweepDone done)
    {
        m_sweepStandIn = std::move(standIn);
        m_sweepDone = std::move(done);
    }

public Q_SLOTS:
    void open(const QString &filename);
    // Takes a log that another opener has opened instead of converting and mapping the file
    // again: it is published, swept once through this opener's consumers and announced as
    // opened, like a file of its own. A null or unopened log is refused as a failed open.
    void openShared(const SharedLogFile &sharedLog);
    void reopen();
    void close();

Q_SIGNALS:
    void logFileOpened();
    void fileOpenFailed(const QString &message);
    // After logFileOpened, when the log opened only up to a cut or a damaged part.
    void fileOpenWarning(const QString &message);

private:
    bool set_logFile(const SharedLogFile &file);

    SharedLogFile m_logFile;
    // Counts the calls of open and close, so that one can tell a nested call has taken over.
    quint64 m_calls = 0;
    QString m_lastRequestedPath;
    LegacyIdMap m_channelIdMap;
    QList<LogMessageSweepInspector *> m_inspectors;
    SweepStandIn m_sweepStandIn;
    SweepDone m_sweepDone;
};
