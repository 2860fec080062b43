#pragma once

#include <QSaveFile>

namespace qtutil {

// Commits a QSaveFile only when every byte reached the file. Qt 6.4's commit() reports success
// even when buffered bytes could not be written (a full disk, a file size limit), which would
// put a truncated file in place of the old one.
inline bool commitSaveFile(QSaveFile &file)
{
    if (!file.flush()) {
        file.cancelWriting(); // the old file stays as it was
        return false;
    }
    return file.commit();
}

} // namespace qtutil
