/*
 * Checks that the provider reports the cursor position just set, and the same point again when
 * nothing moved.
 */
#include "service/cursorpositionprovider.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTest>

class TestCursorPositionProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Called the way QML calls it, through the meta-object.
    void samePointWithoutMovement()
    {
        QCursor::setPos(123, 45);
        const CursorPositionProvider provider;
        QPointF first, second;
        // invokeMethod takes a non-const object, hence the cast. It returns false if cursorPos is
        // not invokable or its return type differs from QPointF.
        QVERIFY(QMetaObject::invokeMethod(const_cast<CursorPositionProvider *>(&provider),
                                          "cursorPos", Q_RETURN_ARG(QPointF, first)));
        QVERIFY(QMetaObject::invokeMethod(const_cast<CursorPositionProvider *>(&provider),
                                          "cursorPos", Q_RETURN_ARG(QPointF, second)));
        QCOMPARE(first, QPointF(123, 45));
        QCOMPARE(second, first);
    }
};

QTEST_MAIN(TestCursorPositionProvider)
#include "tst_cursorpositionprovider.moc"
