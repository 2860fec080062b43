/*
 * Runs the Qt Quick tests with one shared table of default shortcuts: applicationAvailable fills
 * it before an engine exists, then qmlEngineAvailable exposes that same table to the engine's QML
 * under the name keyboardShortcuts.
 */
#include "qtutil/keyboardshortcuts.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

// The views see the application's shortcut table, as every window does.
class KeyboardSetup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        addDefaultShortcuts(m_shortcuts);
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("keyboardShortcuts"),
                                                  &m_shortcuts);
    }

private:
    KeyboardShortcuts m_shortcuts;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_keyboard, KeyboardSetup)
#include "tst_keyboard.moc"
