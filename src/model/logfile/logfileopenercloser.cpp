#include "logfileopenercloser.h"

#include "logopenerror.h"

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
    emit logFileChanged(m_logFile);
    return true;
}

void LogFileOpenerCloser::open(const QString &filename)
{
    set_openFileName(QString());
    set_openPathAndFileName(QString());

    QElapsedTimer timer;
    timer.start();
    auto file = std::make_shared<LogFile>();
    file->inspectors = m_inspectors;
    if (m_logFile)
        disconnect(m_logFile.get(), nullptr, this, nullptr);
    set_fractionLoaded(0);
    // Publishing the new file lets go of the previous one: unless a reader still holds it, it
    // is gone before the new one is opened.
    set_logFile(file);
    qDebug() << "LogFileOpenerCloser::open: logFileChanged handlers took" << timer.elapsed()
             << "ms";

    connect(file.get(), &LogFile::fractionLoadedChanged, this,
            &LogFileOpenerCloser::set_fractionLoaded);
    m_lastRequestedPath = filename;
    timer.restart();
    const int code = file->open(filename, m_channelIdMap);
    if (code != LogOpenError::NoError) {
        close();
        emit fileOpenFailed(openErrorMessage(code, filename));
        return;
    }
    qDebug() << "LogFileOpenerCloser::open: LogFile::open total took" << timer.elapsed() << "ms";
    set_openFileName(QFileInfo(filename).fileName());
    set_openPathAndFileName(filename);
    // Read before the handlers run: one of them may close the file or open another.
    const PartialLoad partial = file->partialLoad();
    timer.restart();
    emit logFileOpened();
    qDebug() << "LogFileOpenerCloser::open: logFileOpened handlers took" << timer.elapsed() << "ms";
    if (partial.isPartial())
        emit fileOpenWarning(partialOpenMessage(partial, filename));
}

void LogFileOpenerCloser::reopen()
{
    open(m_lastRequestedPath);
}

void LogFileOpenerCloser::close()
{
    if (m_logFile)
        disconnect(m_logFile.get(), nullptr, this, nullptr);
    set_logFile(nullptr);
    set_fractionLoaded(0);
    set_openFileName(QString());
}
