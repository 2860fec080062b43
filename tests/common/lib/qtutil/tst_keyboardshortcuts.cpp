/*
 * Tests KeyboardShortcuts, a list model whose rows hold a name, a description and a key, together
 * with the name-to-key map that it derives from them. addDefaultShortcuts fills a model with 30
 * rows, which are checked one by one and then as a map. Edits made through the model's setters
 * only raise a request and change nothing. The owner changes a row itself and emits dataChanged,
 * and the map follows; shortcutsChanged is emitted only when the map's content differs.
 */
#include "qtutil/keyboardshortcuts.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// A shortcut is stored as one number, with the modifier bits joined to the key code: Ctrl+Q is
// 0x04000000 | 0x51 = 0x04000051. Typing the modifiers as uint keeps that a plain integer
// operation, whereas Qt 6 turns its own modifier and key enums into a QKeyCombination.
constexpr uint ctrl = Qt::ControlModifier;
constexpr uint shift = Qt::ShiftModifier;

// Builds a row without a description. It comes as a unique_ptr because append takes the row over
// from the caller.
std::unique_ptr<KeyboardShortcut> shortcut(const QString &name, uint key)
{
    auto row = std::make_unique<KeyboardShortcut>();
    row->set_name(name);
    row->set_key(key);
    return row;
}

} // namespace

