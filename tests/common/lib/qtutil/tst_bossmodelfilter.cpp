/*
 * Tests BossModelFilter, a proxy that narrows and reorders the rows of a source model by a typed
 * pattern of word prefixes. The helpers build small source models, type a pattern and read the
 * resulting names back in order, so an expected list pins both the choice of rows and their
 * sequence. A new pattern changes the sort order at once but drops rows only when a single-shot
 * delay timer fires. Role names, removed ids and source changes act without that delay. A check
 * made after typing therefore has to let the event loop run until the timer is done.
 */
#include "qtutil/bossmodelfilter.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

namespace {

// Starts one above Qt::UserRole (256), which keeps these values clear of Qt's own roles: AliasRole
// is 257, IdRole 258 and UnitsRole 259. The second model in roleNamesMayComeBeforeTheSourceModel
// uses 266 and 267 on purpose, so the numbers must stay different.
enum Role { AliasRole = Qt::UserRole + 1, IdRole, UnitsRole };

// Plain values for one source row. A row whose units stay empty is the kind that the ignore-empty
// rule can hide.
struct Row
{
    QString name;
    int id = 0;
    QString units;
    QString alias;
};

// A source list with the roles "display" (the name), "alias", "channelId" and "units".
std::unique_ptr<QStandardItemModel> makeSource(const QList<Row> &rows)
{
    auto model = std::make_unique<QStandardItemModel>();
    // This replaces the model's whole role table, so these four names are the only ones the filter
    // can resolve. Cases that pass "channelID", "unit" or "nothing" depend on that.
    model->setItemRoleNames({{Qt::DisplayRole, "display"},
                             {AliasRole, "alias"},
                             {IdRole, "channelId"},
                             {UnitsRole, "units"}});
    for (const Row &row : rows) {
        auto *item = new QStandardItem(row.name);
        item->setData(row.alias, AliasRole);
        item->setData(row.id, IdRole);
        item->setData(row.units, UnitsRole);
        // The model takes ownership of the item here, so nothing deletes it by hand.
        model->appendRow(item);
    }
    return model;
}

// Shorthand for cases where only the text matters; units and alias stay empty. Callers name the
// list type in full, which settles the choice between the two overloads.
std::unique_ptr<QStandardItemModel> makeSource(const QStringList &names)
{
    QList<Row> rows;
    // The size is read before the row is added, so ids run 1, 2, 3 in row order.
    for (const QString &name : names)
        rows.append({name, int(rows.size()) + 1, {}, {}});
    return makeSource(rows);
}

// Four channels used by the id, empty-value and row-mapping cases.
std::unique_ptr<QStandardItemModel> makeChannels()
{
    // The expected results lean on these details: each id is the row number plus one, the first
    // three names contain the word "Speed", and Wheel Speed alone has empty units. Changing a row
    // here shifts the results of several tests.
    return makeSource(QList<Row>{{QStringLiteral("Engine Speed"), 1, QStringLiteral("rpm"), {}},
                                 {QStringLiteral("Wheel Speed"), 2, QString(), {}},
                                 {QStringLiteral("Speed"), 3, QStringLiteral("km/h"), {}},
                                 {QStringLiteral("Oil Temp"), 4, QStringLiteral("C"), {}}});
}

// Reads the display role of column 0 through the base class, so it serves the filter as well as
// its source. Tests compare the two lists to show that source order is back.
QStringList shownNames(const QAbstractItemModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row, 0).data().toString());
    return names;
}

// Reaches the timer as a child object of the filter. The search is by type alone, so a second
// QTimer child would make the result ambiguous. It yields null if there is no such child, which
// defaultsAndPropertySignals checks before using it.
QTimer *delayTimer(BossModelFilter &filter)
{
    return filter.findChild<QTimer *>();
}

