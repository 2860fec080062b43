/*
 * Checks the list model template in its two modes, with rows that are plain gadget values and rows
 * that are QObjects. The fill overloads append numbered rows, so each test knows what a row holds,
 * and then reads and edits those rows by role number, by role name and from script. Edits separate
 * the modes: a value row stays as it was and changeRequested goes out, while an object row is
 * written through its property and dataChanged follows. Signal spies and Qt's model tester watch
 * the notifications, and an instance counter and QPointers show when rows are destroyed.
 */
#include "qtutil/listmodel.h"
#include "qtutil/property.h"

#include <QAbstractItemModelTester>
#include <QJSEngine>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// A value row: three own properties, the last one read-only.
class Reading
{
    // A gadget has a meta-object but no signals. The properties can be read by name, but a change
    // made directly on a row announces nothing by itself.
    Q_GADGET
    Q_PROPERTY(QString label READ label WRITE set_label)
    Q_PROPERTY(int count READ count WRITE set_count)
    Q_PROPERTY(double scale READ scale)

public:
    Reading(const QString &label = {}, int count = 0) : m_label(label), m_count(count) { ++alive; }
    // Written by hand so that copies are counted too. The implicit copy constructor would skip the
    // increment while the destructor still decrements, and the count would drift downwards.
    Reading(const Reading &other) : m_label(other.m_label), m_count(other.m_count) { ++alive; }
    ~Reading() { --alive; }

    QString label() const { return m_label; }
    int count() const { return m_count; }
    double scale() const { return 1.5; }
    void set_label(const QString &value) { m_label = value; }
    void set_count(int value) { m_count = value; }

    // Shared by all tests in the process, so compare it with a count taken earlier, not with zero.
    static inline int alive = 0;

private:
    QString m_label;
    int m_count = 0;
};

// An object row: inherits objectName, declares two writable properties and a read-only one.
class Channel : public QObject
{
    Q_OBJECT
    TV_PROPERTY(QString, title)
    TV_PROPERTY(int, rate)
    TV_READONLY_PROPERTY(QString, units)

public:
    explicit Channel(const QString &title = {}, int rate = 0)
    {
        // The object name differs from the title, so a test can tell which of the two an edit has
        // reached.
        setObjectName(QStringLiteral("object-") + title);
        set_title(title);
        set_rate(rate);
        // The property is read-only for the meta-object, but C++ code can still set it.
        set_units(QStringLiteral("rpm"));
    }
};

using ValueModel = ListModel<Reading, true>;
using ObjectModel = ListModel<Channel, false>;

