/*
 * Builds each default path by appending fixed name pieces to one shared documents location, which
 * is looked up on the first call.
 */
#include "settings/documentsfolders.h"

#include <QStandardPaths>

namespace {

const QString &documentsFolder()
{
    // Taken once: the folders must not move while the application runs.
    static const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder;
}

// Each piece brings its own leading slash, so the functions below join them by plain concatenation
// and a new piece needs one too.
const QString makerFolder = QStringLiteral("/Torvak");
const QString productFolder = QStringLiteral("/Quintrel");

} // namespace

QString makerDocumentsFolderPath()
{
    return documentsFolder() + makerFolder;
}

QString appLogsFolderPath()
{
    return documentsFolder() + makerFolder + productFolder + QStringLiteral("/Logs");
}

QString appPagesFolderPath()
{
    return documentsFolder() + makerFolder + productFolder + QStringLiteral("/Pages");
}
