/*
 * Runs the math-channel presenters against a real model on the test's own thread and checks what
 * the dialog would show and what the model then holds. Tests either hand the presenters a list
 * directly through the update methods, or go the whole way: an edit on the selected item, a send
 * to the model, and the model's announcement back. Calls on that second path are queued, so
 * results may be read only after settle() has delivered them. Each test row gets a new model,
 * presenter and store directory.
 */
#include "lvchannelmanager/lvchannelmanager.h"
#include "mathchannels/mathchannelsmodel.h"
#include "mathchannels/mathchannelspresenter.h"
#include "presenter/toastmanager.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Queued calls go to the model and its answers come back: a few rounds deliver them all.
void settle()
{
    // Nothing runs an event loop here, so posted calls are delivered only by these rounds. More
    // than one is made because an answer can itself post another call. Timers do not fire in them,
    // so a test has to make each send itself.
    for (int i = 0; i < 6; ++i)
        QCoreApplication::sendPostedEvents();
}

// Line numbers count from 0, so the default points at the first line of the code and a negative
// one points at no line.
UserCodeDiagnostic diagnostic(const std::string &message, int line = 0)
{
    UserCodeDiagnostic d;
    d.message = message;
    d.line = line;
    return d;
}

// "a,b!,c": the items' names, "!" marking one with a diagnostic; "" is the empty list.
template <typename Properties> QList<Properties> items(const QString &spec)
{
    QList<Properties> out;
    // Splitting an empty string gives one empty part, not none, so without this return "" would
    // announce a single nameless item.
    if (spec.isEmpty())
        return out;
    // Numbering restarts with each call, so a serial goes with the position and not with the name:
    // in "a,b,c" the serial of c is 3, in a later "a,c" it is 2.
    quint64 serial = 0;
    for (QString name : spec.split(u',')) {
        Properties p;
        if (name.endsWith(u'!')) {
            name.chop(1);
            // Three messages but only two with a line, 0 and 2. An item marked "!" therefore has
            // three error rows and two marked lines, which keeps the two counts apart in the
            // checks. The "!" is cut off first, so the text for "b!" reads "ERR000 bad b".
            p.diagnostics = {diagnostic("ERR000 bad " + name.toStdString()),
                             diagnostic("second", -1), diagnostic("third", 2)};
        }
        p.name = name;
        if constexpr (std::is_same_v<Properties, MathChannelsFunctionProperties>)
            p.serial = ++serial;
        out.append(p);
    }
    return out;
}

} // namespace

