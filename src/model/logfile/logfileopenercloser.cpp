#include "logfile/logfileopenercloser.h"

#include "logfile/logopenerror.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaType>
#include <QtDebug>

#include <memory>

LogFileOpenerCloser::LogFileOpenerCloser(QObject *parent) : QObject(parent)
{
    // By name too, for connections and properties that look the type up by its name.
    qRegisterMetaType<SharedLogFile>("SharedLogFile");
}

LogFileOpenerCloser::~LogFileOpenerCloser() = default;

bool LogFileOpenerCloser::set_logFile(const SharedLogFile &file)
{
    if (m_logFile == file)
        return false;
    m_logFile = file;
    // Passed by reference to the member: when a receiver closes the opener or opens another
    // file, the receivers after it are given that state, not the file it replaced.
    Q_EMIT logFileChanged(m_logFile);
    return true;
}

void LogFileOpenerCloser::open(const QString &filename)
{
    // Any handler of the signals below may close the opener or open another file. That call
    // takes over: this open then stops at once and publishes nothing more about its file.
    const quint64 call = ++m_calls;
    const auto superseded = [this, call] {
        return m_calls != call;
    };
    m_lastRequestedPath = filename;

    set_openFileName(QString());
    if (superseded())
        return;
    set_openPathAndFileName(QString());
    if (superseded())
        return;

    QElapsedTimer timer;
    timer.start();
    // Held here until the open is over, whatever the handlers do with the published pointer.
    const auto file = std::make_shared<LogFile>();
    file->inspectors = m_inspectors;
    if (m_logFile)
        disconnect(m_logFile.get(), nullptr, this, nullptr);
    set_fractionLoaded(0);
    if (superseded())
        return;
    // Publishing the new file lets go of the previous one: unless a reader still holds it, it
    // is gone before the new one is opened.
    set_logFile(file);
    qDebug() << "LogFileOpenerCloser::open: logFileChanged handlers took" << timer.elapsed()
             << "ms";
    if (superseded())
        return;

    connect(file.get(), &LogFile::fractionLoadedChanged, this,
            &LogFileOpenerCloser::set_fractionLoaded);
    timer.restart();
    const LogOpenError::Code code = file->open(filename, m_channelIdMap);
    if (superseded())
        return;
    if (code != LogOpenError::NoError) {
        close();
        // The failure is reported even if a handler of close's signals opened something else:
        // this file did fail.
        Q_EMIT fileOpenFailed(openErrorMessage(code, filename));
        return;
    }
    qDebug() << "LogFileOpenerCloser::open: LogFile::open total took" << timer.elapsed() << "ms";
    if (m_sweepDone)
        m_sweepDone(file, file->inspectors);
    set_openFileName(QFileInfo(filename).fileName());
    if (superseded())
        return;
    set_openPathAndFileName(filename);
    if (superseded())
        return;
    timer.restart();
    Q_EMIT logFileOpened();
    qDebug() << "LogFileOpenerCloser::open: logFileOpened handlers took" << timer.elapsed() << "ms";
    if (superseded())
        return;
    if (const PartialLoad partial = file->partialLoad(); partial.isPartial())
        Q_EMIT fileOpenWarning(partialOpenMessage(partial, filename));
}

void LogFileOpenerCloser::openShared(const SharedLogFile &sharedLog)
{
    // Held here until the sweep is over, whatever its other holders do meanwhile.
    const SharedLogFile logFile = sharedLog;
    const quint64 call = ++m_calls;
    const auto superseded = [this, call] {
        return m_calls != call;
    };
    const QString filename = logFile ? logFile->fileName() : QString();
    m_lastRequestedPath = filename;

    set_openFileName(QString());
    if (superseded())
        return;
    set_openPathAndFileName(QString());
    if (superseded())
        return;
    if (!logFile || !logFile->isOpen()) {
        close();
        Q_EMIT fileOpenFailed(openErrorMessage(LogOpenError::IoError, filename));
        return;
    }

    QElapsedTimer timer;
    timer.start();
    if (m_logFile)
        disconnect(m_logFile.get(), nullptr, this, nullptr);
    set_fractionLoaded(0);
    if (superseded())
        return;
    set_logFile(logFile);
    if (superseded())
        return;
    // The log is converted, mapped and indexed already: what is left is this opener's own
    // sweep, which is all its loading progress.
    const QList<LogMessageSweepInspector *> sweep =
        m_sweepStandIn ? m_sweepStandIn(logFile, m_inspectors) : m_inspectors;
    if (!sweep.isEmpty()) {
        logFile->sweep(sweep, [this](double fraction) { set_fractionLoaded(float(fraction)); });
        if (m_sweepDone)
            m_sweepDone(logFile, sweep);
    }
    set_fractionLoaded(1);
    qDebug() << "LogFileOpenerCloser::openShared: sweep took" << timer.elapsed() << "ms";
    if (superseded())
        return;
    set_openFileName(QFileInfo(filename).fileName());
    if (superseded())
        return;
    set_openPathAndFileName(filename);
    if (superseded())
        return;
    Q_EMIT logFileOpened();
    if (superseded())
        return;
    if (const PartialLoad partial = logFile->partialLoad(); partial.isPartial())
        Q_EMIT fileOpenWarning(partialOpenMessage(partial, filename));
}

void LogFileOpenerCloser::reopen()
{
    open(m_lastRequestedPath);
}

void LogFileOpenerCloser::close()
{
    // Stops an open under way, as a nested open() from a handler below stops this close.
    const quint64 call = ++m_calls;
    if (m_logFile)
        disconnect(m_logFile.get(), nullptr, this, nullptr);
    set_logFile(nullptr);
    if (m_calls != call)
        return;
    set_fractionLoaded(0);
    if (m_calls != call)
        return;
    set_openFileName(QString());
}
