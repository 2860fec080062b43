/*
 * Checks that the properties of a QObject can be saved to a sealed JSON file, loaded back and
 * cleared, and that names leading out of the serializer's folder are refused. Before each test,
 * init empties the temporary root and creates a fresh folder in it, which is the one handed to the
 * serializer unless a test needs another. Tests read the stored file through SealedPackage
 * directly, so a mistake shared by save and load would still show. Loads are judged against the
 * defaults of Styled, which tell a restored value from one that was left alone.
 */
#include "service/objectserializer.h"
#include "service/sealedpackage.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Stands in for the style object: values of several types, a script value and a property
// that cannot be written.
class Styled : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int radius MEMBER m_radius)
    Q_PROPERTY(double opacity MEMBER m_opacity)
    Q_PROPERTY(bool dark MEMBER m_dark)
    Q_PROPERTY(QString fontFamily MEMBER m_fontFamily)
    Q_PROPERTY(QColor accent MEMBER m_accent)
    Q_PROPERTY(QStringList palette MEMBER m_palette)
    Q_PROPERTY(QJSValue formatter READ formatter WRITE setFormatter)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    // Has no WRITE, so it shows that a read-only property is saved as well and that load copes
    // with a member it cannot set.
    QString version() const { return QStringLiteral("2"); }
    QJSValue formatter() const { return m_formatter; }
    void setFormatter(const QJSValue &value) { m_formatter = value; }

    // The tests compare with these defaults: 4, 0.8, true and "Inter" after a load mean that the
    // property was not touched. Changing one means changing the expected values below.
    int m_radius = 4;
    double m_opacity = 0.8;
    bool m_dark = true;
    QString m_fontFamily = QStringLiteral("Inter");
    QColor m_accent = QColor(0x12, 0x34, 0x56);
    QStringList m_palette = {QStringLiteral("red"), QStringLiteral("green")};
    // A plain string needs no script engine, so the test can compare it through toString() after a
    // load.
    QJSValue m_formatter = QJSValue(QStringLiteral("not stored"));
};

// QTest calls init before every test function and data row, so no test sees files of another one.
// The members live as long as the class: one root serves the whole run and is emptied rather than
// replaced.
class TestObjectSerializer : public QObject
{
    Q_OBJECT

    QTemporaryDir root;
    QString folder; // the serializer's own folder, inside root

    // How a test stores the file that load() then reads.
    enum StoredFile { Missing, Plain, Sealed, Damaged };

    // The JSON text inside the sealed file of `name`.
    QByteArray readText(const QString &name) const
    {
        // The success flag is dropped. A file that cannot be opened gives empty text, and readJson
        // turns that into an empty object, so the comparisons in the test fail instead of this
        // helper.
        return SealedPackage::unpackageFromFile(folder + QLatin1Char('/') + name).second;
    }

    QJsonObject readJson(const QString &name) const
    {
        return QJsonDocument::fromJson(readText(name)).object();
    }

