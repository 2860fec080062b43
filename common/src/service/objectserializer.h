#pragma once

#include <QObject>
#include <QString>

// Keeps the Qt properties of any object in a named, sealed file of one folder and puts them back
// later; this is how the style object of the user interface survives a restart. QML calls it
// with any object, so the operations are slots.
class ObjectSerializer : public QObject
{
    Q_OBJECT

public:
    explicit ObjectSerializer(const QString &baseDirectory, QObject *parent = nullptr);

public Q_SLOTS:
    // Writes every property of `object` except script values; replaces the file atomically.
    void save(QObject *object, const QString &name);
    // Writes the stored values into `object`; false, with `object` untouched, when the file is
    // missing or unreadable.
    bool load(QObject *object, const QString &name);
    // Removes the file of `name`.
    void clear(const QString &name);

private:
    // Whether `name` is a plain file name that stays inside the folder: not empty, not "." or
    // "..", without path separators or a drive.
    static bool isValidName(const QString &name);
    // The file of `name`, or an empty text for a name that is refused.
    QString filePath(const QString &name) const;

    const QString m_baseDirectory;
};
