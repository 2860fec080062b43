/*
 * Thin wrappers over QFile and QRandomGenerator that report failure through the returned value and
 * close the file on return.
 */
#include "support/testfiles.h"

#include <QFile>
#include <QRandomGenerator>

namespace TestFiles {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file and an empty one give the same result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // write() may only fill a buffer; flush() brings out errors such as a full disk.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

bool setModificationTime(const QString &path, const QDateTime &time)
{
    // Opened without truncating: the time can only be set through an open file.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(time, QFileDevice::FileModificationTime);
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (char &c : b)
        c = char(random.bounded(256));
    return b;
}

} // namespace TestFiles
