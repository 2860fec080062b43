#include "presenter/toastmanager.h"
#include "service/application.h"
#include "service/tvquickview.h"
#include "windowtestmain.h"

#include "support/windowscript.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// The toasts in the running application's window: a message raised while one of the window's
// dialogs is open is drawn over the dialog, not hidden behind it or under its shade.
class TestWindowToasts : public QObject
{
    Q_OBJECT

    std::unique_ptr<Application> m_app;

    TvQuickView *window() const { return m_app->window(0); }
    QObject *root() const { return window()->rootObject(); }

    // Runs JavaScript in the window's own QML, where its ids are known.
    QVariant run(const QString &script) const { return runInWindowQml(root(), script); }

    // The toast item showing `message`, wherever in the window's item tree it lives.
    static QQuickItem *toastShowing(QQuickItem *item, const QString &message)
    {
        if (item->objectName() == QLatin1String("toast") &&
            item->property("message").toString() == message)
            return item;
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children) {
            if (QQuickItem *found = toastShowing(child, message))
                return found;
        }
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        QSettings().clear();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        m_app = std::make_unique<Application>(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QString());
        QVERIFY(window());
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QTRY_VERIFY(run(QStringLiteral("shortcutsDialogLoader.item !== null")).toBool());
    }

    void cleanup() { m_app.reset(); }

    void toastIsDrawnOverAnOpenDialog_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("opened");
        QTest::newRow("no dialog") << QString() << QString();
        QTest::newRow("keyboard shortcuts") << QStringLiteral("shortcutsDialogLoader.item.open()")
                                            << QStringLiteral("shortcutsDialogLoader.item.opened");
        QTest::newRow("settings") << QStringLiteral("settingsPopup.open()")
                                  << QStringLiteral("settingsPopup.opened");
    }

    void toastIsDrawnOverAnOpenDialog()
    {
        QFETCH(QString, open);
        QFETCH(QString, opened);
        if (!open.isEmpty()) {
            run(open);
            QTRY_VERIFY(run(opened).toBool());
        }

        const QString message = QStringLiteral("Could not save the workspace");
        ToastManager::instance()->show(message, ToastManager::Error, 600000);
        QQuickItem *toast = nullptr;
        QTRY_VERIFY((toast = toastShowing(window()->contentItem(), message)));
        QTRY_VERIFY(toast->isVisible() && toast->width() > 0);

        // Grabbing lays the stack out and draws it; then, inside the toast's border and left of
        // its icon, the picture shows the toast's own background unless something lies over it.
        QImage image;
        QTRY_VERIFY((image = window()->grabWindow(), !image.isNull()));
        const QPointF inside = toast->mapToScene(QPointF(6, 8));
        const QColor shown = image.pixelColor((inside * image.devicePixelRatio()).toPoint());
        QCOMPARE(shown.name(), QStringLiteral("#262626"));
    }

    // Over the window's content, the toast's close button takes the click.
    void closeButtonClosesTheToast()
    {
        const QString message = QStringLiteral("Log opened");
        ToastManager::instance()->show(message, ToastManager::Success, 600000);
        QQuickItem *toast = nullptr;
        QTRY_VERIFY((toast = toastShowing(window()->contentItem(), message)));
        auto *close = toast->findChild<QQuickItem *>(QStringLiteral("closeButton"));
        QVERIFY(close);
        QVERIFY(!window()->grabWindow().isNull());
        const QPoint centre =
            close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint();
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre);
        QTRY_VERIFY(!toastShowing(window()->contentItem(), message));
    }
};

int main(int argc, char **argv)
{
    return runWindowTest<TestWindowToasts>(argc, argv);
}

#include "tst_windowtoasts.moc"
