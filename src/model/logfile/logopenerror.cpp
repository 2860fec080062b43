#include "logopenerror.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// The file name only: a message never shows the folders of the user's disk.
QString fileNameOf(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

} // namespace

QString openErrorMessage(int code, const QString &path)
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
    default:
        // One pass over both markers, so a "%2" inside a file name stays as it is.
        return QCoreApplication::translate("QObject", "Cannot open \"%1\": error %2.")
            .arg(name, QString::number(code));
    }
    return QCoreApplication::translate("QObject", text).arg(name);
}

QString partialOpenMessage(int code, const QString &path)
{
    return QCoreApplication::translate(
               "QObject", "\"%1\" is cut off or damaged (error %2): only the records before "
                          "that point are shown.")
        .arg(fileNameOf(path), QString::number(code));
}
