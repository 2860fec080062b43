#include "lvchannelmanager/lvchannelmanager.h"
#include "mathchannels/formulapropertiespresenter.h"
#include "mathchannels/formulaspresenter.h"
#include "mathchannels/functionspresenter.h"
#include "mathchannels/mathchannelsmodel.h"
#include "mathchannels/mathchannelspresenter.h"
#include "mathchannels/stringdoublelistmodel.h"

#include "../../model/lvchannelmanager/channeldbenvironment.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Waits end as soon as their condition holds; the limit is for a heavily loaded machine.
constexpr int waitMs = 30000;

// The dialog in a window, as the main window will hold it.
const QByteArray harness = R"(
import QtQuick
import QtQuick.Controls
import "qrc:/qml/mathchannels"

ApplicationWindow {
    width: 1200
    height: 800
    visible: true

    ListModel {
        id: channels

        ListElement { name: "Drive Speed"; variableName: "DriveSpeed" }
    }

    MathChannelsSetup {
        objectName: "setup"
        mathChannelsPresenter: presenter
        units: ["km/h", "m/s"]
        channelModel: channels
        refreshDelayMs: refreshDelay
    }
}
)";

// Items are found by name in the visual tree, which holds the popup's content in the
// window's overlay.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The items under `root` whose type is `typeName` (a C++ class or a QML component), in the
// order of the visual tree.
QList<QQuickItem *> findItemsOfType(QQuickItem *root, const char *typeName)
{
    QList<QQuickItem *> found;
    if (!root)
        return found;
    if (root->inherits(typeName) ||
        QByteArray(root->metaObject()->className()).startsWith(QByteArray(typeName) + "_QMLTYPE"))
        found.append(root);
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        found += findItemsOfType(child, typeName);
    return found;
}

} // namespace

// The setup dialog end to end on the offscreen platform: the user adds a formula, types code,
// sees the error markers, fixes the code, and the compiled formula reaches the model.
class tst_MathChannelsSetup : public QObject
{
    Q_OBJECT

