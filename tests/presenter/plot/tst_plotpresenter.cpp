#include "plot/jsontextwriter.h"
#include "plot/plotpresenter.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <limits>
#include <memory>

namespace {

// Stands in for the page: holds the root pane and takes the new one when the root is replaced.
class TestRoot : public QObject, public PlotRootOwner
{
    Q_OBJECT
    Q_INTERFACES(PlotRootOwner)

public:
    // Set by makeRoot and by setRootPlot. It does not own the pane; ownership lies in the QObject
    // parent.
    PlotPresenter *root = nullptr;
    // Stays 0 when a removal is settled inside the tree and the page has nothing to do.
    int replacements = 0;

    // The page becomes the parent of the root, which is how a pane without a parent pane can reach
    // its PlotRootOwner, and it deletes the tree along with itself.
    PlotPresenter *makeRoot()
    {
        root = new PlotPresenter(this);
        return root;
    }
    // Only records the new root. It neither reparents the pane nor deletes the old one, so the
    // parent and the deletions checked after a removal are the presenter's own work.
    void setRootPlot(PlotPresenter *plot) override
    {
        root = plot;
        ++replacements;
    }
};

// The names of the signals an object emits, in order.
class SignalLog : public QObject
{
    Q_OBJECT

public:
    explicit SignalLog(QObject *source)
    {
        // Looks up its own slot by normalized signature. The slot takes no arguments, so signals
        // with any arguments can be connected to it.
        const QMetaMethod recorder = metaObject()->method(metaObject()->indexOfSlot("record()"));
        const QMetaObject *meta = source->metaObject();
        // Starting at QObject's method count leaves out the signals every QObject has, such as
        // destroyed and objectNameChanged. Tests that expect an empty log depend on this.
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                connect(source, meta->method(i), this, recorder);
        }
    }
    QStringList names;
    int count(const QString &name) const { return int(names.count(name)); }

public Q_SLOTS:
    void record()
    {
        // sender and senderSignalIndex are valid only while a slot is running from a direct
        // connection, so the name is taken at once. One slot can thus serve all signals.
        names.append(
            QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name()));
    }
};

// deleteLater takes effect only when control returns to an event loop, and these tests do not run
// one. Sending the DeferredDelete events by hand, for all receivers, stands in for that return.
void deleteLaterNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Starts from a new setting, so maxOverride is 0. A setting read from JSON has 1 there, and rows
// that go through JSON must set it in their expected value.
PlotChannelSettings ch(TorvakId::Raw id)
{
    PlotChannelSettings settings;
    settings.channelID = TorvakId(id);
    return settings;
}

// Appends in the order given, without sorting. Each colour is named after its point, 2 becoming
// "#2", so a point that moves can still be told from the others.
PlotChannelSettings withPoints(PlotChannelSettings settings, const QList<double> &values)
{
    for (double value : values)
        settings.colorPoints.append({value, QStringLiteral("#%1").arg(int(value))});
    return settings;
}

PlotChannelSettings withCentres(PlotChannelSettings settings, const QList<double> &values,
                                bool visible = true)
{
    for (double value : values)
        settings.rangeCentres.append({value, visible});
    return settings;
}

// Multiplies rather than adding up the step, so rounding errors do not accumulate: series(4, 0,
// 0.1) gives 0, 0.1, 0.2 and a value next to 0.3.
QList<double> series(int count, double start, double step)
{
    QList<double> values;
    for (int i = 0; i < count; ++i)
        values.append(start + i * step);
    return values;
}

// JSON written with single quotes, which read as double quotes.
QJsonObject parse(const char *json)
{
    // Like the page files' own reader, this goes through QJsonDocument. An error in a literal
    // stops the run, because an empty object would be refused as a pane and could let a refusal
    // test succeed for the wrong reason.
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(json).replace('\'', '"'), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json);
    return document.object();
}

// The least that fromJson accepts as a leaf: the exact tag and a real bool. All other keys are
// absent, so each value read from it is the reader's default.
const char *leafJson = "{'object': 'PlotPresenter', 'hasChildren': false}";

// A leaf with something in every field the user can set.
void fillLeaf(PlotPresenter &pane)
{
    // The plot type has to be set first: changing it clears full fidelity, which is set further
    // down.
    pane.set_plotType(PlotPresenter::ScatterPlot);
    pane.addChannel(7);
    pane.addChannel(8);
    pane.setAllChannelsToFullFidelity();
    // Makes three centres that are hidden at first; the next call shows the middle one.
    // treeRoundTrip expects exactly hidden, visible, hidden.
    pane.setRangeCount(0, 3);
    pane.rangeBoxSet(0, 1, true);
    pane.setColorPointCount(1, 2);
    pane.setColorPoint(1, 1, 12.5, QStringLiteral("#ff00ff"));
    pane.set_events({3, 9});
    pane.set_drawConnectingLines(true);
    pane.set_markerType(PlotPresenter::squareMarker);
    pane.set_showRaceMilestones(true);
    pane.set_showCornersAndStraights(true);
    pane.set_showXAxis(true);
    pane.set_trackMapCarCentricView(true);
    pane.set_trackMapCameraRotation(90.0);
    pane.set_trackMapCameraZoom(1.5);
    pane.floatingGaugesPresenter()->addGauge();
    pane.lapMatrixPresenter()->set_displayMode(2);
}

// Compares plot values only, not the position in the tree, so an inner node can be compared with a
// leaf. A failing QCOMPARE returns from this helper but not from the calling test, which runs on
// and is still reported as failed.
void compareLeaves(const PlotPresenter &a, const PlotPresenter &b)
{
    QCOMPARE(a.plotType(), b.plotType());
    QVERIFY(sameSettings(a.channelSettings(), b.channelSettings()));
    QCOMPARE(a.events(), b.events());
    QCOMPARE(a.drawConnectingLines(), b.drawConnectingLines());
    QCOMPARE(a.markerType(), b.markerType());
    QCOMPARE(a.showRaceMilestones(), b.showRaceMilestones());
    QCOMPARE(a.showCornersAndStraights(), b.showCornersAndStraights());
    QCOMPARE(a.showXAxis(), b.showXAxis());
    QCOMPARE(a.showYAxis(), b.showYAxis());
    QCOMPARE(a.trackMapCarCentricView(), b.trackMapCarCentricView());
    QCOMPARE(a.trackMapCameraRotation(), b.trackMapCameraRotation());
    QCOMPARE(a.trackMapCameraZoom(), b.trackMapCameraZoom());
    QCOMPARE(a.floatingGaugesPresenter()->gauges(), b.floatingGaugesPresenter()->gauges());
    QCOMPARE(a.lapMatrixPresenter()->displayMode(), b.lapMatrixPresenter()->displayMode());
}

using Operation = std::function<QVariant(PlotPresenter &)>;

} // namespace

// Lets a std::function travel through a test data column. The macro specializes a Qt template and
// therefore has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class TestPlotPresenter : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestRoot> page;

