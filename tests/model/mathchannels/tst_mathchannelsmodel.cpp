/*
 * Drives a math-channel model through its public calls and checks three places where a result
 * shows: the model's own lists, the user channels in the channel manager, and the JSON files on
 * disk. Before each test function or data row, init() makes a fresh temporary folder, channel
 * manager and model. Tests then edit the lists directly, or write a store by hand and call
 * reopen(), which loads it into a new manager and model. Signal spies count the announcements, and
 * deleting the store file beforehand makes a later save visible. The model is given a plain
 * pointer to the manager, so it has to be destroyed first wherever the two are replaced.
 */
#include "lvchannelmanager/lvchannelmanager.h"
#include "mathchannels/mathchannelsmodel.h"

#include "../lvchannelmanager/channeldbenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpressionValidator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Marks a limit or number that is not set. NaN is unequal to itself, so the record comparisons
// used below have to treat two NaNs as equal.
const double NaN = qQNaN();

// A missing or unreadable file gives the same empty result as an empty one. Tests that must tell
// these apart ask QFile::exists instead.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folder first, since a fresh test folder has no "data" folder yet. Success
// means that the whole content was accepted: a short write returns false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Builds a formula with its tag, id, name and code only, so that a test can leave out or add keys.
// JSON numbers are doubles, and ids such as 0x11000001 are far below 2^53, so the cast keeps them
// exact.
QJsonObject formulaObject(const QString &name, TorvakId::Raw id, const QString &code = {})
{
    return QJsonObject{{"object", "MathChannelsFormulaProperties"},
                       {"id", double(id)},
                       {"name", name},
                       {"code", code}};
}

// Builds a whole store of version 1. The indented output of toJson() puts one space after each
// colon, and refusedStores_data() relies on that when it replaces pieces of the text such as
// "version": 1.
QByteArray store(const QJsonArray &formulas, const QJsonArray &functions = {}, double highestId = 0)
{
    return QJsonDocument(QJsonObject{{"object", "MathChannelsModel"},
                                     {"version", 1},
                                     {"highestID", highestId},
                                     {"formulas", formulas},
                                     {"functions", functions}})
        .toJson();
}

QString firstMessage(const QList<UserCodeDiagnostic> &diagnostics)
{
    // No diagnostics gives an empty text, so a test can compare the result with QString() and have
    // the message printed when the comparison fails.
    return diagnostics.isEmpty() ? QString() : QString::fromStdString(diagnostics.first().message);
}

// Keeps the list order, so the result can be indexed like the formulas themselves and compared
// between two loads.
QList<TorvakId> ids(const QList<MathChannelsFormulaProperties> &formulas)
{
    QList<TorvakId> out;
    for (const MathChannelsFormulaProperties &f : formulas)
        out.append(f.id);
    return out;
}

} // namespace

// The math-channel model on one thread: its lists and names, the user channels it keeps in the
// channel manager, and its store and item files.
class tst_MathChannelsModel : public QObject
{
    Q_OBJECT

    ChannelDbEnvironment m_environment;
    // Replaced in init(), which deletes the previous test's folder with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LVChannelManager> m_channels;
    // Declared after the manager, so that it is destroyed before the manager it points to.
    std::unique_ptr<MathChannelsModel> m_model;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString storePath() const { return path(QStringLiteral("data/math_channels.json")); }

    // The default store is a second file to seed from when storePath() does not exist. Left empty,
    // there is nothing to seed from and a fresh folder gives an empty model.
    MathChannelsModel::StorePaths paths(const QString &defaultStore = QString()) const
    {
        return MathChannelsModel::StorePaths{storePath(), defaultStore};
    }

    // A fresh model (and channel manager) over the current store.
    MathChannelsModel &reopen(const QString &defaultStore = QString())
    {
        // The model goes first, because the next line destroys the manager it was given as a plain
        // pointer.
        m_model.reset();
        // A new manager starts without the channels of the earlier model, so a user channel found
        // in it afterwards was put there by the new model.
        m_channels = std::make_unique<LVChannelManager>();
        m_model =
            std::make_unique<MathChannelsModel>(nullptr, m_channels.get(), paths(defaultStore));
        return *m_model;
    }

    QList<TorvakId> userIds() const { return m_channels->userIds(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt's test mode makes QStandardPaths return test locations, which keeps the tests away
        // from the user's own files. It has to be on before anything asks for a path.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_environment.useShippedDatabase());
        // Signal spies keep arguments as QVariant, so the record lists that the signals carry must
        // be known to Qt's meta-type system before a test reads them back.
        registerMathChannelsMetaTypes();
    }

    // Qt Test calls this before every test function and again for every data row, so no row sees
    // the store or channels of another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        reopen();
    }

    // Runs after a failed test too. The order is the same as in reopen(): the model before the
    // manager it points to.
    void cleanup()
    {
        m_model.reset();
        m_channels.reset();
    }

    // The first unnamed formula is "formula", and the next ones get the lowest free number:
    // "formula1", "formula2". Removing the middle one frees its name for the next addition, but
    // not its channel id.
    void unnamedFormulas()
    {
        QSignalSpy announced(m_model.get(), &MathChannelsModel::formulasChanged);
        for (int i = 0; i < 3; ++i)
            m_model->addFormula(QString());
        QCOMPARE(m_model->formulaNames(), (QStringList{"formula", "formula1", "formula2"}));
        QCOMPARE(announced.size(), 3);
        const QList<TorvakId> added = ids(m_model->formulas());
        for (const TorvakId id : added) {
            QVERIFY(id.isUser());
            QVERIFY(userIds().contains(id));
        }
        // A set drops duplicates, so a size of 3 proves that the three ids differ.
        QCOMPARE(QSet<TorvakId>(added.cbegin(), added.cend()).size(), 3);
        QVERIFY(!readFile(storePath()).isEmpty());

        m_model->removeFormula(1);
        QVERIFY(!userIds().contains(added[1]));
        // Three additions and one removal, each announced once.
        QCOMPARE(announced.size(), 4);
        // The signal carries the complete new list, not just the change: two of the three formulas
        // are left.
        QCOMPARE(announced.last().first().value<QList<MathChannelsFormulaProperties>>().size(), 2);
        m_model->addFormula(QString());
        // The new formula goes to the end of the list and takes the freed "formula1", so the names
        // are no longer in number order.
        QCOMPARE(m_model->formulaNames(), (QStringList{"formula", "formula2", "formula1"}));
        // The list of old ids still holds the removed one, so this also proves that a removed
        // formula's id is not given to a new formula.
        QVERIFY(!added.contains(m_model->formulas().last().id));
    }

