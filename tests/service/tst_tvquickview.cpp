/*
 * Checks how the view treats Escape and how it comes back from being minimised. A key goes to the
 * focused item first, and an Escape that no item accepts must come out as the signal
 * unhandledEscape. For restoring, the view's own visibility history must lead it back to the state
 * it had before. Every row builds a new view, so neither focus nor history carries over.
 */
#include "service/tvquickview.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

class TestTvQuickView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The graphics API must be chosen before the first window sets up its scene graph.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void historyBeforeShown()
    {
        TvQuickView view;
        QCOMPARE(view.visibilityHistory(), QList<QWindow::Visibility>{QWindow::Hidden});
    }

    void keyPress_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("unhandledEscapes");
        QTest::addColumn<bool>("accepted");

        // The view itself accepts the Escape it reports, unlike the F1 of the last row.
        QTest::newRow("escape nobody takes") << QByteArray() << int(Qt::Key_Escape) << 1 << true;
        QTest::newRow("escape taken by the focused item")
            << QByteArray("Item { focus: true; Keys.onEscapePressed: (event) => { "
                          "event.accepted = true } }")
            << int(Qt::Key_Escape) << 0 << true;
        // An item that sees the key but declines it counts the same as no item at all.
        QTest::newRow("escape declined by the focused item")
            << QByteArray("Item { focus: true; Keys.onEscapePressed: (event) => { "
                          "event.accepted = false } }")
            << int(Qt::Key_Escape) << 1 << true;
        QTest::newRow("other key nobody takes") << QByteArray() << int(Qt::Key_F1) << 0 << false;
    }

    void keyPress()
    {
        QFETCH(QByteArray, item);
        QFETCH(int, key);
        QFETCH(int, unhandledEscapes);
        QFETCH(bool, accepted);

        TvQuickView view;
        if (!item.isEmpty()) {
            QQmlComponent component(view.engine());
            component.setData("import QtQuick\n" + item, QUrl());
            auto *focusItem = qobject_cast<QQuickItem *>(component.create());
            QVERIFY2(focusItem, qPrintable(component.errorString()));
            // The QObject parent owns the item and deletes it with the view; the parent item puts
            // it in the scene, where it can take the focus. Both are needed.
            focusItem->setParent(view.contentItem());
            focusItem->setParentItem(view.contentItem());
        }
        view.show();
        view.requestActivate();
        // An item gets key events only while its window is active.
        QVERIFY(QTest::qWaitForWindowActive(&view));

        QSignalSpy escapes(&view, &TvQuickView::unhandledEscape);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // sendEvent() delivers at once, so the event's accepted flag can be read afterwards.
        QCoreApplication::sendEvent(&view, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &release);
        // Counted after the release too, so one keystroke must not signal twice.
        QCOMPARE(escapes.count(), unhandledEscapes);
        QCOMPARE(press.isAccepted(), accepted);
    }

    void restoreAfterMinimising_data()
    {
        QTest::addColumn<QList<QWindow::Visibility>>("steps");
        QTest::addColumn<QWindow::Visibility>("expected");

        QTest::newRow("maximised, minimised, restored")
            << QList{QWindow::Maximized, QWindow::Minimized, QWindow::Windowed}
            << QWindow::Maximized;
        // The second round starts from the state the first restored, so that state must have been
        // recorded as maximised.
        QTest::newRow("twice over")
            << QList{QWindow::Maximized, QWindow::Minimized, QWindow::Windowed, QWindow::Minimized,
                     QWindow::Windowed}
            << QWindow::Maximized;
        QTest::newRow("normal, minimised, restored")
            << QList{QWindow::Windowed, QWindow::Minimized, QWindow::Windowed} << QWindow::Windowed;
        // Only the state just before minimising counts, not an earlier maximised one.
        QTest::newRow("maximised earlier, normal, minimised, restored")
            << QList{QWindow::Maximized, QWindow::Windowed, QWindow::Minimized, QWindow::Windowed}
            << QWindow::Windowed;
    }

    void restoreAfterMinimising()
    {
        QFETCH(QList<QWindow::Visibility>, steps);
        QFETCH(QWindow::Visibility, expected);

        TvQuickView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (QWindow::Visibility step : std::as_const(steps)) {
            view.setVisibility(step);
            // Lets the view handle each change before the next step.
            QCoreApplication::processEvents();
        }
        QCOMPARE(view.visibility(), expected);
        QCOMPARE(view.visibilityHistory().constLast(), expected);
    }
};

QTEST_MAIN(TestTvQuickView)
#include "tst_tvquickview.moc"