private Q_SLOTS:
    void initTestCase() { registerPlotPresenter(); }
    // Runs before every test function and every data row, so no row sees panes left by another.
    void init() { page = std::make_unique<TestRoot>(); }
    void cleanup()
    {
        // Deleting the page takes the current tree with it. The flush afterwards removes panes
        // that were taken out of the tree and still wait for deletion, so they cannot act in the
        // next test.
        page.reset();
        deleteLaterNow();
    }

    // --- Tree --------------------------------------------------------------------------------

    void splitMovesThePlotIntoOneChild_data()
    {
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<PlotPresenter::SplitDirection>("direction");
        QTest::addColumn<bool>("firstKeepsPlot");

        // The operation names the side where the new pane appears. Up and left put it first, so
        // the old plot becomes the second child; down and right leave the old plot first.
        QTest::newRow("up") << QByteArray("addUp") << PlotPresenter::Vertical << false;
        QTest::newRow("down") << QByteArray("addDown") << PlotPresenter::Vertical << true;
        QTest::newRow("left") << QByteArray("addLeft") << PlotPresenter::Horizontal << false;
        QTest::newRow("right") << QByteArray("addRight") << PlotPresenter::Horizontal << true;
    }

    void splitMovesThePlotIntoOneChild()
    {
        QFETCH(QByteArray, operation);
        QFETCH(PlotPresenter::SplitDirection, direction);
        QFETCH(bool, firstKeepsPlot);

        PlotPresenter *root = page->makeRoot();
        fillLeaf(*root);
        // Logging begins after the pane is filled, so only signals of the split itself are
        // recorded.
        SignalLog log(root);
        // Calling by name also proves that the operation is known to the meta-object, as QML
        // needs.
        QVERIFY(QMetaObject::invokeMethod(root, operation.constData()));

        QVERIFY(root->hasChildren());
        QCOMPARE(root->splitDirection(), direction);
        QCOMPARE(root->splitRatio(), 0.5);
        PlotPresenter *kept = firstKeepsPlot ? root->firstChild() : root->secondChild();
        PlotPresenter *added = firstKeepsPlot ? root->secondChild() : root->firstChild();
        QVERIFY(kept && added && kept != added);
        // After the split the root still holds its former plot values, although it no longer shows
        // them, and so serves as the reference for the copy.
        compareLeaves(*kept, *root);
        // The copy keeps the channels' full fidelity and the gauges' ids.
        QVERIFY(kept->channelSettings().at(0).fullFidelity);

        // The added pane must equal one made on its own, so nothing of the old plot leaks into it.
        PlotPresenter fresh;
        compareLeaves(*added, fresh);
        QVERIFY(!added->showXAxis() && !added->showYAxis());
        for (PlotPresenter *child : {kept, added}) {
            QCOMPARE(child->parent(), root);
            QVERIFY(child->canRemove());
            QVERIFY(child->canSplit());
        }
        // One notice of the change at the root, after the structure is complete.
        QCOMPARE(log.names.last(), QStringLiteral("layoutChanged"));
        QCOMPARE(log.count(QStringLiteral("layoutChanged")), 1);
    }

    // An inner node has no plot to make room beside.
    void splitOfAnInnerNodeDoesNothing()
    {
        PlotPresenter *root = page->makeRoot();
        root->addUp();
        PlotPresenter *first = root->firstChild();
        PlotPresenter *second = root->secondChild();
        SignalLog log(root);
        for (const char *operation : {"addUp", "addDown", "addLeft", "addRight"})
            QVERIFY(QMetaObject::invokeMethod(root, operation));
        QCOMPARE(root->firstChild(), first);
        QCOMPARE(root->secondChild(), second);
        QCOMPARE(root->splitDirection(), PlotPresenter::Vertical);
        // Still two descendants, so no pane was created and then dropped.
        QCOMPARE(root->findChildren<PlotPresenter *>().size(), 2);
        QVERIFY(log.names.isEmpty());
    }

    void splittingStopsAtTheFifthLevel()
    {
        PlotPresenter *pane = page->makeRoot();
        // Four splits, each in the first child, lead from the root at level one to a leaf at level
        // five. Every split adds two panes, which makes 1 + 4 * 2 = 9 in total.
        for (int level = 0; level < 4; ++level) {
            QVERIFY(pane->canSplit());
            pane->addUp();
            pane = pane->firstChild();
        }
        // The last split made two panes at the same depth. The sibling is reached through the
        // parent, and both have to refuse.
        PlotPresenter *newest[] = {pane,
                                   qobject_cast<PlotPresenter *>(pane->parent())->secondChild()};
        for (PlotPresenter *leaf : newest)
            QVERIFY(!leaf->canSplit());
        const auto all = page->findChildren<PlotPresenter *>();
        QCOMPARE(all.size(), 9);
        for (PlotPresenter *other : all) {
            // canSplit depends on the level and not on being a leaf: the inner nodes on levels one
            // to four still answer true, though splitting them does nothing.
            if (other != newest[0] && other != newest[1])
                QVERIFY(other->canSplit());
        }
    }

    void removingAChildOfTheRootMakesItsSiblingTheRoot()
    {
        PlotPresenter *root = page->makeRoot();
        root->addUp();
        // QPointers turn null when their object is destroyed, so the test can tell a pane that is
        // waiting for deletion from one that is gone.
        QPointer<PlotPresenter> removed = root->firstChild();
        QPointer<PlotPresenter> kept = root->secondChild();
        QPointer<PlotPresenter> oldRoot = root;
        kept->addChannel(5);
        SignalLog log(kept);

        removed->remove();
        // With one child left there is nothing to split, so the sibling takes the root's place.
        // The page is told of it and becomes its parent, and a root cannot be removed.
        QCOMPARE(page->root, kept.data());
        QCOMPARE(kept->parent(), page.get());
        QVERIFY(!kept->canRemove());
        QVERIFY(kept->canSplit());
        // The removed pane's channels are no longer plotted: the layout recollects.
        QVERIFY(log.count(QStringLiteral("childPlottedChannelIdsChanged")) == 1);
        // Views bound to the old panes stay valid until control returns to the event loop.
        QVERIFY(removed && oldRoot);
        deleteLaterNow();
        QVERIFY(!removed && !oldRoot);
        // The sibling was a child of the old root. It survives only because it was given its new
        // parent before the old root was deleted.
        QVERIFY(kept);
        QCOMPARE(kept->channelSettingsCount(), 1);
    }

    // A removal at the third level puts the sibling into the grandparent, in the place its
    // parent had.
    void removingDeeperKeepsThePlace_data()
    {
        // The four rows cover both positions of the parent under the root and both positions of
        // the removed pane under that parent.
        QTest::addColumn<bool>("parentIsFirst");
        QTest::addColumn<bool>("removeFirst");
        QTest::newRow("first's first") << true << true;
        QTest::newRow("first's second") << true << false;
        QTest::newRow("second's first") << false << true;
        QTest::newRow("second's second") << false << false;
    }

    void removingDeeperKeepsThePlace()
    {
        QFETCH(bool, parentIsFirst);
        QFETCH(bool, removeFirst);
        PlotPresenter *root = page->makeRoot();
        root->addUp();
        QPointer<PlotPresenter> parent = parentIsFirst ? root->firstChild() : root->secondChild();
        PlotPresenter *other = parentIsFirst ? root->secondChild() : root->firstChild();
        // Turns the chosen child into an inner node with two leaves at the third level. One of
        // them is removed, and the other has to move up.
        parent->addLeft();
        QPointer<PlotPresenter> removed =
            removeFirst ? parent->firstChild() : parent->secondChild();
        QPointer<PlotPresenter> sibling =
            removeFirst ? parent->secondChild() : parent->firstChild();
        SignalLog log(root);

        removed->remove();
        // The sibling must land on the side its parent had. Landing on the other side would swap
        // the two halves of the layout on screen.
        QCOMPARE(parentIsFirst ? root->firstChild() : root->secondChild(), sibling.data());
        QCOMPARE(parentIsFirst ? root->secondChild() : root->firstChild(), other);
        QCOMPARE(sibling->parent(), root);
        QVERIFY(sibling->canRemove());
        // The root itself stays, so the page must not be asked to replace it.
        QCOMPARE(page->replacements, 0);
        QVERIFY(log.count(parentIsFirst ? QStringLiteral("firstChildChanged")
                                        : QStringLiteral("secondChildChanged")) == 1);
        QCOMPARE(log.names.last(), QStringLiteral("layoutChanged"));
        QCOMPARE(log.count(QStringLiteral("layoutChanged")), 1);
        deleteLaterNow();
        // The emptied parent goes together with the removed pane, while the sibling has already
        // left it and lives on.
        QVERIFY(!removed && !parent && sibling);

        // The moved pane is wired to its new parent: its changes reach the root.
        log.names.clear();
        sibling->addChannel(4);
        // Exactly one: none would mean that the moved pane was not connected to the root, two that
        // it was connected twice.
        QCOMPARE(log.count(QStringLiteral("layoutChanged")), 1);
        QCOMPARE(log.count(QStringLiteral("childPlottedChannelIdsChanged")), 1);
    }

    // Panes moved up a level can split again, down to the bottom of the moved subtree.
    void promotionRecomputesCanSplitBelow()
    {
        PlotPresenter *root = page->makeRoot();
        root->addUp();
        PlotPresenter *removed = root->firstChild();
        PlotPresenter *pane = root->secondChild();
        // Three more splits below the root's second child put the last two panes on level five,
        // where splitting stops.
        for (int level = 1; level < 4; ++level) {
            pane->addUp();
            pane = pane->firstChild();
        }
        PlotPresenter *deepest[] = {pane,
                                    qobject_cast<PlotPresenter *>(pane->parent())->secondChild()};
        QVERIFY(!deepest[0]->canSplit() && !deepest[1]->canSplit());
        QSignalSpy spy(deepest[0], &PlotPresenter::canSplitChanged);

        // The whole right subtree moves up one level, so the deepest panes go from level five to
        // four. The change has to be carried down through the subtree, not only to the pane that
        // takes the root's place.
        removed->remove();
        QVERIFY(deepest[0]->canSplit());
        QVERIFY(deepest[1]->canSplit());
        QCOMPARE(spy.size(), 1);
    }

    // A file's inner node with one child: removing that child leaves the node as an empty leaf.
    void removingTheOnlyChildLeavesAnEmptyLeaf()
    {
        // The file names only child1, holding channel 5 and event 2. Both must vanish from the
        // collectors once that child is removed.
        const QJsonObject object =
            parse("{'object': 'PlotPresenter', 'hasChildren': true, 'splitType': 0, 'splitRatio': "
                  "0.3, 'child1': {'object': 'PlotPresenter', 'hasChildren': false, "
                  "'channelSettings': [{'channelID': 5}], 'events': [2]}}");
        PlotPresenter *root = page->makeRoot();
        QVERIFY(root->fromJson(object));
        QVERIFY(root->firstChild() && !root->secondChild());
        QPointer<PlotPresenter> only = root->firstChild();
        SignalLog log(root);

        only->remove();
        QVERIFY(!root->hasChildren());
        QVERIFY(!root->firstChild() && !root->secondChild());
        // There is no sibling to promote, so the root stays the same object and becomes a leaf
        // instead of being replaced.
        QCOMPARE(page->root, root);
        QVERIFY(root->collectPlottedChannelIds().isEmpty());
        QVERIFY(root->collectDrawnEventIds().isEmpty());
        QCOMPARE(log.names.last(), QStringLiteral("layoutChanged"));
        QVERIFY(log.count(QStringLiteral("childPlottedChannelIdsChanged")) == 1);
        QVERIFY(log.count(QStringLiteral("hasChildrenChanged")) == 1);
        // Without this an inner node with no children would be written out, and the layout would
        // change form when read again.
        QCOMPARE(root->toJson().value(QStringLiteral("hasChildren")), QJsonValue(false));
        deleteLaterNow();
        QVERIFY(!only);
        // The leaf can be split again as any other.
        root->addDown();
        QVERIFY(root->firstChild() && root->secondChild());
    }

    // A root that no page holds has nothing to hand its remaining child to.
    void removalUnderAFreeRootChangesNothing()
    {
        // On the stack, without a parent, so no PlotRootOwner can be found. Carrying out the
        // removal would leave the remaining child without an owner, so both children stay.
        PlotPresenter root;
        root.addUp();
        PlotPresenter *first = root.firstChild();
        PlotPresenter *second = root.secondChild();
        first->remove();
        QCOMPARE(root.firstChild(), first);
        QCOMPARE(root.secondChild(), second);
        // Called directly with null, both steps of a removal leave the tree alone instead of
        // putting a null child into it.
        root.promoteChildToReplaceThis(nullptr);
        root.replaceChildWithGrandchild(first, nullptr);
        QCOMPARE(root.firstChild(), first);
    }

    // Each edit anywhere in the tree reaches the root, and through it the page's file, once.
    void editsReachTheRootOnce_data()
    {
        // The two numbers say how often the root must report changed channels and changed events.
        // The layout notice is expected once in each row and has no column.
        QTest::addColumn<Operation>("edit");
        QTest::addColumn<int>("plotted");
        QTest::addColumn<int>("drawn");

        // A leaf on the third level, so its signals have to pass through an inner node before they
        // reach the root. The rows capture this lambda by value because they run after this
        // function has returned.
        auto leaf = [](PlotPresenter &root) {
            return root.secondChild()->firstChild();
        };
        QTest::newRow("add a channel") << Operation([=](PlotPresenter &r) {
            leaf(r)->addChannel(3);
            return QVariant();
        }) << 1 << 0;
        // Changing a limit leaves the channel ids alone, yet the notice comes: any change of the
        // channel settings makes the layout collect again.
        QTest::newRow("edit a setting") << Operation([=](PlotPresenter &r) {
            return QVariant(leaf(r)->setChannelSetting(0, QStringLiteral("maxOverride"), 9));
        }) << 1 << 0;
        QTest::newRow("events") << Operation([=](PlotPresenter &r) {
            leaf(r)->set_events({4});
            return QVariant();
        }) << 0 << 1;
        // Changing the plot type clears full fidelity, which is part of what the collector
        // reports, so the channels are reported along with the layout.
        QTest::newRow("plot type") << Operation([=](PlotPresenter &r) {
            leaf(r)->set_plotType(PlotPresenter::TrackMap);
            return QVariant();
        }) << 1 << 0;
        // An edit of an inner node, which has to reach the root just as one of a leaf does.
        QTest::newRow("inner split ratio") << Operation([](PlotPresenter &r) {
            r.secondChild()->set_splitRatio(0.25);
            return QVariant();
        }) << 0 << 0;
        QTest::newRow("axis") << Operation([=](PlotPresenter &r) {
            leaf(r)->set_showYAxis(true);
            return QVariant();
        }) << 0 << 0;
        QTest::newRow("camera") << Operation([=](PlotPresenter &r) {
            leaf(r)->set_trackMapCameraZoom(2.0);
            return QVariant();
        }) << 0 << 0;
        QTest::newRow("gauge") << Operation([=](PlotPresenter &r) {
            leaf(r)->floatingGaugesPresenter()->addGauge();
            return QVariant();
        }) << 0 << 0;
        // The copy takes over the same channels and events, and the new pane has none. What is
        // collected stays the same, so only the layout is reported.
        QTest::newRow("split a leaf") << Operation([=](PlotPresenter &r) {
            leaf(r)->addRight();
            return QVariant();
        }) << 0 << 0;
        QTest::newRow("lap matrix display mode") << Operation([=](PlotPresenter &r) {
            return QVariant(leaf(r)->lapMatrixPresenter()->set_displayMode(2));
        }) << 0 << 0;
    }

    void editsReachTheRootOnce()
    {
        QFETCH(Operation, edit);
        QFETCH(int, plotted);
        QFETCH(int, drawn);
        PlotPresenter *root = page->makeRoot();
        root->addUp();
        root->secondChild()->addLeft();
        // Done before logging starts. It gives the leaf a setting at index 0, which the row that
        // edits a setting needs.
        root->secondChild()->firstChild()->addChannel(1);
        SignalLog log(root);
        edit(*root);
        // The count is exact in both directions: a missing notice would leave the edit out of the
        // page's file, and a second one would repeat the work behind it.
        QCOMPARE(log.count(QStringLiteral("layoutChanged")), 1);
        QCOMPARE(log.count(QStringLiteral("childPlottedChannelIdsChanged")), plotted);
        QCOMPARE(log.count(QStringLiteral("childDrawnEventIdsChanged")), drawn);
    }

    // Full fidelity is asked for by the plot that needs it, not by another plot type.
    void plotTypeChangeClearsFullFidelity()
    {
        PlotPresenter pane;
        pane.addChannel(1);
        pane.addChannel(2);
        pane.setAllChannelsToFullFidelity();
        QSignalSpy spy(&pane, &PlotPresenter::channelSettingsChanged);
        pane.set_plotType(PlotPresenter::TrackMap);
        // Two channels are changed but reported together in one notice.
        QCOMPARE(spy.size(), 1);
        for (const PlotChannelSettings &settings : pane.channelSettings())
            QVERIFY(!settings.fullFidelity);
        pane.set_plotType(PlotPresenter::LinePlot);
        // The second change finds no full fidelity left to clear, and the notice is still sent. A
        // listener must not take it as proof that the list differs.
        QCOMPARE(spy.size(), 2);
    }

    void collectorsWalkTheLeaves()
    {
        PlotPresenter root;
        root.addChannel(99); // stays with the node after the split, where nothing reads it
        root.set_events({98});
        root.addDown();
        PlotPresenter *first = root.firstChild();
        PlotPresenter *second = root.secondChild();
        // addDown copied channel 99 into the first child, so it is cleared there before the new
        // channels go in. The event 98 is replaced by set_events below.
        first->clearChannelSettings();
        first->addChannel(10);
        // Marks only the channels present at this moment: 10 becomes full, while 11, added
        // afterwards, does not.
        first->setAllChannelsToFullFidelity();
        first->addChannel(11);
        first->set_events({1, 2});
        second->addChannel(12);
        second->set_events({2});

        using P = PlotPresenter::PlottedChannel;
        const QList<P> expected{{10, true}, {11, false}, {12, false}};
        QCOMPARE(root.collectPlottedChannelIds(), expected);
        // The first child is walked before the second, and event 2 is listed twice because both
        // leaves draw it. Whoever needs distinct ids has to remove the duplicates.
        QCOMPARE(root.collectDrawnEventIds(), (QList<int>{1, 2, 2}));
        QCOMPARE(root.channelSettingsCount(), 1);
    }

    void companionsGoWithThePane()
    {
        auto *pane = new PlotPresenter;
        QPointer<QObject> gauges = pane->floatingGaugesPresenter();
        QPointer<QObject> lapMatrix = pane->lapMatrixPresenter();
        QPointer<QObject> model = pane->channelSetupModel();
        // Only the gauges are a QObject child and so go with the pane by themselves. The lap
        // matrix and the setup model have no parent, so the pane has to delete them explicitly.
        QCOMPARE(gauges->parent(), pane);
        QVERIFY(!lapMatrix->parent() && !model->parent());
        delete pane;
        QVERIFY(!gauges && !lapMatrix && !model);
    }

    // The lap matrix of a pane follows the pane's channels.
    void lapMatrixReadsThePanesChannels()
    {
        PlotPresenter pane;
        // Set before the channels are added, because this plot type accepts the same channel
        // twice, as the second addChannel below needs.
        pane.set_plotType(PlotPresenter::LapMatrix);
        pane.addChannel(4);
        LapMatrixPresenter *lapMatrix = pane.lapMatrixPresenter();
        // Asking again gives the same object, so a view may keep the pointer it got first.
        QCOMPARE(pane.lapMatrixPresenter(), lapMatrix);
        pane.addChannel(4);
        // The lap matrix reads its channels through this child of the pane. It must pass a change
        // on exactly once and show the new state when it does.
        auto *source = pane.findChild<LapMatrixPane *>();
        QVERIFY(source);
        QSignalSpy spy(source, &LapMatrixPane::channelSettingsChanged);
        pane.channelHighlightToggle(4);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(source->channelSettings().size(), 2);
        // With channel 4 present twice, the first of the two settings carries the highlight.
        QVERIFY(source->channelSettings().at(0).highlighted);
    }

    // --- Channel-settings operations ------------------------------------------------------

    void channelOperations_data()
    {
        // Each row holds the starting list, the plot type, the operation, the list expected
        // afterwards, how many channelSettingsChanged signals it may send and what it returns. An
        // operation that changes nothing must have 0 notices, which keeps views from refreshing in
        // vain.
        QTest::addColumn<PlotChannelSettingsList>("initial");
        QTest::addColumn<PlotPresenter::PlotType>("plotType");
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<PlotChannelSettingsList>("expected");
        QTest::addColumn<int>("notices");
        QTest::addColumn<QVariant>("result");

        const auto line = PlotPresenter::LinePlot;
        const PlotChannelSettingsList abc{ch(1), ch(2), ch(3)};
        // Wraps a lambda in the exact type of the column, as the stream operator of a data row
        // takes the type from its argument.
        auto op = [](auto f) {
            return Operation([f](PlotPresenter &p) { return f(p); });
        };
        // An invalid QVariant, the result of operations that return nothing.
        auto none = QVariant();

        // A line plot refuses a channel it already has, so the second call neither adds nor
        // notifies. The next row shows that a lap matrix takes both.
        QTest::newRow("add twice to a line plot")
            << PlotChannelSettingsList{} << line << op([](PlotPresenter &p) {
                   p.addChannel(5);
                   p.addChannel(5);
                   return QVariant();
               })
            << PlotChannelSettingsList{ch(5)} << 1 << none;
        QTest::newRow("add twice to a lap matrix")
            << PlotChannelSettingsList{} << PlotPresenter::LapMatrix << op([](PlotPresenter &p) {
                   p.addChannel(5);
                   p.addChannel(5);
                   return QVariant();
               })
            << PlotChannelSettingsList{ch(5), ch(5)} << 2 << none;
        {
            // Hidden and highlighted exclude each other: switching one on switches the other off.
            // Both directions are checked, each with a single notice for the two fields.
            PlotChannelSettings hidden = ch(2);
            hidden.hidden = true;
            PlotChannelSettings highlighted = ch(2);
            highlighted.highlighted = true;
            QTest::newRow("highlight a hidden channel")
                << PlotChannelSettingsList{ch(1), hidden} << line << op([](PlotPresenter &p) {
                       p.channelHighlightToggle(2);
                       return QVariant();
                   })
                << PlotChannelSettingsList{ch(1), highlighted} << 1 << none;
            QTest::newRow("hide a highlighted channel")
                << PlotChannelSettingsList{highlighted} << line << op([](PlotPresenter &p) {
                       p.channelHiddenToggle(2);
                       return QVariant();
                   })
                << PlotChannelSettingsList{hidden} << 1 << none;
        }
        // Only the first match goes; the second setting of channel 1 stays.
        QTest::newRow("remove the first of a channel")
            << PlotChannelSettingsList{ch(1), ch(2), ch(1)} << line << op([](PlotPresenter &p) {
                   p.removeChannel(1);
                   return QVariant();
               })
            << PlotChannelSettingsList{ch(2), ch(1)} << 1 << none;
        QTest::newRow("channel no setting has") << abc << line << op([](PlotPresenter &p) {
            p.removeChannel(9);
            p.channelHighlightToggle(9);
            p.channelHiddenToggle(9);
            return QVariant();
        }) << abc << 0 << none;
        // Unlike addChannel, this does not look for duplicates, not even in a line plot.
        QTest::newRow("append a duplicate") << abc << line << op([](PlotPresenter &p) {
            p.appendChannelSettings(1);
            return QVariant();
        }) << PlotChannelSettingsList{ch(1), ch(2), ch(3), ch(1)}
                                            << 1 << none;
        QTest::newRow("remove at an index") << abc << line << op([](PlotPresenter &p) {
            p.removeChannelSettings(1);
            return QVariant();
        }) << PlotChannelSettingsList{ch(1), ch(3)}
                                            << 1 << none;
        // The target index counts after the element has been taken out: 1, 2, 3 without the 1 is
        // 2, 3, and inserting at 2 gives 2, 3, 1.
        QTest::newRow("move 0 to 2") << abc << line << op([](PlotPresenter &p) {
            p.moveChannelSettings(0, 2);
            return QVariant();
        }) << PlotChannelSettingsList{ch(2), ch(3), ch(1)}
                                     << 1 << none;
        QTest::newRow("move 2 to 0") << abc << line << op([](PlotPresenter &p) {
            p.moveChannelSettings(2, 0);
            return QVariant();
        }) << PlotChannelSettingsList{ch(3), ch(1), ch(2)}
                                     << 1 << none;
        // The list has three entries, so 3 is the first index past the end. Moving an entry onto
        // itself counts as no change, and none of these calls may notify.
        QTest::newRow("bad indexes") << abc << line << op([](PlotPresenter &p) {
            p.moveChannelSettings(1, 1);
            p.moveChannelSettings(0, 3);
            p.moveChannelSettings(-1, 0);
            p.removeChannelSettings(3);
            p.setColorPointCount(3, 2);
            p.setRangeCount(-1, 2);
            p.fillRangeInterpolate(7, 0, 1, 5);
            p.rangeBoxSet(3, 0, true);
            return QVariant(p.rangeBoxToggle(5, 0));
        }) << abc << 0 << QVariant(false);
        QTest::newRow("clear") << abc << line << op([](PlotPresenter &p) {
            p.clearChannelSettings();
            return QVariant();
        }) << PlotChannelSettingsList{}
                               << 1 << none;
        {
            PlotChannelSettings read = ch(4);
            // Read from JSON without a "maxOverride" key, hence 1 and not the 0 of ch(4).
            read.maxOverride = 1.0;
            read.hidden = true;
            QTest::newRow("replace from JSON") << abc << line << op([](PlotPresenter &p) {
                p.setChannelSettingsAsJson(
                    QJsonArray{QJsonObject{{"channelID", 4}, {"hidden", true}}});
                return QVariant();
            }) << PlotChannelSettingsList{read} << 1
                                               << none;
        }
        {
            // The int 5 is converted to the double that the field holds. QML hands whole numbers
            // over as ints, so such values must be accepted.
            PlotChannelSettings five = ch(1);
            five.maxOverride = 5.0;
            QTest::newRow("set a field by name") << abc << line << op([](PlotPresenter &p) {
                return QVariant(p.setChannelSetting(0, QStringLiteral("maxOverride"), 5));
            }) << PlotChannelSettingsList{five, ch(2), ch(3)}
                                                 << 1 << QVariant(true);
            PlotChannelSettings scaled = ch(1);
            scaled.scalingMode = PlotChannelSettings::ScaleFromDatabaseMinMax;
            QTest::newRow("set an enumeration by number")
                << abc << line << op([](PlotPresenter &p) {
                       return QVariant(p.setChannelSetting(0, QStringLiteral("scalingMode"), 2));
                   })
                << PlotChannelSettingsList{scaled, ch(2), ch(3)} << 1 << QVariant(true);
        }
        // true means that the field now holds the value, not that something changed, so it goes
        // together with 0 notices.
        QTest::newRow("set the value a field has") << abc << line << op([](PlotPresenter &p) {
            return QVariant(p.setChannelSetting(1, QStringLiteral("lapStatMode"), 0));
        }) << abc << 0 << QVariant(true);
        QTest::newRow("set a name that is no field") << abc << line << op([](PlotPresenter &p) {
            return QVariant(p.setChannelSetting(0, QStringLiteral("colour"), 1));
        }) << abc << 0 << QVariant(false);
        QTest::newRow("set past the end") << abc << line << op([](PlotPresenter &p) {
            return QVariant(p.setChannelSetting(5, QStringLiteral("hidden"), true));
        }) << abc << 0 << QVariant(false);
        // A value that does not convert is refused, not reported as stored.
        QTest::newRow("set a number from text") << abc << line << op([](PlotPresenter &p) {
            return QVariant(p.setChannelSetting(0, QStringLiteral("maxOverride"), "abc"));
        }) << abc << 0 << QVariant(false);
        // Neither rounded to 3 nor cut to 2. A conversion that loses part of the value counts as a
        // failure, and the field keeps what it had.
        QTest::newRow("set an integer from a fraction") << abc << line << op([](PlotPresenter &p) {
            return QVariant(p.setChannelSetting(0, QStringLiteral("lapStatMode"), 2.5));
        }) << abc << 0 << QVariant(false);
        QTest::newRow("set an integer from NaN") << abc << line << op([](PlotPresenter &p) {
            return QVariant(p.setChannelSetting(0, QStringLiteral("lapStatMode"),
                                                std::numeric_limits<double>::quiet_NaN()));
        }) << abc << 0 << QVariant(false);
        // An invalid QVariant does not reset the field to a default.
        QTest::newRow("set an empty value") << abc << line << op([](PlotPresenter &p) {
            return QVariant(p.setChannelSetting(0, QStringLiteral("maxOverride"), QVariant()));
        }) << abc << 0 << QVariant(false);
        {
            PlotChannelSettings full1 = ch(1);
            full1.fullFidelity = true;
            PlotChannelSettings full2 = ch(2);
            full2.fullFidelity = true;
            // The second call finds both channels already full and sends no further notice.
            QTest::newRow("full fidelity twice")
                << PlotChannelSettingsList{ch(1), ch(2)} << line << op([](PlotPresenter &p) {
                       p.setAllChannelsToFullFidelity();
                       p.setAllChannelsToFullFidelity();
                       return QVariant();
                   })
                << PlotChannelSettingsList{full1, full2} << 1 << none;
        }

        // Colour points.
        {
            PlotChannelSettings points = withPoints(ch(1), {1, 2, 3});
            PlotChannelSettings moved = points;
            // Index 1 changes from 2 to 0.5, giving 1, 0.5, 3, and sorting makes that 0.5, 1, 3.
            // The edited point is now at index 0, so a caller cannot go on using its old index.
            moved.colorPoints = {{0.5, QStringLiteral("#new")},
                                 {1, QStringLiteral("#1")},
                                 {3, QStringLiteral("#3")}};
            QTest::newRow("a point moved below the first goes first")
                << PlotChannelSettingsList{points} << line << op([](PlotPresenter &p) {
                       p.setColorPoint(0, 1, 0.5, QStringLiteral("#new"));
                       return QVariant();
                   })
                << PlotChannelSettingsList{moved} << 1 << none;
            // The first call repeats what point 1 already holds. The second uses index 3, one past
            // the three points. Neither notifies.
            QTest::newRow("a point set to what it is")
                << PlotChannelSettingsList{points} << line << op([](PlotPresenter &p) {
                       p.setColorPoint(0, 1, 2, QStringLiteral("#2"));
                       p.setColorPoint(0, 3, 2, QStringLiteral("#2"));
                       return QVariant();
                   })
                << PlotChannelSettingsList{points} << 0 << none;
        }
        {
            // The added point has value 0 and no colour. Sorting puts it before 5 and 10 and not
            // at the end, where a plain resize would leave it.
            PlotChannelSettings grown = withPoints(ch(1), {5, 10});
            grown.colorPoints.prepend({0, QString()});
            QTest::newRow("point count grows with zeros, sorted")
                << PlotChannelSettingsList{withPoints(ch(1), {5, 10})} << line
                << op([](PlotPresenter &p) {
                       p.setColorPointCount(0, 3);
                       return QVariant();
                   })
                << PlotChannelSettingsList{grown} << 1 << none;
        }
        // A negative count is ignored and not taken as 0, which would empty the list.
        QTest::newRow("negative point count")
            << PlotChannelSettingsList{withPoints(ch(1), {5, 10})} << line
            << op([](PlotPresenter &p) {
                   p.setColorPointCount(0, -1);
                   return QVariant();
               })
            << PlotChannelSettingsList{withPoints(ch(1), {5, 10})} << 0 << none;
        {
            // Too large a count is cut to the limit and still applied, unlike the fills further
            // down, which refuse a request beyond it.
            PlotChannelSettings capped = ch(1);
            capped.colorPoints.resize(PlotChannelSettings::maxListCount);
            QTest::newRow("point count is capped")
                << PlotChannelSettingsList{ch(1)} << line << op([](PlotPresenter &p) {
                       p.setColorPointCount(0, 1000000);
                       return QVariant();
                   })
                << PlotChannelSettingsList{capped} << 1 << none;
        }
        {
            // Replaces all points at once. The bare 7 is not a map and becomes the empty point at
            // 0, which sorting then puts first.
            PlotChannelSettings bands = ch(1);
            bands.colorPoints = {
                {0, QString()}, {2, QStringLiteral("c2")}, {10, QStringLiteral("c1")}};
            QTest::newRow("bands are sorted")
                << PlotChannelSettingsList{ch(1)} << line << op([](PlotPresenter &p) {
                       p.setColorBands(0,
                                       {QVariantMap{{"value", 10}, {"color", "c1"}},
                                        QVariantMap{{"value", 2}, {"color", "c2"}}, QVariant(7)});
                       return QVariant();
                   })
                << PlotChannelSettingsList{bands} << 1 << none;
        }

        // Range centres.
        QTest::newRow("increment 2.5")
            << PlotChannelSettingsList{ch(1)} << line << op([](PlotPresenter &p) {
                   p.fillRangeIncrement(0, 0, 10, 2.5);
                   return QVariant();
               })
            << PlotChannelSettingsList{withCentres(ch(1), {0, 2.5, 5, 7.5, 10})} << 1 << none;
        // 10 / 3 is 3.33, so 3 whole steps fit and make 4 centres. The end value 10 is not added.
        QTest::newRow("increment 3 truncates")
            << PlotChannelSettingsList{ch(1)} << line << op([](PlotPresenter &p) {
                   p.fillRangeIncrement(0, 0, 10, 3);
                   return QVariant();
               })
            << PlotChannelSettingsList{withCentres(ch(1), {0, 3, 6, 9})} << 1 << none;
        // The step's sign has to match the direction: (0 - 10) / -5 is 2 steps, and the centres
        // stay in the order they were made.
        QTest::newRow("increment downwards")
            << PlotChannelSettingsList{ch(1)} << line << op([](PlotPresenter &p) {
                   p.fillRangeIncrement(0, 10, 0, -5);
                   return QVariant();
               })
            << PlotChannelSettingsList{withCentres(ch(1), {10, 5, 0})} << 1 << none;
        // In doubles 0.3 / 0.1 comes out just below 3. Plain truncation would give 2 steps and
        // lose the last centre, so the count needs some tolerance.
        QTest::newRow("increment reaching its end in floating point")
            << PlotChannelSettingsList{ch(1)} << line << op([](PlotPresenter &p) {
                   p.fillRangeIncrement(0, 0, 0.3, 0.1);
                   return QVariant();
               })
            << PlotChannelSettingsList{withCentres(ch(1), series(4, 0, 0.1))} << 1 << none;
        // In turn: 101 centres are above the limit, a step of 0 never arrives, a step of 20
        // overshoots the span of 10, and 1e300 / 1e-300 overflows to infinity and cannot become a
        // count. Each leaves the list as it was.
        QTest::newRow("increments out of bounds")
            << PlotChannelSettingsList{ch(1)} << line << op([](PlotPresenter &p) {
                   p.fillRangeIncrement(0, 0, 100, 1);
                   p.fillRangeIncrement(0, 0, 10, 0);
                   p.fillRangeIncrement(0, 0, 10, 20);
                   p.fillRangeIncrement(0, 0, 1e300, 1e-300);
                   return QVariant();
               })
            << PlotChannelSettingsList{ch(1)} << 0 << none;
        // The count includes both ends, so the step is (1 - 0) / (5 - 1) = 0.25.
        QTest::newRow("interpolate 5")
            << PlotChannelSettingsList{ch(1)} << line << op([](PlotPresenter &p) {
                   p.fillRangeInterpolate(0, 0, 1, 5);
                   return QVariant();
               })
            << PlotChannelSettingsList{withCentres(ch(1), {0, 0.25, 0.5, 0.75, 1})} << 1 << none;
        // One limit for the fills, the counts and the dialog.
        QTest::newRow("interpolate up to the limit")
            << PlotChannelSettingsList{ch(1)} << line << op([](PlotPresenter &p) {
                   p.fillRangeInterpolate(0, 0, 63, 64);
                   p.fillRangeInterpolate(0, 0, 1, 1);
                   p.fillRangeInterpolate(0, 0, 1, 65);
                   return QVariant();
               })
            << PlotChannelSettingsList{withCentres(ch(1), series(64, 0, 1))} << 1 << none;
        // Three hidden centres at 0 come first, then the middle one is shown. Both calls change
        // something, hence 2 notices.
        QTest::newRow("range count then toggle")
            << PlotChannelSettingsList{ch(1)} << line << op([](PlotPresenter &p) {
                   p.setRangeCount(0, 3);
                   return QVariant(p.rangeBoxToggle(0, 1));
               })
            << PlotChannelSettingsList{[] {
                   PlotChannelSettings s = withCentres(ch(1), {0, 0, 0}, false);
                   s.rangeCentres[1].visible = true;
                   return s;
               }()}
            << 2 << QVariant(true);
        // -1 and 2 lie just outside the two centres. false comes back, and nothing changes.
        QTest::newRow("toggle outside the centres")
            << PlotChannelSettingsList{withCentres(ch(1), {1, 2})} << line
            << op([](PlotPresenter &p) {
                   return QVariant(p.rangeBoxToggle(0, -1) || p.rangeBoxToggle(0, 2));
               })
            << PlotChannelSettingsList{withCentres(ch(1), {1, 2})} << 0 << QVariant(false);
        // -5 is ignored and the largest int is cut to the limit, so only the second call notifies.
        // The added centres are sorted in, which is why the expected list is sorted too.
        QTest::newRow("negative and huge range counts")
            << PlotChannelSettingsList{withCentres(ch(1), {1, 2})} << line
            << op([](PlotPresenter &p) {
                   p.setRangeCount(0, -5);
                   p.setRangeCount(0, std::numeric_limits<int>::max());
                   return QVariant();
               })
            << PlotChannelSettingsList{[] {
                   PlotChannelSettings s = withCentres(ch(1), {1, 2});
                   s.rangeCentres.resize(PlotChannelSettings::maxListCount);
                   std::sort(s.rangeCentres.begin(), s.rangeCentres.end());
                   return s;
               }()}
            << 1 << none;
        // 3 becomes 1.5, and sorting gives 1, 1.5, 2. Box 0 is already visible, so setting it to
        // true sends nothing, and hiding it brings the second notice.
        QTest::newRow("a range value moves into order")
            << PlotChannelSettingsList{withCentres(ch(1), {1, 2, 3})} << line
            << op([](PlotPresenter &p) {
                   p.setRangeValue(0, 2, 1.5);
                   p.rangeBoxSet(0, 0, true);
                   p.rangeBoxSet(0, 0, false);
                   return QVariant();
               })
            << PlotChannelSettingsList{[] {
                   PlotChannelSettings s = withCentres(ch(1), {1, 1.5, 2});
                   s.rangeCentres[0].visible = false;
                   return s;
               }()}
            << 2 << none;
    }

    void channelOperations()
    {
        QFETCH(PlotChannelSettingsList, initial);
        QFETCH(PlotPresenter::PlotType, plotType);
        QFETCH(Operation, operation);
        QFETCH(PlotChannelSettingsList, expected);
        QFETCH(int, notices);
        QFETCH(QVariant, result);

        PlotPresenter pane;
        // The plot type and the starting list are set before the spy exists, so their own notices
        // are not counted.
        pane.set_plotType(plotType);
        pane.storeChannelSettings(initial);
        QSignalSpy spy(&pane, &PlotPresenter::channelSettingsChanged);
        QCOMPARE(operation(pane), result);
        // Compared with sameSettings and printed by hand, since the list type brings no readable
        // failure message. value(0) gives a default setting when the list is empty, so printing
        // cannot run past the end.
        if (!sameSettings(pane.channelSettings(), expected)) {
            qWarning() << "got" << PlotChannelSettings::toJson(pane.channelSettings().value(0));
            QFAIL("settings differ");
        }
        QCOMPARE(spy.size(), notices);
        // The signal carries the list as its argument. It must be the final one, for listeners
        // that use the argument instead of asking the pane.
        if (notices > 0)
            QVERIFY(sameSettings(spy.last().at(0).value<PlotChannelSettingsList>(), expected));
    }

    void getChannelSettingReadsByName()
    {
        PlotPresenter pane;
        // Bit 31 of the id is set, so reading it back as unsigned shows that the sign used in
        // files does not appear here.
        pane.storeChannelSettings({withCentres(ch(0x81000001u), {1})});
        QSignalSpy spy(&pane, &PlotPresenter::channelSettingsChanged);
        QCOMPARE(pane.getChannelSetting(0, QStringLiteral("channelID")).toUInt(), 0x81000001u);
        QCOMPARE(pane.getChannelSetting(0, QStringLiteral("rangeCentres")).value<RangeCentreList>(),
                 (RangeCentreList{{1, true}}));
        // A wrong name or index gives an invalid QVariant, which a caller can tell apart from a
        // stored false or 0.
        QVERIFY(!pane.getChannelSetting(0, QStringLiteral("nothing")).isValid());
        QVERIFY(!pane.getChannelSetting(1, QStringLiteral("hidden")).isValid());
        QCOMPARE(spy.size(), 0);
    }

    // --- Pane JSON -------------------------------------------------------------------------

    void leafDefaultsOfAFile()
    {
        PlotPresenter pane;
        // An absent key does not mean leaving the field alone: the reader has defaults of its own,
        // and the axes, off in a new pane, come out on.
        QVERIFY(pane.fromJson(parse(leafJson)));
        QVERIFY(!pane.hasChildren());
        QCOMPARE(pane.plotType(), PlotPresenter::LinePlot);
        QCOMPARE(pane.channelSettingsCount(), 0);
        QVERIFY(pane.showXAxis() && pane.showYAxis() && pane.trackMapCarCentricView());
        QCOMPARE(pane.trackMapCameraRotation(), 270.0);
        QCOMPARE(pane.trackMapCameraZoom(), 0.9);
        QVERIFY(pane.floatingGaugesPresenter()->gauges().isEmpty());
        QCOMPARE(pane.lapMatrixPresenter()->displayMode(), 0);
        // A new pane, by contrast, has the axes off and the camera at rest.
        PlotPresenter fresh;
        QVERIFY(!fresh.showXAxis() && !fresh.showYAxis() && !fresh.trackMapCarCentricView());
        QCOMPARE(fresh.trackMapCameraRotation(), 0.0);
    }

    void readerRefusesWhatIsNotAPane_data()
    {
        QTest::addColumn<QString>("json");
        // The tag is compared with its letter case, hasChildren has to be a real bool, and an
        // inner node has to give its split type as a number. Unlike the leaf values, these have no
        // default to fall back on.
        QTest::newRow("letter case") << "{'object': 'plotPresenter', 'hasChildren': false}";
        QTest::newRow("no tag") << "{'hasChildren': false}";
        QTest::newRow("numeric hasChildren") << "{'object': 'PlotPresenter', 'hasChildren': 1}";
        QTest::newRow("text splitType")
            << "{'object': 'PlotPresenter', 'hasChildren': true, 'splitType': '1'}";
        QTest::newRow("no splitType") << "{'object': 'PlotPresenter', 'hasChildren': true}";
    }

    void readerRefusesWhatIsNotAPane()
    {
        QFETCH(QString, json);
        PlotPresenter pane;
        QVERIFY(!pane.fromJson(parse(json.toUtf8().constData())));
    }

    void innerNodes_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<PlotPresenter::SplitDirection>("direction");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("second");

        // The members contain %1 themselves. The first arg puts them into the object, and the
        // arg(leaf) in each row then fills every %1 that they brought along.
        auto node = [](const char *members) {
            return QString("{'object': 'PlotPresenter', 'hasChildren': true, %1}").arg(members);
        };
        const QString leaf = QString::fromLatin1(leafJson);
        QTest::newRow("horizontal, no ratio")
            << node("'splitType': 1, 'child1': %1, 'child2': %1").arg(leaf)
            << PlotPresenter::Horizontal << 0.5 << true << true;
        // 1.5 is a number, so the node is not refused. It is not whole, so it reads as 0,
        // vertical, and is not cut to 1, horizontal.
        QTest::newRow("fractional split type")
            << node("'splitType': 1.5, 'splitRatio': 0.2, 'child1': %1, 'child2': %1").arg(leaf)
            << PlotPresenter::Vertical << 0.2 << true << true;
        // A missing child leaves an inner node with one side empty, so code that walks the tree
        // has to check each child for null.
        QTest::newRow("no child2") << node("'splitType': 0, 'child1': %1").arg(leaf)
                                   << PlotPresenter::Vertical << 0.5 << true << false;
        QTest::newRow("child1 not a pane")
            << node("'splitType': 0, 'child1': {'object': 'x'}, 'child2': %1").arg(leaf)
            << PlotPresenter::Vertical << 0.5 << false << true;
        // A share outside 0..1 would give one part a negative size.
        QTest::newRow("ratio beyond 1")
            << node("'splitType': 0, 'splitRatio': 7, 'child1': %1").arg(leaf)
            << PlotPresenter::Vertical << 1.0 << true << false;
        QTest::newRow("ratio below 0")
            << node("'splitType': 0, 'splitRatio': -3, 'child2': %1").arg(leaf)
            << PlotPresenter::Vertical << 0.0 << false << true;
    }

    void innerNodes()
    {
        QFETCH(QString, json);
        QFETCH(PlotPresenter::SplitDirection, direction);
        QFETCH(double, ratio);
        QFETCH(bool, first);
        QFETCH(bool, second);
        PlotPresenter *pane = page->makeRoot();
        QVERIFY(pane->fromJson(parse(json.toUtf8().constData())));
        QVERIFY(pane->hasChildren());
        QCOMPARE(pane->splitDirection(), direction);
        QCOMPARE(pane->splitRatio(), ratio);
        QCOMPARE(pane->firstChild() != nullptr, first);
        QCOMPARE(pane->secondChild() != nullptr, second);
        // Only the panes that were read are left.
        QCOMPARE(pane->findChildren<PlotPresenter *>().size(), int(first) + int(second));
        if (first)
            QVERIFY(pane->firstChild()->canRemove());
    }

    // An inner node without either child would be an area the user can do nothing with: it
    // reads as an empty leaf, which can be used and split again.
    void innerNodeWithoutChildrenIsAnEmptyLeaf()
    {
        PlotPresenter *pane = page->makeRoot();
        // Both children are present but neither is a pane: one is a number, the other has the
        // wrong tag.
        QVERIFY(pane->fromJson(parse("{'object': 'PlotPresenter', 'hasChildren': true, "
                                     "'splitType': 1, 'child1': 5, 'child2': {'object': 'x'}}")));
        QVERIFY(!pane->hasChildren());
        QVERIFY(pane->findChildren<PlotPresenter *>().isEmpty());
        QCOMPARE(pane->toJson().value("hasChildren"), QJsonValue(false));
        pane->addUp();
        QVERIFY(pane->firstChild() && pane->secondChild());
    }

    void deepTreesReadInFull()
    {
        QJsonObject object = parse(leafJson);
        // Wrapping a leaf seven times gives eight levels, more than splitting can produce. The
        // reader has to keep them all, because cutting the tree would lose plots from a file.
        for (int level = 0; level < 7; ++level) {
            object = QJsonObject{{"object", "PlotPresenter"},
                                 {"hasChildren", true},
                                 {"splitType", 0},
                                 {"child1", object},
                                 {"child2", parse(leafJson)}};
        }
        PlotPresenter *root = page->makeRoot();
        QVERIFY(root->fromJson(object));
        int depth = 0;
        for (PlotPresenter *pane = root; pane; pane = pane->firstChild(), ++depth) {
            // The limit on splitting still holds in a tree from a file: depths 0 to 3 may split,
            // deeper panes may not.
            QCOMPARE(pane->canSplit(), depth <= 3);
            if (pane->secondChild())
                QCOMPARE(pane->secondChild()->canSplit(), depth + 1 <= 3);
        }
        QCOMPARE(depth, 8);
    }

    void channelKeys_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<TorvakId::Raw>("channel");
        // An array under "displayedChannels" wins over "channelSettings". In the second row it is
        // an object, so the other key is used.
        QTest::newRow("displayedChannels first")
            << "{'displayedChannels': [{'channelID': 1}], 'channelSettings': [{'channelID': 2}]}"
            << TorvakId::Raw(1);
        QTest::newRow("displayedChannels not an array")
            << "{'displayedChannels': {}, 'channelSettings': [{'channelID': 2}]}"
            << TorvakId::Raw(2);
    }

    void channelKeys()
    {
        QFETCH(QString, json);
        QFETCH(TorvakId::Raw, channel);
        QJsonObject object = parse(json.toUtf8().constData());
        // Added here so that the rows need only name their channel keys.
        object.insert("object", "PlotPresenter");
        object.insert("hasChildren", false);
        PlotPresenter pane;
        QVERIFY(pane.fromJson(object));
        QCOMPARE(pane.channelSettingsCount(), 1);
        QCOMPARE(pane.channelSettings().at(0).channelID.raw(), channel);
        // Both keys are read, but only "channelSettings" is written. Writing the other one too
        // would let it override the settings at the next reading.
        QVERIFY(!pane.toJson().contains("displayedChannels"));
    }

    // Wrongly typed leaf values take their defaults; numbers beyond the enumerations are kept.
    void leafValuesOfAnyType()
    {
        PlotPresenter pane;
        QVERIFY(pane.fromJson(
            parse("{'object': 'PlotPresenter', 'hasChildren': false, 'plotType': 9, 'markerType': "
                  "1e40, 'showXAxis': 'no', 'trackMapCameraZoom': 'x', 'events': [1, '2', 3.5, 4], "
                  "'floatingGauges': 5, 'lapMatrixDisplayMode': 99, 'channelSettings': [7, "
                  "{'channelID': 3}]}")));
        // The unknown plot type 9 is stored as it is and written again below, so opening and
        // saving a file does not change it.
        QCOMPARE(int(pane.plotType()), 9);
        // 1e40 does not fit an int and falls back to the default, unlike the 9 above, which fits
        // and is kept.
        QCOMPARE(pane.markerType(), PlotPresenter::crossMarker);
        QVERIFY(pane.showXAxis());
        QCOMPARE(pane.trackMapCameraZoom(), 0.9);
        // '2' and 3.5 are not whole numbers in JSON and become 0. They keep their places, so the
        // list has as many entries as the file.
        QCOMPARE(pane.events(), (QList<int>{1, 0, 0, 4}));
        QVERIFY(pane.floatingGaugesPresenter()->gauges().isEmpty());
        QCOMPARE(pane.lapMatrixPresenter()->displayMode(), 0);
        // The bare 7 still counts as a setting, with default values, which leaves channel 3 at
        // index 1.
        QCOMPARE(pane.channelSettingsCount(), 2);
        QCOMPARE(pane.channelSettings().at(1).channelID.raw(), 3u);
        QCOMPARE(pane.toJson().value("plotType").toInt(), 9);
    }

    // A tree written and read back is the same tree: structure, ratios, leaf values, gauges and
    // hidden range boxes.
    void treeRoundTrip()
    {
        PlotPresenter *root = page->makeRoot();
        fillLeaf(*root);
        // addLeft puts the empty pane first, so the filled plot is now in the second child. The
        // next split, addDown, hands it on to that node's first child.
        root->addLeft();
        root->set_splitRatio(0.3);
        PlotPresenter *right = root->secondChild();
        right->addDown();
        right->set_splitRatio(0.7);
        fillLeaf(*right->secondChild());
        // Changed after filling, which clears full fidelity in this leaf alone. The two filled
        // leaves therefore differ, and swapping them would be noticed.
        right->secondChild()->set_plotType(PlotPresenter::LapMatrix);
        right->secondChild()->rangeBoxSet(0, 2, false);
        right->secondChild()->floatingGaugesPresenter()->addGauge();

        // The page files' text is the same object as toJson gives.
        JsonTextWriter writer;
        root->writeJson(writer);
        const QByteArray text = writer.take();
        // Parsing the text and comparing objects leaves out spacing and key order, which may
        // differ between the two writers.
        QCOMPARE(QJsonDocument::fromJson(text).object(), root->toJson());
        PlotPresenter read;
        QVERIFY(read.fromJson(QJsonDocument::fromJson(text).object()));
        QCOMPARE(read.toJson(), root->toJson());

        QCOMPARE(read.splitDirection(), PlotPresenter::Horizontal);
        QCOMPARE(read.splitRatio(), 0.3);
        QCOMPARE(read.secondChild()->splitDirection(), PlotPresenter::Vertical);
        QCOMPARE(read.secondChild()->splitRatio(), 0.7);
        compareLeaves(*read.firstChild(), *root->firstChild());
        compareLeaves(*read.secondChild()->firstChild(), *right->firstChild());
        compareLeaves(*read.secondChild()->secondChild(), *right->secondChild());
        const RangeCentreList centres =
            read.secondChild()->secondChild()->channelSettings().at(0).rangeCentres;
        QCOMPARE(centres.size(), 3);
        // Visibility is stored beside the centre values in the file, so it could get lost while
        // the values survive.
        QVERIFY(!centres.at(0).visible && centres.at(1).visible && !centres.at(2).visible);
        // The inner nodes' own former leaf values are not kept.
        QVERIFY(!read.toJson().contains("plotType"));
        // The root still has its old channels in memory, but an inner node writes only its split
        // and its children, so the pane read back has none.
        QCOMPARE(read.channelSettingsCount(), 0);
    }

    // Reading sends nothing to the parent: children are connected once they are read.
    void readingNotifiesNoParent()
    {
        PlotPresenter *root = page->makeRoot();
        fillLeaf(*root);
        root->addUp();
        const QJsonObject object = root->toJson();
        PlotPresenter parent;
        SignalLog log(&parent);
        // Reads the pane found under the given key and makes it a child of the parent. Notices
        // sent while reading would mark a layout as changed merely because it was opened.
        PlotPresenter *child = PlotPresenter::createChildFromJson(
            &parent, QJsonObject{{"c", object}}, QLatin1String("c"));
        QVERIFY(child);
        QVERIFY(log.names.isEmpty());
        // A value that is not a pane gives null, so the caller has to test the result before using
        // it.
        QVERIFY(!PlotPresenter::createChildFromJson(&parent, QJsonObject{{"c", 3}},
                                                    QLatin1String("c")));
        // Once reading is done the connections have to exist at every level: an edit two levels
        // down reaches the parent exactly once.
        child->firstChild()->addChannel(77);
        QCOMPARE(log.count("layoutChanged"), 1);
    }

    // --- QML ---------------------------------------------------------------------------------

    void qmlSeesTheTypes()
    {
        QQmlEngine engine;
        QQmlComponent creatable(&engine);
        creatable.setData("import Torvak 1.0\nPlotPresenter { plotType: PlotPresenter.TrackMap }",
                          QUrl());
        // The caller owns what create returns, hence the unique_ptr. It is null on failure, and
        // the check then prints the component's errors.
        std::unique_ptr<QObject> made(creatable.create());
        QVERIFY2(made, qPrintable(creatable.errorString()));
        QCOMPARE(made->property("plotType").toInt(), int(PlotPresenter::TrackMap));

        QQmlComponent model(&engine);
        model.setData("import Torvak 1.0\nChannelSetupModel {}", QUrl());
        // The type is registered but cannot be created from QML. Its registration supplies the
        // message checked below, while its enumerations stay usable, as LapStatModeRole shows.
        QVERIFY(model.isError());
        QVERIFY(model.errorString().contains("ChannelSetupModel is created by PlotPresenter"));

        // A pane's channel settings are a list of value types there.
        PlotPresenter pane;
        pane.storeChannelSettings({withCentres(ch(12), {1, 2}, false)});
        pane.rangeBoxSet(0, 1, true);
        // Hands the pane from the stack to QML under the name pane. C++ keeps the ownership.
        engine.rootContext()->setContextProperty("pane", &pane);
        QQmlComponent reader(&engine);
        reader.setData("import QtQml 2.15\nimport Torvak 1.0\nQtObject { property var values: ["
                       "pane.channelSettings.length, pane.channelSettings[0].channelID,"
                       " pane.channelSettings[0].rangeCentres[1].visible, PlotPresenter.Horizontal,"
                       " ChannelSetupModel.LapStatModeRole] }",
                       QUrl());
        std::unique_ptr<QObject> read(reader.create());
        QVERIFY2(read, qPrintable(reader.errorString()));
        const QVariantList values = read->property("values").toList();
        // In order: one setting, its id as a plain number, the box shown above, Horizontal as 1,
        // and the role number 258, which is Qt::UserRole (256) + 2. A role inserted before it
        // would shift that last number.
        QCOMPARE(values, (QVariantList{1, 12, true, 1, 258}));
    }
};

// Creates the application object that posted events and the QML engine need. The .moc include
// below covers all three Q_OBJECT classes declared in this source file.
QTEST_MAIN(TestPlotPresenter)
#include "tst_plotpresenter.moc"