    // Formula names are compared with regard to case, so "Speed" and "speed" can stand side by
    // side. Functions have names of their own, so a function "Speed" is free although a formula
    // has that name.
    void namesAreExactAndPerKind()
    {
        m_model->addFormula(QStringLiteral("Speed"));
        m_model->addFormula(QStringLiteral("speed"));
        m_model->addFormula(QStringLiteral("Speed"));
        m_model->addFormula(QStringLiteral("Speed1"));
        // The second "Speed" became "Speed1", so the explicit "Speed1" is taken. The number is
        // appended to the whole name, which gives "Speed11" and not "Speed2".
        QCOMPARE(m_model->formulaNames(), (QStringList{"Speed", "speed", "Speed1", "Speed11"}));
        m_model->addFunction(QStringLiteral("Speed"));
        m_model->addFunction(QString());
        m_model->addFunction(QString());
        QCOMPARE(m_model->functionNames(), (QStringList{"Speed", "function", "function1"}));
        // Digits that already end a name are not counted on: "a2" becomes "a21", not "a3".
        QCOMPARE(MathChannelsModel::uniqueName(QStringLiteral("a2"), {"a2"}),
                 QStringLiteral("a21"));
    }

    // An unchanged record must not be saved, compiled and announced again; stored formulas
    // without limits read NaN, which must count as unchanged.
    void unchangedRecordsAreIgnored_data()
    {
        QTest::addColumn<double>("limit");
        QTest::newRow("number") << 5.0;
        QTest::newRow("NaN") << NaN;
    }

    // The first pair of updates brings the records to the row's values, and the second pair sends
    // the same values again. Only a real change to the code at the end may save and announce.
    void unchangedRecordsAreIgnored()
    {
        QFETCH(double, limit);
        m_model->addFormula(QString());
        m_model->addFunction(QString());
        MathChannelsFormulaProperties formula = m_model->formulas().first();
        formula.displayMin = limit;
        formula.warningMax = limit;
        formula.sampleIntervalS = std::isnan(limit) ? NaN : 0.1;
        m_model->updateFormula(0, formula);
        MathChannelsFunctionProperties function = m_model->functions().first();
        // A parameter's number is NaN in both rows, so the comparison of functions has to match
        // NaN with NaN as well.
        function.parameters = {StringDoubleItem{QStringLiteral("x"), NaN}};
        m_model->updateFunction(0, function);

        // With the file gone, any save would create it again, so its absence further down proves
        // that nothing was saved.
        QVERIFY(QFile::remove(storePath()));
        QSignalSpy formulas(m_model.get(), &MathChannelsModel::formulasChanged);
        QSignalSpy functions(m_model.get(), &MathChannelsModel::functionsChanged);
        formula.diagnostics.clear(); // not compared
        m_model->updateFormula(0, formula);
        m_model->updateFunction(0, function);
        QCOMPARE(formulas.size(), 0);
        QCOMPARE(functions.size(), 0);
        QVERIFY(!QFile::exists(storePath()));

        formula.code = QStringLiteral("1");
        m_model->updateFormula(0, formula);
        QCOMPARE(formulas.size(), 1); // from the compile
        // The compile covers both lists, so the functions are announced too although only a
        // formula was edited.
        QCOMPARE(functions.size(), 1);
        QVERIFY(QFile::exists(storePath()));
    }

