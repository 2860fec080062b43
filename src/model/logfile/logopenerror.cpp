#include "logfile/logopenerror.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace {

// The file name only: a message never shows the folders of the user's disk.
QString fileNameOf(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

// What the file system says of a file that failed before any of its bytes could be read as a
// log, so that the message gives the engineer the cause rather than only a number; null when
// the file is there, readable and not empty, and the code alone is what is known.
const char *fileSystemCause(LogOpenError::Code code, const QString &path)
{
    if (path.isEmpty() ||
        (code != LogOpenError::IoError && code != LogOpenError::HeaderFrameUnreadable))
        return nullptr;
    const QFileInfo info(path);
    if (!info.exists())
        return QT_TRANSLATE_NOOP("QObject", "Cannot open \"%1\": the file does not exist "
                                            "(error %2).");
    if (info.isDir())
        return QT_TRANSLATE_NOOP("QObject", "Cannot open \"%1\": it is a folder, not a log "
                                            "file (error %2).");
    if (!info.isReadable())
        return QT_TRANSLATE_NOOP("QObject", "Cannot open \"%1\": there is no permission to "
                                            "read it (error %2).");
    if (info.size() == 0)
        return QT_TRANSLATE_NOOP("QObject", "Cannot open \"%1\": the file is empty "
                                            "(error %2).");
    return nullptr;
}

} // namespace

QString openErrorMessage(LogOpenError::Code code, const QString &path)
{
    const QString name = fileNameOf(path);
    const char *text = nullptr;
    switch (code) {
    case LogOpenError::MemoryMapFailed:
        text = QT_TRANSLATE_NOOP("QObject", "Cannot open \"%1\": could not memory-map the file.");
        break;
    case LogOpenError::DecompressionFailed:
        text = QT_TRANSLATE_NOOP("QObject", "Cannot open \"%1\": decompression failed.");
        break;
    case LogOpenError::HeaderNotDecodable:
        text = QT_TRANSLATE_NOOP("QObject", "Cannot open \"%1\": log data could not be decoded.");
        break;
    case LogOpenError::NotALogFile:
        text = QT_TRANSLATE_NOOP("QObject", "Cannot open \"%1\": not a valid Torvak log file.");
        break;
    case LogOpenError::TooManyChannels:
        return QCoreApplication::translate(
                   "QObject", "Cannot open \"%1\": it declares or holds more than %2 channels, "
                              "more than any log has.")
            .arg(name, QString::number(LogOpenError::maxChannels));
    case LogOpenError::OutOfMemory:
        text = QT_TRANSLATE_NOOP("QObject", "Cannot open \"%1\": not enough memory.");
        break;
    default:
        // One pass over both markers, so a "%2" inside a file name stays as it is. The code
        // stays in every text: it is what users quote when they report a file.
        const char *withCause = fileSystemCause(code, path);
        const char *generic = QT_TRANSLATE_NOOP("QObject", "Cannot open \"%1\": error %2.");
        return QCoreApplication::translate("QObject", withCause ? withCause : generic)
            .arg(name, QString::number(int(code)));
    }
    return QCoreApplication::translate("QObject", text).arg(name);
}

QString partialOpenMessage(const PartialLoad &partial, const QString &path)
{
    const QString name = fileNameOf(path);
    QStringList sentences;
    if (partial.recordLimit > 0) {
        sentences << QCoreApplication::translate(
                         "QObject", "\"%1\" expands far beyond what a log of its size holds, so it "
                                    "is damaged or not a genuine log: only its first %2 records "
                                    "are shown.")
                         .arg(name, QString::number(partial.recordLimit));
    } else if (partial.code != LogOpenError::NoError) {
        sentences << QCoreApplication::translate(
                         "QObject", "\"%1\" is cut off or damaged (error %2): only the records "
                                    "before that point are shown.")
                         .arg(name, QString::number(int(partial.code)));
    }
    if (partial.contentChecksumMismatch) {
        sentences << QCoreApplication::translate(
                         "QObject", "\"%1\" could be read, but its content checksum does not "
                                    "match: the records shown may be damaged.")
                         .arg(name);
    }
    if (partial.skippedRecords == 1) {
        sentences << QCoreApplication::translate(
                         "QObject", "One record of \"%1\" could not be read (damaged, or with a "
                                    "time a log cannot hold) and was left out; the records around "
                                    "it are shown.")
                         .arg(name);
    } else if (partial.skippedRecords > 1) {
        sentences << QCoreApplication::translate(
                         "QObject", "%2 records of \"%1\" could not be read (damaged, or with a "
                                    "time a log cannot hold) and were left out; the records around "
                                    "them are shown.")
                         .arg(name, QString::number(partial.skippedRecords));
    }
    return sentences.join(QLatin1Char(' '));
}