namespace {

// Row i gets the label "r" plus i and the count i * 10: fill(model, 3) gives r0/0, r1/10 and
// r2/20. Numbering starts at 0 on each call, so label and row number agree only if the model was
// empty before. The model takes ownership of each row.
void fill(ValueModel &model, int n)
{
    for (int i = 0; i < n; ++i)
        model.append(std::make_unique<Reading>(QStringLiteral("r%1").arg(i), i * 10));
}

// The same numbering for object rows: row 1 has the title c1, the rate 10 and the object name
// object-c1.
void fill(ObjectModel &model, int n)
{
    for (int i = 0; i < n; ++i)
        model.append(std::make_unique<Channel>(QStringLiteral("c%1").arg(i), i * 10));
}

} // namespace

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data fills the
// table for the slot of the same name without that ending, which then runs once per table row.
class TestListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roleTables()
    {
        // Roles count up from 256, which is Qt::UserRole, in the order in which the properties are
        // declared.
        const QHash<int, QByteArray> valueRoles{{256, "label"}, {257, "count"}, {258, "scale"}};
        // objectName belongs to QObject, not to the row type, so it is no role.
        const QHash<int, QByteArray> objectRoles{{256, "title"}, {257, "rate"}, {258, "units"}};

        // A second model of the same type must give the same numbers, so numbering may not run on
        // from one instance to the next.
        ValueModel a, b;
        QCOMPARE(a.roleNames(), valueRoles);
        QCOMPARE(b.roleNames(), a.roleNames());
        ObjectModel c;
        QCOMPARE(c.roleNames(), objectRoles);
    }

    void data_data()
    {
        QTest::addColumn<bool>("objectRows");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("expected");

        // Both modes go through the same cases. Only the expected values of the first and the last
        // property depend on the mode.
        for (bool objectRows : {false, true}) {
            const char *mode = objectRows ? "object" : "value";
            const QString first = objectRows ? QStringLiteral("c1") : QStringLiteral("r1");
            const QVariant third = objectRows ? QVariant(QStringLiteral("rpm")) : QVariant(1.5);
            // 255 and 259 are the numbers just outside the three roles 256 to 258. An invalid
            // QVariant stands for "no value".
            QTest::addRow("%s: role 255", mode) << objectRows << 1 << 255 << QVariant();
            QTest::addRow("%s: display role", mode)
                << objectRows << 1 << int(Qt::DisplayRole) << QVariant();
            QTest::addRow("%s: first own property", mode)
                << objectRows << 1 << 256 << QVariant(first);
            QTest::addRow("%s: second property", mode) << objectRows << 1 << 257 << QVariant(10);
            QTest::addRow("%s: last property", mode) << objectRows << 1 << 258 << third;
            QTest::addRow("%s: past the last property", mode)
                << objectRows << 1 << 259 << QVariant();
            // The test fills two rows, 0 and 1, so row 2 is the first that does not exist.
            QTest::addRow("%s: row past the end", mode) << objectRows << 2 << 256 << QVariant();
            QTest::addRow("%s: negative row", mode) << objectRows << -1 << 256 << QVariant();
        }
    }

    void data()
    {
        QFETCH(bool, objectRows);
        QFETCH(int, row);
        QFETCH(int, role);
        QFETCH(QVariant, expected);

        ValueModel values;
        ObjectModel objects;
        fill(values, 2);
        fill(objects, 2);
        // The two models have different types. Casting one branch to the common base lets the
        // conditional expression yield a reference to either.
        QAbstractItemModel &model =
            objectRows ? static_cast<QAbstractItemModel &>(objects) : values;
        QCOMPARE(model.data(model.index(row, 0), role), expected);
        ListModelSignals &rows = objectRows ? static_cast<ListModelSignals &>(objects) : values;
        const QHash<int, QByteArray> roles = model.roleNames();
        // Reading by name must agree with reading by number. Roles 0, 255 and 259 have no name and
        // skip this step, while the cases with a bad row use role 256 and so check the lookup by
        // name as well.
        if (roles.contains(role))
            QCOMPARE(rows.getRowRoleData(row, QString::fromUtf8(roles.value(role))), expected);
    }

    void listHasNoChildrenAndRowsAreEditable()
    {
        ValueModel model;
        fill(model, 2);
        const QModelIndex first = model.index(0, 0);
        QCOMPARE(model.rowCount(), 2);
        // A valid parent must give 0. If the row count were returned for it too, a tree view would
        // find the whole list again below each row.
        QCOMPARE(model.rowCount(first), 0);
        // The call goes through QAbstractItemModel, where hasChildren is public;
        // QAbstractListModel declares it private.
        QVERIFY(!static_cast<const QAbstractItemModel &>(model).hasChildren(first));
        QVERIFY(model.flags(first).testFlag(Qt::ItemIsEditable));
        QVERIFY(model.flags(first).testFlag(Qt::ItemIsEnabled));
        QVERIFY(model.flags(first).testFlag(Qt::ItemNeverHasChildren));
        QCOMPARE(model.flags(QModelIndex()), Qt::ItemFlags());
    }

    void valueRowEditIsOnlyRequested()
    {
        ValueModel model;
        fill(model, 3);
        // In Fatal mode the tester aborts the run at the first broken model rule. It checks on
        // construction and again whenever the model signals a change.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy requested(&model, &ListModelSignals::changeRequested);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // False means that the model changed nothing. The request carries the row, the role name
        // and the new value, here 1, "label" and "new", and it is up to the receiver to act on it.
        QVERIFY(!model.setData(model.index(1, 0), QStringLiteral("new"), 256));
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.at(0).at(0).toInt(), 1);
        QCOMPARE(requested.at(0).at(1).toString(), QStringLiteral("label"));
        QCOMPARE(requested.at(0).at(2), QVariant(QStringLiteral("new")));
        // The old value must still be there, both through the role and in the row object itself.
        QCOMPARE(model.data(model.index(1, 0), 256), QVariant(QStringLiteral("r1")));
        QCOMPARE(model.at(1)->label(), QStringLiteral("r1"));

        // A read-only property is requested like any other; the owner decides.
        QVERIFY(!model.setRowRoleData(2, 7.0, QStringLiteral("scale")));
        QCOMPARE(requested.count(), 2);
        QCOMPARE(requested.at(1).at(0).toInt(), 2);
        QCOMPARE(requested.at(1).at(1).toString(), QStringLiteral("scale"));
        // No data changed in either call, so no dataChanged may go out, or views would reload for
        // nothing.
        QCOMPARE(changed.count(), 0);
    }

    // Edits that name no row or no role have nothing to change and are not reported.
    void editsOfNothing_data()
    {
        // Role -1 in the table leaves out the edit by number, and an empty name leaves out the
        // edit by name. The two cases with a bad row try both.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("roleName");

        QTest::newRow("role 255") << 0 << 255 << QString();
        QTest::newRow("display role") << 0 << int(Qt::DisplayRole) << QString();
        QTest::newRow("role past the last property") << 0 << 259 << QString();
        QTest::newRow("row past the end") << 2 << 256 << QStringLiteral("label");
        QTest::newRow("negative row") << -1 << 256 << QStringLiteral("label");
        QTest::newRow("name that is no role") << 0 << -1 << QStringLiteral("nothing");
        // Role names are case-sensitive: "Label" does not find "label".
        QTest::newRow("name in another case") << 0 << -1 << QStringLiteral("Label");
        // Each object row does have this property, inherited from QObject, but it is no role and
        // so must not be reachable by name.
        QTest::newRow("objectName") << 0 << -1 << QStringLiteral("objectName");
    }

    void editsOfNothing()
    {
        QFETCH(int, row);
        QFETCH(int, role);
        QFETCH(QString, roleName);

        ValueModel values;
        ObjectModel objects;
        fill(values, 2);
        fill(objects, 2);
        QSignalSpy requested(&values, &ListModelSignals::changeRequested);
        QSignalSpy valuesChanged(&values, &QAbstractItemModel::dataChanged);
        QSignalSpy objectsChanged(&objects, &QAbstractItemModel::dataChanged);

        if (role >= 0) {
            QVERIFY(!values.setData(values.index(row, 0), QStringLiteral("x"), role));
            QVERIFY(!objects.setData(objects.index(row, 0), QStringLiteral("x"), role));
        }
        if (!roleName.isEmpty()) {
            QVERIFY(!values.setRowRoleData(row, QStringLiteral("x"), roleName));
            QVERIFY(!objects.setRowRoleData(row, QStringLiteral("x"), roleName));
            QCOMPARE(values.getRowRoleData(row, roleName), QVariant());
            QCOMPARE(objects.getRowRoleData(row, roleName), QVariant());
        }
        // A refused edit must be silent in both modes: no request from the value model and no
        // change signal from either.
        QCOMPARE(requested.count(), 0);
        QCOMPARE(valuesChanged.count(), 0);
        QCOMPARE(objectsChanged.count(), 0);
        QCOMPARE(objects.at(0)->title(), QStringLiteral("c0"));
        // Would read "x" if the objectName case had been passed on to the row.
        QCOMPARE(objects.at(0)->objectName(), QStringLiteral("object-c0"));
    }

    // An index of another model with the same shape must not reach this model's rows.
    void foreignIndexIsRefused()
    {
        // Index (0, 0) is within range in each of these models, so a range check alone would
        // accept it. Only the model pointer inside the index tells them apart.
        ValueModel values, other;
        ObjectModel objects, otherObjects;
        fill(values, 1);
        fill(other, 1);
        fill(objects, 1);
        fill(otherObjects, 1);
        QSignalSpy requested(&values, &ListModelSignals::changeRequested);
        QCOMPARE(values.data(other.index(0, 0), 256), QVariant());
        QVERIFY(!values.setData(other.index(0, 0), QStringLiteral("x"), 256));
        QVERIFY(!objects.setData(otherObjects.index(0, 0), QStringLiteral("x"), 256));
        QCOMPARE(requested.count(), 0);
        QCOMPARE(objects.at(0)->title(), QStringLiteral("c0"));
    }

    void objectRowEditWritesTheProperty()
    {
        ObjectModel model;
        fill(model, 3);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy requested(&model, &ListModelSignals::changeRequested);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Attached to the row itself, not to the model, to show that the edit runs through the
        // property's setter and its signal.
        QSignalSpy rateChanged(model.at(1), &Channel::rateChanged);

        // The variant is converted to the property's type, and the row's own setter runs.
        QVERIFY(model.setData(model.index(1, 0), QStringLiteral("42"), 257));
        // The text "42" has become the integer 42. Writing it changes the rate from 10, so the row
        // signals once and the model reports the change once.
        QCOMPARE(model.at(1)->rate(), 42);
        QCOMPARE(rateChanged.count(), 1);
        QCOMPARE(changed.count(), 1);
        // The first two arguments are the corners of the changed area. Both are row 1, so no other
        // row is announced.
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), model.index(1, 0));
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), model.index(1, 0));
        // In Qt an empty role list means that all roles may have changed.
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>());

        // setRowRoleData writes the row, and like every row edit reports false.
        QVERIFY(!model.setRowRoleData(2, QStringLiteral("boost"), QStringLiteral("title")));
        // The false above does not mean failure here, so the row has to be read to learn whether
        // the write took place.
        QCOMPARE(model.at(2)->title(), QStringLiteral("boost"));
        QCOMPARE(model.getRowRoleData(2, QStringLiteral("title")), QVariant("boost"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).value<QModelIndex>(), model.index(2, 0));

        // A read-only property cannot be written: false and no signal.
        QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("bar"), 258));
        QVERIFY(!model.setRowRoleData(0, QStringLiteral("bar"), QStringLiteral("units")));
        QCOMPARE(model.at(0)->units(), QStringLiteral("rpm"));
        // Still the two signals of the successful edits; the refused ones added none. An object
        // row is edited directly, so no request is sent either.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(requested.count(), 0);
    }

    // QML reaches the rows through the slots of ListModelSignals' meta-object.
    void scriptCallsTheRowSlots()
    {
        ValueModel values;
        ObjectModel objects;
        fill(values, 2);
        fill(objects, 2);
        // Declared after the models, so it is destroyed before them and its script wrappers do not
        // outlive them.
        QJSEngine engine;
        // The models live on the stack. newQObject would otherwise hand a parentless object to the
        // engine, whose garbage collector could delete it. Ownership therefore has to be set
        // before the object is wrapped.
        QJSEngine::setObjectOwnership(&values, QJSEngine::CppOwnership);
        QJSEngine::setObjectOwnership(&objects, QJSEngine::CppOwnership);
        engine.globalObject().setProperty(QStringLiteral("values"), engine.newQObject(&values));
        engine.globalObject().setProperty(QStringLiteral("objects"), engine.newQObject(&objects));
        QSignalSpy requested(&values, &ListModelSignals::changeRequested);

        QCOMPARE(engine.evaluate(QStringLiteral("values.getRowRoleData(1, 'count')")).toInt(), 10);
        // The script gets false from both models, so the checks look at the effect: a request and
        // an unchanged 10 for the value row, a rate of 5 for the object row.
        QCOMPARE(engine.evaluate(QStringLiteral("values.setRowRoleData(1, 5, 'count')")).toBool(),
                 false);
        QCOMPARE(requested.count(), 1);
        QCOMPARE(values.at(1)->count(), 10);
        QCOMPARE(engine.evaluate(QStringLiteral("objects.setRowRoleData(0, 5, 'rate')")).toBool(),
                 false);
        QCOMPARE(objects.at(0)->rate(), 5);
        // Row 9 does not exist; the invalid QVariant reaches the script as undefined.
        QVERIFY(engine.evaluate(QStringLiteral("objects.getRowRoleData(9, 'rate')")).isUndefined());
    }

    void appendRemoveAndClear()
    {
        ValueModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        fill(model, 4);
        // Each append announces its own single row. The fourth signal has an invalid parent,
        // because the list is flat, and the range 3 to 3.
        QCOMPARE(inserted.count(), 4);
        QCOMPARE(inserted.at(3).at(0).value<QModelIndex>(), QModelIndex());
        QCOMPARE(inserted.at(3).at(1).toInt(), 3);
        QCOMPARE(inserted.at(3).at(2).toInt(), 3);

        // Valid rows are 0 to 3. -1 and 4 lie just outside, and a refused removal sends no signal.
        QVERIFY(!model.remove(-1));
        QVERIFY(!model.remove(4));
        QCOMPARE(removed.count(), 0);

        QVERIFY(model.remove(1));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(removed.at(0).at(2).toInt(), 1);
        QCOMPARE(model.rowCount(), 3);
        // The rows behind the removed one move up by one: r0, r1, r2, r3 becomes r0, r2, r3. at()
        // gives null for a row outside the list.
        QCOMPARE(model.at(0)->label(), QStringLiteral("r0"));
        QCOMPARE(model.at(1)->label(), QStringLiteral("r2"));
        QCOMPARE(model.at(2)->label(), QStringLiteral("r3"));
        QCOMPARE(model.at(3), nullptr);
        QCOMPARE(model.at(-1), nullptr);
        QCOMPARE(model.rows().size(), size_t(3));
        // rows() exposes the owning pointers, and at() returns the same object without passing on
        // ownership.
        QCOMPARE(model.rows().at(1).get(), model.at(1));

        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(reset.count(), 1);
        model.clear(); // an empty model is reset too
        QCOMPARE(reset.count(), 2);
    }

    // An owner changing a value row in place announces it with rowChanged: dataChanged for that
    // row, every role; a row that does not exist announces nothing.
    void ownerChangesRowInPlace()
    {
        ValueModel model;
        fill(model, 2);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // This writes past the model, which cannot notice it. Views keep the old value until
        // rowChanged is called.
        model.rows().at(1)->set_count(99);
        QVERIFY(model.rowChanged(1));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex(), model.index(1, 0));
        QCOMPARE(changed[0][1].toModelIndex(), model.index(1, 0));
        QVERIFY(changed[0][2].value<QList<int>>().isEmpty());
        QCOMPARE(model.data(model.index(1, 0), 257), QVariant(99));
        // Row 2 equals the row count and is the first one refused.
        QVERIFY(!model.rowChanged(2));
        QVERIFY(!model.rowChanged(-1));
        QCOMPARE(changed.size(), 1);
    }

    void rowsAreOwned()
    {
        const int before = Reading::alive;
        // A QPointer turns null when its object is destroyed, so object rows need no counter.
        QPointer<Channel> removedRow, clearedRow, keptRow;
        {
            ValueModel values;
            fill(values, 3);
            // Exactly three instances: the model holds the rows it was given and keeps no extra
            // copies.
            QCOMPARE(Reading::alive, before + 3);
            values.remove(0);
            QCOMPARE(Reading::alive, before + 2);

            ObjectModel objects;
            fill(objects, 2);
            removedRow = objects.at(0);
            QVERIFY(objects.remove(0));
            QVERIFY(removedRow.isNull());
            clearedRow = objects.at(0);
            objects.clear();
            QVERIFY(clearedRow.isNull());
            // One row is left in place on purpose. It can go only when the model is destroyed at
            // the end of the inner scope.
            fill(objects, 1);
            keptRow = objects.at(0);
        }
        // The models are gone here, so the count must be back at its start and the last object row
        // deleted.
        QCOMPARE(Reading::alive, before);
        QVERIFY(keptRow.isNull());
    }
};

QTEST_MAIN(TestListModel)
#include "tst_listmodel.moc"