// The setup dialog's presenters with the math-channel model on the same thread: selection,
// tab rows, flags and the error toast, and what reaches the model.
class tst_MathChannelsPresenters : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The presenter is given a plain pointer to the model and the model one to the channel
    // manager, so each of these must outlive those declared below it.
    std::unique_ptr<LVChannelManager> m_channels;
    std::unique_ptr<MathChannelsModel> m_model;
    std::unique_ptr<MathChannelsPresenter> m_presenter;

    // Both shortcuts go through m_presenter, so they hold only between init() and cleanup(). The
    // pages belong to the presenter and must not be kept beyond it.
    FormulasPresenter *formulas() const { return m_presenter->formulasPresenter(); }
    FunctionsPresenter *functions() const { return m_presenter->functionsPresenter(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode moves the standard locations to separate test directories, so a run leaves the
        // user's own settings and data alone.
        QStandardPaths::setTestModeEnabled(true);
        registerMathChannelsMetaTypes();
    }

    // Runs before every test function and every data row. The warning rule has to be set here and
    // not in initTestCase(), because Qt Test drops it at the end of each test function. The
    // closing settle() delivers what the model and presenter posted while they were set up, so
    // that it cannot arrive in the middle of a test.
    void init()
    {
        // Every queued call names a slot of the model with the model's own argument types.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("cannot take the call")));
        m_dir = std::make_unique<QTemporaryDir>();
        m_channels = std::make_unique<LVChannelManager>();
        // The store file lies in the directory just made for this row, so no formula or function
        // stored by an earlier row is found again.
        m_model = std::make_unique<MathChannelsModel>(
            nullptr, m_channels.get(),
            MathChannelsModel::StorePaths{m_dir->filePath(QStringLiteral("store.json")), {}});
        m_presenter = std::make_unique<MathChannelsPresenter>(nullptr, m_model.get());
        settle();
    }

    void cleanup()
    {
        // Users go before what they use: the presenter before its model, the model before the
        // channel manager, and the directory with the store file last.
        m_presenter.reset();
        m_model.reset();
        m_channels.reset();
        m_dir.reset();
    }

    void beforeAnyAnnouncement()
    {
        // A second presenter on the same model, deliberately without settle(), so that no list has
        // reached it. This state differs from that after an empty list: the index is 0 and not -1,
        // interpolate is false and not true, and the sample interval is 0 and not 0.02. Only
        // valid() tells that index 0 stands for no item yet.
        MathChannelsPresenter presenter(nullptr, m_model.get());
        FormulasPresenter *f = presenter.formulasPresenter();
        QCOMPARE(f->selectedIndex(), 0);
        QVERIFY(!f->valid());
        QVERIFY(!f->errors());
        QCOMPARE(f->tabModel()->rowCount(), 0);
        QCOMPARE(f->selectedFormula()->interpolate(), false);
        QCOMPARE(f->selectedFormula()->sampleIntervalS(), 0.0);
        QCOMPARE(presenter.functionsPresenter()->selectedIndex(), 0);
        QCOMPARE(presenter.currentTabIndex(), 0);
        // As QObject children the two pages are deleted with their presenter.
        QVERIFY(f->parent() == &presenter);
        QVERIFY(presenter.functionsPresenter()->parent() == &presenter);
    }

    // Each row is a small script for both pages: "=a,b" announces that list, "@1" selects index 1.
    // The expected index and name are those after the last step. The rules covered are that a
    // first list or a longer one selects its last item, that any other list keeps the index as far
    // as it still exists, and that an empty list gives -1.
    void selection_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("first announcement selects the last") << QStringList{"=a,b,c"} << 2 << "c";
        QTest::newRow("first announcement empty") << QStringList{"="} << -1 << "";
        // The first list selects 1, "@0" moves to 0, and the list growing from two to three items
        // then moves the selection to the new last index, 2.
        QTest::newRow("added item selected") << QStringList{"=a,b", "@0", "=a,b,c"} << 2 << "c";
        QTest::newRow("after an empty list, the last") << QStringList{"=", "=a,b"} << 1 << "b";
        // The selection follows the index and not the item: with b selected at 1 and then removed,
        // c has moved up to 1 and is shown.
        QTest::newRow("removal keeps the index") << QStringList{"=a,b,c", "@1", "=a,c"} << 1 << "c";
        QTest::newRow("removal of the last clamps") << QStringList{"=a,b,c", "=a,b"} << 1 << "b";
        QTest::newRow("removal of the only item") << QStringList{"=a", "="} << -1 << "";
        QTest::newRow("other announcement keeps the index")
            << QStringList{"=a,b,c", "@0", "=a,b!,c"} << 0 << "a";
        QTest::newRow("rename reloads the selected item")
            << QStringList{"=a,b,c", "@1", "=a,x,c"} << 1 << "x";
        QTest::newRow("index past the end clamps") << QStringList{"=a,b,c", "@7"} << 2 << "c";
        QTest::newRow("negative index clamps") << QStringList{"=a,b,c", "@-5"} << 0 << "a";
        // Clamping has no valid index to go to here, so the selection stays at -1 instead of
        // becoming 0.
        QTest::newRow("selection on an empty list") << QStringList{"=", "@3"} << -1 << "";
    }

    // The same rules on both pages.
    void selection()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, index);
        QFETCH(QString, name);

        for (const QString &step : steps) {
            // A step of "=" alone leaves an empty text after mid(1), which items() turns into the
            // empty list.
            if (step.startsWith(u'=')) {
                formulas()->updateFormulasFromModel(
                    items<MathChannelsFormulaProperties>(step.mid(1)));
                functions()->updateFunctionsFromModel(
                    items<MathChannelsFunctionProperties>(step.mid(1)));
            } else {
                formulas()->changeSelection(step.mid(1).toInt());
                functions()->changeSelection(step.mid(1).toInt());
            }
        }
        QCOMPARE(formulas()->selectedIndex(), index);
        QCOMPARE(formulas()->selectedFormula()->name(), name);
        QCOMPARE(formulas()->selectedFormula()->valid(), index >= 0);
        QCOMPARE(formulas()->valid(), index >= 0);
        QCOMPARE(functions()->selectedIndex(), index);
        QCOMPARE(functions()->selectedFunction()->name(), name);
        QCOMPARE(functions()->selectedFunction()->valid(), index >= 0);
        QCOMPARE(functions()->valid(), index >= 0);
    }

    // The fields are first given values that differ from those after a reset, so a field that was
    // left over would show. That is why interpolate is set to false and the interval to 0.1: an
    // empty list puts them at true and 0.02, unlike the other numbers, which go to 0.
    void emptyListResets()
    {
        MathChannelsFormulaProperties f;
        f.name = QStringLiteral("a");
        f.units = QStringLiteral("m");
        f.decPlaces = 4;
        f.displayMax = 9;
        f.interpolate = false;
        f.sampleIntervalS = 0.1;
        f.diagnostics = {diagnostic("bad")};
        formulas()->updateFormulasFromModel({f});
        MathChannelsFunctionProperties g;
        g.name = QStringLiteral("g");
        g.parameters = {{QStringLiteral("x"), 0}};
        g.persistentVariables = {{QStringLiteral("s"), 1}};
        g.diagnostics = {diagnostic("bad")};
        functions()->updateFunctionsFromModel({g});
        // Makes sure that the values arrived at all; otherwise the zero counts after the empty
        // list would prove nothing.
        QCOMPARE(formulas()->selectedFormula()->errors()->count(), 1);
        QCOMPARE(functions()->selectedFunction()->parameters()->count(), 1);

        formulas()->updateFormulasFromModel({});
        functions()->updateFunctionsFromModel({});
        const FormulaPropertiesPresenter *p = formulas()->selectedFormula();
        QCOMPARE(formulas()->selectedIndex(), -1);
        QVERIFY(!formulas()->valid());
        QVERIFY(!formulas()->errors());
        QCOMPARE(formulas()->tabModel()->rowCount(), 0);
        QCOMPARE(p->name(), QString());
        QCOMPARE(p->units(), QString());
        QCOMPARE(p->decPlaces(), 0);
        QCOMPARE(p->displayMax(), 0.0);
        QCOMPARE(p->interpolate(), true);
        QCOMPARE(p->sampleIntervalS(), 0.02);
        QCOMPARE(p->errors()->count(), 0);
        QVERIFY(!p->valid());
        const FunctionPropertiesPresenter *q = functions()->selectedFunction();
        QCOMPARE(functions()->selectedIndex(), -1);
        QVERIFY(!functions()->valid());
        QVERIFY(!functions()->errors());
        QCOMPARE(functions()->tabModel()->rowCount(), 0);
        QCOMPARE(q->parameters()->count(), 0);
        QCOMPARE(q->persistentVariables()->count(), 0);
        QCOMPARE(q->errors()->count(), 0);
        QVERIFY(!q->valid());
    }

    // The list of two has already selected index 1. Selecting 1 again is silent, but with the
    // second argument true it is announced and the item is loaded anew, which throws away unsent
    // edits: "typed" gives way to "b".
    void selectingTheSameIndex()
    {
        formulas()->updateFormulasFromModel(items<MathChannelsFormulaProperties>("a,b"));
        QSignalSpy index(formulas(), &FormulasPresenter::selectedIndexChanged);
        formulas()->changeSelection(1);
        QCOMPARE(index.size(), 0);
        formulas()->selectedFormula()->set_name(QStringLiteral("typed"));
        formulas()->changeSelection(1, true);
        QCOMPARE(index.size(), 1);
        QCOMPARE(index[0][0].toInt(), 1);
        QCOMPARE(formulas()->selectedFormula()->name(), QStringLiteral("b"));
    }

    void tabMarkers()
    {
        formulas()->updateFormulasFromModel(items<MathChannelsFormulaProperties>("a,b!,c"));
        functions()->updateFunctionsFromModel(items<MathChannelsFunctionProperties>("f!,g"));
        QAbstractItemModelTester tester(formulas()->tabModel());
        // Returns the name, icon, colour and icon size of a tab in that order; the checks below
        // index into this list by position.
        const auto marker = [](TvTabBarModel *m, int row) {
            const QModelIndex i = m->index(row);
            return QVariantList{i.data(TvTabBarModel::NameRole),
                                i.data(TvTabBarModel::RightIconCodePointRole),
                                i.data(TvTabBarModel::RightFontIconColorRole),
                                i.data(TvTabBarModel::RightIconMaxSizeRole)};
        };
        const QString glyph(QChar(0xE002));
        QCOMPARE(formulas()->tabModel()->rowCount(), 3);
        QCOMPARE(marker(formulas()->tabModel(), 1),
                 (QVariantList{"b", glyph, QStringLiteral("#FF0000"), 20.0}));
        // A tab without an error has NaN as its icon size. NaN is not equal to itself, so this row
        // is checked field by field and not against a whole list as the marked ones are.
        const QVariantList plain = marker(formulas()->tabModel(), 0);
        QCOMPARE(plain[1].toString(), QString());
        QCOMPARE(plain[2].toString(), QString());
        QVERIFY(std::isnan(plain[3].toDouble()));
        QCOMPARE(marker(functions()->tabModel(), 0),
                 (QVariantList{"f", glyph, QStringLiteral("#FF0000"), 20.0}));
        QVERIFY(formulas()->errors());
        QVERIFY(functions()->errors());

        // The selected item's diagnostics, by message, with NaN.
        formulas()->changeSelection(1);
        // The pointer is taken once and used again after the next announcement, so this also
        // checks that the list object stays the same and is emptied in place. A view bound to it
        // depends on that.
        StringDoubleListModel *errors = formulas()->selectedFormula()->errors();
        QCOMPARE(errors->count(), 3);
        QCOMPARE(errors->items()[0].stringValue, QStringLiteral("ERR000 bad b"));
        QVERIFY(std::isnan(errors->items()[0].doubleValue));
        // The editor marks the lines the messages point at; a message without one marks none.
        QCOMPARE(formulas()->selectedFormula()->errorLines(), (QList<int>{0, 2}));
        functions()->changeSelection(0);
        QCOMPARE(functions()->selectedFunction()->errorLines(), (QList<int>{0, 2}));

        // A compile without diagnostics clears the markers.
        formulas()->updateFormulasFromModel(items<MathChannelsFormulaProperties>("a,b,c"));
        QVERIFY(!formulas()->errors());
        QCOMPARE(marker(formulas()->tabModel(), 1)[1].toString(), QString());
        QCOMPARE(errors->count(), 0);
        QCOMPARE(formulas()->selectedFormula()->errorLines(), QList<int>());
    }

    // At most three names are written out and the rest are counted: five names give "A, B, C (+2
    // more)", while exactly three give no count.
    void errorMessage_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("message");
        QTest::newRow("one") << QStringList{"A"}
                             << "Math channel error in: A. Check the Math Channels panel.";
        QTest::newRow("three") << QStringList{"A", "B", "C"}
                               << "Math channel error in: A, B, C. Check the Math Channels panel.";
        QTest::newRow("four") << QStringList{"A", "B", "C", "D"}
                              << "Math channel error in: A, B, C (+1 more). Check the Math "
                                 "Channels panel.";
        QTest::newRow("five") << QStringList{"A", "B", "C", "D", "E"}
                              << "Math channel error in: A, B, C (+2 more). Check the Math "
                                 "Channels panel.";
        // Names are filled in one step: a "%1" in a name stays as it is.
        QTest::newRow("placeholder in a name") << QStringList{"x%2"}
                                               << "Math channel error in: x%2. Check the Math "
                                                  "Channels panel.";
    }

    void errorMessage()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, message);
        QCOMPARE(FormulasPresenter::errorMessage(names), message);
    }

    // The toast follows the change of `errors` from false to true, on the formula page only.
    void errorToastOnce()
    {
        // The toast manager is shared by the whole process; the spy counts only what is sent from
        // here on. The four formula lists take errors() through true, true, false and true, which
        // makes two toasts. In the second list b fails as well, but since a had already failed no
        // new toast follows.
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        formulas()->updateFormulasFromModel(items<MathChannelsFormulaProperties>("a!,b"));
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][0].toString(),
                 QStringLiteral("Math channel error in: a. Check the Math Channels panel."));
        QCOMPARE(toasts[0][1].toInt(), int(ToastManager::Error));
        QCOMPARE(toasts[0][2].toInt(), 7000);
        formulas()->updateFormulasFromModel(items<MathChannelsFormulaProperties>("a!,b!"));
        QCOMPARE(toasts.size(), 1);
        formulas()->updateFormulasFromModel(items<MathChannelsFormulaProperties>("a,b"));
        formulas()->updateFormulasFromModel(items<MathChannelsFormulaProperties>("a,b!"));
        QCOMPARE(toasts.size(), 2);
        functions()->updateFunctionsFromModel(items<MathChannelsFunctionProperties>("f!"));
        QCOMPARE(toasts.size(), 2);
    }

    // Through the model: add selects the new formula, edits reach it, the colour text is sent
    // as a colour and comes back as #rrggbb, and a name the model adjusts replaces the typed one.
    void editsReachTheModel_data()
    {
        // The text shown need not be the text typed: names and capital digits come back as
        // lower-case #rrggbb, and text that is no colour is shown as #000000.
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("shown");
        QTest::newRow("name") << "red"
                              << "#ff0000";
        QTest::newRow("hex") << "#12AB34"
                             << "#12ab34";
        QTest::newRow("unparsable") << "nocolour"
                                    << "#000000";
    }

    void editsReachTheModel()
    {
        QFETCH(QString, color);
        QFETCH(QString, shown);
        // Both additions are only queued, so the index and the default name "formula" can be read
        // only after settle(). The first formula is there to hold the name "speed" that the second
        // one is about to ask for.
        formulas()->add(QStringLiteral("speed"));
        formulas()->add();
        settle();
        QCOMPARE(formulas()->selectedIndex(), 1);
        FormulaPropertiesPresenter *p = formulas()->selectedFormula();
        QCOMPARE(p->name(), QStringLiteral("formula"));
        // The setters change only the presenter's copy of the selected formula. The model gets all
        // of it as one record with applySelectedFormulaChangesToModel().
        p->set_name(QStringLiteral("speed"));
        p->set_code(QStringLiteral("1 + 2"));
        p->set_color(color);
        p->applyInterpolate(false);
        formulas()->applySelectedFormulaChangesToModel();
        settle();
        const MathChannelsFormulaProperties stored = m_model->formulas()[1];
        // "speed" is taken by the formula at index 0, so the model stores "speed1". The
        // presenter's name and the tab row must then follow the stored name and not the typed one.
        QCOMPARE(stored.name, QStringLiteral("speed1"));
        QCOMPARE(stored.code, QStringLiteral("1 + 2"));
        // The expected text doubles as a flag here: #000000 stands for the row whose colour could
        // not be parsed and is stored as no colour. A row that types a real black would need a
        // check of its own, since black is stored as a valid colour.
        QCOMPARE(stored.color.isValid(), shown != QStringLiteral("#000000"));
        QCOMPARE(stored.interpolate, false);
        QCOMPARE(p->name(), QStringLiteral("speed1"));
        QCOMPARE(p->color(), shown);
        QCOMPARE(p->errors()->count(), 0);
        QCOMPARE(formulas()->tabModel()->index(1).data(TvTabBarModel::NameRole).toString(),
                 QStringLiteral("speed1"));
    }

    // A formula without a colour of its own is drawn in its plot's colour for it. The dialog
    // shows it as black and sends what it shows four times a second: that must not store black,
    // which hardly shows on the dark plots. A colour the user gives is stored, black included.
    void unsetColourStaysUnset_data()
    {
        QTest::addColumn<QString>("typed"); // empty: the colour field is left as shown
        QTest::addColumn<QColor>("stored");
        QTest::newRow("left as shown") << QString() << QColor();
        QTest::newRow("black chosen") << "black" << QColor(Qt::black);
        QTest::newRow("colour chosen") << "#12ab34" << QColor(0x12, 0xab, 0x34);
    }

    void unsetColourStaysUnset()
    {
        QFETCH(QString, typed);
        QFETCH(QColor, stored);
        formulas()->add(QStringLiteral("speed"));
        settle();
        // The id is what the channel manager files the formula's channel under, so the colour can
        // be checked there as well as in the model.
        const TorvakId id = m_model->formulas()[0].id;
        QVERIFY(!m_model->formulas()[0].color.isValid());
        FormulaPropertiesPresenter *p = formulas()->selectedFormula();
        QCOMPARE(p->color(), QStringLiteral("#000000"));
        p->set_code(QStringLiteral("1 + 2"));
        // An empty text means that the setter is not called at all, which is not the same as
        // typing an empty colour.
        if (!typed.isEmpty())
            p->set_color(typed);
        // One send would not be enough: the first is answered by an announcement that fills the
        // presenter again, and the later ones send back what it then shows. A shown #000000 taken
        // for a choice would turn up in those rounds.
        for (int send = 0; send < 3; ++send) {
            formulas()->applySelectedFormulaChangesToModel();
            settle();
        }
        QCOMPARE(m_model->formulas()[0].code, QStringLiteral("1 + 2"));
        QCOMPARE(m_model->formulas()[0].color, stored);
        QCOMPARE(m_channels->channelProperties().value(id).color(), stored);
        QCOMPARE(p->color(), stored.isValid() ? stored.name() : QStringLiteral("#000000"));
    }

    // A record sent after a remove that the presenter has not seen yet carries the removed
    // item's identity: the model keeps the item that moved to its index.
    void editAfterRemoveChangesNoOtherItem()
    {
        formulas()->add(QStringLiteral("a"));
        formulas()->add(QStringLiteral("b"));
        functions()->add(QStringLiteral("f"));
        functions()->add(QStringLiteral("g"));
        // Both lists must have come back before an item can be selected and edited; from here to
        // the next settle() nothing more is delivered, and the test depends on that gap.
        settle();
        formulas()->changeSelection(0);
        functions()->changeSelection(0);
        formulas()->selectedFormula()->set_code(QStringLiteral("1"));
        functions()->selectedFunction()->set_code(QStringLiteral("1"));
        // There must be no settle() between the removal and the send. The presenter still shows a
        // at index 0 when it sends, but the model handles the removal first and has b at index 0
        // by the time the record arrives.
        formulas()->remove(0);
        functions()->remove(0);
        // One expectation for the formula and one for the function, as each takes up a single
        // message. An expected message that does not come fails the test, so both drops are proved
        // to have happened.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("was dropped"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("was dropped"));
        formulas()->applySelectedFormulaChangesToModel();
        functions()->applySelectedFunctionChangesToModel();
        settle();
        QCOMPARE(m_model->formulaNames(), QStringList{"b"});
        // The code "1" was meant for a, so b must still have none.
        QCOMPARE(m_model->formulas()[0].code, QString());
        QCOMPARE(m_model->functionNames(), QStringList{"g"});
        QCOMPARE(m_model->functions()[0].code, QString());
        // The presenters now show what moved up, and its edits go through.
        QCOMPARE(formulas()->selectedFormula()->name(), QStringLiteral("b"));
        QCOMPARE(functions()->selectedFunction()->name(), QStringLiteral("g"));
        functions()->selectedFunction()->set_code(QStringLiteral("2"));
        functions()->applySelectedFunctionChangesToModel();
        settle();
        QCOMPARE(m_model->functions()[0].code, QStringLiteral("2"));
    }

    // Rows added to the inputs and state lists reach the model with the next send; the list
    // announced back replaces them with the model's copy.
    void functionRowsReachTheModel()
    {
        functions()->add();
        settle();
        FunctionPropertiesPresenter *p = functions()->selectedFunction();
        QCOMPARE(p->name(), QStringLiteral("function"));
        QCOMPARE(p->parameters()->count(), 0);
        QAbstractItemModelTester tester(p->parameters());
        p->parameters()->add(QStringLiteral("x"), 0);
        // A row added without a name is given one by the model, "input", which the presenter shows
        // once the list has come back.
        p->parameters()->add(QString(), 0);
        p->persistentVariables()->add(QStringLiteral("s"), 1.5);
        p->persistentVariables()->add(QStringLiteral("t"), 2);
        // Puts t before s, so the stored order t, s shows that the order of the rows is sent too,
        // and that the value 1.5 moved along with its name.
        p->persistentVariables()->move(1, 0);
        p->set_code(QStringLiteral("s := s + x; s"));
        functions()->applySelectedFunctionChangesToModel();
        settle();
        const MathChannelsFunctionProperties stored = m_model->functions()[0];
        QCOMPARE(stored.parameters.size(), 2);
        QCOMPARE(stored.parameters[1].stringValue, QStringLiteral("input"));
        QCOMPARE(stored.persistentVariables[0].stringValue, QStringLiteral("t"));
        QCOMPARE(stored.persistentVariables[1].doubleValue, 1.5);
        QCOMPARE(p->parameters()->items()[1].stringValue, QStringLiteral("input"));
    }

    void loadAndSave()
    {
        formulas()->add(QStringLiteral("speed"));
        functions()->add(QStringLiteral("lowpass"));
        settle();
        const QUrl formulaFile =
            QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("brake.qlform")));
        const QUrl functionFile =
            QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("filt.qlfunc")));
        formulas()->save(0, formulaFile);
        functions()->save(0, functionFile);
        // The files must have been written before they are loaded below.
        settle();
        formulas()->changeSelection(0);
        formulas()->load(formulaFile);
        functions()->load(functionFile);
        settle();
        // A loaded item is named after its file and not after the item that was saved: the formula
        // speed, saved to brake.qlform, comes back as brake. It is added at the end and selected,
        // as any new item is.
        QCOMPARE(m_model->formulaNames(), (QStringList{"speed", "brake"}));
        QCOMPARE(formulas()->selectedIndex(), 1);
        QCOMPARE(formulas()->selectedFormula()->name(), QStringLiteral("brake"));
        QCOMPARE(functions()->selectedIndex(), 1);
        QCOMPARE(functions()->selectedFunction()->name(), QStringLiteral("filt"));
    }

    // A file the model cannot read is shown to the user.
    void fileFailuresAreToasts()
    {
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        // The failure is both logged as a warning and shown as a toast; the test fails if either
        // is missing.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be read"));
        formulas()->load(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("none.qlform"))));
        settle();
        QCOMPARE(toasts.size(), 1);
        QVERIFY(toasts[0][0].toString().contains(QStringLiteral("none.qlform")));
        QCOMPARE(toasts[0][1].toInt(), int(ToastManager::Error));
        // No formula was added in this test, and the failed load must not leave one behind.
        QCOMPARE(formulas()->valid(), false);
    }

    // The rows the view edits in place: moves, removals and edits, watched by the model tester.
    void stringDoubleRows()
    {
        StringDoubleListModel rows;
        QAbstractItemModelTester tester(&rows);
        QSignalSpy count(&rows, &StringDoubleListModel::countChanged);
        rows.add(QStringLiteral("a"), 1);
        rows.add(QStringLiteral("b"), 2);
        rows.add(QStringLiteral("c"), 3);
        const auto names = [&rows] {
            QStringList out;
            for (const StringDoubleItem &item : rows.items())
                out.append(item.stringValue);
            return out.join(u',');
        };
        // The second argument is the row's index after the move, not the row it is put in front
        // of: moving 0 to 2 turns a,b,c into b,c,a, and moving 2 to 1 then gives b,a,c.
        rows.move(0, 2);
        QCOMPARE(names(), QStringLiteral("b,c,a"));
        rows.move(2, 1);
        QCOMPARE(names(), QStringLiteral("b,a,c"));
        // Both moves have one index outside the rows 0 to 2 and must change nothing. An index of
        // 3, one past the end, does not mean "to the end".
        rows.move(0, 3);
        rows.move(-1, 0);
        QCOMPARE(names(), QStringLiteral("b,a,c"));
        QVERIFY(rows.setData(rows.index(1), QStringLiteral("x"),
                             StringDoubleListModel::StringValueRole));
        QVERIFY(rows.setData(rows.index(1), 7.5, StringDoubleListModel::DoubleValueRole));
        // The same value again is written and announced as well.
        QVERIFY(rows.setData(rows.index(1), 7.5, StringDoubleListModel::DoubleValueRole));
        QCOMPARE(rows.items()[1], (StringDoubleItem{QStringLiteral("x"), 7.5}));
        // There is no row 5, so this call is ignored and must not count as a change either.
        rows.remove(5);
        rows.remove(0);
        QCOMPARE(names(), QStringLiteral("x,c"));
        rows.clear();
        // Clearing a list that is already empty announces nothing. Together with the moves, the
        // edits and the removal out of range, which leave the count alone, this is why five
        // signals are expected below.
        rows.clear();
        QCOMPARE(rows.count(), 0);
        QCOMPARE(count.size(), 5); // three adds, a removal and the clear
        QCOMPARE(rows.roleNames().value(StringDoubleListModel::StringValueRole),
                 QByteArray("stringValue"));
    }

    void currentTabIndex()
    {
        // The setter returns whether the value changed and signals only then. Unlike the selection
        // of an item, the tab index is not clamped: -7 is kept and announced as it is.
        QSignalSpy changed(m_presenter.get(), &MathChannelsPresenter::currentTabIndexChanged);
        QVERIFY(!m_presenter->set_currentTabIndex(0));
        QCOMPARE(changed.size(), 0);
        QVERIFY(m_presenter->set_currentTabIndex(1));
        QVERIFY(m_presenter->set_currentTabIndex(-7));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed[1][0].toInt(), -7);
    }

    void computeAsksForRecomputation()
    {
        QSignalSpy recompute(m_presenter.get(),
                             &MathChannelsPresenter::mathChannelsRequireRecomputation);
        // The signal is sent within the call, so no settle() is needed before it is counted.
        m_presenter->computeMathChannels();
        QCOMPARE(recompute.size(), 1);
    }

    // Compiling comes back as announcements of both lists with the diagnostics.
    void compileAnnouncesDiagnostics()
    {
        formulas()->add(QStringLiteral("a"));
        settle();
        FormulaPropertiesPresenter *p = formulas()->selectedFormula();
        // An unfinished expression. Sending it is enough to get its diagnostics back; no compile
        // is asked for here.
        p->set_code(QStringLiteral("1 +"));
        formulas()->applySelectedFormulaChangesToModel();
        settle();
        QVERIFY(formulas()->errors());
        QVERIFY(p->errors()->count() > 0);
        p->set_code(QStringLiteral("1 + 2"));
        formulas()->applySelectedFormulaChangesToModel();
        // One settle() serves both the edit and the compile asked for after it. The edit must go
        // first, so that the new text is what gets compiled.
        m_presenter->compileMathChannels();
        settle();
        QVERIFY(!formulas()->errors());
        QCOMPARE(p->errors()->count(), 0);
    }

    // The code editor marks the lines that diagnostics point at. A message about the whole item
    // (a missing semicolon found on a later line, repeated calls of a function with state) must
    // not mark the first line, where nothing is wrong; the semicolon's own line may be marked.
    void errorLinesPointAtTheFault_data()
    {
        // The allowed lines count from 0, so 1 is the second line of the code. They are a limit
        // and not a demand: marking no line at all passes too.
        QTest::addColumn<bool>("onFunction");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QList<int>>("allowed");
        QTest::newRow("missing semicolon on line 2") << true << "x * 2;\nx * 3" << QList<int>{1};
        QTest::newRow("two calls of a function with state")
            << false << "1 +\nstep(1) + step(2)" << QList<int>{1};
    }

    void errorLinesPointAtTheFault()
    {
        QFETCH(bool, onFunction);
        QFETCH(QString, code);
        QFETCH(QList<int>, allowed);
        // The function comes first so that the formula can call it. The faulty code goes to one
        // side only: either step is faulty and the formula merely calls it, or step is a correct
        // function with state and the formula calls it twice.
        functions()->add(QStringLiteral("step"));
        settle();
        FunctionPropertiesPresenter *f = functions()->selectedFunction();
        f->parameters()->add(QStringLiteral("x"), 0);
        f->persistentVariables()->add(QStringLiteral("s"), 0);
        f->set_code(onFunction ? code : QStringLiteral("s := s + x;\ns"));
        functions()->applySelectedFunctionChangesToModel();
        formulas()->add(QStringLiteral("a"));
        settle();
        FormulaPropertiesPresenter *p = formulas()->selectedFormula();
        p->set_code(onFunction ? QStringLiteral("step(1)") : code);
        formulas()->applySelectedFormulaChangesToModel();
        settle();

        const QList<int> lines = onFunction ? f->errorLines() : p->errorLines();
        const int rows = onFunction ? f->errors()->count() : p->errors()->count();
        // Exactly one message is required. Without this check an item that compiled with no
        // diagnostic would pass, as the loop below has nothing to test when no line is marked.
        QCOMPARE(rows, 1);
        for (const int line : lines)
            QVERIFY2(allowed.contains(line),
                     qPrintable(QStringLiteral("line %1 marked").arg(line)));
    }
};

// A core application without a GUI is enough, as no window is created. The .moc include has to
// follow the class because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_MathChannelsPresenters)
#include "tst_mathchannelspresenters.moc"
