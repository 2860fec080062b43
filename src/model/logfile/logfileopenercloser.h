#pragma once

#include "legacyidmap.h"
#include "logfile.h"
#include "property.h"

#include <QObject>
#include <QString>

// Holds the one LogFile of a per-log data model: opens a file on request, drops the previous
// one, relays the loading progress, publishes the opened file's name and path, and turns a
// failed open into one message for the user.
class LogFileOpenerCloser : public QObject
{
    Q_OBJECT
    TV_READONLY_PROPERTY(LogFile *, logFile)
    TV_READONLY_PROPERTY(float, fractionLoaded)
    TV_READONLY_PROPERTY(QString, openFileName)
    TV_READONLY_PROPERTY(QString, openPathAndFileName)

public:
    explicit LogFileOpenerCloser(QObject *parent = nullptr);
    ~LogFileOpenerCloser() override;

    // Files opened afterwards convert zipped CSV logs with this map.
    void setChannelIdMap(const LegacyIdMap &map) { m_channelIdMap = map; }

public slots:
    void open(const QString &filename);
    void reopen();
    void close();

signals:
    void logFileOpened();
    void fileOpenFailed(const QString &message);
    // After logFileOpened, when the log opened only up to a cut or a damaged part.
    void fileOpenWarning(const QString &message);

private:
    LogFile *m_ownedFile = nullptr;
    QString m_lastRequestedPath;
    LegacyIdMap m_channelIdMap;
};