    // There are three outcomes. A valid name is taken, with a number if another formula has it; an
    // empty one becomes the default name; one that breaks the rule is refused and the formula
    // stays "b".
    void renames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("free") << "lap"
                              << "lap";
        // The formula being updated must not count as a holder of its own name, or every edit of
        // other fields would turn "b" into "b1".
        QTest::newRow("own name") << "b"
                                  << "b";
        QTest::newRow("another's name") << "a"
                                        << "a1";
        QTest::newRow("empty") << ""
                               << "formula";
        // A formula's name must start with a letter, as the dialog's name field demands.
        QTest::newRow("leading digit") << "9lives"
                                       << "b";
        QTest::newRow("leading space") << " c"
                                       << "b";
        QTest::newRow("units and spaces") << "Speed m/s"
                                          << "Speed m/s";
        QTest::newRow("outside the rule") << "a,b"
                                          << "b";
    }

    // Renames the second formula, "b", while "a" exists, and checks the name in the list and on
    // the formula's channel. The units must arrive even when the name is refused, so a bad name
    // does not drop the rest of the edit.
    void renames()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        m_model->addFormula(QStringLiteral("a"));
        m_model->addFormula(QStringLiteral("b"));
        MathChannelsFormulaProperties f = m_model->formulas()[1];
        f.name = name;
        f.units = QStringLiteral("x"); // so that an unchanged name is still an update
        m_model->updateFormula(1, f);
        QCOMPARE(m_model->formulas()[1].name, stored);
        // The channel is looked up by the id from before the rename: the formula keeps its channel
        // and only the properties change.
        QCOMPARE(m_channels->channelProperties().value(f.id).name(), stored);
        QCOMPARE(m_channels->channelProperties().value(f.id).units(), QStringLiteral("x"));
    }

    // A function name that breaks the rule is repaired, where updateFormula() would keep the old
    // name. Unnamed parameters and state variables get default names that are unique within their
    // list.
    void functionNamesAndItems()
    {
        m_model->addFunction(QStringLiteral("f"));
        m_model->addFunction(QStringLiteral("g"));
        MathChannelsFunctionProperties f = m_model->functions()[0];
        f.parameters = {{QString(), NaN}, {QStringLiteral("x"), NaN}, {QString(), NaN}};
        f.persistentVariables = {{QStringLiteral("state"), 1}, {QString(), 2}};
        f.name = QStringLiteral("9lives");
        m_model->updateFunction(0, f);
        const MathChannelsFunctionProperties stored = m_model->functions()[0];
        // The leading digit is dropped, as a code name has to start with a letter.
        QCOMPARE(stored.name, QStringLiteral("lives"));
        QCOMPARE(stored.parameters[0].stringValue, QStringLiteral("input"));
        QCOMPARE(stored.parameters[1].stringValue, QStringLiteral("x"));
        QCOMPARE(stored.parameters[2].stringValue, QStringLiteral("input1"));
        // The default name is "state", which the first variable already has, so the unnamed one
        // becomes "state1". Its value 2 has to stay with it.
        QCOMPARE(stored.persistentVariables[1].stringValue, QStringLiteral("state1"));
        QCOMPARE(stored.persistentVariables[1].doubleValue, 2.0);

        f = stored;
        f.name = QStringLiteral("g");
        m_model->updateFunction(0, f);
        QCOMPARE(m_model->functions()[0].name, QStringLiteral("g1"));
        // Nothing is left of this name once the leading underscores are gone, so the function
        // falls back to the default name.
        f.name = QStringLiteral("__");
        m_model->updateFunction(0, f);
        QCOMPARE(m_model->functions()[0].name, QStringLiteral("function"));
    }

    void indexesOutsideTheListsChangeNothing_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("-1") << -1;
        // Each list holds one item, so index 1 is the first position past the end.
        QTest::newRow("length") << 1;
    }

    // Calls each method that takes an index with one outside the lists. None may change a list,
    // announce, save the store or create an item file.
    void indexesOutsideTheListsChangeNothing()
    {
        QFETCH(int, index);
        m_model->addFormula(QString());
        m_model->addFunction(QString());
        // Adding the two items wrote the store. Removing it makes any later save visible.
        QVERIFY(QFile::remove(storePath()));
        QSignalSpy formulas(m_model.get(), &MathChannelsModel::formulasChanged);
        QSignalSpy functions(m_model.get(), &MathChannelsModel::functionsChanged);
        MathChannelsFormulaProperties f = m_model->formulas()[0];
        f.code = QStringLiteral("1");
        MathChannelsFunctionProperties g = m_model->functions()[0];
        g.code = QStringLiteral("1");
        m_model->updateFormula(index, f);
        m_model->removeFormula(index);
        m_model->updateFunction(index, g);
        m_model->removeFunction(index);
        m_model->saveFormula(index, path(QStringLiteral("out.qlform")));
        m_model->saveFunction(index, path(QStringLiteral("out.qlfunc")));
        QCOMPARE(formulas.size() + functions.size(), 0);
        QCOMPARE(m_model->formulas().size(), 1);
        QCOMPARE(m_model->functions().size(), 1);
        QVERIFY(!QFile::exists(storePath()));
        QVERIFY(!QFile::exists(path(QStringLiteral("out.qlform"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("out.qlfunc"))));
    }

    // An edit is announced once, after the compile, so listeners get the new code together with
    // its own diagnostics and not with those of the old code.
    void updateKeepsDiagnosticsUntilTheCompile()
    {
        m_model->addFormula(QStringLiteral("f"));
        m_model->compileMathChannels();
        // A compile puts a diagnostic on a formula without code, so there is an old one here that
        // the edit below has to replace.
        QCOMPARE(m_model->formulas()[0].diagnostics.size(), 1); // empty code
        MathChannelsFormulaProperties f = m_model->formulas()[0];
        f.diagnostics.clear();
        f.code = QStringLiteral("DriveSpeed / 3.6");
        QSignalSpy formulas(m_model.get(), &MathChannelsModel::formulasChanged);
        m_model->updateFormula(0, f);
        QCOMPARE(formulas.size(), 1);
        QVERIFY(m_model->formulas()[0].diagnostics.isEmpty());

        f = m_model->formulas()[0];
        // The code still compiles. The interval alone causes the warning, so the list holds
        // exactly one diagnostic.
        f.sampleIntervalS = 0;
        m_model->updateFormula(0, f);
        const QList<UserCodeDiagnostic> d = m_model->formulas()[0].diagnostics;
        QCOMPARE(d.size(), 1);
        QCOMPARE(d[0].message, std::string("Sample interval must be > 0. Set a valid interval in "
                                           "the Math Channels panel."));
        // The warning concerns a setting and not a place in the code, so it carries -1 instead of
        // a line number.
        QCOMPARE(d[0].line, -1);
        QCOMPARE(d[0].kind, int(UserCodeDiagnostic::Warning));
    }

    // An update that arrives for a formula that has since moved (a removal crossed it) must not
    // take over another formula's channel.
    void updateForAnotherChannelIsDropped()
    {
        m_model->addFormula(QStringLiteral("a"));
        m_model->addFormula(QStringLiteral("b"));
        MathChannelsFormulaProperties a = m_model->formulas()[0];
        // Now "b" is at index 0, while the record held in "a" still has the id of the removed
        // formula's channel. The model can tell from that id that index and record do not belong
        // together.
        m_model->removeFormula(0);
        a.code = QStringLiteral("1");
        // This has to stand before the call that logs the warning. It also makes the warning a
        // requirement: Qt Test fails a test in which an expected message does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("was dropped"));
        m_model->updateFormula(0, a);
        QCOMPARE(m_model->formulas()[0].name, QStringLiteral("b"));
        QVERIFY(m_model->formulas()[0].code.isEmpty());
    }

    // Functions have no channel: each record carries the serial the model gave its function, so
    // an edit of a removed function cannot overwrite the one that moved to its index, even when
    // it names it.
    void updateForAnotherFunctionIsDropped()
    {
        m_model->addFunction(QStringLiteral("f"));
        m_model->addFunction(QStringLiteral("g"));
        MathChannelsFunctionProperties f = m_model->functions()[0];
        QVERIFY(f.serial != m_model->functions()[1].serial);
        m_model->removeFunction(0);
        // The name now equals that of the function at index 0, so a check by name would let the
        // edit through. Only the serial shows that it belongs to another function.
        f.name = QStringLiteral("g");
        f.code = QStringLiteral("1");
        QSignalSpy functions(m_model.get(), &MathChannelsModel::functionsChanged);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("was dropped"));
        m_model->updateFunction(0, f);
        QCOMPARE(functions.size(), 0);
        QCOMPARE(m_model->functions().size(), 1);
        QCOMPARE(m_model->functions()[0].name, QStringLiteral("g"));
        QVERIFY(m_model->functions()[0].code.isEmpty());

        // The serial survives the model's own announcements and its accepted edits.
        MathChannelsFunctionProperties g = m_model->functions()[0];
        g.code = QStringLiteral("1");
        m_model->updateFunction(0, g);
        QCOMPARE(m_model->functions()[0].code, QStringLiteral("1"));
        QCOMPARE(m_model->functions()[0].serial, g.serial);
    }

    // Saves two formulas and a function, then loads them into a new model and compares whole
    // records. The first formula has values that differ from the reading defaults, so a field lost
    // on the way would show; the second covers limits that JSON cannot hold as numbers.
    void storeRoundTrip()
    {
        m_model->addFormula(QStringLiteral("speed m/s"));
        m_model->addFormula(QStringLiteral("limits"));
        MathChannelsFormulaProperties f = m_model->formulas()[0];
        f.code = QStringLiteral("DriveSpeed / 3.6");
        f.units = QStringLiteral("m/s");
        f.color = QColor(QStringLiteral("#12ab9f"));
        f.decPlaces = 4;
        f.displayMin = -1.5;
        f.displayMax = 90;
        f.warningMin = 2;
        f.warningMax = 80;
        f.interpolate = false;
        f.sampleIntervalS = 0.05;
        m_model->updateFormula(0, f);
        MathChannelsFormulaProperties g = m_model->formulas()[1];
        g.displayMin = NaN;
        // JSON has neither NaN nor infinity, and Qt writes both as null. The NaN set above comes
        // back as it was, but this infinity comes back as NaN.
        g.warningMax = qInf();
        m_model->updateFormula(1, g);
        m_model->addFunction(QStringLiteral("lowpass"));
        MathChannelsFunctionProperties h = m_model->functions()[0];
        h.code = QStringLiteral("y += (x - y) * 0.5; y;");
        h.description = QStringLiteral("halves the step");
        h.parameters = {{QStringLiteral("x"), NaN}};
        h.persistentVariables = {{QStringLiteral("y"), 3}, {QStringLiteral("n"), NaN}};
        m_model->updateFunction(0, h);
        // Taken from the model rather than from the local records, so the expected lists contain
        // whatever the model itself settled.
        QList<MathChannelsFormulaProperties> formulas = m_model->formulas();
        const QList<MathChannelsFunctionProperties> functions = m_model->functions();
        formulas[1].warningMax = NaN; // an infinity cannot be stored

        const QJsonDocument written = QJsonDocument::fromJson(readFile(storePath()));
        QCOMPARE(written["formulas"][0]["color"].toString(), QStringLiteral("#12ab9f"));
        QVERIFY(written["formulas"][1]["displayMin"].isNull());
        QVERIFY(written["formulas"][1]["warningMax"].isNull());

        MathChannelsModel &again = reopen();
        // Comparing records with NaN limits works because their comparison treats two NaNs as
        // equal and leaves diagnostics out.
        QCOMPARE(again.formulas(), formulas);
        QCOMPARE(again.functions(), functions);
        // The second formula never got a colour. It must read back as having none, not as black.
        QVERIFY(!again.formulas()[1].color.isValid());
        for (const MathChannelsFormulaProperties &stored : again.formulas())
            QVERIFY(userIds().contains(stored.id));
        // The new manager knew nothing of the formula, so units found here prove that loading
        // fills in the channel's properties and does not just register its id.
        QCOMPARE(m_channels->channelProperties().value(formulas[0].id).units(),
                 QStringLiteral("m/s"));
    }

    // A key that is absent from the store leaves a fixed default: no limits and no colour, 0
    // decimal places, interpolation on and an interval of 0.02 s.
    void readingDefaults()
    {
        // The state variable has a name but no number, which must read as NaN and not as 0.
        QJsonObject item{{"string", "x"}};
        const QJsonArray functions{QJsonObject{{"object", "MathChannelsFunctionProperties"},
                                               {"name", "f"},
                                               {"persistentVariables", QJsonArray{item}}}};
        QVERIFY(writeFile(storePath(), store({formulaObject("bare", 0x11000001)}, functions)));
        MathChannelsModel &model = reopen();
        // value(0) gives a default record if the load produced nothing, where indexing an empty
        // list would be undefined. A list that should hold the item is therefore checked by its
        // contents.
        const MathChannelsFormulaProperties f = model.formulas().value(0);
        QCOMPARE(f.decPlaces, 0);
        QVERIFY(std::isnan(f.displayMin) && std::isnan(f.displayMax));
        QVERIFY(std::isnan(f.warningMin) && std::isnan(f.warningMax));
        QVERIFY(f.interpolate);
        QCOMPARE(f.sampleIntervalS, 0.02);
        QVERIFY(!f.color.isValid());
        const MathChannelsFunctionProperties g = model.functions().value(0);
        QVERIFY(g.parameters.isEmpty());
        QCOMPARE(g.persistentVariables.size(), 1);
        QVERIFY(std::isnan(g.persistentVariables[0].doubleValue));
    }

    // The version counts as a number, so 1.0 set as a double is the same as the integer 1 that
    // store() writes. A version given as text is refused, as the rows of refusedStores show.
    void acceptedVersions()
    {
        QJsonObject root =
            QJsonDocument::fromJson(store({formulaObject("a", 0x11000001)})).object();
        root.insert("version", 1.0);
        QVERIFY(writeFile(storePath(), QJsonDocument(root).toJson()));
        QCOMPARE(reopen().formulaNames(), QStringList{"a"});
    }

    // A store the model cannot take is kept aside, the user is told, and it is never replaced
    // by what the model holds.
    void refusedStores_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("reason");
        const QByteArray good = store({formulaObject("a", 0x11000001)});
        // replace() changes the array it is called on, so each row works on its own copy of the
        // good document.
        QTest::newRow("version 2")
            << QByteArray(good).replace("\"version\": 1", "\"version\": 2") << "version 2";
        QTest::newRow("version as text")
            << QByteArray(good).replace("\"version\": 1", "\"version\": \"1\"")
            << "no version number";
        QJsonObject unversioned = QJsonDocument::fromJson(good).object();
        unversioned.remove(QStringLiteral("version"));
        QTest::newRow("no version") << QJsonDocument(unversioned).toJson() << "no version number";
        QTest::newRow("tag in other case")
            << QByteArray(good).replace("\"MathChannelsModel\"", "\"mathchannelsmodel\"")
            << "not a math channel store";
        // Half a document breaks off in the middle of the JSON, and the reason then has to say at
        // which byte parsing stopped.
        QTest::newRow("not JSON") << good.left(good.size() / 2) << "at byte";
        // This is valid JSON, so it passes the parser and has to be refused by the check for an
        // object at the top.
        QTest::newRow("array") << QByteArray("[]") << "not a JSON object";
    }

    // Loads the refused store while the model is being built, at a time when nobody can be
    // connected to its signals yet. The file must be moved aside unchanged, and the failure kept
    // until it is asked for.
    void refusedStores()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, reason);
        QVERIFY(QDir().mkpath(path(QStringLiteral("data"))));
        QVERIFY(writeFile(storePath(), document));
        const QString aside = storePath() + QStringLiteral(".refused");
        // The name for the set-aside file is already in use, so the new one must go to ".refused1"
        // and leave the earlier file as it is.
        QVERIFY(writeFile(aside, "an earlier one"));

        m_model.reset();
        m_channels = std::make_unique<LVChannelManager>();
        // The reason is plain text, so it is escaped before it serves as a pattern.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(reason)));
        m_model = std::make_unique<MathChannelsModel>(nullptr, m_channels.get(), paths());
        QVERIFY(m_model->formulas().isEmpty());
        // The store was moved, not copied. The next save therefore starts a new file and cannot
        // overwrite the refused one.
        QVERIFY(!QFile::exists(storePath()));
        QCOMPARE(readFile(aside + QStringLiteral("1")), document);
        QCOMPARE(readFile(aside), QByteArray("an earlier one"));

        // Told once something listens.
        QSignalSpy failed(m_model.get(), &MathChannelsModel::fileOperationFailed);
        m_model->announceFileOperationFailures();
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed[0][0].toString().contains(aside + QStringLiteral("1")));
        // A second call finds nothing to tell: announcing a failure also clears it.
        m_model->announceFileOperationFailures();
        QCOMPARE(failed.size(), 1);
        failed.clear();
        QVERIFY(!m_model->loadMathChannels()); // nothing to read now: no message
        // The addition saves a new store in the usual place. The file set aside has to survive
        // that save, and the next start reads the new store without complaint.
        m_model->addFormula(QStringLiteral("new"));
        QCOMPARE(failed.size(), 0);
        QCOMPARE(readFile(aside + QStringLiteral("1")), document);
        QCOMPARE(reopen().formulaNames(), QStringList{"new"});
    }

    // Here the load is called on a model that is already in use, so the failure is signalled at
    // once, without a call to announceFileOperationFailures(). The formulas in memory stay as they
    // were.
    void refusalIsReported()
    {
        m_model->addFormula(QStringLiteral("a"));
        QVERIFY(writeFile(storePath(), "{"));
        QSignalSpy failed(m_model.get(), &MathChannelsModel::fileOperationFailed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be read"));
        QVERIFY(!m_model->loadMathChannels());
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed[0][0].toString().contains(storePath() + QStringLiteral(".refused")));
        QCOMPARE(m_model->formulaNames(), QStringList{"a"});
        QCOMPARE(readFile(storePath() + QStringLiteral(".refused")), QByteArray("{"));
    }

    // A store edited by hand, or written by a newer program, may hold what the model cannot
    // take in. The rest is loaded, the user is told, and the file as it was is kept before the
    // store is written with less than it held.
    void partlyReadStoresAreKept_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("reason"); // empty: nothing is lost, nothing to tell

        const QJsonObject good = formulaObject("good", 0x11000001, "1");
        QJsonObject untagged = formulaObject("hand made", 0x11000002, "2");
        untagged.remove("object");
        // Messages count from 1, so the untagged formula at index 1 is reported as "formula 2".
        QTest::newRow("formula without its tag")
            << store({good, untagged}, {}, 0x11000002) << QStringList{"good"} << "formula 2";
        QTest::newRow("not an object")
            << store({good, "speed * 2"}, {}, 0x11000001) << QStringList{"good"} << "formula 2";
        QJsonObject noted = good;
        noted.insert("comment", "from the 2025 season");
        QTest::newRow("unknown key")
            << store({noted}, {}, 0x11000001) << QStringList{"good"} << "comment";
        QJsonObject mistyped = good;
        mistyped.insert("code", QJsonArray{"a = 1;", "a * 2"});
        QTest::newRow("mistyped value")
            << store({mistyped}, {}, 0x11000001) << QStringList{"good"} << "code";
        QJsonObject coloured = good;
        coloured.insert("color", "signal orange");
        QTest::newRow("unreadable colour")
            << store({coloured}, {}, 0x11000001) << QStringList{"good"} << "color";
        const QJsonObject function{
            {"object", "MathChannelsFunctionProperties"},
            {"name", "f"},
            {"persistentVariables", QJsonArray{QJsonObject{{"string", "y"}, {"initial", 2}}}}};
        // The unknown key sits two levels down, in a state variable of a function, so the search
        // for losses has to reach into nested items too.
        QTest::newRow("unknown key of a state variable")
            << store({good}, {function}, 0x11000001) << QStringList{"good"} << "initial";
        QJsonObject root = QJsonDocument::fromJson(store({good}, {}, 0x11000001)).object();
        // A key beside "formulas" and "functions" would vanish with the next save just like one
        // inside a formula, so it has to be reported as well.
        root.insert("groups", QJsonArray{"engine"});
        QTest::newRow("unknown key at the top")
            << QJsonDocument(root).toJson() << QStringList{"good"} << "groups";

        // Missing keys and nulls hold nothing that could be lost.
        QJsonObject bare{{"object", "MathChannelsFormulaProperties"}, {"name", "bare"}};
        // A default QJsonValue is null. That is how an unset limit is written, so it says no more
        // than a missing key.
        bare.insert("displayMin", QJsonValue());
        // The second formula has no id either. It is still loaded, and nothing is reported, since
        // nothing of the file is lost.
        QTest::newRow("missing keys and nulls")
            << store({good, bare}, {}, 0x11000002) << QStringList{"good", "bare"} << QString();
    }

    // Unlike a refused store, this one is loaded, and its copy is called ".original". The test
    // follows the copy through an edit and a restart, to show that it is made once and then left
    // alone.
    void partlyReadStoresAreKept()
    {
        QFETCH(QByteArray, document);
        QFETCH(QStringList, names);
        QFETCH(QString, reason);
        QVERIFY(writeFile(storePath(), document));
        MathChannelsModel &model = reopen();
        QCOMPARE(model.formulaNames(), names);
        QSignalSpy failed(&model, &MathChannelsModel::fileOperationFailed);
        model.announceFileOperationFailures();
        const QString kept = storePath() + QStringLiteral(".original");
        // Only the row without losses has an empty reason, and it must produce neither a message
        // nor a copy.
        if (reason.isEmpty()) {
            QCOMPARE(failed.size(), 0);
            QVERIFY(!QFile::exists(kept));
            return;
        }
        QCOMPARE(failed.size(), 1);
        const QString message = failed[0][0].toString();
        // The message has to name the store, the copy and what was left out, so that the user can
        // find the missing part and put it back.
        QVERIFY2(message.contains(storePath()) && message.contains(kept) &&
                     message.contains(reason),
                 qPrintable(message));
        QCOMPARE(readFile(kept), document);

        // Edits go on being saved; the kept file stays as it was, and is not reported again.
        model.addFormula(QStringLiteral("new"));
        QCOMPARE(readFile(kept), document);
        MathChannelsModel &again = reopen();
        QCOMPARE(again.formulaNames(), names + QStringList{"new"});
        QSignalSpy failedAgain(&again, &MathChannelsModel::fileOperationFailed);
        again.announceFileOperationFailures();
        // The store now holds only what the model wrote, so reading it loses nothing and there is
        // nothing to report.
        QCOMPARE(failedAgain.size(), 0);
    }

    // The default is read only while there is no store. The first open saves the seeded formulas
    // as the store, so a later change of the default does not reach them.
    void seedsFromTheDefault()
    {
        const QString seed = path(QStringLiteral("default_math_channels.json"));
        QVERIFY(writeFile(seed, store({formulaObject("seeded", 0x11000007)}, {}, 0x11000007)));
        QCOMPARE(reopen(seed).formulaNames(), QStringList{"seeded"});
        QVERIFY(QFile::exists(storePath()));
        QVERIFY(writeFile(seed, store({formulaObject("changed", 0x11000008)})));
        QCOMPARE(reopen(seed).formulaNames(), QStringList{"seeded"});
    }

    // The default the program carries: every formula compiles against the shipped channels.
    void shippedDefaultCompiles()
    {
        // The test folder has no store yet, so the model takes its content from this Qt resource.
        MathChannelsModel &model =
            reopen(QStringLiteral(":/mathchannels/default_math_channels.json"));
        // Read whole: nothing of it is reported as left out.
        QSignalSpy failed(&model, &MathChannelsModel::fileOperationFailed);
        model.announceFileOperationFailures();
        QCOMPARE(failed.size(), 0);
        // The counts are lower bounds, so the shipped default may grow without a change here.
        QVERIFY(model.formulas().size() >= 3);
        QVERIFY(model.functions().size() >= 1);
        model.compileMathChannels();
        for (const MathChannelsFormulaProperties &f : model.formulas()) {
            QVERIFY2(f.diagnostics.isEmpty(),
                     qPrintable(f.name + ": " + firstMessage(f.diagnostics)));
            QVERIFY(userIds().contains(f.id));
        }
        for (const MathChannelsFunctionProperties &f : model.functions())
            QVERIFY2(f.diagnostics.isEmpty(),
                     qPrintable(f.name + ": " + firstMessage(f.diagnostics)));
    }

    // One rule for each kind of name, whoever makes the name: the dialog, a file, the model.
    void nameRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("formula");
        QTest::addColumn<bool>("code");
        QTest::newRow("letters") << "speed" << true << true;
        QTest::newRow("digits after a letter") << "Speed1" << true << true;
        QTest::newRow("units and spaces") << "Drive Speed m/s" << true << false;
        QTest::newRow("signs") << "Slip (%) -/+ 2.5" << true << false;
        QTest::newRow("underscores") << "my_filter" << true << true;
        // Three underscores in a row are reserved in code names only. Two are allowed, as the row
        // "my_f__x" of ruleAsTheDialogApplies shows.
        QTest::newRow("reserved sequence") << "a___b" << true << false;
        QTest::newRow("leading digit") << "9lives" << false << false;
        QTest::newRow("leading underscore") << "_x" << false << false;
        QTest::newRow("leading space") << " c" << false << false;
        QTest::newRow("trailing space") << "c " << false << false;
        QTest::newRow("not ASCII") << "Speed²" << false << false;
        QTest::newRow("comma") << "a,b" << false << false;
        QTest::newRow("empty") << "" << false << false;
        // One letter and 29 more make 30 characters, the longest name allowed. The next row has 31
        // and fails for both kinds.
        QTest::newRow("30 characters") << "A" + QString(29, u'b') << true << true;
        QTest::newRow("31 characters") << "A" + QString(30, u'b') << false << false;
    }

    void nameRules()
    {
        QFETCH(QString, name);
        QFETCH(bool, formula);
        QFETCH(bool, code);
        QCOMPARE(MathChannelsModel::isFormulaName(name), formula);
        QCOMPARE(MathChannelsModel::isCodeName(name), code);
    }

    // The dialog's name fields take the rules as patterns, and judge names while they are typed.
    void ruleAsTheDialogApplies_data()
    {
        QTest::addColumn<bool>("formula");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        const int invalid = QValidator::Invalid;
        const int intermediate = QValidator::Intermediate;
        const int acceptable = QValidator::Acceptable;
        QTest::newRow("formula") << true << "Speed m/s" << acceptable;
        // A name may not end with a space, but the next letter can make it valid. The pattern must
        // therefore give Intermediate here: with Invalid, a line edit would refuse the space and
        // "Speed m/s" could not be typed.
        QTest::newRow("formula, space typed last") << true << "Speed " << intermediate;
        QTest::newRow("formula, comma") << true << "Speed," << invalid;
        QTest::newRow("formula, leading digit") << true << "9" << invalid;
        QTest::newRow("formula, too long") << true << "A" + QString(30, u'b') << invalid;
        QTest::newRow("code") << false << "my_f__x" << acceptable;
        // Two underscores at the end are a complete name already. The third one, in the next row,
        // cannot be mended by typing on and is therefore Invalid.
        QTest::newRow("code, underscores typed last") << false << "my_f__" << acceptable;
        QTest::newRow("code, reserved sequence") << false << "my_f___" << invalid;
        QTest::newRow("code, space") << false << "my f" << invalid;
        QTest::newRow("code, leading digit") << false << "9" << invalid;
    }

    void ruleAsTheDialogApplies()
    {
        QFETCH(bool, formula);
        QFETCH(QString, text);
        QFETCH(int, state);
        const QRegularExpressionValidator validator(formula
                                                        ? MathChannelsModel::formulaNamePattern()
                                                        : MathChannelsModel::codeNamePattern());
        // validate() takes the cursor position by non-const reference, so it needs a variable and
        // not just a value.
        int position = int(text.size());
        QCOMPARE(int(validator.validate(text, position)), state);
    }

    // The formulas and functions the program ships follow the rules their editor applies, and
    // load unchanged.
    void shippedNamesFollowTheRules()
    {
        const QString seed = QStringLiteral(":/mathchannels/default_math_channels.json");
        QFile file(seed);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        QStringList formulaNames;
        for (const QJsonValue f : root["formulas"].toArray()) {
            formulaNames.append(f["name"].toString());
            QVERIFY2(MathChannelsModel::isFormulaName(formulaNames.last()),
                     qPrintable(formulaNames.last()));
        }
        QStringList functionNames;
        for (const QJsonValue f : root["functions"].toArray()) {
            functionNames.append(f["name"].toString());
            QVERIFY2(MathChannelsModel::isCodeName(functionNames.last()),
                     qPrintable(functionNames.last()));
            // The names of parameters and state variables are used in code, so they follow the
            // code rule. Each is stored under the key "string".
            for (const char *items : {"parameters", "persistentVariables"}) {
                for (const QJsonValue item : f[QLatin1String(items)].toArray())
                    QVERIFY2(MathChannelsModel::isCodeName(item["string"].toString()),
                             qPrintable(item["string"].toString()));
            }
        }
        // Makes sure that the shipped names include one with spaces and a slash, so that the
        // formula rule is tried on more than plain words.
        QVERIFY(formulaNames.contains(QStringLiteral("Drive Speed m/s")));
        MathChannelsModel &model = reopen(seed);
        QCOMPARE(model.formulaNames(), formulaNames);
        QCOMPARE(model.functionNames(), functionNames);
    }

    // Names in a store or an item file are held to the same rules: a name within them is kept
    // as it is, any other becomes the nearest one that is.
    void storedNamesFollowTheRules()
    {
        QVERIFY(QDir().mkpath(path(QStringLiteral("data"))));
        const QJsonArray functions{
            QJsonObject{{"object", "MathChannelsFunctionProperties"}, {"name", "my_filter"}},
            QJsonObject{{"object", "MathChannelsFunctionProperties"}, {"name", "a___b"}},
            QJsonObject{{"object", "MathChannelsFunctionProperties"},
                        {"name", "f" + QString(40, u'x')}}};
        // This has 44 characters and occurs twice in the store, so both copies are cut to the same
        // 30 and then have to be told apart.
        const QString longName = "Lap " + QString(40, u'x');
        QVERIFY(writeFile(storePath(), store({formulaObject("Drive Speed m/s", 0x11000001),
                                              formulaObject("Speed²  (raw)!", 0x11000002),
                                              formulaObject(longName, 0x11000003),
                                              formulaObject(longName, 0x11000004)},
                                             functions, 0x11000004)));
        MathChannelsModel &model = reopen();
        const QString cut = longName.left(MathChannelsModel::maximumNameLength);
        // In the second name "²" and "!" are dropped and the two spaces become one. For the second
        // long name there is no room to append a number, so its last character gives way to "1"
        // and the length stays at 30.
        QCOMPARE(model.formulaNames(), (QStringList{"Drive Speed m/s", "Speed (raw)", cut,
                                                    cut.left(cut.size() - 1) + "1"}));
        QCOMPARE(model.functionNames(),
                 (QStringList{"my_filter", "a__b", "f" + QString(29, u'x')}));
        for (const QString &name : model.formulaNames())
            QVERIFY2(MathChannelsModel::isFormulaName(name), qPrintable(name));
        for (const QString &name : model.functionNames())
            QVERIFY2(MathChannelsModel::isCodeName(name), qPrintable(name));

        // An item file's name gives the item's name by the same rules.
        model.saveFormula(0, path(QStringLiteral("Lap (best)².qlform")));
        // The name comes from the file name without its extension, not from the record inside: "²"
        // is dropped and "Lap (best)" is left. It is free, so it gets no number.
        model.loadFormula(path(QStringLiteral("Lap (best)².qlform")));
        QCOMPARE(model.formulaNames().constLast(), QStringLiteral("Lap (best)"));
        model.saveFunction(0, path(QStringLiteral("low___pass.qlfunc")));
        model.loadFunction(path(QStringLiteral("low___pass.qlfunc")));
        QCOMPARE(model.functionNames().constLast(), QStringLiteral("low__pass"));
    }

    // A name the dialog and updateFormula take is stored and read back unchanged, so that the
    // channel keeps its name over a restart.
    void acceptedFormulaNamesSurviveAReload_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("one space") << "Drive Speed";
        QTest::newRow("two spaces") << "Drive  Speed";
        QTest::newRow("spaces before units") << "Speed   m/s";
    }

    // Takes each name through the rule, an update, a save and a load. A load that tidied the name
    // would rename the channel at the next start.
    void acceptedFormulaNamesSurviveAReload()
    {
        QFETCH(QString, name);
        QVERIFY(MathChannelsModel::isFormulaName(name));
        m_model->addFormula(QStringLiteral("f"));
        MathChannelsFormulaProperties f = m_model->formulas()[0];
        f.name = name;
        m_model->updateFormula(0, f);
        QCOMPARE(m_model->formulas()[0].name, name);
        QCOMPARE(reopen().formulaNames(), QStringList{name});
    }

    // The expression library reads names without regard to letter case: a function named like
    // another but for the case must not take over the calls that formulas make to the other,
    // nor put the other in error.
    void functionNamesDifferingOnlyInCase_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::newRow("capitalised") << "Smooth";
        QTest::newRow("upper case") << "SMOOTH";
    }

    // The function "smooth" doubles its argument and the later one multiplies by 100, so the value
    // of smooth(1) tells which of them a formula calls: 2 or 100.
    void functionNamesDifferingOnlyInCase()
    {
        QFETCH(QString, newName);
        m_model->addFunction(QStringLiteral("smooth"));
        MathChannelsFunctionProperties smooth = m_model->functions()[0];
        smooth.code = QStringLiteral("x * 2;");
        smooth.parameters = {{QStringLiteral("x"), 0}};
        m_model->updateFunction(0, smooth);
        m_model->addFormula(QStringLiteral("doubled"));
        MathChannelsFormulaProperties doubled = m_model->formulas()[0];
        doubled.code = QStringLiteral("smooth(1)");
        m_model->updateFormula(0, doubled);
        // The compiled code of a formula is looked up by the formula's name.
        QVERIFY(m_model->compiler().context("doubled").valid());
        QCOMPARE(m_model->compiler().context("doubled").evaluate({}, 0.02, 0), 2.0);

        // Another function, renamed in the dialog.
        m_model->addFunction(QString());
        MathChannelsFunctionProperties other = m_model->functions()[1];
        other.name = newName;
        other.code = QStringLiteral("x * 100;");
        other.parameters = {{QStringLiteral("x"), 0}};
        m_model->updateFunction(1, other);

        // The update above recompiled everything. A result of 100 here would mean that the new
        // function had taken over the call.
        QCOMPARE(m_model->compiler().context("doubled").evaluate({}, 0.02, 0), 2.0);
        QCOMPARE(firstMessage(m_model->functions()[0].diagnostics), QString());
        // compare() returns 0 for equal texts, so this passes only if the names differ even
        // without regard to case. The model must have changed the requested name.
        QVERIFY(m_model->functionNames()[1].compare(QStringLiteral("smooth"), Qt::CaseInsensitive));
    }

    // The highest id handed out covers every stored formula's id, whatever the store says.
    void highestIdCoversTheFormulas_data()
    {
        QTest::addColumn<double>("storedHighest");
        QTest::addColumn<quint32>("next");
        QTest::newRow("lower than a formula's") << double(0x11000002) << quint32(0x11000006);
        QTest::newRow("higher") << double(0x11000010) << quint32(0x11000011);
        QTest::newRow("missing") << 0.0 << quint32(0x11000006);
    }

    // If the stored number were taken as it is, a new formula could get the id, and with it the
    // channel, of a loaded one.
    void highestIdCoversTheFormulas()
    {
        QFETCH(double, storedHighest);
        QFETCH(quint32, next);
        QVERIFY(QDir().mkpath(path(QStringLiteral("data"))));
        QVERIFY(writeFile(storePath(),
                          store({formulaObject("a", 0x11000003), formulaObject("b", 0x11000005)},
                                {}, storedHighest)));
        MathChannelsModel &model = reopen();
        model.addFormula(QStringLiteral("c"));
        QCOMPARE(model.formulas().last().id.raw(), next);
    }

    // Formulas are found by name and carried by their channel: neither may be shared.
    void loadMakesNamesAndChannelsUnique()
    {
        QVERIFY(QDir().mkpath(path(QStringLiteral("data"))));
        // The name "2f" loses its digit and becomes "f". As "f" and "f1" are taken by then, it
        // ends up as "f2". The last item has a foreign tag and is left out, which the expected
        // warning counts.
        const QJsonArray functions{
            QJsonObject{{"object", "MathChannelsFunctionProperties"}, {"name", "f"}},
            QJsonObject{{"object", "MathChannelsFunctionProperties"}, {"name", "f"}},
            QJsonObject{{"object", "MathChannelsFunctionProperties"}, {"name", "2f"}},
            QJsonObject{{"object", "SomethingElse"}, {"name", "g"}}};
        QVERIFY(writeFile(storePath(),
                          store({formulaObject("a", 0x11000003), formulaObject("a", 0x11000003),
                                 formulaObject("", 0), formulaObject("b", 0x01000090)},
                                functions, 0x11000003)));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left out 1"));
        MathChannelsModel &model = reopen();
        QCOMPARE(model.formulaNames(), (QStringList{"a", "a1", "formula", "b"}));
        QCOMPARE(model.functionNames(), (QStringList{"f", "f1", "f2"}));
        const QList<TorvakId> loaded = ids(model.formulas());
        // The first holder of a shared id keeps it, and the later one has to move.
        QCOMPARE(loaded[0].raw(), 0x11000003u);
        QCOMPARE(QSet<TorvakId>(loaded.cbegin(), loaded.cend()).size(), 4);
        for (const TorvakId id : loaded) {
            QVERIFY(id.isUser());
            QVERIFY(userIds().contains(id));
        }
        // The repair is saved.
        QCOMPARE(ids(reopen().formulas()), loaded);
    }

    // Reloads into the same model and manager, unlike reopen(), so the old channels are still
    // there. The load has to remove the one whose formula is no longer in the store.
    void reloadDropsChannelsOfRemovedFormulas()
    {
        m_model->addFormula(QStringLiteral("kept"));
        m_model->addFormula(QStringLiteral("gone"));
        const TorvakId kept = m_model->formulas()[0].id;
        const TorvakId gone = m_model->formulas()[1].id;
        // The real id goes into the file, so that the formula is recognised as the owner of its
        // existing channel.
        QVERIFY(writeFile(storePath(), store({formulaObject("kept", kept.raw())})));
        QVERIFY(m_model->loadMathChannels());
        QCOMPARE(m_model->formulaNames(), QStringList{"kept"});
        QVERIFY(userIds().contains(kept));
        QVERIFY(!userIds().contains(gone));
    }

    // An item file holds one formula or function. Loading adds it at the end under a name taken
    // from the file name, with a channel or serial of its own, so the same file can be loaded
    // beside its original.
    void itemFiles()
    {
        m_model->addFormula(QStringLiteral("speed"));
        MathChannelsFormulaProperties f = m_model->formulas()[0];
        f.code = QStringLiteral("DriveSpeed / 3.6");
        f.units = QStringLiteral("m/s");
        m_model->updateFormula(0, f);
        const QString formulaFile = path(QStringLiteral("speed.metric.qlform"));
        m_model->saveFormula(0, formulaFile);
        const QJsonObject saved = QJsonDocument::fromJson(readFile(formulaFile)).object();
        QCOMPARE(saved["object"].toString(), QStringLiteral("MathChannelsFormulaProperties"));

        QSignalSpy formulas(m_model.get(), &MathChannelsModel::formulasChanged);
        m_model->loadFormula(formulaFile);
        QCOMPARE(formulas.size(), 1);
        const MathChannelsFormulaProperties loaded = m_model->formulas()[1];
        // The name ends at the first dot, so "speed.metric.qlform" gives "speed". That is taken,
        // which makes it "speed1".
        QCOMPARE(loaded.name, QStringLiteral("speed1"));
        // The file came from a formula that still exists, so its channel must not be shared with
        // the loaded one.
        QVERIFY(loaded.id != f.id);
        QVERIFY(userIds().contains(loaded.id));
        QCOMPARE(loaded.code, f.code);
        QCOMPARE(loaded.units, f.units);
        QVERIFY(loaded.diagnostics.isEmpty()); // not compiled until the next compile
        // The item was saved to the store when it was loaded. This call replaces the model that
        // the spy above was watching, so that spy records nothing from here on.
        QCOMPARE(reopen().formulaNames(), (QStringList{"speed", "speed1"}));
        // A file name that does not start with a letter gives no formula name.
        QVERIFY(QFile::copy(formulaFile, path(QStringLiteral("2nd.qlform"))));
        m_model->loadFormula(path(QStringLiteral("2nd.qlform")));
        QCOMPARE(m_model->formulas().constLast().name, QStringLiteral("formula"));

        m_model->addFunction(QStringLiteral("lowpass"));
        MathChannelsFunctionProperties g = m_model->functions()[0];
        g.code = QStringLiteral("x;");
        g.parameters = {{QStringLiteral("x"), NaN}};
        m_model->updateFunction(0, g);
        m_model->saveFunction(0, path(QStringLiteral("2nd order.qlfunc")));
        m_model->loadFunction(path(QStringLiteral("2nd order.qlfunc")));
        // A function's name has to be a code name: the digit and the space of "2nd order" are
        // dropped and "ndorder" remains. A formula in the same case gets the default name instead.
        QCOMPARE(m_model->functionNames(), (QStringList{"lowpass", "ndorder"}));
        QCOMPARE(m_model->functions()[1].code, g.code);
        QVERIFY(m_model->functions()[1].serial != m_model->functions()[0].serial);
    }

    void badItemFilesAreReported_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("formula");
        // Empty content means that the test writes no file at all.
        QTest::newRow("missing formula file") << QByteArray() << true;
        QTest::newRow("function given as formula")
            << QJsonDocument(QJsonObject{{"object", "MathChannelsFunctionProperties"}}).toJson()
            << true;
        QTest::newRow("not JSON") << QByteArray("{\"object\":") << false;
        QTest::newRow("formula given as function")
            << QJsonDocument(formulaObject("x", 0x11000001)).toJson() << false;
    }

    // Each failure must be told once, with the file's path, and leave no trace: no item in either
    // list and no user channel registered for it.
    void badItemFilesAreReported()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, formula);
        const QString file = path(QStringLiteral("item.json"));
        if (!content.isEmpty())
            QVERIFY(writeFile(file, content));
        QSignalSpy failed(m_model.get(), &MathChannelsModel::fileOperationFailed);
        // The same file is used in every row, and its name has to appear in the logged warning as
        // well as in the signal.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("item.json"));
        if (formula)
            m_model->loadFormula(file);
        else
            m_model->loadFunction(file);
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed[0][0].toString().contains(file));
        QVERIFY(m_model->formulas().isEmpty());
        QVERIFY(m_model->functions().isEmpty());
        QVERIFY(userIds().isEmpty());
    }

    void failedSavesAreReported()
    {
        // A file where the store's folder should be.
        QVERIFY(writeFile(path(QStringLiteral("data")), "not a folder"));
        QSignalSpy failed(m_model.get(), &MathChannelsModel::fileOperationFailed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be saved"));
        m_model->addFormula(QString());
        QCOMPARE(failed.size(), 1);
        // An expectation covers one message only, so it is set again before each failing save.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be saved"));
        QVERIFY(!m_model->saveMathChannels());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be saved"));
        // The formula was added although its save failed: with an index outside the list, this
        // call would return without a report.
        m_model->saveFormula(0, path(QStringLiteral("data/f.qlform")));
        // One report each for the save after the addition, the explicit save and the item file.
        QCOMPARE(failed.size(), 3);
    }

    // A newly read log can leave the manager without the formulas' channels. On the manager's
    // signal the model puts them back under their old ids and compiles again, because other log
    // channels may be available now.
    void newLogChannelsRecompile()
    {
        m_model->addFormula(QStringLiteral("f"));
        const TorvakId id = m_model->formulas()[0].id;
        // Takes the channel away without telling the model, whose list still has the formula.
        m_channels->removeUserChannel(id);
        QSignalSpy formulas(m_model.get(), &MathChannelsModel::formulasChanged);
        QSignalSpy functions(m_model.get(), &MathChannelsModel::functionsChanged);
        // Qt signals are public member functions, so the test can emit the manager's signal itself
        // and needs no log file.
        Q_EMIT m_channels->channelsRefreshedFromFile();
        QVERIFY(userIds().contains(id));
        QCOMPARE(formulas.size(), 1);
        QCOMPARE(functions.size(), 1);
    }

    // The conversion needs neither a model nor a manager. The limits are 2, 3, 4 and 5, so two
    // fields that were swapped would show.
    void formulaChannelDefinition()
    {
        MathChannelsFormulaProperties f;
        f.name = QStringLiteral("n");
        f.units = QStringLiteral("u");
        f.color = Qt::red;
        f.decPlaces = 1;
        f.displayMin = 2;
        f.displayMax = 3;
        f.warningMin = 4;
        f.warningMax = 5;
        f.interpolate = false;
        const ChannelProperties p = MathChannelsModel::channelPropertiesFromFormula(f);
        QCOMPARE(p.name(), f.name);
        QCOMPARE(p.units(), f.units);
        QCOMPARE(p.color(), f.color);
        QCOMPARE(p.decPlaces(), 1);
        QCOMPARE(p.displayMin(), 2.0);
        QCOMPARE(p.displayMax(), 3.0);
        QCOMPARE(p.warningMin(), 4.0);
        QCOMPARE(p.warningMax(), 5.0);
        QVERIFY(!p.interpolate());
        // A formula has neither an abbreviation nor a variable name, so both stay empty and are
        // not filled from its name.
        QVERIFY(p.abbreviation().isEmpty() && p.variableName().isEmpty());
        // Only the beginning of the text is compared, so fields after displayMin can change
        // without breaking the test. The record was not added to a model, so its id is still 0.
        QVERIFY(f.debugString().startsWith(QStringLiteral(
            "MathChannelsFormulaProperties [ id=0 name=n code= units=u color=#ff0000 "
            "decPlaces=1 displayMin=2 ")));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(tst_MathChannelsModel)
#include "tst_mathchannelsmodel.moc"