    ChannelDbEnvironment m_environment;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LVChannelManager> m_channels;
    std::unique_ptr<MathChannelsModel> m_model;
    std::unique_ptr<MathChannelsPresenter> m_presenter;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_window;

    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(m_window.get()); }
    QQuickItem *item(const QString &name) const { return findItem(window()->contentItem(), name); }
    QObject *setup() const { return m_window->findChild<QObject *>(QStringLiteral("setup")); }

    bool open(int refreshDelayMs)
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/modules"));
        m_engine->rootContext()->setContextProperty(QStringLiteral("presenter"), m_presenter.get());
        m_engine->rootContext()->setContextProperty(QStringLiteral("refreshDelay"), refreshDelayMs);
        QQmlComponent component(m_engine.get());
        component.setData(harness, QUrl(QStringLiteral("qrc:/harness/Harness.qml")));
        m_window.reset(component.create());
        if (!m_window) {
            qWarning() << component.errors();
            return false;
        }
        QMetaObject::invokeMethod(setup(), "open");
        return QTest::qWaitForWindowExposed(window(), waitMs);
    }

    void click(QQuickItem *target)
    {
        QVERIFY(target);
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Clicks `target` until it has the focus: an editor shown a moment ago may not have its
    // place in the window yet.
    bool clickUntilFocused(QQuickItem *target)
    {
        for (int attempt = 0; target && attempt < waitMs / 50; ++attempt) {
            const QPointF centre =
                target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
            if (target->hasActiveFocus())
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // QTest types whole texts into widgets only.
    void typeText(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }

    bool markerShown(QQuickItem *parent, const QString &markerName) const
    {
        QQuickItem *marker = findItem(parent, markerName);
        return marker && marker->isVisible() &&
               marker->property("text").toString() == QString(QChar(0xE002));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_environment.useShippedDatabase());
        registerMathChannelsMetaTypes();
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_channels = std::make_unique<LVChannelManager>();
        m_model = std::make_unique<MathChannelsModel>(
            nullptr, m_channels.get(),
            MathChannelsModel::StorePaths{m_dir->filePath(QStringLiteral("store.json")), {}});
        m_presenter = std::make_unique<MathChannelsPresenter>(nullptr, m_model.get());
    }

    void cleanup()
    {
        // Hidden first, so that the scene graph lets go of its textures before the window goes.
        if (window()) {
            window()->hide();
            window()->releaseResources();
        }
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_engine.reset();
        m_presenter.reset();
        m_model.reset();
        m_channels.reset();
        m_dir.reset();
    }

    void addTypeFixAndClose()
    {
        // Recomputation only when the dialog closes in this run.
        QVERIFY(open(3600 * 1000));
        QSignalSpy recompute(m_presenter.get(),
                             &MathChannelsPresenter::mathChannelsRequireRecomputation);
        QSignalSpy refreshed(setup(), SIGNAL(plotDataRefreshRequested()));
        FormulasPresenter *formulas = m_presenter->formulasPresenter();

        click(item(QStringLiteral("addFormulaButton")));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->formulas().size(), qsizetype(1), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(formulas->selectedFormula()->valid(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("tab0")), waitMs);

        // The name field takes what the model takes: a name starting with a letter.
        QQuickItem *name = item(QStringLiteral("formulaName"));
        QVERIFY(name);
        name->forceActiveFocus();
        QMetaObject::invokeMethod(name, "selectAll");
        typeText(QStringLiteral("9speed"));
        QCOMPARE(name->property("text").toString(), QStringLiteral("speed"));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->formulas()[0].name, QStringLiteral("speed"), waitMs);

        QQuickItem *code = item(QStringLiteral("codeArea"));
        QVERIFY(code);
        QVERIFY(clickUntilFocused(code));
        typeText(QStringLiteral("DriveSpeed +"));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->formulas()[0].code, QStringLiteral("DriveSpeed +"),
                                  waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->formulas()[0].diagnostics.isEmpty(), waitMs);

        // Marked in its tab, on its page's tab and on the line of the code.
        QTRY_VERIFY_WITH_TIMEOUT(
            markerShown(item(QStringLiteral("tab0")), QStringLiteral("tabMarker")), waitMs);
        QVERIFY(markerShown(item(QStringLiteral("channelsTab")), QStringLiteral("pageMarker")));
        QVERIFY(!markerShown(item(QStringLiteral("functionsTab")), QStringLiteral("pageMarker")));
        QVERIFY(markerShown(item(QStringLiteral("line0")), QStringLiteral("errorMarker")));
        QVERIFY(findItem(item(QStringLiteral("formulaErrors")), QStringLiteral("errorText")));

        typeText(QStringLiteral(" 2"));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->formulas()[0].code, QStringLiteral("DriveSpeed + 2"),
                                  waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_model->formulas()[0].diagnostics.isEmpty(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            !markerShown(item(QStringLiteral("tab0")), QStringLiteral("tabMarker")), waitMs);
        QVERIFY(!markerShown(item(QStringLiteral("channelsTab")), QStringLiteral("pageMarker")));
        QVERIFY(!markerShown(item(QStringLiteral("line0")), QStringLiteral("errorMarker")));
        QVERIFY(!findItem(item(QStringLiteral("formulaErrors")), QStringLiteral("errorText")));

        // The compiled channel: the formula's code runs, and its user channel has its name.
        FormulaCompilationContext &context = m_model->compiler().context("speed");
        QVERIFY(context.valid());
        QVERIFY(!context.hasErrors());
        QCOMPARE(m_channels->channelProperties().value(m_model->formulas()[0].id).name(),
                 QStringLiteral("speed"));

        // Typing recomputed nothing; closing does, once.
        QCOMPARE(recompute.size(), 0);
        QMetaObject::invokeMethod(setup(), "close");
        QCOMPARE(recompute.size(), 1);
        QCOMPARE(refreshed.size(), 1);
    }

    // The name fields follow the model's rules: a formula's name is a channel's name, with
    // spaces and units as the shipped formulas have; a function's name is a name in code,
    // underscores included but never the reserved "___".
    void nameFieldsFollowTheModelsRules()
    {
        QVERIFY(open(3600 * 1000));
        click(item(QStringLiteral("addFormulaButton")));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->formulas().size(), qsizetype(1), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_presenter->formulasPresenter()->selectedFormula()->valid(),
                                 waitMs);
        QQuickItem *name = item(QStringLiteral("formulaName"));
        QVERIFY(name);
        name->forceActiveFocus();
        QMetaObject::invokeMethod(name, "selectAll");
        typeText(QStringLiteral("Speed m/s,"));
        QCOMPARE(name->property("text").toString(), QStringLiteral("Speed m/s"));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->formulas()[0].name, QStringLiteral("Speed m/s"), waitMs);

        m_presenter->set_currentTabIndex(1);
        click(item(QStringLiteral("addFunctionButton")));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->functions().size(), qsizetype(1), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_presenter->functionsPresenter()->selectedFunction()->valid(),
                                 waitMs);
        QQuickItem *functionName = item(QStringLiteral("functionName"));
        QVERIFY(functionName);
        QTRY_VERIFY_WITH_TIMEOUT(functionName->isVisible(), waitMs);
        functionName->forceActiveFocus();
        QMetaObject::invokeMethod(functionName, "selectAll");
        typeText(QStringLiteral("my_f___x y"));
        QCOMPARE(functionName->property("text").toString(), QStringLiteral("my_f__xy"));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->functions()[0].name, QStringLiteral("my_f__xy"), waitMs);
    }

    // An interval the list does not offer (a formula from a file) is shown as what it is, not
    // as the list's first rate; the offered ones keep the list as it is.
    void sampleRateShowsTheFormulasInterval_data()
    {
        QTest::addColumn<double>("interval");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("choices");
        QTest::newRow("offered") << 0.02 << QStringLiteral("50 Hz") << 5;
        QTest::newRow("whole hertz, not offered") << 0.2 << QStringLiteral("5 Hz") << 6;
        QTest::newRow("not whole hertz") << 3.0 << QStringLiteral("3 s") << 6;
    }

    void sampleRateShowsTheFormulasInterval()
    {
        QFETCH(double, interval);
        QFETCH(QString, shown);
        QFETCH(int, choices);
        QVERIFY(open(3600 * 1000));
        click(item(QStringLiteral("addFormulaButton")));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->formulas().size(), qsizetype(1), waitMs);
        FormulaPropertiesPresenter *formula = m_presenter->formulasPresenter()->selectedFormula();
        QTRY_VERIFY_WITH_TIMEOUT(formula->valid(), waitMs);
        QQuickItem *rate = item(QStringLiteral("sampleRate"));
        QVERIFY(rate);
        formula->set_sampleIntervalS(interval);
        QTRY_COMPARE_WITH_TIMEOUT(rate->property("displayText").toString(), shown, waitMs);
        QCOMPARE(rate->property("count").toInt(), choices);
    }

    // Announcements of texts sent earlier arrive while the user goes on typing (two sends on
    // their way): they neither replace the newer text nor move the cursor; a new text from the
    // presenter with nothing unsent is taken, the cursor kept where it can be.
    void echoesOfEarlierSends()
    {
        QVERIFY(open(3600 * 1000));
        click(item(QStringLiteral("addFormulaButton")));
        QTRY_VERIFY_WITH_TIMEOUT(m_presenter->formulasPresenter()->selectedFormula()->valid(),
                                 waitMs);
        QObject *timer = m_window->findChild<QObject *>(QStringLiteral("refreshTimer"));
        QVERIFY(timer);
        QMetaObject::invokeMethod(timer, "stop");
        QQuickItem *editor = item(QStringLiteral("formulaCode"));
        QQuickItem *code = item(QStringLiteral("codeArea"));
        QVERIFY(editor && code);
        QVERIFY(clickUntilFocused(code));
        const auto sent = [&] {
            QMetaObject::invokeMethod(editor, "markSent");
        };
        const auto announce = [&](const QString &text) {
            editor->setProperty("code", text);
        };

        typeText(QStringLiteral("1 +"));
        sent();
        typeText(QStringLiteral(" 2"));
        sent();
        announce(QStringLiteral("1 +"));
        QCOMPARE(code->property("text").toString(), QStringLiteral("1 + 2"));
        typeText(QStringLiteral(" + 3"));
        announce(QStringLiteral("1 + 2"));
        QCOMPARE(code->property("text").toString(), QStringLiteral("1 + 2 + 3"));
        QCOMPARE(code->property("cursorPosition").toInt(), 9);

        sent();
        announce(QStringLiteral("1 + 2 + 3"));
        announce(QStringLiteral("speed"));
        QCOMPARE(code->property("text").toString(), QStringLiteral("speed"));
        QCOMPARE(code->property("cursorPosition").toInt(), 5);
    }

    // The dialog's own hand-over changes the presenter's copy at once; the model's
    // announcements of the texts handed over before come later and must not replace what was
    // typed after them (seen as lost keystrokes on a loaded machine).
    void lateAnnouncementsAfterHandOver()
    {
        QVERIFY(open(3600 * 1000));
        click(item(QStringLiteral("addFormulaButton")));
        FormulaPropertiesPresenter *formula = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (formula = m_presenter->formulasPresenter()->selectedFormula())->valid(), waitMs);
        for (const char *name : {"sendTimer", "refreshTimer"}) {
            QObject *timer = m_window->findChild<QObject *>(QString::fromLatin1(name));
            QVERIFY(timer);
            QMetaObject::invokeMethod(timer, "stop");
        }
        QQuickItem *code = item(QStringLiteral("codeArea"));
        QVERIFY(clickUntilFocused(code));
        const auto handOver = [&] {
            QMetaObject::invokeMethod(setup(), "flush");
        };

        typeText(QStringLiteral("1"));
        handOver();
        // An announcement the model made before the send reached it (a compile queued
        // earlier) still holds the empty code: the sent text is kept.
        formula->set_code(QString());
        QCOMPARE(code->property("text").toString(), QStringLiteral("1"));
        formula->set_code(QStringLiteral("1"));
        typeText(QStringLiteral(" + 2"));
        handOver();
        QCOMPARE(formula->code(), QStringLiteral("1 + 2"));

        // The model announces the first text, then the second.
        formula->set_code(QStringLiteral("1"));
        QCOMPARE(code->property("text").toString(), QStringLiteral("1 + 2"));
        formula->set_code(QStringLiteral("1 + 2"));
        QCOMPARE(code->property("text").toString(), QStringLiteral("1 + 2"));
        QCOMPARE(code->property("cursorPosition").toInt(), 5);

        // A text nobody here sent is taken.
        formula->set_code(QStringLiteral("speed"));
        QCOMPARE(code->property("text").toString(), QStringLiteral("speed"));
    }

    // Typing only (re)schedules the recomputation; it runs once, when the pause is over. The
    // pause is ended here by hand, so that the test does not depend on the machine's speed.
    void typingSchedulesOneRefresh()
    {
        QVERIFY(open(3600 * 1000));
        QSignalSpy recompute(m_presenter.get(),
                             &MathChannelsPresenter::mathChannelsRequireRecomputation);
        QObject *refreshTimer = m_window->findChild<QObject *>(QStringLiteral("refreshTimer"));
        QVERIFY(refreshTimer);
        click(item(QStringLiteral("addFormulaButton")));
        QTRY_VERIFY_WITH_TIMEOUT(m_presenter->formulasPresenter()->selectedFormula()->valid(),
                                 waitMs);
        QMetaObject::invokeMethod(refreshTimer, "stop");
        QQuickItem *code = item(QStringLiteral("codeArea"));
        QVERIFY(clickUntilFocused(code));
        typeText(QStringLiteral("1 + 2 + 3"));
        QVERIFY(refreshTimer->property("running").toBool());
        QCOMPARE(recompute.size(), 0);

        QMetaObject::invokeMethod(refreshTimer, "triggered");
        QCOMPARE(recompute.size(), 1);
        QVERIFY(!refreshTimer->property("running").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(m_model->formulas()[0].code, QStringLiteral("1 + 2 + 3"), waitMs);
    }

    // The code editor shows the code of the formula that is selected: after typing into one
    // formula, a newly added formula and a formula picked in the list show their own code.
    void codeFollowsTheSelection()
    {
        QVERIFY(open(3600 * 1000));
        FormulasPresenter *formulas = m_presenter->formulasPresenter();
        click(item(QStringLiteral("addFormulaButton")));
        QTRY_VERIFY_WITH_TIMEOUT(formulas->selectedFormula()->valid(), waitMs);
        QQuickItem *code = item(QStringLiteral("codeArea"));
        QVERIFY(clickUntilFocused(code));
        typeText(QStringLiteral("1 + 2"));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->formulas()[0].code, QStringLiteral("1 + 2"), waitMs);

        click(item(QStringLiteral("addFormulaButton")));
        QTRY_COMPARE_WITH_TIMEOUT(formulas->selectedIndex(), 1, waitMs);
        QCOMPARE(formulas->selectedFormula()->code(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(code->property("text").toString(), QString(), waitMs);

        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("tab0")), waitMs);
        click(item(QStringLiteral("tab0")));
        QTRY_COMPARE_WITH_TIMEOUT(formulas->selectedIndex(), 0, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(code->property("text").toString(), QStringLiteral("1 + 2"),
                                  waitMs);
        click(item(QStringLiteral("tab1")));
        QTRY_COMPARE_WITH_TIMEOUT(formulas->selectedIndex(), 1, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(code->property("text").toString(), QString(), waitMs);

        // What is typed now belongs to the second formula alone.
        QVERIFY(clickUntilFocused(code));
        typeText(QStringLiteral("7"));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->formulas()[1].code, QStringLiteral("7"), waitMs);
        QCOMPARE(m_model->formulas()[0].code, QStringLiteral("1 + 2"));
    }

    // A value typed into a field of the formula is kept when the user goes on elsewhere
    // without pressing Return: into the code, or out of the dialog. Units may be typed as well
    // as chosen; an empty limit stands for none.
    void typedValuesReachTheModel_data()
    {
        QTest::addColumn<bool>("units");
        QTest::addColumn<bool>("closeDialog");
        QTest::newRow("units, then the code") << true << false;
        QTest::newRow("units, then close") << true << true;
        QTest::newRow("limit cleared, then the code") << false << false;
        QTest::newRow("limit cleared, then close") << false << true;
    }

    void typedValuesReachTheModel()
    {
        QFETCH(bool, units);
        QFETCH(bool, closeDialog);
        QVERIFY(open(3600 * 1000));
        click(item(QStringLiteral("addFormulaButton")));
        QTRY_VERIFY_WITH_TIMEOUT(m_presenter->formulasPresenter()->selectedFormula()->valid(),
                                 waitMs);
        QQuickItem *fields = item(QStringLiteral("formulaName"))->parentItem();
        QTRY_VERIFY_WITH_TIMEOUT(fields->isVisible(), waitMs);
        QQuickItem *code = item(QStringLiteral("codeArea"));

        if (units) {
            QQuickItem *box = nullptr;
            for (QQuickItem *combo : findItemsOfType(fields, "QQuickComboBox")) {
                if (combo->property("editable").toBool())
                    box = combo;
            }
            QVERIFY(box);
            QQuickItem *text = box->property("contentItem").value<QQuickItem *>();
            QVERIFY(text);
            text->forceActiveFocus();
            QMetaObject::invokeMethod(text, "selectAll");
            typeText(QStringLiteral("bar"));
            QCOMPARE(box->property("editText").toString(), QStringLiteral("bar"));
        } else {
            const QList<QQuickItem *> numbers = findItemsOfType(fields, "NumberField");
            QCOMPARE(numbers.size(), 4);
            QQuickItem *displayMin = numbers[0];
            displayMin->forceActiveFocus();
            QMetaObject::invokeMethod(displayMin, "selectAll");
            typeText(QStringLiteral("5"));
            QTest::keyClick(window(), Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(m_model->formulas()[0].displayMin, 5.0, waitMs);
            QMetaObject::invokeMethod(displayMin, "selectAll");
            QTest::keyClick(window(), Qt::Key_Backspace);
            QCOMPARE(displayMin->property("text").toString(), QString());
        }

        if (closeDialog)
            QMetaObject::invokeMethod(setup(), "close");
        else
            QVERIFY(clickUntilFocused(code));
        QTest::qWait(600); // two periodic sends of the dialog
        if (units)
            QTRY_COMPARE_WITH_TIMEOUT(m_model->formulas()[0].units, QStringLiteral("bar"), waitMs);
        else
            QTRY_VERIFY_WITH_TIMEOUT(std::isnan(m_model->formulas()[0].displayMin), waitMs);
    }

    // The description is sent as it is typed; the model's answer to one send comes back while
    // the user types on and must not take back what was typed since.
    void descriptionKeepsTypingAcrossAnswers()
    {
        QVERIFY(open(3600 * 1000));
        m_presenter->set_currentTabIndex(1);
        click(item(QStringLiteral("addFunctionButton")));
        FunctionsPresenter *functions = m_presenter->functionsPresenter();
        QTRY_VERIFY_WITH_TIMEOUT(functions->selectedFunction()->valid(), waitMs);
        QObject *sendTimer = m_window->findChild<QObject *>(QStringLiteral("sendTimer"));
        QVERIFY(sendTimer);
        QMetaObject::invokeMethod(sendTimer, "stop");
        QQuickItem *name = item(QStringLiteral("functionName"));
        QTRY_VERIFY_WITH_TIMEOUT(name && name->isVisible(), waitMs);
        QQuickItem *description = nullptr;
        for (QQuickItem *field : findItemsOfType(name->parentItem(), "QQuickTextField")) {
            if (field != name)
                description = field;
        }
        QVERIFY(description);
        QVERIFY(clickUntilFocused(description));

        typeText(QStringLiteral("abc"));
        QMetaObject::invokeMethod(setup(), "flush"); // the dialog's periodic send
        typeText(QStringLiteral("d"));               // before the model has answered
        QTRY_COMPARE_WITH_TIMEOUT(m_model->functions()[0].description, QStringLiteral("abc"),
                                  waitMs);
        QTest::qWait(100); // the answer reaches the dialog
        QCOMPARE(description->property("text").toString(), QStringLiteral("abcd"));
        QMetaObject::invokeMethod(setup(), "flush");
        QTRY_COMPARE_WITH_TIMEOUT(m_model->functions()[0].description, QStringLiteral("abcd"),
                                  waitMs);
    }

    // A state variable's fields are edited in place: the model's answer to the periodic send of
    // one edit comes back while the user types into the next field (the row's value after its
    // name) and must neither drop the field nor what is being typed into it.
    void stateRowKeepsTypingAcrossAnswers()
    {
        QVERIFY(open(3600 * 1000));
        m_presenter->set_currentTabIndex(1);
        click(item(QStringLiteral("addFunctionButton")));
        FunctionsPresenter *functions = m_presenter->functionsPresenter();
        QTRY_VERIFY_WITH_TIMEOUT(functions->selectedFunction()->valid(), waitMs);
        QObject *sendTimer = m_window->findChild<QObject *>(QStringLiteral("sendTimer"));
        QVERIFY(sendTimer);
        QMetaObject::invokeMethod(sendTimer, "stop");
        QQuickItem *state = item(QStringLiteral("state"));
        QTRY_VERIFY_WITH_TIMEOUT(state && state->isVisible(), waitMs);
        // The button takes the rows once the selection reaches it, and its place once the
        // section is laid out: clicked until a row is there (a click adds it at once).
        QQuickItem *addRow = findItem(state, QStringLiteral("addRowButton"));
        QVERIFY(addRow);
        StringDoubleListModel *rows = functions->selectedFunction()->persistentVariables();
        for (int attempt = 0; rows->rowCount() == 0 && attempt < waitMs / 50; ++attempt) {
            click(addRow);
            if (rows->rowCount() == 0)
                QTest::qWait(50);
        }
        QCOMPARE(rows->rowCount(), 1);
        QMetaObject::invokeMethod(setup(), "flush");
        // The model names the new row; the dialog shows that name.
        QTRY_COMPARE_WITH_TIMEOUT(rows->items().value(0).stringValue, QStringLiteral("state"),
                                  waitMs);

        QList<QQuickItem *> numbers;
        QTRY_VERIFY_WITH_TIMEOUT((numbers = findItemsOfType(state, "NumberField")).size() == 1,
                                 waitMs);
        QList<QQuickItem *> names;
        for (QQuickItem *field : findItemsOfType(state, "QQuickTextField")) {
            if (!numbers.contains(field))
                names.append(field);
        }
        QCOMPARE(names.size(), 1);
        QVERIFY(clickUntilFocused(names[0]));
        QMetaObject::invokeMethod(names[0], "selectAll");
        typeText(QStringLiteral("gain"));
        QTest::keyClick(window(), Qt::Key_Tab);
        QPointer<QQuickItem> value = numbers[0];
        QTRY_VERIFY_WITH_TIMEOUT(value->hasActiveFocus(), waitMs);
        QMetaObject::invokeMethod(value, "selectAll");
        typeText(QStringLiteral("2.5"));

        QSignalSpy answered(m_model.get(), &MathChannelsModel::functionsChanged);
        QMetaObject::invokeMethod(setup(), "flush"); // the periodic send of the name
        QTRY_COMPARE_WITH_TIMEOUT(m_model->functions()[0].persistentVariables.value(0).stringValue,
                                  QStringLiteral("gain"), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!answered.isEmpty(), waitMs);
        QTest::qWait(100); // the answer reaches the dialog
        QVERIFY(value);
        QVERIFY(value->hasActiveFocus());
        QCOMPARE(value->property("text").toString(), QStringLiteral("2.5"));

        QTest::keyClick(window(), Qt::Key_Return);
        QMetaObject::invokeMethod(setup(), "flush");
        QTRY_COMPARE_WITH_TIMEOUT(m_model->functions()[0].persistentVariables.value(0),
                                  (StringDoubleItem{QStringLiteral("gain"), 2.5}), waitMs);
    }

    // The file dialogs offer the item files and every file, with filters that work on Linux.
    void fileDialogs_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("filters");
        const QStringList formulaFilters{"Torvak Formula files (*.qlform)", "All files (*)"};
        const QStringList functionFilters{"Torvak Function files (*.qlfunc)", "All files (*)"};
        QTest::newRow("formula load") << "formulaLoadDialog"
                                      << "Choose a formula file to load" << formulaFilters;
        QTest::newRow("formula save") << "formulaSaveDialog"
                                      << "Choose a formula file to save" << formulaFilters;
        QTest::newRow("function load") << "functionLoadDialog"
                                       << "Choose a function file to load" << functionFilters;
        QTest::newRow("function save") << "functionSaveDialog"
                                       << "Choose a function file to save" << functionFilters;
    }

    void fileDialogs()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, title);
        QFETCH(QStringList, filters);
        QVERIFY(open(3600 * 1000));
        QObject *fileDialog = m_window->findChild<QObject *>(dialog);
        QVERIFY(fileDialog);
        QCOMPARE(fileDialog->property("title").toString(), title);
        QCOMPARE(fileDialog->property("nameFilters").toStringList(), filters);
    }

    // The load button opens its dialog, which the toolkit can show here.
    void loadDialogOpens()
    {
        QVERIFY(open(3600 * 1000));
        click(item(QStringLiteral("loadFormulaButton")));
        QObject *fileDialog = m_window->findChild<QObject *>(QStringLiteral("formulaLoadDialog"));
        QVERIFY(fileDialog);
        QTRY_VERIFY_WITH_TIMEOUT(fileDialog->property("visible").toBool(), waitMs);
        QMetaObject::invokeMethod(fileDialog, "reject");
        QTRY_VERIFY_WITH_TIMEOUT(!fileDialog->property("visible").toBool(), waitMs);
    }
};

QTEST_MAIN(tst_MathChannelsSetup)
#include "tst_mathchannelssetup.moc"
