#pragma once

// The application's keyboard shortcuts as data: a list model of named key combinations that
// the QML views look up by action name, and that the shortcuts dialog lists.

#include "qtutil/listmodel.h"
#include "qtutil/property.h"

#include <QString>
#include <QVariantMap>

// One shortcut. `key` is a Qt key code or-ed with the Qt modifier flags that must be held;
// `keyName` is the portable text of that combination, as shown to the user.
class KeyboardShortcut
{
    Q_GADGET
    Q_PROPERTY(QString name READ name WRITE set_name)
    Q_PROPERTY(QString description READ description WRITE set_description)
    Q_PROPERTY(uint key READ key WRITE set_key)
    Q_PROPERTY(QString keyName READ keyName WRITE set_keyName)

public:
    QString name() const { return m_name; }
    QString description() const { return m_description; }
    uint key() const { return m_key; }
    QString keyName() const { return m_keyName; }

    Q_INVOKABLE void set_name(const QString &value) { m_name = value; }
    Q_INVOKABLE void set_description(const QString &value) { m_description = value; }
    Q_INVOKABLE void set_key(uint value) { m_key = value; }
    Q_INVOKABLE void set_keyName(const QString &value) { m_keyName = value; }

private:
    QString m_name;
    QString m_description;
    uint m_key = 0;
    QString m_keyName;
};

// The shortcut rows plus `shortcuts`, a map from action name to key, kept current as rows come
// and go. Edits from QML stay requests (changeRequested); the shortcuts are fixed for the run.
class KeyboardShortcuts : public ListModel<KeyboardShortcut, true>
{
    Q_OBJECT
    TV_READONLY_PROPERTY(QVariantMap, shortcuts)

public:
    explicit KeyboardShortcuts(QObject *parent = nullptr);

private Q_SLOTS:
    void updateShortcutMap();
};

// Appends the application's default shortcuts to `model`.
void addDefaultShortcuts(KeyboardShortcuts &model);
