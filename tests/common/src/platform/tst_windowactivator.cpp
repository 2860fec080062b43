/*
 * Checks that a window which is minimised, maximised or covered becomes active and ends up in the
 * normal windowed state.
 */
#include "platform/windowactivator.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

class TestWindowActivator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bringToFront_data()
    {
        QTest::addColumn<QWindow::Visibility>("before");
        QTest::newRow("minimised") << QWindow::Minimized;
        QTest::newRow("maximised") << QWindow::Maximized;
        QTest::newRow("behind another window") << QWindow::Windowed;
    }

    void bringToFront()
    {
        QFETCH(QWindow::Visibility, before);

        QWindow window;
        window.resize(200, 100);
        window.setVisibility(before);
        QWindow other;
        other.resize(200, 100);
        other.show();
        other.requestActivate();
        // The other window must hold the activation first, or the wait after bringToFront could
        // succeed without it having done anything.
        QVERIFY(QTest::qWaitForWindowActive(&other));

        platform::WindowActivator::bringToFront(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Holds for the maximised row too: that window is not kept maximised.
        QCOMPARE(window.visibility(), QWindow::Windowed);
    }
};

QTEST_MAIN(TestWindowActivator)
#include "tst_windowactivator.moc"