// Types `pattern` with no refilter delay and waits for the refilter to run.
bool typeAndSettle(BossModelFilter &filter, const QString &pattern)
{
    // The delay goes first because a change of pattern starts the timer with the interval set at
    // that moment. The zero delay stays on the filter after this helper returns.
    filter.set_filterDelayMs(0);
    filter.set_pattern(pattern);
    // Even a zero interval fires only from the event loop, which qWaitFor keeps running. A
    // single-shot timer turns inactive as it fires, and its slots run within the same event, so an
    // inactive timer means the refilter is done. After 5000 ms the result is false, which is why
    // callers wrap the call in QVERIFY.
    return QTest::qWaitFor([&filter] { return !delayTimer(filter)->isActive(); }, 5000);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the table for the
// slot of the same name. The class has no fields; each test builds its own source and filter, so
// the order of the tests does not matter.
class TestBossModelFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Pins the setter contract: a new value returns true and emits its signal once, while a
    // repeated value returns false and emits nothing.
    void defaultsAndPropertySignals()
    {
        BossModelFilter filter;
        QCOMPARE(filter.filterDelayMs(), 400);
        QVERIFY(filter.pattern().isEmpty());
        QVERIFY(filter.removedIds().isEmpty());
        QVERIFY(delayTimer(filter));
        QVERIFY(delayTimer(filter)->isSingleShot());
        QCOMPARE(delayTimer(filter)->interval(), 400);

        // The spies must exist before the first setter call, as they record only what is emitted
        // after they are made.
        QSignalSpy patternSpy(&filter, &BossModelFilter::patternChanged);
        QSignalSpy idsSpy(&filter, &BossModelFilter::removedIdsChanged);
        QSignalSpy delaySpy(&filter, &BossModelFilter::filterDelayMsChanged);
        QVERIFY(filter.set_pattern(QStringLiteral("sp")));
        QVERIFY(!filter.set_pattern(QStringLiteral("sp")));
        QVERIFY(filter.set_removedIds({1, 2}));
        QVERIFY(!filter.set_removedIds({1, 2}));
        QVERIFY(filter.set_filterDelayMs(120));
        // A count of 1 after two calls proves that the repeated value stayed silent.
        QCOMPARE(patternSpy.count(), 1);
        QCOMPARE(patternSpy.at(0).at(0).toString(), QStringLiteral("sp"));
        QCOMPARE(idsSpy.count(), 1);
        QCOMPARE(idsSpy.at(0).at(0).value<QList<int>>(), QList<int>({1, 2}));
        QCOMPARE(delaySpy.count(), 1);
        QCOMPARE(delayTimer(filter)->interval(), 120);

        // A negative delay from QML would stop the timer from ever starting.
        filter.set_filterDelayMs(-5);
        // The property reads back exactly what was written; only the timer's interval is raised to
        // 0, so -5 acts like no delay.
        QCOMPARE(filter.filterDelayMs(), -5);
        QCOMPARE(delayTimer(filter)->interval(), 0);
    }

    // The rows together describe the ranking. Texts that begin with the whole pattern, ignoring
    // case, come first and are sorted by length; the other matches follow in source order.
    void wordPrefixFilter_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");

        // For "eng sp", "Speed Engine" has the words in the wrong order and "Engine" has no second
        // word. Neither of the two matches begins with the literal text "eng sp", so they keep
        // source order instead of being ranked by length.
        const QStringList engine{QStringLiteral("Engine Speed"),
                                 QStringLiteral("engine speed limit"),
                                 QStringLiteral("Speed Engine"), QStringLiteral("Engine")};
        QTest::newRow("each word a prefix of consecutive words")
            << QStringLiteral("eng sp") << engine
            << QStringList{QStringLiteral("Engine Speed"), QStringLiteral("engine speed limit")};
        // "Speed" (5 characters) and "Speed Limit" (11) begin with the pattern, so they pass Wheel
        // Speed although it is first in the source.
        QTest::newRow("leading rows first, shortest first")
            << QStringLiteral("speed")
            << QStringList{QStringLiteral("Wheel Speed"), QStringLiteral("Speed Limit"),
                           QStringLiteral("Speed")}
            << QStringList{QStringLiteral("Speed"), QStringLiteral("Speed Limit"),
                           QStringLiteral("Wheel Speed")};
        QTest::newRow("case-insensitive")
            << QStringLiteral("SPEED")
            << QStringList{QStringLiteral("wheel speed"), QStringLiteral("Speed")}
            << QStringList{QStringLiteral("Speed"), QStringLiteral("wheel speed")};
        // The match may start at any word: "speed" and "lim" fit the second and third words here.
        // In "limit speed" nothing follows "speed", so the second prefix has no word to fit.
        QTest::newRow("match in the middle of the text")
            << QStringLiteral("speed lim")
            << QStringList{QStringLiteral("engine speed limit"), QStringLiteral("limit speed")}
            << QStringList{QStringLiteral("engine speed limit")};
        QTest::newRow("words must be consecutive")
            << QStringLiteral("engine limit") << QStringList{QStringLiteral("engine speed limit")}
            << QStringList{};
        QTest::newRow("more pattern words than text words")
            << QStringLiteral("a b c")
            << QStringList{QStringLiteral("a b"), QStringLiteral("a b c d")}
            << QStringList{QStringLiteral("a b c d")};
        // Two spaces contain no word to look for, yet the pattern is not empty. Texts without any
        // word, such as the empty one and the three spaces, drop out, unlike in the empty-pattern
        // case below.
        QTest::newRow("only spaces keep every text with a word")
            << QStringLiteral("  ")
            << QStringList{QStringLiteral("Oil Temp"), QString(), QStringLiteral("   ")}
            << QStringList{QStringLiteral("Oil Temp")};
        // An underscore or a tab leaves one long word that begins with "Engine", so "speed" is no
        // prefix of it.
        QTest::newRow("only the space separates words")
            << QStringLiteral("speed")
            << QStringList{QStringLiteral("Engine_Speed"), QStringLiteral("Engine\tSpeed"),
                           QStringLiteral("Engine  Speed")}
            << QStringList{QStringLiteral("Engine  Speed")};
        // "Oil Temp" and "Oil Pres" both have 8 characters. Source order breaks the tie; sorting
        // by name would put "Oil Pres" first.
        QTest::newRow("equal-length leaders keep source order")
            << QStringLiteral("oil")
            << QStringList{QStringLiteral("Oil Temp"), QStringLiteral("Oil Pres"),
                           QStringLiteral("Gearbox Oil"), QStringLiteral("Oil")}
            << QStringList{QStringLiteral("Oil"), QStringLiteral("Oil Temp"),
                           QStringLiteral("Oil Pres"), QStringLiteral("Gearbox Oil")};
        // The trailing space adds no word, so all three texts still match. It does count for the
        // ranking: only "Oil Temp" begins with "oil ", and plain "Oil" falls back to its source
        // position behind "Gearbox Oil".
        QTest::newRow("leading compares the whole pattern, spaces included")
            << QStringLiteral("oil ")
            << QStringList{QStringLiteral("Gearbox Oil"), QStringLiteral("Oil"),
                           QStringLiteral("Oil Temp")}
            << QStringList{QStringLiteral("Oil Temp"), QStringLiteral("Gearbox Oil"),
                           QStringLiteral("Oil")};
        QTest::newRow("empty pattern shows everything in source order")
            << QString() << QStringList{QStringLiteral("b"), QString(), QStringLiteral("a")}
            << QStringList{QStringLiteral("b"), QString(), QStringLiteral("a")};
    }

    void wordPrefixFilter()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);

        auto source = makeSource(names);
        BossModelFilter filter;
        // The tester checks the model's structure as its signals arrive, and in Fatal mode a
        // broken rule ends the run there instead of surfacing later as a wrong list.
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        filter.setSourceModel(source.get());
        // Start from another search, so the case also shows that the order is rebuilt.
        QVERIFY(typeAndSettle(filter, QStringLiteral("x")));
        // No word in the table begins with "x", so the list is empty at this point. Starting from
        // "x" also makes the empty pattern a real change instead of a repeat of the default value.
        QVERIFY(typeAndSettle(filter, pattern));
        QCOMPARE(shownNames(filter), expected);
    }

    // The order follows each keystroke at once; the rows follow after the delay.
    void sortsAtOnceAndFiltersAfterTheDelay()
    {
        auto source =
            makeSource(QStringList{QStringLiteral("Wheel Speed"), QStringLiteral("Speed Limit"),
                                   QStringLiteral("Speed"), QStringLiteral("Oil Temp")});
        BossModelFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        filter.setSourceModel(source.get());
        // Ten minutes is far longer than the test runs, so the timer cannot fire and only the
        // sorting can alter the list.
        filter.set_filterDelayMs(600000);

        filter.set_pattern(QStringLiteral("speed"));
        // Oil Temp does not match but is still listed, because the rows have not been filtered
        // yet. It comes last since it neither leads nor precedes Wheel Speed in the source.
        QCOMPARE(shownNames(filter),
                 QStringList({QStringLiteral("Speed"), QStringLiteral("Speed Limit"),
                              QStringLiteral("Wheel Speed"), QStringLiteral("Oil Temp")}));
        filter.set_pattern(QStringLiteral("speed l"));
        // Only "Speed Limit" begins with "speed l". "Speed" loses its lead and returns to its
        // source position behind Wheel Speed.
        QCOMPARE(shownNames(filter),
                 QStringList({QStringLiteral("Speed Limit"), QStringLiteral("Wheel Speed"),
                              QStringLiteral("Speed"), QStringLiteral("Oil Temp")}));
        // Gives the event loop a chance to run, so a refilter that ignored the delay would show up
        // as fewer than 4 rows.
        QTest::qWait(50);
        QCOMPARE(filter.rowCount(), 4);
        QVERIFY(delayTimer(filter)->isActive());

        // An empty pattern shows source order at once.
        filter.set_pattern(QString());
        QCOMPARE(shownNames(filter), shownNames(*source));

        // A change of pattern restarts the timer with the current interval.
        filter.set_filterDelayMs(0);
        filter.set_pattern(QStringLiteral("speed"));
        // The timer needs the event loop before Oil Temp goes, so the count is polled instead of
        // compared once.
        QTRY_COMPARE(filter.rowCount(), 3);
        QCOMPARE(shownNames(filter),
                 QStringList({QStringLiteral("Speed"), QStringLiteral("Speed Limit"),
                              QStringLiteral("Wheel Speed")}));
    }

    void defaultDelayRefiltersAfterAPause()
    {
        auto source = makeChannels();
        BossModelFilter filter;
        filter.setSourceModel(source.get());
        QCOMPARE(filter.rowCount(), 4); // a view has asked for the rows
        filter.set_pattern(QStringLiteral("oil"));
        // Directly after typing all rows remain, as the default delay of 400 ms is still running.
        QCOMPARE(filter.rowCount(), 4);
        QVERIFY(delayTimer(filter)->isActive());
        // The polling allows 5 seconds by default, well above the 400 ms delay.
        QTRY_COMPARE(filter.rowCount(), 1);
        QCOMPARE(shownNames(filter), QStringList{QStringLiteral("Oil Temp")});
    }

    // Covers two hiding rules: a row whose id is in removedIds, and a row whose value in the named
    // role is empty. Both need a non-empty pattern to take effect, so the cases with an empty one
    // expect all four rows.
    void hiddenRows_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("idRoleName");
        QTest::addColumn<QList<int>>("removedIds");
        QTest::addColumn<QString>("ignoreEmptyRoleName");
        QTest::addColumn<QStringList>("expected");

        const QString id = QStringLiteral("channelId");
        const QString units = QStringLiteral("units");
        const QStringList everyRow{QStringLiteral("Engine Speed"), QStringLiteral("Wheel Speed"),
                                   QStringLiteral("Speed"), QStringLiteral("Oil Temp")};
        // Until something is typed the list is the source list, hidden rows included.
        QTest::newRow("removed ids without a pattern")
            << QString() << id << QList<int>{2, 4} << QString() << everyRow;
        // "speed" matches ids 1, 2 and 3, and id 3 is removed. Neither remaining name begins with
        // the pattern, so both keep source order.
        QTest::newRow("removed ids with a pattern")
            << QStringLiteral("speed") << id << QList<int>{3} << QString()
            << QStringList{QStringLiteral("Engine Speed"), QStringLiteral("Wheel Speed")};
        QTest::newRow("removed ids without an id role")
            << QString() << QString() << QList<int>{1, 2, 3} << QString()
            << QStringList{QStringLiteral("Engine Speed"), QStringLiteral("Wheel Speed"),
                           QStringLiteral("Speed"), QStringLiteral("Oil Temp")};
        QTest::newRow("id role name that is no role")
            << QString() << QStringLiteral("channelID") << QList<int>{1} << QString()
            << QStringList{QStringLiteral("Engine Speed"), QStringLiteral("Wheel Speed"),
                           QStringLiteral("Speed"), QStringLiteral("Oil Temp")};
        QTest::newRow("empty value without a pattern")
            << QString() << QString() << QList<int>{} << units << everyRow;
        // Wheel Speed matches the pattern but has no units, so it is hidden; Speed then leads
        // Engine Speed.
        QTest::newRow("empty value with a pattern")
            << QStringLiteral("speed") << QString() << QList<int>{} << units
            << QStringList{QStringLiteral("Speed"), QStringLiteral("Engine Speed")};
        // The model has "units" but no "unit". An unresolved name switches the rule off instead of
        // treating each row as empty, so Wheel Speed stays.
        QTest::newRow("ignore-empty name that is no role")
            << QStringLiteral("speed") << QString() << QList<int>{} << QStringLiteral("unit")
            << QStringList{QStringLiteral("Speed"), QStringLiteral("Engine Speed"),
                           QStringLiteral("Wheel Speed")};
        QTest::newRow("both rules without a pattern")
            << QString() << id << QList<int>{1} << units << everyRow;
        // A single space is already a pattern, so both rules apply: id 1 removes Engine Speed and
        // the empty units remove Wheel Speed.
        QTest::newRow("both rules with only spaces")
            << QStringLiteral(" ") << id << QList<int>{1} << units
            << QStringList{QStringLiteral("Speed"), QStringLiteral("Oil Temp")};
    }

    void hiddenRows()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, idRoleName);
        QFETCH(QList<int>, removedIds);
        QFETCH(QString, ignoreEmptyRoleName);
        QFETCH(QStringList, expected);

        auto source = makeChannels();
        BossModelFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        filter.setSourceModel(source.get());
        // The pattern settles before the rules are set, so a later change in the rows can only
        // come from the rules.
        QVERIFY(typeAndSettle(filter, pattern));
        filter.set_idRoleName(idRoleName);
        filter.set_ignoreEmptyRoleName(ignoreEmptyRoleName);
        // Ids and role names take effect at once, without waiting for the delay.
        filter.set_removedIds(removedIds);
        QCOMPARE(shownNames(filter), expected);

        filter.set_removedIds({});
        filter.set_ignoreEmptyRoleName(QString());
        // Lifting both rules must bring the hidden rows back at once. Blank patterns return to all
        // 4 rows and "speed" to its 3 matches; the id role name may stay set, as an empty id list
        // hides nothing.
        QCOMPARE(filter.rowCount(), pattern.trimmed().isEmpty() ? 4 : 3);
    }

    // QML assigns properties in any order, the source model possibly last.
    void roleNamesMayComeBeforeTheSourceModel()
    {
        // Only the aliases begin with "ch", so a row shown by "ch" was searched by its alias.
        auto source = makeSource(QList<Row>{
            {QStringLiteral("Engine Speed"), 1, QStringLiteral("rpm"), QStringLiteral("ch engine")},
            {QStringLiteral("Wheel Speed"), 2, QString(), QStringLiteral("ch wheel")},
            {QStringLiteral("Speed"), 3, QStringLiteral("km/h"), QStringLiteral("ch speed")},
            {QStringLiteral("Oil Temp"), 4, QStringLiteral("C"), QStringLiteral("ch oil")}});
        BossModelFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        // QML calls classBegin before it assigns properties and componentComplete after them; the
        // test goes through the same sequence by hand.
        filter.classBegin();
        filter.set_idRoleName(QStringLiteral("channelId"));
        filter.set_ignoreEmptyRoleName(QStringLiteral("units"));
        filter.set_filterTextRoleName(QStringLiteral("alias"));
        filter.set_removedIds({3});
        // Without a source no name can be resolved yet, so the filter has to keep the names and
        // look them up once a model arrives.
        QCOMPARE(filter.roleNameToRole("channelId"), -1);
        filter.setSourceModel(source.get());
        filter.componentComplete();
        QVERIFY(typeAndSettle(filter, QStringLiteral("ch")));
        // Id 3 hides Speed and the empty units hide Wheel Speed. The ranking measures the searched
        // alias, not the displayed name: "ch oil" (6 characters) comes before "ch engine" (9).
        QCOMPARE(shownNames(filter),
                 QStringList({QStringLiteral("Oil Temp"), QStringLiteral("Engine Speed")}));

        // A new source model with other role numbers is looked up again.
        auto other = std::make_unique<QStandardItemModel>();
        // The numbers differ from the first model, so a remembered role number would find no value
        // here. There is no "alias" either, which sends the search back to the display text.
        other->setItemRoleNames({{Qt::DisplayRole, "display"},
                                 {Qt::UserRole + 10, "channelId"},
                                 {Qt::UserRole + 11, "units"}});
        for (int id : {3, 5}) {
            auto *item = new QStandardItem(QStringLiteral("ch%1").arg(id));
            item->setData(id, Qt::UserRole + 10);
            // Units are filled in so that the id alone decides: "ch3" is hidden because id 3 is
            // still removed, and "ch5" stays.
            item->setData(QStringLiteral("bar"), Qt::UserRole + 11);
            other->appendRow(item);
        }
        filter.setSourceModel(other.get());
        QCOMPARE(shownNames(filter), QStringList{QStringLiteral("ch5")});
    }

    void filterTextRole()
    {
        auto source = makeSource(
            QList<Row>{{QStringLiteral("Engine Speed"), 1, {}, QStringLiteral("rpm")},
                       {QStringLiteral("Throttle"), 2, {}, QStringLiteral("pedal position")}});
        BossModelFilter filter;
        filter.setSourceModel(source.get());
        filter.set_filterTextRoleName(QStringLiteral("alias"));
        // "pedal" occurs only in an alias, so finding Throttle proves that the named role was
        // searched.
        QVERIFY(typeAndSettle(filter, QStringLiteral("pedal")));
        QCOMPARE(shownNames(filter), QStringList{QStringLiteral("Throttle")});

        // A name that is no role searches the display role.
        filter.set_filterTextRoleName(QStringLiteral("nothing"));
        QVERIFY(typeAndSettle(filter, QStringLiteral("engine")));
        QCOMPARE(shownNames(filter), QStringList{QStringLiteral("Engine Speed")});
    }

    // The slot column picks the method to call, with input as its argument. The -1 cases cover a
    // negative row, one past the end and a source row that is hidden.
    void rowMapping_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("expected");

        // Pattern "speed" shows Speed (source 2), Engine Speed (0), Wheel Speed (1).
        QTest::newRow("filtered 0 -> source") << "toSource" << 0 << 2;
        QTest::newRow("filtered 1 -> source") << "toSource" << 1 << 0;
        QTest::newRow("filtered 2 -> source") << "toSource" << 2 << 1;
        // Three rows are shown, so 3 is the first number past the end.
        QTest::newRow("filtered past the end") << "toSource" << 3 << -1;
        QTest::newRow("filtered negative") << "toSource" << -1 << -1;
        QTest::newRow("source 0 -> filtered") << "toFiltered" << 0 << 1;
        QTest::newRow("source 2 -> filtered") << "toFiltered" << 2 << 0;
        // Source row 3, Oil Temp, exists but does not match "speed", so it has no filtered row.
        // That differs from row 4 below, which is past the end of the source.
        QTest::newRow("source filtered out") << "toFiltered" << 3 << -1;
        QTest::newRow("source past the end") << "toFiltered" << 4 << -1;
        QTest::newRow("source negative") << "toFiltered" << -1 << -1;
        // The input is not used in this case; the test passes a fixed name.
        QTest::newRow("role of a name") << "roleNameToRole" << 0 << int(IdRole);
        // The search runs over the source and returns a source row, so a hidden row is found too:
        // id 4 is in row 3. Likewise id 1 below gives 0, its source row, although it is shown in
        // filtered row 1.
        QTest::newRow("value in a filtered-out row") << "indexOfValue" << 4 << 3;
        QTest::newRow("value in a shown row") << "indexOfValue" << 1 << 0;
        QTest::newRow("value in no row") << "indexOfValue" << 9 << -1;
    }

    void rowMapping()
    {
        QFETCH(QString, slot);
        QFETCH(int, input);
        QFETCH(int, expected);

        auto source = makeChannels();
        BossModelFilter filter;
        filter.setSourceModel(source.get());
        QVERIFY(typeAndSettle(filter, QStringLiteral("speed")));
        QCOMPARE(shownNames(filter),
                 QStringList({QStringLiteral("Speed"), QStringLiteral("Engine Speed"),
                              QStringLiteral("Wheel Speed")}));

        // No case expects -2, so it cannot be mistaken for a real result or for the -1 that means
        // not found.
        int result = -2;
        if (slot == QLatin1String("toSource"))
            result = filter.filteredRowToSourceRow(input);
        else if (slot == QLatin1String("toFiltered"))
            result = filter.sourceRowToFilteredRow(input);
        else if (slot == QLatin1String("roleNameToRole"))
            result = filter.roleNameToRole("channelId");
        else
            result = filter.indexOfValue(input, IdRole);
        QCOMPARE(result, expected);
    }

    void lookUps()
    {
        auto source = makeChannels();
        BossModelFilter filter;
        QCOMPARE(filter.filteredRowToSourceRow(0), -1);
        // Without a source this direction hands the row number back unchanged, while the opposite
        // one above gives -1.
        QCOMPARE(filter.sourceRowToFilteredRow(5), 5);
        QCOMPARE(filter.indexOfValue(1, IdRole), -1);
        QCOMPARE(filter.roleNameToRole("display"), -1);

        filter.setSourceModel(source.get());
        QCOMPARE(filter.roleNameToRole("display"), int(Qt::DisplayRole));
        // Role names are matched with their exact case.
        QCOMPARE(filter.roleNameToRole("Display"), -1);
        QCOMPARE(filter.roleNameToRole("nothing"), -1);
        // The whole value has to be equal: row 0, "Engine Speed", contains the word but is passed
        // over for row 2.
        QCOMPARE(filter.indexOfValue(QStringLiteral("Speed"), Qt::DisplayRole), 2);
        // QML hands numbers over as doubles.
        QCOMPARE(filter.indexOfValue(4.0, IdRole), 3);
    }

    void followsSourceChanges()
    {
        auto source = makeChannels();
        BossModelFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        filter.setSourceModel(source.get());
        filter.set_idRoleName(QStringLiteral("channelId"));
        filter.set_removedIds({2});
        QVERIFY(typeAndSettle(filter, QStringLiteral("speed")));
        QCOMPARE(filter.rowCount(), 2);

        auto *item = new QStandardItem(QStringLiteral("Speed Limit"));
        item->setData(7, IdRole);
        // The insertion moves the other rows down by one, so Oil Temp is item 4 in the next step
        // instead of 3.
        source->insertRow(0, item);
        source->item(4)->setText(QStringLiteral("Oil Speed"));
        // Nothing waits here: the new row and the renamed one are filtered and ranked as the
        // source reports them. Wheel Speed stays hidden because id 2 is removed.
        QCOMPARE(shownNames(filter),
                 QStringList({QStringLiteral("Speed"), QStringLiteral("Speed Limit"),
                              QStringLiteral("Engine Speed"), QStringLiteral("Oil Speed")}));
        // Source row 3 is now Speed, the row shown first.
        source->removeRow(3);
        QCOMPARE(filter.rowCount(), 3);
        QVERIFY(typeAndSettle(filter, QString()));
        // With an empty pattern Wheel Speed is back as well, although id 2 is still in the removed
        // list.
        QCOMPARE(shownNames(filter), shownNames(*source));
        source->clear();
        QCOMPARE(filter.rowCount(), 0);
    }
};

// Supplies main() with an application object, which the delay timers need for their events. The
// moc output is included below because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestBossModelFilter)
#include "tst_bossmodelfilter.moc"
