#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Small file and byte helpers shared by the tests.
namespace TestFiles {

// The whole file, or empty when it cannot be read.
QByteArray readFile(const QString &path);
// Writes `bytes` as the whole file; false when any of it cannot be written.
bool writeFile(const QString &path, const QByteArray &bytes);
// `size` bytes that depend only on `seed`.
QByteArray randomBytes(qsizetype size, quint32 seed);

} // namespace TestFiles
