/*
 * Tests a file system model and its sorting filter against real files in a temporary folder.
 * Before each test the fixture writes three files with fixed modification times, attaches the
 * filter to a fresh model and waits for the folder to load, since the model reads folders in the
 * background. Tests then look up source indexes by path and map them through the filter to see the
 * sorted order. The remaining tests cover roles, the column limit, type texts and the QML
 * registration, two of them with objects of their own.
 */
#include "layouts/filesystemmodel.h"
#include "layouts/filesystemmodelfilter.h"
#include "support/quietfileiconprovider.h"
#include "support/testfiles.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A fixed time in UTC names the same instant whatever time zone the machine is set to.
QDateTime at(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC);
}

// The time is set after the content, because writing would move it to the present again.
bool writeFile(const QString &path, const QDateTime &modified)
{
    return TestFiles::writeFile(path, "x") && TestFiles::setModificationTime(path, modified);
}

} // namespace

class tst_FileSystemModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // setIconProvider() does not take ownership, so the provider is declared before the model and
    // outlives it.
    QuietFileIconProvider m_icons;
    std::unique_ptr<FileSystemModel> m_model;
    std::unique_ptr<FileSystemModelFilter> m_filter;

    // The filter accepts only its own indexes, so the folder's index is found in the model and
    // then mapped.
    QModelIndex sortedRoot() const
    {
        return m_filter->mapFromSource(m_model->index(m_dir->path()));
    }

    QStringList sortedNames() const
    {
        QStringList names;
        const QModelIndex root = sortedRoot();
        for (int row = 0; row < m_filter->rowCount(root); ++row)
            names.append(m_filter->index(row, 0, root).data().toString());
        return names;
    }