    // A failed open marks the running test as failed but returns from this helper alone; the
    // caller goes on. The file is closed, and so fully written, when the QFile goes out of scope.
    void writeFile(const QString &path, const QByteArray &bytes) const
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A missing file and an empty one both give an empty array. The name tests rely on this: a
    // removed victim no longer equals the bytes read before.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(root.isValid());
        // Each test starts with an empty root and an empty folder inside it.
        QVERIFY(QDir(root.path()).removeRecursively());
        // Removing the root took this folder with it; mkpath creates both again.
        folder = root.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(folder));
    }

    void savesEveryPropertyButScriptValues()
    {
        ObjectSerializer serializer(folder);
        Styled style;
        // objectName is a property of QObject itself, so it is stored next to the ones that Styled
        // declares.
        style.setObjectName(QStringLiteral("Style"));
        serializer.save(&style, QStringLiteral("style"));

        // The file carries the name unchanged, without an extension.
        QVERIFY(QFile::exists(folder + QStringLiteral("/style")));
        const QJsonObject json = readJson(QStringLiteral("style"));
        QVERIFY(!json.contains(QStringLiteral("formatter")));
        QCOMPARE(json.value(QStringLiteral("objectName")).toString(), QStringLiteral("Style"));
        QCOMPARE(json.value(QStringLiteral("radius")).toInt(), 4);
        QCOMPARE(json.value(QStringLiteral("opacity")).toDouble(), 0.8);
        QCOMPARE(json.value(QStringLiteral("dark")).toBool(), true);
        QCOMPARE(json.value(QStringLiteral("version")).toString(), QStringLiteral("2"));
        QCOMPARE(json.value(QStringLiteral("palette")).toArray().size(), 2);
        // objectName, radius, opacity, dark, fontFamily, accent, palette and version make eight.
        // The exact count catches a stray extra member, which the single checks above would miss.
        QCOMPARE(json.size(), 8);
        // Indented JSON inside a sealed package: the file itself is no readable text.
        QVERIFY(readText(QStringLiteral("style")).contains("\n    \"radius\": 4"));
        const QByteArray raw = readFile(folder + QStringLiteral("/style"));
        // The first four bytes are the package's magic number 0x15654 in little-endian order: 54
        // 56 01 00.
        QCOMPARE(raw.left(4), QByteArray::fromHex("54560100"));
        QVERIFY(!raw.contains("radius"));
    }

    void loadRestoresIntoAFreshObject()
    {
        ObjectSerializer serializer(folder);
        Styled saved;
        saved.setObjectName(QStringLiteral("Style"));
        // Each value set here differs from its default, so a property that load skips cannot pass
        // by chance. 0.125 is exact in binary.
        saved.m_radius = 9;
        saved.m_opacity = 0.125;
        saved.m_dark = false;
        saved.m_fontFamily = QStringLiteral("Exo 2");
        saved.m_accent = QColor(0xab, 0xcd, 0xef);
        saved.m_palette = {QStringLiteral("blue")};
        serializer.save(&saved, QStringLiteral("style"));

        Styled loaded;
        QVERIFY(serializer.load(&loaded, QStringLiteral("style")));
        QCOMPARE(loaded.objectName(), QStringLiteral("Style"));
        QCOMPARE(loaded.m_radius, 9);
        QCOMPARE(loaded.m_opacity, 0.125);
        QCOMPARE(loaded.m_dark, false);
        QCOMPARE(loaded.m_fontFamily, QStringLiteral("Exo 2"));
        QCOMPARE(loaded.m_accent, QColor(0xab, 0xcd, 0xef));
        QCOMPARE(loaded.m_palette, QStringList{QStringLiteral("blue")});
        // The script value was left out of the file, so the fresh object keeps its own.
        QCOMPARE(loaded.m_formatter.toString(), QStringLiteral("not stored"));
    }

    // Members that are null, missing, unknown or of a foreign type leave the object alone.
    void loadKeepsWhatTheFileDoesNotSet()
    {
        // Seals hand-written JSON, since save would not produce null, an unknown member or an
        // object in place of a bool.
        QVERIFY(SealedPackage::packageToFile(
            folder + QStringLiteral("/style"),
            "{\"radius\": null, \"opacity\": 0.5, \"unknown\": 3, \"dark\": {\"a\": 1}}"));
        ObjectSerializer serializer(folder);
        Styled style;
        QVERIFY(serializer.load(&style, QStringLiteral("style")));
        // A null must not be turned into 0, nor the object given for dark into false.
        QCOMPARE(style.m_radius, 4);
        QCOMPARE(style.m_opacity, 0.5);
        QCOMPARE(style.m_dark, true);
        QCOMPARE(style.m_fontFamily, QStringLiteral("Inter"));
    }

    void loadFailsAndChangesNothing_data()
    {
        // Each row gives the content, a StoredFile value as int, and what load must return. An
        // empty content means three different things here: no file at all, a file of zero bytes,
        // and a valid package around nothing.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("file");
        QTest::addColumn<bool>("expected");
        QTest::newRow("no file") << QByteArray() << int(Missing) << false;
        QTest::newRow("not json") << QByteArray("radius = 3") << int(Sealed) << false;
        // The cut comes after a complete radius member, so a reader that applied what it had
        // parsed so far would set 3.
        QTest::newRow("truncated") << QByteArray("{\"radius\": 3, \"opac") << int(Sealed) << false;
        QTest::newRow("empty file") << QByteArray() << int(Plain) << false;
        QTest::newRow("sealed nothing") << QByteArray() << int(Sealed) << false;
        // Only sealed files are read, so an edited or foreign file leaves the style alone.
        QTest::newRow("plain json") << QByteArray("{\"radius\": 3}") << int(Plain) << false;
        QTest::newRow("damaged seal") << QByteArray("{\"radius\": 3}") << int(Damaged) << false;
        // A document that is not an object sets nothing but is read.
        QTest::newRow("array root") << QByteArray("[1, 2]") << int(Sealed) << true;
    }

    void loadFailsAndChangesNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, file);
        QFETCH(bool, expected);
        const QString path = folder + QStringLiteral("/style");
        // Missing matches neither branch, so nothing is written and load finds no file.
        if (file == Plain) {
            writeFile(path, content);
        } else if (file == Sealed || file == Damaged) {
            QVERIFY(SealedPackage::packageToFile(path, content));
            if (file == Damaged) {
                QByteArray sealed = readFile(path);
                // Flips one bit in the middle. The sealed 13-byte JSON takes 24 + 14 + 32 = 70
                // bytes, so byte 35 lies in the encrypted block, behind the header and before the
                // tag.
                sealed[sealed.size() / 2] = char(sealed[sealed.size() / 2] ^ 0x04);
                writeFile(path, sealed);
            }
        }
        ObjectSerializer serializer(folder);
        Styled style;
        QCOMPARE(serializer.load(&style, QStringLiteral("style")), expected);
        // Checked in every row, also where load returns true: the array root is read but must set
        // nothing.
        QCOMPARE(style.m_radius, 4);
        QCOMPARE(style.objectName(), QString());
    }

    void loadAfterClearFails()
    {
        ObjectSerializer serializer(folder);
        Styled style;
        serializer.save(&style, QStringLiteral("style"));
        // This first load shows that the file was good, so the later failure can come only from
        // clear.
        QVERIFY(serializer.load(&style, QStringLiteral("style")));
        serializer.clear(QStringLiteral("style"));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/style")));
        QVERIFY(!serializer.load(&style, QStringLiteral("style")));
        serializer.clear(QStringLiteral("style")); // nothing left to remove: no harm
    }

    // The file is replaced by a new one, never rewritten in place, so an interrupted save
    // leaves the previous style intact.
    void saveReplacesTheFileAtomically()
    {
        ObjectSerializer serializer(folder);
        Styled style;
        serializer.save(&style, QStringLiteral("style"));
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/style"));
        // The keyword is needed because stat is also the name of the function called below.
        struct stat before
        {};
        QCOMPARE(::stat(path.constData(), &before), 0);
        style.m_radius = 12;
        serializer.save(&style, QStringLiteral("style"));
        struct stat after
        {};
        QCOMPARE(::stat(path.constData(), &after), 0);
        // While the old file exists, a new one beside it needs another inode, so a changed number
        // shows a replacement. Writing in place would keep the number.
        QVERIFY(before.st_ino != after.st_ino);
        QCOMPARE(readJson(QStringLiteral("style")).value(QStringLiteral("radius")).toInt(), 12);
        // Hidden files are listed too, so a temporary file left over from saving would show up.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("style")});
    }

    void saveDoesNotCreateTheFolder()
    {
        const QString missing = root.filePath(QStringLiteral("missing"));
        ObjectSerializer serializer(missing);
        Styled style;
        // The message must be registered before the call. QTest fails the test if it does not
        // arrive, so this also checks that the failed save is reported.
        QTest::ignoreMessage(QtWarningMsg, "ObjectSerializer: could not save style");
        serializer.save(&style, QStringLiteral("style"));
        QVERIFY(!QFileInfo::exists(missing));
    }

    // Names come from QML; none of them may reach a file outside the serializer's folder.
    void refusesNamesOutsideItsFolder_data()
    {
        // Where target is empty, the name stands for a folder or for nothing that the test plants;
        // only the refusal and the untouched folders are checked then.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("target"); // the file the name would reach, relative to root
        QTest::newRow("parent") << QStringLiteral("../victim") << QStringLiteral("victim");
        QTest::newRow("sub-folder")
            << QStringLiteral("sub/victim") << QStringLiteral("data/sub/victim");
        QTest::newRow("absolute") << QStringLiteral("<root>/victim") << QStringLiteral("victim");
        // A backslash is an ordinary character in Unix file names but a separator on Windows; the
        // name is refused on either.
        QTest::newRow("backslash") << QStringLiteral("..\\victim") << QStringLiteral("victim");
        QTest::newRow("dot dot") << QStringLiteral("..") << QString();
        QTest::newRow("dot") << QStringLiteral(".") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("drive") << QStringLiteral("C:victim") << QString();
    }

    void refusesNamesOutsideItsFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, target);
        // The absolute row can be completed only here, with the path of the temporary root.
        name.replace(QStringLiteral("<root>"), root.path());
        ObjectSerializer serializer(folder);

        // A valid sealed document that a refused name would otherwise read.
        QByteArray victim;
        QString targetPath;
        if (!target.isEmpty()) {
            // For "sub/victim" the folder data/sub is created too. Otherwise the name would fail
            // for want of a folder, not because it was refused.
            targetPath = QDir::cleanPath(root.filePath(target));
            QVERIFY(QDir().mkpath(QFileInfo(targetPath).path()));
            QVERIFY(SealedPackage::packageToFile(targetPath,
                                                 "{\"radius\": 99, \"objectName\": \"victim\"}"));
            victim = readFile(targetPath);
        }

        Styled style;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused the name"));
        QVERIFY(!serializer.load(&style, name));
        // Reading the victim would have set 99.
        QCOMPARE(style.m_radius, 4);

        // One registration swallows one message, so load, save and clear each need their own.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused the name"));
        serializer.save(&style, name);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused the name"));
        serializer.clear(name);

        // A save through the name would have changed these bytes, and a clear would have left
        // nothing to read.
        if (!targetPath.isEmpty())
            QCOMPARE(readFile(targetPath), victim);
        // Folders are listed here as well: the only entry allowed is the sub folder that the test
        // itself created.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 target.startsWith(QStringLiteral("data/")) ? QStringList{"sub"} : QStringList());
        QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden),
                 target == QStringLiteral("victim") ? QStringList{"victim"} : QStringList());
    }

    // Without a folder the names would resolve against the file-system root.
    void refusesToWorkWithoutAFolder()
    {
        // With parentheses this would declare a function instead of an object.
        ObjectSerializer serializer{QString()};
        Styled style;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused the name"));
        QVERIFY(!serializer.load(&style, QStringLiteral("tmp")));
    }

    void callableFromQmlWithAnyObject()
    {
        ObjectSerializer serializer(folder);
        Styled style;
        // Calls by name through the meta-object, as QML does. invokeMethod returns false if the
        // method is not invokable or its parameter types do not match, which a direct C++ call
        // would not reveal.
        QVERIFY(QMetaObject::invokeMethod(&serializer, "save", Q_ARG(QObject *, &style),
                                          Q_ARG(QString, QStringLiteral("style"))));
        bool loaded = false;
        // The object lives in this thread, so the call runs at once and loaded is set on return.
        // It starts as false, so a result that is not passed back fails below.
        QVERIFY(QMetaObject::invokeMethod(&serializer, "load", Q_RETURN_ARG(bool, loaded),
                                          Q_ARG(QObject *, &style),
                                          Q_ARG(QString, QStringLiteral("style"))));
        QVERIFY(loaded);
        QVERIFY(QMetaObject::invokeMethod(&serializer, "clear",
                                          Q_ARG(QString, QStringLiteral("style"))));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/style")));
    }
};

// Starts a QCoreApplication without a GUI, so no display is needed. The moc file must be included
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestObjectSerializer)
#include "tst_objectserializer.moc"