// Each test fills a model of its own, so changes made in one cannot reach another.
class TestKeyboardShortcuts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowType()
    {
        KeyboardShortcuts model;
        // The role numbers start at Qt::UserRole, which is 256, and the tests below use them
        // directly. Reordering the row's properties would therefore break those tests as well as
        // this one.
        const QHash<int, QByteArray> roles{
            {256, "name"}, {257, "description"}, {258, "key"}, {259, "keyName"}};
        QCOMPARE(model.roleNames(), roles);
        // KeyboardShortcuts has its own meta-object, on top of the row slots.
        QCOMPARE(model.metaObject()->className(), "KeyboardShortcuts");
        // Looks the slot up by its signature, which must be written in normalized form, without
        // spaces. A missing slot gives -1.
        QVERIFY(model.metaObject()->indexOfSlot("setRowRoleData(int,QVariant,QString)") >= 0);
        const QMetaProperty map =
            model.metaObject()->property(model.metaObject()->indexOfProperty("shortcuts"));
        QVERIFY(map.isValid());
        // The map is derived from the rows, so it must not be writable from outside, yet it needs
        // a notify signal for QML bindings to refresh.
        QVERIFY(!map.isWritable());
        QCOMPARE(map.notifySignal().name(), QByteArray("shortcutsChanged"));
    }

    void defaults_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("key");
        QTest::addColumn<QString>("keyName");
        QTest::addColumn<QString>("description");

        struct Row
        {
            const char *name;
            uint key;
            const char *keyName;
            const char *description;
        };
        // The position in this table is the expected row in the model, so the entries must stand
        // in the order in which addDefaultShortcuts appends them. Two entries share the semicolon
        // key and differ only by name.
        const Row rows[] = {
            {"toggleFileManagementDraw", Qt::Key_F7, "F7",
             "Toggle the visibility of the file manager"},
            {"toggleMeasurementsDraw", Qt::Key_F8, "F8",
             "Toggle the visibility of the cursor measurements"},
            {"showMathChannelSetup", Qt::Key_F6, "F6", "Show the math channel setup"},
            {"toggleDistanceTime", Qt::Key_F9, "F9", "Toggle between distance and time mode"},
            {"toggleTrackMapMode", Qt::Key_F10, "F10", "Toggle track map follow mode"},
            {"toggleDualCursorMode", Qt::Key_D, "D", "Toggle dual cursor mode"},
            {"switchPrimarySecondaryCursor", Qt::Key_S, "S",
             "Switch the primary and secondary cursor"},
            {"moveSecondaryCursorToPrimary", Qt::Key_B, "B",
             "Move the secondary cursor to primary"},
            {"selectPreviousPage", Qt::Key_PageUp, "PgUp", "Select Previous Page"},
            {"selectNextPage", Qt::Key_PageDown, "PgDown", "Select Next Page"},
            {"selectNextActiveSection", Qt::Key_BracketRight, "]",
             "Select Next Active Race Section"},
            {"selectPreviousActiveSection", Qt::Key_BracketLeft, "[",
             "Select Previous Active Race Section"},
            {"toggleVisibilityOfSelectedActiveRaceSection", Qt::Key_Semicolon, ";",
             "Toggle Visibility of the Selected Active Race Section"},
            {"reduceOffsetOfSelectedActiveSection", Qt::Key_Comma, ",",
             "Reduce Offset of the Selected Active Section"},
            {"increaseOffsetOfSelectedActiveSection", Qt::Key_Period, ".",
             "Increase Offset of the Selected Active Section"},
            {"setOffsetOfSelectedActiveSectionToCursor", Qt::Key_Apostrophe, "'",
             "Single Cursor: Offset set to Cursor Value / Dual Cursor: Offset adjusted by "
             "difference"},
            {"toggleCurrentSectionVisibility", Qt::Key_Semicolon, ";",
             "Toggle the visibility of the current section"},
            {"selectPreviousSubwindow", ctrl | Qt::Key_PageUp, "Ctrl+PgUp",
             "Select Previous Subwindow"},
            {"selectNextSubwindow", ctrl | Qt::Key_PageDown, "Ctrl+PgDown",
             "Select Next Subwindow"},
            {"showPageSearch", ctrl | Qt::Key_P, "Ctrl+P", "Show Page Search"},
            {"showWorkspaceSearch", ctrl | Qt::Key_W, "Ctrl+W", "Show Workspace Search"},
            {"closeSelectedPage", ctrl | Qt::Key_Q, "Ctrl+Q", "Close Selected Page"},
            {"closeAllPages", ctrl | shift | Qt::Key_Q, "Ctrl+Shift+Q", "Close All Pages"},
            {"setWorkspaceLayout1", ctrl | Qt::Key_1, "Ctrl+1", "Set Workspace Layout #1"},
            {"setWorkspaceLayout2", ctrl | Qt::Key_2, "Ctrl+2", "Set Workspace Layout #2"},
            {"setWorkspaceLayout3", ctrl | Qt::Key_3, "Ctrl+3", "Set Workspace Layout #3"},
            {"setWorkspaceLayout4", ctrl | Qt::Key_4, "Ctrl+4", "Set Workspace Layout #4"},
            {"toggleWorkspaceAuxPage", ctrl | Qt::Key_QuoteLeft, "Ctrl+`", "Toggle Auxilary Page"},
            {"reduceOffsetOfSelectedActiveSectionFast", ctrl | Qt::Key_Comma, "Ctrl+,",
             "Quickly Reduce Offset of the Selected Active Section"},
            {"increaseOffsetOfSelectedActiveSectionFast", ctrl | Qt::Key_Period, "Ctrl+.",
             "Quickly Increase Offset of the Selected Active Section"},
        };
        int i = 0;
        for (const Row &r : rows) {
            // The name doubles as the label of the test row, so a failure report says which
            // shortcut is wrong.
            QTest::newRow(r.name) << i++ << QString::fromLatin1(r.name) << r.key
                                  << QString::fromLatin1(r.keyName)
                                  << QString::fromLatin1(r.description);
        }
        // Guards the table itself: an entry missing here would otherwise just go untested. The
        // number must agree with the row count in defaults() and the map size in defaultMap().
        QCOMPARE(i, 30);
    }

    void defaults()
    {
        QFETCH(int, row);
        QFETCH(QString, name);
        QFETCH(uint, key);
        QFETCH(QString, keyName);
        QFETCH(QString, description);

        KeyboardShortcuts model;
        addDefaultShortcuts(model);
        QCOMPARE(model.rowCount(), 30);
        const QModelIndex index = model.index(row, 0);
        QCOMPARE(model.data(index, 256), QVariant(name));
        QCOMPARE(model.data(index, 257), QVariant(description));
        QCOMPARE(model.data(index, 258), QVariant(key));
        QCOMPARE(model.data(index, 259), QVariant(keyName));
        // The same key must be reachable both through the row's role and through the map, which is
        // looked up by name.
        QCOMPARE(model.shortcuts().value(name), QVariant(key));
    }

    void defaultMap()
    {
        KeyboardShortcuts model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The spy is attached before the model is filled, so it sees the emission of the first row
        // too.
        QSignalSpy changed(&model, &KeyboardShortcuts::shortcutsChanged);
        addDefaultShortcuts(model);

        // One emission per appended row: the semicolon pair differs by name.
        QCOMPARE(changed.count(), 30);
        const QVariantMap map = model.shortcuts();
        QCOMPARE(map.size(), 30);
        // The signal carries the map as its argument, and the last emission must already hold the
        // final state.
        QCOMPARE(changed.last().at(0).toMap(), map);
        QCOMPARE(map.value(QStringLiteral("closeAllPages")).toUInt(), ctrl | shift | Qt::Key_Q);
        // These two differ only in the Shift bit, so losing a modifier on the way into the map
        // would make them equal.
        QVERIFY(map.value(QStringLiteral("closeAllPages")) !=
                map.value(QStringLiteral("closeSelectedPage")));
        // The map is keyed by name, so two shortcuts on one key both keep their entry.
        QCOMPARE(map.value(QStringLiteral("toggleVisibilityOfSelectedActiveRaceSection")),
                 map.value(QStringLiteral("toggleCurrentSectionVisibility")));
        QCOMPARE(map.value(QStringLiteral("toggleCurrentSectionVisibility")).toUInt(),
                 uint(Qt::Key_Semicolon));
        // The value must remain a uint inside the variant; toUInt() alone would also accept other
        // number types.
        QCOMPARE(map.value(QStringLiteral("toggleCurrentSectionVisibility")).metaType(),
                 QMetaType::fromType<uint>());
    }

    void editsFromQmlAreNotApplied()
    {
        KeyboardShortcuts model;
        addDefaultShortcuts(model);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        const QVariantMap before = model.shortcuts();
        QSignalSpy requested(&model, &ListModelSignals::changeRequested);
        QSignalSpy changed(&model, &KeyboardShortcuts::shortcutsChanged);

        // Row 21 is closeSelectedPage, counting from 0. The role is given by name here and by
        // number (256, the name) in the next call, so both ways of editing are covered.
        QVERIFY(!model.setRowRoleData(21, uint(Qt::Key_X), QStringLiteral("key")));
        QVERIFY(!model.setData(model.index(21, 0), QStringLiteral("renamed"), 256));
        // Each refused edit still raises one request with the row and the role name, which tells
        // the owner what was asked for.
        QCOMPARE(requested.count(), 2);
        QCOMPARE(requested.at(0).at(0).toInt(), 21);
        QCOMPARE(requested.at(0).at(1).toString(), QStringLiteral("key"));
        QCOMPARE(model.at(21)->name(), QStringLiteral("closeSelectedPage"));
        QCOMPARE(model.at(21)->key(), ctrl | Qt::Key_Q);
        QCOMPARE(model.shortcuts(), before);
        // As no row changed, the map must not be announced either.
        QCOMPARE(changed.count(), 0);
    }

    void mapFollowsTheRows()
    {
        KeyboardShortcuts model;
        QSignalSpy changed(&model, &KeyboardShortcuts::shortcutsChanged);
        model.append(shortcut(QStringLiteral("a"), Qt::Key_A));
        model.append(shortcut(QStringLiteral("b"), Qt::Key_B));
        QCOMPARE(changed.count(), 2);

        // A later row with the same name wins.
        model.append(shortcut(QStringLiteral("a"), Qt::Key_C));
        // Rows 0 and 2 are both called "a" now, and the map gives the key of row 2.
        QCOMPARE(model.shortcuts().value(QStringLiteral("a")).toUInt(), uint(Qt::Key_C));
        QCOMPARE(changed.count(), 3);

        // The owner changes a row in place and announces it.
        model.at(1)->set_key(Qt::Key_F1);
        // The model cannot notice a change made directly on a row, so the signal is what brings
        // the map up to date. An empty role list means that any role may have changed.
        Q_EMIT model.dataChanged(model.index(1, 0), model.index(1, 0), {});
        QCOMPARE(model.shortcuts().value(QStringLiteral("b")).toUInt(), uint(Qt::Key_F1));
        QCOMPARE(changed.count(), 4);

        // A change that leaves the map as it was is not announced.
        Q_EMIT model.dataChanged(model.index(1, 0), model.index(1, 0), {});
        QCOMPARE(changed.count(), 4);

        QVERIFY(model.remove(2));
        // Removing row 2 uncovers row 0, which has the same name, so "a" goes back to Key_A. Just
        // deleting the name from the map would lose that entry.
        QCOMPARE(model.shortcuts().value(QStringLiteral("a")).toUInt(), uint(Qt::Key_A));
        QCOMPARE(changed.count(), 5);

        // Clearing the rows empties the map too, so no name outlives its shortcut.
        model.clear();
        QVERIFY(model.shortcuts().isEmpty());
        // Two rows go, but clearing counts as one change: 5 becomes 6.
        QCOMPARE(changed.count(), 6);
        QVERIFY(changed.last().at(0).toMap().isEmpty());
    }
};

// Generates main(), which runs the slots above; the moc output follows because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(TestKeyboardShortcuts)
#include "tst_keyboardshortcuts.moc"
