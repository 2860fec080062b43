#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Small file and byte helpers shared by the tests.
namespace TestFiles {

// The whole file, or empty when it cannot be read.
QByteArray readFile(const QString &path);
// Writes `bytes` as the whole file; false when any of it cannot be written.
bool writeFile(const QString &path, const QByteArray &bytes);
// Sets the modification time of an existing file; false when it cannot be set.
bool setModificationTime(const QString &path, const QDateTime &time);
// `size` bytes that depend only on `seed`.
QByteArray randomBytes(qsizetype size, quint32 seed);

} // namespace TestFiles
