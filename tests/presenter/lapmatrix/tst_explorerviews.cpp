#include "../logs/recordinglogsmodel.h"
#include "fakelapmatrixsources.h"
#include "lapmatrix/lapmatrixpresenter.h"
#include "logs/logssummarypresenter.h"
#include "qtutil/property.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

// The logs presenter as the log explorer reads and writes it: the selected section alone.
class SectionHolder : public QObject
{
    Q_OBJECT
    TV_PROPERTY(int, selectedSection)
public:
    SectionHolder() { m_selectedSection = 0; }
};

// The log explorer and lap matrix views loaded by a real QML engine against the presenters,
// so that role names, nested models and writes from delegates are proven as QML sees them.
class TestExplorerViews : public QObject
{
    Q_OBJECT

    static QUrl view(const char *file)
    {
        return QUrl::fromLocalFile(QStringLiteral(QUINTREL_QML_DIR "/") + QLatin1String(file));
    }
    // The visible items below `root` named `name`, in tree order. Delegates are children of
    // their views' items, not QObject children of them.
    static QList<QQuickItem *> named(QQuickItem *root, const QString &name)
    {
        QList<QQuickItem *> found;
        const QList<QQuickItem *> children = root->childItems();
        for (QQuickItem *item : children) {
            if (item->objectName() == name && item->isVisible())
                found.append(item);
            found.append(named(item, name));
        }
        return found;
    }
    static void click(QQuickItem *button) { QVERIFY(QMetaObject::invokeMethod(button, "clicked")); }
    // The log explorer on `presenter`, shown in `window`; its root item, or null (the load's
    // error logged) when the view did not load or show.
    static QQuickItem *showLogExplorer(QQuickView &window, LogsSummaryPresenter &presenter)
    {
        window.rootContext()->setContextProperty(QStringLiteral("logsSummaryPresenter"),
                                                 &presenter);
        window.setSource(view("LogExplorer.qml"));
        if (window.status() != QQuickView::Ready) {
            qWarning() << window.errors();
            return nullptr;
        }
        window.resize(420, 600);
        window.show();
        return QTest::qWaitForWindowExposed(&window) ? window.rootObject() : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Drawn by the CPU: the views are checked by their items, and no GL driver is needed.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    // A binding or delegate error of the views fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("\\.qml:"))); }

    void logExplorer()
    {
        RecordingLogsModel model;
        LogsSummaryPresenter presenter(&model);
        QQuickView window;
        QQuickItem *root = showLogExplorer(window, presenter);
        QVERIFY(root);

        LogFileSummary a = makeSummary(QStringLiteral("/logs/a.log"), 3);
        a.laps[0].outLap = true;
        a.laps[0].time = qQNaN();
        a.laps[2].isReference = true;
        Q_EMIT model.fileSummariesChanged({a, makeSummary(QStringLiteral("/logs/b.log"), 2)}, {},
                                          {});
        QTRY_COMPARE(named(root, QStringLiteral("logDelegate")).size(), 2);
        QTRY_COMPARE(named(root, QStringLiteral("lapDelegate")).size(), 5);
        QStringList times;
        for (QQuickItem *label : named(root, QStringLiteral("lapTime")))
            times.append(label->property("text").toString());
        QVERIFY(times.contains(QStringLiteral("01:02.000")));

        // The out-lap offers no reference button.
        QQuickItem *firstLap = named(root, QStringLiteral("lapDelegate")).first();
        QCOMPARE(firstLap->property("name").toString(), QStringLiteral("Lap 0"));
        QVERIFY(named(firstLap, QStringLiteral("referenceButton")).isEmpty());

        // The reference lap cannot be made an overlay as well; another lap can.
        QQuickItem *referenceLap = named(root, QStringLiteral("lapDelegate"))[2];
        for (const char *marker : {"marker1Button", "marker2Button"}) {
            QVERIFY(!named(referenceLap, QLatin1String(marker)).first()->isEnabled());
            QVERIFY(named(firstLap, QLatin1String(marker)).isEmpty());
        }

        // Writes from the delegates reach the model as calls.
        QQuickItem *secondLap = named(root, QStringLiteral("lapDelegate"))[1];
        click(named(secondLap, QStringLiteral("referenceButton")).first());
        click(named(secondLap, QStringLiteral("marker2Button")).first());
        click(named(secondLap, QStringLiteral("visibleButton")).first());
        QTRY_COMPARE(model.calls.size(), 3);
        QCOMPARE(model.calls[0].slot, QStringLiteral("changeLapReference"));
        QCOMPARE(model.calls[0].args[0].value<LapIdentifier>(),
                 (LapIdentifier{QStringLiteral("/logs/a.log"), 1}));
        QCOMPARE(model.calls[1].slot, QStringLiteral("changeLapSelection"));
        QCOMPARE(model.calls[1].args[1].toInt(), 2);
        QCOMPARE(model.calls[2].slot, QStringLiteral("changeLapVisibility"));
        QCOMPARE(model.calls[2].args[1].toBool(), false);
        model.calls.clear();

        // The offset editor opens, and a typed offset is sent once the throttle runs out.
        click(named(secondLap, QStringLiteral("offsetEditorButton")).first());
        QTRY_VERIFY(!named(secondLap, QStringLiteral("offsetEditor")).isEmpty());
        QQuickItem *field = named(secondLap, QStringLiteral("offsetField")).first();
        field->setProperty("text", QStringLiteral("1.25"));
        QVERIFY(QMetaObject::invokeMethod(field, "editingFinished"));
        QTRY_COMPARE(model.calls.size(), 1);
        QCOMPARE(model.calls[0].slot, QStringLiteral("changeLapOffset"));
        QCOMPARE(model.calls[0].args[1].toDouble(), 1.25);
        model.calls.clear();

        // Collapsing a log hides its laps; closing it waits for the model.
        QQuickItem *logB = named(root, QStringLiteral("logDelegate"))[1];
        click(named(logB, QStringLiteral("expandLog")).first());
        QTRY_COMPARE(named(root, QStringLiteral("lapDelegate")).size(), 3);
        click(named(logB, QStringLiteral("closeLog")).first());
        QTRY_COMPARE(model.calls.size(), 1);
        QCOMPARE(model.calls[0].args[0].toString(), QStringLiteral("/logs/b.log"));
    }

    // Rows come and go under the panel as the model publishes: a log closed while its laps
    // are shown, a log whose lap count changes while a lap's offset editor is open, every log
    // closed. The delegates must follow without touching the rows that went.
    void logExplorerFollowsRowChanges()
    {
        RecordingLogsModel model;
        LogsSummaryPresenter presenter(&model);
        QQuickView window;
        QQuickItem *root = showLogExplorer(window, presenter);
        QVERIFY(root);

        const QString a = QStringLiteral("/logs/a.log"), b = QStringLiteral("/logs/b.log");
        Q_EMIT model.fileSummariesChanged({makeSummary(a, 3), makeSummary(b, 2)}, {}, {});
        QTRY_COMPARE(named(root, QStringLiteral("lapDelegate")).size(), 5);
        QQuickItem *lapOfB = named(root, QStringLiteral("lapDelegate"))[4];
        click(named(lapOfB, QStringLiteral("offsetEditorButton")).first());
        QTRY_COMPARE(named(root, QStringLiteral("offsetEditor")).size(), 1);

        Q_EMIT model.fileSummariesChanged({makeSummary(b, 4)}, {}, {});
        QTRY_COMPARE(named(root, QStringLiteral("logDelegate")).size(), 1);
        QTRY_COMPARE(named(root, QStringLiteral("lapDelegate")).size(), 4);
        QTRY_COMPARE(named(root, QStringLiteral("offsetEditor")).size(), 0);
        QStringList times;
        for (QQuickItem *label : named(root, QStringLiteral("lapTime")))
            times.append(label->property("text").toString());
        QCOMPARE(times, (QStringList{QStringLiteral("01:00.000"), QStringLiteral("01:01.000"),
                                     QStringLiteral("01:02.000"), QStringLiteral("01:03.000")}));

        Q_EMIT model.fileSummariesChanged({}, {}, {});
        QTRY_COMPARE(named(root, QStringLiteral("logDelegate")).size(), 0);
        QTRY_COMPARE(named(root, QStringLiteral("lapDelegate")).size(), 0);
        Q_EMIT model.fileSummariesChanged({makeSummary(a, 1)}, {}, {});
        QTRY_COMPARE(named(root, QStringLiteral("lapDelegate")).size(), 1);
    }

    // A click on a lap shown in the plots selects its section, as the keyboard's section keys
    // do, so that the offset and visibility shortcuts act on the lap the engineer pointed at.
    // A lap not shown leaves the selection as it was.
    void clickOnALapSelectsItsSection_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("lap");
        QTest::addColumn<int>("section");
        QTest::newRow("reference") << 2 << 1 << 0;
        QTest::newRow("first overlay") << 0 << 2 << 1;
        QTest::newRow("second overlay") << 0 << 3 << 2;
        QTest::newRow("lap not shown") << 1 << 0 << 1;
    }
    void clickOnALapSelectsItsSection()
    {
        QFETCH(int, selected);
        QFETCH(int, lap);
        QFETCH(int, section);
        RecordingLogsModel model;
        LogsSummaryPresenter presenter(&model);
        SectionHolder logs;
        logs.set_selectedSection(selected);
        QQuickView window;
        QQuickItem *root = showLogExplorer(window, presenter);
        QVERIFY(root);
        root->setProperty("logsPresenter", QVariant::fromValue<QObject *>(&logs));

        LogFileSummary a = makeSummary(QStringLiteral("/logs/a.log"), 4);
        a.laps[1].isReference = true;
        a.laps[2].selectionIndex = 1;
        a.laps[3].selectionIndex = 2;
        Q_EMIT model.fileSummariesChanged({a}, {}, {});
        QTRY_COMPARE(named(root, QStringLiteral("lapDelegate")).size(), 4);

        QQuickItem *name =
            named(named(root, QStringLiteral("lapDelegate"))[lap], QStringLiteral("lapName"))
                .first();
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          name->mapToScene(QPointF(4, name->height() / 2)).toPoint());
        QCOMPARE(logs.selectedSection(), section);
        QCOMPARE(named(root, QStringLiteral("lapDelegate"))[lap]->property("highlighted").toBool(),
                 lap != 0);
        QVERIFY(model.calls.isEmpty());
    }

    // The lap's offset beside its time, and in its offset editor's field. The reference lap's
    // offset is its start minus itself on the x axis, which comes out of the subtraction as a
    // few nanoseconds either side of 0: it must read as no offset, not as "-0.000" beside the
    // lap nor as "-1.4e-9" in the field. Offsets summed from shortcut steps or taken from the
    // slider carry as many digits as a double has; the field shows them as the lap row does.
    void lapOffsetText_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fieldText");
        const QString zero = QStringLiteral("0.000");
        QTest::newRow("none") << 0.0 << QString() << zero;
        QTest::newRow("rounding noise below 0") << -1.4e-9 << QString() << zero;
        QTest::newRow("rounding noise above 0") << 2e-7 << QString() << zero;
        QTest::newRow("below a millisecond") << -0.0004 << QString() << zero;
        QTest::newRow("a millisecond") << 0.001 << "0.001"
                                       << "0.001";
        QTest::newRow("late") << 1.25 << "1.250"
                              << "1.250";
        QTest::newRow("early") << -0.5 << "-0.500"
                               << "-0.500";
        QTest::newRow("two shortcut steps") << 0.1 + 0.2 << "0.300"
                                            << "0.300";
        QTest::newRow("from the slider") << 37.48291015625 << "37.483"
                                         << "37.483";
    }
    void lapOffsetText()
    {
        QFETCH(double, offset);
        QFETCH(QString, text);
        QFETCH(QString, fieldText);
        RecordingLogsModel model;
        LogsSummaryPresenter presenter(&model);
        QQuickView window;
        QQuickItem *root = showLogExplorer(window, presenter);
        QVERIFY(root);

        LogFileSummary a = makeSummary(QStringLiteral("/logs/a.log"), 2);
        a.laps[1].isReference = true;
        a.laps[1].offsetX = offset;
        Q_EMIT model.fileSummariesChanged({a}, {}, {});
        QTRY_COMPARE(named(root, QStringLiteral("lapDelegate")).size(), 2);
        QQuickItem *lap = named(root, QStringLiteral("lapDelegate"))[1];
        QCOMPARE(named(lap, QStringLiteral("lapOffset")).first()->property("text").toString(),
                 text);

        click(named(lap, QStringLiteral("offsetEditorButton")).first());
        QTRY_VERIFY(!named(lap, QStringLiteral("offsetField")).isEmpty());
        QQuickItem *field = named(lap, QStringLiteral("offsetField")).first();
        QCOMPARE(field->property("text").toString(), fieldText);
        // Leaving the field untouched is no edit: the shown digits must not move the lap.
        QVERIFY(QMetaObject::invokeMethod(field, "editingFinished"));
        QTest::qWait(2 * LogsSummaryPresenter::offsetThrottleMs);
        QVERIFY(model.calls.isEmpty());
    }

    void lapMatrix()
    {
        registerLapMatrixPresenter();
        FakeLapMatrixDataSource source;
        FakeLapMatrixPane pane;
        LapMatrixPresenter presenter(&pane);
        source.sections_count = 1;
        source.sections = {{0, LapIdentifier{QStringLiteral("/A"), 0}}};
        source.milestones[QStringLiteral("/A")] = {lapStart(MilestoneLapType::normal, 0, 60),
                                                   lapStart(MilestoneLapType::normal, 60, 121)};
        PlotChannelSettings speed;
        speed.channelID = TorvakId(3);
        speed.lapStatMode = 1;
        pane.settings = {speed};

        QQuickView window;
        window.engine()->addImportPath(QStringLiteral("qrc:/modules"));
        window.setSource(view("LapMatrixView.qml"));
        QVERIFY2(window.status() == QQuickView::Ready,
                 qPrintable(window.errors().value(0).toString()));
        window.resize(700, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem *root = window.rootObject();
        root->setProperty("presenter", QVariant::fromValue(&presenter));
        root->setProperty("logsPresenter", QVariant::fromValue<QObject *>(&source));
        QCOMPARE(source.requests.size(), 1);
        QVERIFY(presenter.isLoading());

        const auto &request = source.requests.first();
        Q_EMIT source.lapMatrixBarsReady(request.channels, request.lapIds,
                                         {{statsOf({1, 2, 3})}, {statsOf({4, 5, 6})}},
                                         request.generation, request.requesterId);
        QTRY_COMPARE(named(root, QStringLiteral("matrixCell")).size(), 8);
        QStringList texts;
        for (QQuickItem *text : named(root, QStringLiteral("cellText")))
            texts.append(text->property("text").toString());
        QVERIFY(texts.contains(QStringLiteral("2.00")));
        QVERIFY(texts.contains(QStringLiteral("1:01.000")));
        QVERIFY(texts.contains(QStringLiteral("Best")));
        QStringList headers;
        for (QQuickItem *cell : named(root, QStringLiteral("matrixHeaderCell")))
            headers.append(cell->property("display").toString());
        QVERIFY(headers.contains(QStringLiteral("3 [Mean]")));

        // Every display mode draws without errors; the header cycle sorts and restores.
        for (int mode : {1, 2, 3, 0})
            presenter.set_displayMode(mode);

        // The mode buttons are the application's pane buttons on the dark pane, not the
        // toolkit's light ones: light text on a dark translucent fill, the shown mode selected.
        presenter.set_displayMode(2);
        const QList<QQuickItem *> buttons = named(root, QStringLiteral("displayModeButton"));
        QCOMPARE(buttons.size(), 4);
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            const auto *background = buttons[i]->property("background").value<QQuickItem *>();
            const auto *label = buttons[i]->property("contentItem").value<QQuickItem *>();
            QVERIFY(background && label);
            const QColor fill = background->property("color").value<QColor>();
            const QColor text = label->property("color").value<QColor>();
            QVERIFY2(fill.lightness() * fill.alphaF() < 80, qPrintable(fill.name(QColor::HexArgb)));
            QVERIFY2(text.lightness() > 180, qPrintable(text.name()));
            QCOMPARE(buttons[i]->property("checked").toBool(), i == 2);
        }
        QVERIFY(buttons[2]->property("background").value<QQuickItem *>()->property("color") !=
                buttons[0]->property("background").value<QQuickItem *>()->property("color"));
        presenter.set_displayMode(0);
        QMetaObject::invokeMethod(root, "headerClicked", Q_ARG(QVariant, 3));
        QCOMPARE(presenter.tableModel()->sortOrder(), Qt::AscendingOrder);
        QMetaObject::invokeMethod(root, "headerClicked", Q_ARG(QVariant, 3));
        QCOMPARE(presenter.tableModel()->sortOrder(), Qt::DescendingOrder);
        QCOMPARE(presenter.tableModel()->index(0, 0).data().toString(), QStringLiteral("Lap 1"));
        QMetaObject::invokeMethod(root, "headerClicked", Q_ARG(QVariant, 3));
        QCOMPARE(presenter.tableModel()->sortColumn(), -1);
        QCOMPARE(presenter.tableModel()->index(0, 0).data().toString(), QStringLiteral("Lap 0"));
    }

    // Long channel names: each header shows its two lines whole inside its own column, in every
    // display mode, and a value cell's tooltip lists its statistics under the column's header.
    void lapMatrixHeadersAndTips()
    {
        registerLapMatrixPresenter();
        FakeLapMatrixDataSource source;
        FakeLapMatrixPane pane;
        LapMatrixPresenter presenter(&pane);
        source.sections_count = 1;
        source.sections = {{0, LapIdentifier{QStringLiteral("/A"), 0}}};
        source.milestones[QStringLiteral("/A")] = {lapStart(MilestoneLapType::normal, 0, 60)};
        for (TorvakId::Raw id : {3u, 4u}) {
            ChannelProperties properties;
            properties.set_name(QStringLiteral("Brake Pressure Front Left Caliper %1").arg(id));
            source.props.insert(TorvakId(id), properties);
            PlotChannelSettings settings;
            settings.channelID = TorvakId(id);
            settings.lapStatMode = 3;
            pane.settings.append(settings);
        }

        QQuickView window;
        window.engine()->addImportPath(QStringLiteral("qrc:/modules"));
        window.setSource(view("LapMatrixView.qml"));
        QVERIFY2(window.status() == QQuickView::Ready,
                 qPrintable(window.errors().value(0).toString()));
        window.resize(1200, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem *root = window.rootObject();
        root->setProperty("presenter", QVariant::fromValue(&presenter));
        root->setProperty("logsPresenter", QVariant::fromValue<QObject *>(&source));
        QCOMPARE(source.requests.size(), 1);
        const auto &request = source.requests.first();
        const LapMatrixCellStats first = statsOf({1, 2, 3, 10});
        Q_EMIT source.lapMatrixBarsReady(request.channels, request.lapIds,
                                         {{first, statsOf({4, 5, 6, 7})}}, request.generation,
                                         request.requesterId);
        QTRY_COMPARE(named(root, QStringLiteral("matrixCell")).size(), 5);

        for (int mode : {0, 1, 2, 3}) {
            presenter.set_displayMode(mode);
            QTRY_COMPARE(named(root, QStringLiteral("matrixHeaderCell")).size(), 5);
            QList<QQuickItem *> cells = named(root, QStringLiteral("matrixHeaderCell"));
            std::sort(cells.begin(), cells.end(),
                      [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
            for (qsizetype i = 0; i < cells.size(); ++i) {
                QQuickItem *text = named(cells[i], QStringLiteral("matrixHeaderText")).value(0);
                QVERIFY(text);
                QVERIFY2(!text->property("truncated").toBool(),
                         qPrintable(text->property("text").toString()));
                QVERIFY(text->property("contentWidth").toReal() <= cells[i]->width());
                QVERIFY(text->property("contentHeight").toReal() <= cells[i]->height());
                if (i + 1 < cells.size())
                    QVERIFY(cells[i]->x() + cells[i]->width() <= cells[i + 1]->x());
            }
            QCOMPARE(named(cells[3], QStringLiteral("matrixHeaderText"))
                         .value(0)
                         ->property("text")
                         .toString(),
                     QStringLiteral("Brake Pressure Front Left Caliper 3\n[Max]"));
        }

        QQuickItem *valueCell = nullptr;
        for (QQuickItem *cell : named(root, QStringLiteral("matrixCell"))) {
            if (cell->property("column").toInt() == 3)
                valueCell = cell;
        }
        QVERIFY(valueCell);
        QVariant tip;
        QVERIFY(QMetaObject::invokeMethod(root, "cellToolTip", Q_RETURN_ARG(QVariant, tip),
                                          Q_ARG(QVariant, 3),
                                          Q_ARG(QVariant, QVariant::fromValue(valueCell))));
        const QStringList lines = tip.toString().split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("Brake Pressure Front Left Caliper 3 [Max]"));
        const auto figure = [](double value) {
            return QString::number(value, 'f', 2);
        };
        QCOMPARE(lines.mid(1), (QStringList{QStringLiteral("Median: ") + figure(first.median),
                                            QStringLiteral("Mean: ") + figure(first.mean),
                                            QStringLiteral("Min: ") + figure(first.min),
                                            QStringLiteral("Max: ") + figure(first.max),
                                            QStringLiteral("Q1: ") + figure(first.q1),
                                            QStringLiteral("Q3: ") + figure(first.q3),
                                            QStringLiteral("Std dev: ") + figure(first.stddev),
                                            QStringLiteral("Population: 4")}));
    }
};

QTEST_MAIN(TestExplorerViews)
#include "tst_explorerviews.moc"
