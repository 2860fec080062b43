/*
 * Checks the single toast manager shared by C++ callers, threads and QML engines. Requests enter
 * through show(), from C++ or from a QML statement run in a fresh engine, and leave as the
 * toastRequested signal, which a spy records. The type is registered for QML once, before any
 * instance exists. The test on threads has to run before anything else calls instance(), since it
 * is about the creation itself.
 */
#include "presenter/toastmanager.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <thread>
#include <vector>

class TestToastManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<QObject> runQml(QQmlEngine &engine, const QByteArray &statement)
    {
        QQmlComponent component(&engine);
        // The statement runs when the object is completed, which is during create(), so its
        // signals have been sent by the time this function returns.
        component.setData("import QtQml\nimport Torvak 1.0\nQtObject { Component.onCompleted: " +
                              statement + " }",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        // A faulty statement that does not compile gives no object. The errors are printed here
        // and the null result fails the caller's QVERIFY.
        if (!object)
            qWarning().noquote() << component.errorString();
        return object;
    }

private Q_SLOTS:
    // Registration asks for no instance yet.
    void initTestCase() { ToastManager::registerQmlSingleton(); }

    // Must be the first test: it makes the first calls of instance().
    void firstCallsFromManyThreadsShareOneManagerOfTheGuiThread()
    {
        // std::thread, joined: QThread::wait() may return through Qt's own futex lock, whose
        // ordering ThreadSanitizer cannot see since Qt is not built with it.
        std::vector<ToastManager *> seen(8, nullptr);
        // Each thread writes to its own element of seen, which is not resized while they run, so
        // the references stay valid and need no lock.
        std::vector<std::thread> threads;
        for (ToastManager *&slot : seen)
            threads.emplace_back([&slot] { slot = ToastManager::instance(); });
        // The elements may be read only after the joins, which order the threads' writes before
        // the checks below.
        for (std::thread &thread : threads)
            thread.join();
        for (ToastManager *manager : seen)
            QCOMPARE(manager, ToastManager::instance());
        // The first call came from a worker thread, yet the manager must belong to the
        // application's thread.
        QCOMPARE(ToastManager::instance()->thread(), QCoreApplication::instance()->thread());
    }

    void showFromCpp()
    {
        ToastManager *manager = ToastManager::instance();
        QSignalSpy spy(manager, &ToastManager::toastRequested);
        manager->show(QStringLiteral("a"));
        manager->show(QStringLiteral("b"), ToastManager::Warning);
        manager->show(QStringLiteral("c"), ToastManager::Error, 250);
        QCOMPARE(spy.count(), 3);
        // Left-out arguments arrive as kind 3 and 6000 ms. The number is the enumerator's value: 1
        // is Warning and 2 is Error.
        QCOMPARE(spy.at(0), QVariantList({QStringLiteral("a"), 3, 6000}));
        QCOMPARE(spy.at(1), QVariantList({QStringLiteral("b"), 1, 6000}));
        QCOMPARE(spy.at(2), QVariantList({QStringLiteral("c"), 2, 250}));
    }

    void showFromQml_data()
    {
        QTest::addColumn<QByteArray>("statement");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("message only")
            << QByteArray("ToastManager.show('Saved')") << "Saved" << 3 << 6000;
        QTest::newRow("with kind")
            << QByteArray("ToastManager.show('Late', ToastManager.Warning)") << "Late" << 1 << 6000;
        QTest::newRow("all three")
            << QByteArray("ToastManager.show('Failed', ToastManager.Error, 1500)") << "Failed" << 2
            << 1500;
        QTest::newRow("success") << QByteArray("ToastManager.show('Done', ToastManager.Success)")
                                 << "Done" << 0 << 6000;
        // QML may pass the kind as a bare number; 3 is the same kind that a call without one gets.
        QTest::newRow("info by value")
            << QByteArray("ToastManager.show('Note', 3, 10)") << "Note" << 3 << 10;
    }

    void showFromQml()
    {
        QFETCH(QByteArray, statement);
        QFETCH(QString, message);
        QFETCH(int, type);
        QFETCH(int, durationMs);
        // Created before the statement runs, since a spy sees only the signals sent after it was
        // set up.
        QSignalSpy spy(ToastManager::instance(), &ToastManager::toastRequested);
        QQmlEngine engine;
        QVERIFY(runQml(engine, statement));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), QVariantList({message, type, durationMs}));
    }

    // Each window has its own engine: all of them must reach the same manager, and none may
    // take it with it when it goes.
    void everyEngineSharesTheManager()
    {
        QSignalSpy spy(ToastManager::instance(), &ToastManager::toastRequested);
        {
            auto first = std::make_unique<QQmlEngine>();
            QQmlEngine second;
            QVERIFY(runQml(*first, "ToastManager.show('one')"));
            QVERIFY(runQml(second, "ToastManager.show('two')"));
            // Destroys one engine while the other is still in use. If an engine owned the
            // singleton, the manager would be deleted here.
            first.reset();
            QVERIFY(runQml(second, "ToastManager.show('three')"));
        }
        // Created after both earlier engines are gone, so the manager must have outlived them and
        // still accept a new one.
        QQmlEngine third;
        QVERIFY(runQml(third, "ToastManager.show('four')"));
        // One spy on the C++ instance sees all four calls, so no engine made a manager of its own.
        QCOMPARE(spy.count(), 4);
        QCOMPARE(spy.at(3).at(0).toString(), QStringLiteral("four"));
    }
};

QTEST_MAIN(TestToastManager)
#include "tst_toastmanager.moc"
