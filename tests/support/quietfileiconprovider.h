#pragma once

#include <QAbstractFileIconProvider>
#include <QFileInfo>
#include <QIcon>

// A file-system model's icon provider for tests: no icons, and a file type named after the
// suffix. The default provider reads the start of every listed file on the GUI thread to guess
// its type, which blocks on special files (pipes, devices) that a model tester may reach while
// it walks the file system from its root.
class QuietFileIconProvider : public QAbstractFileIconProvider
{
public:
    QIcon icon(IconType) const override { return {}; }
    QIcon icon(const QFileInfo &) const override { return {}; }
    QString type(const QFileInfo &info) const override
    {
        return info.isDir() ? QStringLiteral("Folder") : info.suffix() + QStringLiteral(" File");
    }
};
