#include "lvchannelmanager/lvchannelmanager.h"
#include "mathchannels/mathchannelsmodel.h"
#include "mathchannels/mathchannelspresenter.h"
#include "support/modelworker.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// The presenters on the GUI thread with the math-channel model on a worker thread, as in the
// program: calls go to the model as queued events and its lists come back the same way. The
// worker delivers its events inside ModelWorker calls, whose hand-over ThreadSanitizer sees.
class tst_MathChannelsPresenterThreads : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ModelWorker m_worker;
    LVChannelManager *m_channels = nullptr;
    MathChannelsModel *m_model = nullptr;

    void onWorker(const std::function<void()> &work) { m_worker.call(work); }

    // Delivers what the GUI thread queued for the model, then what the model answered.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            onWorker([] { QCoreApplication::sendPostedEvents(); });
            QCoreApplication::sendPostedEvents();
        }
    }

    template <typename T> T fromModel(const std::function<T()> &read)
    {
        T value{};
        onWorker([&] { value = read(); });
        return value;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        registerMathChannelsMetaTypes();
        // Made here and moved, as the program does before it starts the worker thread.
        m_channels = new LVChannelManager;
        m_model = new MathChannelsModel(nullptr, m_channels,
                                        {m_dir.filePath(QStringLiteral("store.json")), QString()});
        m_channels->moveToThread(&m_worker);
        m_model->moveToThread(&m_worker);
        m_worker.start();
    }

    void cleanupTestCase()
    {
        onWorker([this] {
            delete m_model;
            delete m_channels;
        });
        m_worker.stop();
    }

    void editsCrossTheThreads()
    {
        // Every queued call names a slot of the model with the model's own argument types.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("cannot take the call")));
        MathChannelsPresenter presenter(nullptr, m_model);
        FormulasPresenter *formulas = presenter.formulasPresenter();
        FunctionsPresenter *functions = presenter.functionsPresenter();
        settle();
        QCOMPARE(formulas->selectedIndex(), -1);

        formulas->add(QStringLiteral("a"));
        formulas->add(QStringLiteral("b"));
        functions->add(QStringLiteral("f"));
        functions->add(QStringLiteral("g"));
        settle();
        QCOMPARE(formulas->selectedIndex(), 1);
        QCOMPARE(functions->selectedFunction()->name(), QStringLiteral("g"));

        formulas->selectedFormula()->set_code(QStringLiteral("1 +"));
        formulas->applySelectedFormulaChangesToModel();
        settle();
        QVERIFY(formulas->errors());
        QCOMPARE(fromModel<QString>([this] { return m_model->formulas()[1].code; }),
                 QStringLiteral("1 +"));

        // The dialog's periodic send between a remove and its announcement.
        formulas->changeSelection(0);
        functions->changeSelection(0);
        formulas->selectedFormula()->set_code(QStringLiteral("7"));
        functions->selectedFunction()->set_code(QStringLiteral("7"));
        formulas->remove(0);
        functions->remove(0);
        formulas->applySelectedFormulaChangesToModel();
        functions->applySelectedFunctionChangesToModel();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("was dropped"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("was dropped"));
        settle();
        QCOMPARE(fromModel<QString>([this] { return m_model->formulas()[0].code; }),
                 QStringLiteral("1 +"));
        QCOMPARE(fromModel<QString>([this] { return m_model->functions()[0].code; }), QString());
        QCOMPARE(formulas->selectedFormula()->name(), QStringLiteral("b"));
        QCOMPARE(functions->selectedFunction()->name(), QStringLiteral("g"));
    }

    // The dialog's build-and-refresh: the compile is queued before the recomputation, so the
    // worker thread handles them in that order.
    void compileBeforeRecomputation()
    {
        MathChannelsPresenter presenter(nullptr, m_model);
        settle();
        QStringList order;
        QObject recomputer;
        recomputer.moveToThread(&m_worker);
        connect(m_model, &MathChannelsModel::formulasChanged, &recomputer,
                [&order] { order.append(QStringLiteral("compiled")); });
        connect(
            &presenter, &MathChannelsPresenter::mathChannelsRequireRecomputation, &recomputer,
            [&order] { order.append(QStringLiteral("recomputed")); }, Qt::QueuedConnection);
        presenter.compileMathChannels();
        presenter.computeMathChannels();
        settle();
        QCOMPARE(order, (QStringList{"compiled", "recomputed"}));
        onWorker(
            [&recomputer] { recomputer.moveToThread(QCoreApplication::instance()->thread()); });
    }
};

QTEST_GUILESS_MAIN(tst_MathChannelsPresenterThreads)
#include "tst_mathchannelspresenterthreads.moc"
