#include "service/applog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <atomic>

namespace AppLog {

namespace {

// Constant-initialised, so it exists before the first message and is never destroyed while a
// library thread might still log at process exit.
Q_CONSTINIT QBasicMutex logMutex;

// Deliberately never deleted: messages can arrive from library threads during static
// destruction, and an open file is flushed line by line anyway. Guarded by logMutex.
QFile *logFile = nullptr;

// Read without the mutex, so that a message raised while a line is being written still gets
// passed on.
std::atomic<QtMessageHandler> previousHandler = nullptr;

// A message raised while this thread is writing a line must not wait for the mutex that the
// thread already holds.
thread_local bool writingLine = false;

const QString logName = QStringLiteral("app.log");
const QString oldLogName = QStringLiteral("app.log.old");

} // namespace

void fileMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!writingLine) {
        writingLine = true;
        {
            QMutexLocker locker(&logMutex);
            if (logFile) {
                const QString line = QDateTime::currentDateTime().toString(Qt::TextDate) +
                                     QStringLiteral(": ") + message + QLatin1Char('\n');
                logFile->write(line.toUtf8());
                logFile->flush();
            }
        }
        writingLine = false;
    }
    // Outside the lock: the previous handler may be slow (a console) and must not hold up the
    // file for other threads.
    if (const QtMessageHandler next = previousHandler.load())
        next(type, context, message);
}

void silentMessageHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

QtMessageHandler install(const QString &folder)
{
    // An empty folder (no home directory) would put the log into the working directory.
    QFile *file = nullptr;
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        const QDir dir(folder);
        if (QFile::exists(dir.filePath(logName))) {
            QFile::remove(dir.filePath(oldLogName));
            QFile::rename(dir.filePath(logName), dir.filePath(oldLogName));
        }
        file = new QFile(dir.absoluteFilePath(logName));
        if (!file->open(QIODevice::WriteOnly)) {
            delete file;
            file = nullptr;
        }
    }

    {
        // Held while the handler changes, so that a message of another thread waits for the
        // new file and handler instead of meeting half of them.
        QMutexLocker locker(&logMutex);
        QtMessageHandler replaced = qInstallMessageHandler(fileMessageHandler);
        if (replaced == silentMessageHandler) {
            // No longer a client: messages go to the console again.
            qInstallMessageHandler(nullptr);
            replaced = qInstallMessageHandler(fileMessageHandler); // Qt's default handler
        }
        // Installed a second time, the handler replaces itself: keep passing messages on to
        // the handler found the first time.
        if (replaced != fileMessageHandler)
            previousHandler = replaced;
        delete logFile;
        logFile = file;
    }

    qInfo() << "=== App Start ===" << QCoreApplication::applicationVersion();
    return previousHandler.load();
}

QtMessageHandler install()
{
    return install(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

} // namespace AppLog
