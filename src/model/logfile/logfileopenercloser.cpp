#include "logfileopenercloser.h"

#include "logopenerror.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtDebug>

LogFileOpenerCloser::LogFileOpenerCloser(QObject *parent) : QObject(parent) {}

LogFileOpenerCloser::~LogFileOpenerCloser()
{
    delete m_ownedFile;
}

void LogFileOpenerCloser::open(const QString &filename)
{
    set_openFileName(QString());
    set_openPathAndFileName(QString());

    QElapsedTimer timer;
    timer.start();
    auto *file = new LogFile;
    LogFile *previous = m_ownedFile;
    m_ownedFile = file;
    if (previous)
        disconnect(previous, nullptr, this, nullptr);
    set_fractionLoaded(0);
    // The new file is published before the old one is deleted, so no handler ever sees a
    // pointer to a deleted file; the old one is still gone before the new one is opened.
    set_logFile(file);
    delete previous;
    qDebug() << "LogFileOpenerCloser::open: logFileChanged handlers took" << timer.elapsed() << "ms";

    connect(file, &LogFile::fractionLoadedChanged, this, &LogFileOpenerCloser::set_fractionLoaded);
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
    LogFile *owned = m_ownedFile;
    m_ownedFile = nullptr;
    if (owned)
        disconnect(owned, nullptr, this, nullptr);
    set_logFile(nullptr);
    delete owned;
    set_fractionLoaded(0);
    set_openFileName(QString());
}