private Q_SLOTS:
    // Three files whose names, types and modification times each sort differently. The two
    // latest dates cross a year end, where the displayed dates sort the other way as text.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(writeFile(m_dir->filePath("a.qlo"), at(2020, 1, 2)));
        QVERIFY(writeFile(m_dir->filePath("b.qlf"), at(2019, 12, 30)));
        QVERIFY(writeFile(m_dir->filePath("c.qlp"), at(2018, 6, 1)));
        m_model = std::make_unique<FileSystemModel>();
        m_model->setIconProvider(&m_icons);
        m_filter = std::make_unique<FileSystemModelFilter>();
        m_filter->setSourceModel(m_model.get());
        // The spy has to exist before setRootPath() starts the loading, or the signal could be
        // missed.
        QSignalSpy loaded(m_model.get(), &QFileSystemModel::directoryLoaded);
        m_model->setRootPath(m_dir->path());
        QVERIFY(loaded.wait());
        // Polls until all three rows have arrived, so that no test starts on a partly filled
        // folder.
        QTRY_COMPARE(m_model->rowCount(m_model->index(m_dir->path())), 3);
    }
    void cleanup()
    {
        // Taken down in reverse order of dependence: the filter refers to the model, and the model
        // watches the folder.
        m_filter.reset();
        m_model.reset();
        m_dir.reset();
    }

    void passesTheModelTester()
    {
        QAbstractItemModelTester modelTester(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester filterTester(
            m_filter.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Sorting with both testers attached lets them check the layout change too, not just the
        // state at rest.
        m_filter->sort(3, Qt::DescendingOrder);
        QCOMPARE(sortedNames(), (QStringList{"a.qlo", "b.qlf", "c.qlp"}));
    }

    void sorting_data()
    {
        // Columns follow QFileSystemModel: 0 name, 2 type, 3 modification date. Size, column 1,
        // could not tell the files apart, as each holds one byte.
        QTest::addColumn<int>("column");
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("name") << 0 << Qt::AscendingOrder << QStringList{"a.qlo", "b.qlf", "c.qlp"};
        QTest::newRow("name, descending")
            << 0 << Qt::DescendingOrder << QStringList{"c.qlp", "b.qlf", "a.qlo"};
        // Types sort by their text ("qlf File" and so on), not by the name.
        QTest::newRow("type") << 2 << Qt::AscendingOrder << QStringList{"b.qlf", "a.qlo", "c.qlp"};
        QTest::newRow("date, oldest first")
            << 3 << Qt::AscendingOrder << QStringList{"c.qlp", "b.qlf", "a.qlo"};
        QTest::newRow("date, newest first")
            << 3 << Qt::DescendingOrder << QStringList{"a.qlo", "b.qlf", "c.qlp"};
    }
    void sorting()
    {
        QFETCH(int, column);
        QFETCH(Qt::SortOrder, order);
        QFETCH(QStringList, names);
        m_filter->sort(column, order);
        QCOMPARE(sortedNames(), names);
    }

    void roles()
    {
        const QModelIndex file = m_model->index(m_dir->filePath("a.qlo"));
        const QModelIndex folder = m_model->index(m_dir->path());
        QCOMPARE(file.data(FileSystemModel::IsFolder).toBool(), false);
        QCOMPARE(folder.data(FileSystemModel::IsFolder).toBool(), true);
        QVERIFY(!m_model->isDirAtIndex(file));
        QVERIFY(m_model->isDirAtIndex(folder));
        QCOMPARE(file.data(FileSystemModel::DateModified).toDateTime(), at(2020, 1, 2));
        QCOMPARE(file.data(FileSystemModel::FilePath).toString(), m_dir->filePath("a.qlo"));
        // One past the last role of the model, so it must fall through to an invalid value.
        QVERIFY(!file.data(FileSystemModel::DateModified + 1).isValid());
        const QHash<int, QByteArray> names = m_model->roleNames();
        // The numbers are spelled out to pin the role values themselves: Qt::UserRole is 256, and
        // 257 is the file path role of QFileSystemModel.
        QCOMPARE(names.value(260), QByteArray("isFolder"));
        QCOMPARE(names.value(261), QByteArray("dateModified"));
        QCOMPARE(names.value(257), QByteArray("filePath"));
    }

    void visibleColumns()
    {
        QSignalSpy changed(m_model.get(), &FileSystemModel::visisbleColumnsChanged);
        // The default of -1 means no limit, which leaves the four columns of QFileSystemModel.
        QCOMPARE(m_model->visisbleColumns(), -1);
        QCOMPARE(m_model->columnCount(), 4);
        QVERIFY(m_model->set_visisbleColumns(2));
        // Setting the same value again reports false and emits nothing, hence a single signal for
        // two calls.
        QVERIFY(!m_model->set_visisbleColumns(2));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toInt(), 2);
        QCOMPARE(m_model->columnCount(), 2);
        // The limit has to hold below the root as well, since views ask for the column count of
        // the folder they show.
        QCOMPARE(m_model->columnCount(m_model->index(m_dir->path())), 2);
    }

    // Views name the roles through the registered type; they cannot make one.
    // The application's own model names a log by its extension: the system's description of
    // an unknown binary file ("unknown") says nothing, and reading every file's head to find it
    // costs time in a folder of logs.
    void typeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("type");
        // The length is passed because the content begins with a zero byte, where a plain C string
        // would end.
        QTest::newRow("device log")
            << "session.qlo" << QByteArray("\x00\x01\x02\xff", 4) << "QLO File";
        QTest::newRow("text in a log's name") << "notes.qlo" << QByteArray("x") << "QLO File";
        QTest::newRow("no extension") << "run12" << QByteArray("\x00\xff", 2) << "File";
    }

    void typeNames()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, type);
        QTemporaryDir dir;
        QVERIFY(TestFiles::writeFile(dir.filePath(name), content));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Sessions")));
        // A separate model, since the fixture's has m_icons installed and QFileSystemModel takes
        // its type texts from the icon provider.
        FileSystemModel model;
        QSignalSpy loaded(&model, &QFileSystemModel::directoryLoaded);
        model.setRootPath(dir.path());
        QVERIFY(loaded.wait());
        // Two rows: the file under test and the Sessions folder, whose type must read Folder.
        QTRY_COMPARE(model.rowCount(model.index(dir.path())), 2);
        QCOMPARE(model.type(model.index(dir.filePath(name))), type);
        QCOMPARE(model.type(model.index(dir.filePath(QStringLiteral("Sessions")))),
                 QStringLiteral("Folder"));
    }

    void qmlRegistration()
    {
        // The type must be registered before the engine compiles a document that imports it.
        registerFileSystemModel();
        QQmlEngine engine;
        QQmlComponent roles(&engine);
        roles.setData("import QtQml\nimport Torvak 1.0\n"
                      "QtObject { property int role: FileSystemModel.FilePath }",
                      QUrl());
        // create() hands the new object to the caller, so it is owned here.
        std::unique_ptr<QObject> object(roles.create());
        QVERIFY2(object, qPrintable(roles.errorString()));
        QCOMPARE(object->property("role").toInt(), 257);
        QQmlComponent creation(&engine);
        creation.setData("import Torvak 1.0\nFileSystemModel {}", QUrl());
        // The import resolves, as the first component showed, so the null result comes from the
        // type refusing to be created.
        QVERIFY(!creation.create());
    }
};

QTEST_MAIN(tst_FileSystemModel)
#include "tst_filesystemmodel.moc"
