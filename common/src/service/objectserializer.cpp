#include "service/objectserializer.h"

#include "service/sealedpackage.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaProperty>
#include <QtDebug>

#include <optional>

namespace {

// The one place where the file format lives: each file is a sealed package of the JSON text.
bool writeContainer(const QString &path, const QByteArray &bytes)
{
    return SealedPackage::packageToFile(path, bytes);
}

std::optional<QByteArray> readContainer(const QString &path)
{
    auto [ok, bytes] = SealedPackage::unpackageFromFile(path);
    if (!ok)
        return std::nullopt;
    return bytes;
}

} // namespace

ObjectSerializer::ObjectSerializer(const QString &baseDirectory, QObject *parent)
    : QObject(parent), m_baseDirectory(baseDirectory)
{}

bool ObjectSerializer::isValidName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // ':' would name a drive on Windows and a resource for Qt's file classes.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c == QChar::Null)
            return false;
    }
    return true;
}

QString ObjectSerializer::filePath(const QString &name) const
{
    // Without a folder the file would land in the file system's root.
    if (m_baseDirectory.isEmpty() || !isValidName(name)) {
        qWarning().nospace() << "ObjectSerializer: refused the name " << name;
        return {};
    }
    return m_baseDirectory + QLatin1Char('/') + name;
}

void ObjectSerializer::save(QObject *object, const QString &name)
{
    const QString path = filePath(name);
    if (!object || path.isEmpty())
        return;

    QJsonObject json;
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QVariant value = property.read(object);
        // Script values (functions, JS objects) have no JSON form worth restoring.
        if (qstrcmp(value.typeName(), "QJSValue") == 0)
            continue;
        json.insert(QString::fromLatin1(property.name()), QJsonValue::fromVariant(value));
    }
    // The folder is not created here; a save that cannot be written must still not pass unnoticed.
    if (!writeContainer(path, QJsonDocument(json).toJson(QJsonDocument::Indented)))
        qWarning().nospace().noquote() << "ObjectSerializer: could not save " << name;
}

bool ObjectSerializer::load(QObject *object, const QString &name)
{
    const QString path = filePath(name);
    if (!object || path.isEmpty())
        return false;

    const std::optional<QByteArray> bytes = readContainer(path);
    if (!bytes)
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return false;

    const QJsonObject json = document.object();
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QJsonValue value = json.value(QString::fromLatin1(property.name()));
        if (value.isUndefined() || value.isNull())
            continue;
        // A value that does not convert to the property's type is left out.
        property.write(object, value.toVariant());
    }
    return true;
}

void ObjectSerializer::clear(const QString &name)
{
    const QString path = filePath(name);
    if (!path.isEmpty())
        QFile::remove(path);
}
