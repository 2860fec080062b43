// Sealed packages: the byte layout (checked against OpenSSL and a pinned package), refusal of
// every damaged or forged input, the key settings, and the string, file and configuration
// wrappers.

#include "allocationprobe.h"
#include "crypto/hmac.h"
#include "service/sealedpackage.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <lz4.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace SealedPackage;

using namespace TestFiles;

namespace {

// The built-in keys. Files sealed by earlier versions must keep opening, so these two texts
// may never change; the tests below pin them.
const QByteArray defaultEncryptionKey = "Tq3Wm7Lz!Hc2Vb8Np&Ks4Xd6Gf1Rj9Ye";
// Used whole for the HMAC, whereas only the first 16 bytes of the encryption key go into AES-128.
const QByteArray defaultIntegrityKey = "Qv7Rk2Xm9Bt4Hn6Lw1Jd8Fz3Gc5Ps0Ye";

// "Quintrel" sealed under the built-in keys with the counter block 00 01 … 0f.
const QByteArray pinnedPackage =
    QByteArray::fromHex("5456010008000000000102030405060708090a0b0c0d0e0f93097c10a0be5ef23fec0383"
                        "c7ede46b12321bd9ea6dcfc8bc3f500151ed39cadcf7f9405dfbc76a44");

// data() detaches a shared array first, so writing through this pointer does not reach other
// copies. The pointer holds only until the array is changed in size or destroyed.
uchar *u8(QByteArray &b)
{
    return reinterpret_cast<uchar *>(b.data());
}

// Chosen for const arrays; it reads without detaching.
const uchar *u8(const QByteArray &b)
{
    return reinterpret_cast<const uchar *>(b.constData());
}

// In counter mode encryption and decryption are the same XOR with the key stream, so oracleSeal
// and oracleOpen both use this. OpenSSL is given no lengths for key and counter: each must hold at
// least 16 bytes.
QByteArray oracleCtr(const QByteArray &key, const QByteArray &counter, const QByteArray &data)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(context.get(), EVP_aes_128_ctr(), nullptr, u8(key), u8(counter));
    // The spare 16 bytes are room only. Counter mode gives as many bytes as it takes and keeps
    // none back, so no final call is needed and truncate cuts the room off.
    QByteArray out(data.size() + 16, Qt::Uninitialized);
    int length = 0;
    EVP_EncryptUpdate(context.get(), u8(out), &length, u8(data), int(data.size()));
    out.truncate(length);
    return out;
}

QByteArray oracleTag(const QByteArray &key, const QByteArray &data)
{
    // SHA-256 yields 32 bytes, the size of the tag at the end of a package.
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()), u8(data), std::size_t(data.size()),
         u8(out), &length);
    return out;
}

// Builds the 24 bytes in front of the block: magic number, plain length, both little-endian, then
// the 16-byte counter. For "Quintrel" the length field reads 08 00 00 00.
QByteArray header(quint32 plainLength, const QByteArray &counter)
{
    QByteArray prefix(8, Qt::Uninitialized);
    qToLittleEndian<quint32>(0x15654, u8(prefix));
    qToLittleEndian<quint32>(plainLength, u8(prefix) + 4);
    return prefix + counter;
}

// A package built with OpenSSL and the LZ4 library alone, as an independent reading of the
// layout.
QByteArray oracleSeal(const QByteArray &plain, const QByteArray &counter,
                      const QByteArray &encryptionKey = defaultEncryptionKey,
                      const QByteArray &integrityKey = defaultIntegrityKey)
{
    // With a buffer of LZ4_compressBound bytes the compression cannot run out of room. Empty input
    // still yields one byte, which is why the smallest package has 24 + 1 + 32 = 57.
    QByteArray block(LZ4_compressBound(int(plain.size())), Qt::Uninitialized);
    block.truncate(LZ4_compress_default(plain.constData(), block.data(), int(plain.size()),
                                        int(block.size())));
    // The order is compress, encrypt, sign. Encrypted bytes would no longer compress, and the tag
    // covers header and encrypted block, so it can be checked before anything is decrypted.
    const QByteArray sealed =
        header(quint32(plain.size()), counter) + oracleCtr(encryptionKey.left(16), counter, block);
    return sealed + oracleTag(integrityKey, sealed);
}

// Undoes oracleSeal step by step and returns nullopt if the tag or the block is wrong. An empty
// result and a failure therefore stay apart.
std::optional<QByteArray> oracleOpen(const QByteArray &package,
                                     const QByteArray &encryptionKey = defaultEncryptionKey,
                                     const QByteArray &integrityKey = defaultIntegrityKey)
{
    // The size is tested first because chopped(32) needs at least 32 bytes. The tag is computed
    // over all bytes but the last 32.
    if (package.size() < 57 || oracleTag(integrityKey, package.chopped(32)) != package.right(32))
        return std::nullopt;
    // The counter is bytes 8 to 23; the block runs from byte 24 up to the tag.
    const QByteArray block =
        oracleCtr(encryptionKey.left(16), package.mid(8, 16), package.mid(24).chopped(32));
    QByteArray plain(qFromLittleEndian<quint32>(u8(package) + 4), Qt::Uninitialized);
    const int n =
        LZ4_decompress_safe(block.constData(), plain.data(), int(block.size()), int(plain.size()));
    // Negative means a malformed block or one that decodes to more than the header's length.
    if (n < 0)
        return std::nullopt;
    plain.truncate(n);
    return plain;
}

// Re-signs a package under the built-in integrity key after a test has changed its bytes.
QByteArray resigned(QByteArray package)
{
    package.chop(32);
    // Without a new tag a changed package would be turned down for its tag, and the checks behind
    // that one would not be reached.
    const HmacSha256::Digest tag = HmacSha256::mac(defaultIntegrityKey, package);
    return package + QByteArray(reinterpret_cast<const char *>(tag.data()), 32);
}

// Longer than 16 bytes: only "0123456789abcdef" takes part in the encryption.
const QByteArray otherEncryptionKey = "0123456789abcdefIGNORED-PART";
const QByteArray otherIntegrityKey = "another integrity key";
// One byte less than AES-128 needs.
const QByteArray shortEncryptionKey = "fifteen-bytes!!";
// Searched for in the log after every test. A test that uses another key must add it here. The
// first 16 bytes of the built-in key are listed on their own, since a message could show just the
// part in use.
const QByteArrayList keysUsedHere = {defaultEncryptionKey, defaultEncryptionKey.left(16),
                                     defaultIntegrityKey,  otherEncryptionKey,
                                     otherIntegrityKey,    shortEncryptionKey};

// Every message the program logs, so a test can check what it said (and what it never says).
QStringList messages;
// The handler that was installed before recordMessage. It is null until initTestCase sets it.
QtMessageHandler testHandler = nullptr;

// Passing the message on is essential: QTest::ignoreMessage works in the handler behind this one.
// Ignored messages are recorded as well, because they are appended first.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    messages.append(text);
    testHandler(type, context, text);
}

} // namespace

// The keys come from QSettings, which is shared by the whole process, and so are the recorded
// messages. init resets both before each test and data row, so the tests do not depend on their
// order.
class TestSealedPackage : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;
    QTemporaryDir files;

    QString path(const QString &name) const { return files.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(settingsFolder.isValid());
        QVERIFY(files.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("QuintrelTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_sealedpackage"));
        // Sends the settings to a temporary folder, so the tests neither read nor clear those of
        // the user. It must happen before the first QSettings object is made, since existing ones
        // keep their path.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
        // Installs the recorder and keeps the handler it replaces, in one step.
        testHandler = qInstallMessageHandler(recordMessage);
    }

    void init()
    {
        // Without keys in the settings the built-in ones are used, which is where each test
        // starts.
        QSettings().clear();
        messages.clear();
        // Removes files only; a test that creates a folder has to remove it itself.
        for (const QString &name : QDir(files.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(path(name));
    }

    // No message may ever carry a key, whichever keys were in use.
    void cleanup()
    {
        for (const QByteArray &key : keysUsedHere) {
            for (const QString &message : std::as_const(messages))
                QVERIFY2(!message.contains(QString::fromUtf8(key)), qPrintable(message));
        }
    }

    // Puts the former handler back before this class and its members are gone.
    void cleanupTestCase() { qInstallMessageHandler(testHandler); }

    // Files sealed by any earlier version open: layout and both built-in keys are pinned.
    void pinnedPackageOpens()
    {
        // First shows that the oracle yields the pinned bytes, so the other tests may rely on it.
        // Eight bytes are too short for LZ4 to find a match: the block is a token and 8 literals,
        // and the package has 24 + 9 + 32 = 65 bytes.
        QCOMPARE(oracleSeal("Quintrel", QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")),
                 pinnedPackage);
        QVERIFY(verifyPackage(pinnedPackage.constData(), int(pinnedPackage.size())));
        QCOMPARE(packagedLength(pinnedPackage.constData(), int(pinnedPackage.size())), 8);
        QCOMPARE(unpackageString(pinnedPackage), QByteArray("Quintrel"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("one byte") << QByteArray("x");
        QTest::newRow("17 bytes") << QByteArray("seventeen bytes!!");
        QTest::newRow("indented json")
            << QByteArray("{\n    \"radius\": 4,\n    \"objectName\": \"Style\"\n}\n");
        // The length must be given, as the literal alone would end at its first zero byte and
        // leave just "a".
        QTest::newRow("zero bytes inside") << QByteArray("a\0b\0\0c", 6);
        QTest::newRow("random 5000") << randomBytes(5000, 1);
        // Compresses close to the LZ4 limit of 255 to 1.
        QTest::newRow("zeros 1 MiB") << QByteArray(1 << 20, '\0');
    }

    void roundTrip()
    {
        QFETCH(QByteArray, data);
        const QByteArray package = packageString(data);
        QVERIFY(!package.isEmpty());
        // packageBound is what a caller uses to size the output buffer, so no package may exceed
        // it.
        QVERIFY(package.size() <= packageBound(data.constData(), int(data.size())));
        QCOMPARE(package.left(4), QByteArray::fromHex("54560100"));
        // Bytes 4 to 7 hold the length of the plain data, not that of the compressed block.
        QCOMPARE(qFromLittleEndian<quint32>(u8(package) + 4), quint32(data.size()));
        QVERIFY(verifyPackage(package.constData(), int(package.size())));
        QCOMPARE(packagedLength(package.constData(), int(package.size())), int(data.size()));
        QCOMPARE(unpackageString(package), data);
        // OpenSSL reads it the same way.
        QCOMPARE(oracleOpen(package).value_or("(not opened)"), data);
        // Sealing and opening that succeed log nothing.
        QVERIFY(messages.isEmpty());
    }

    void opensPackagesBuiltElsewhere_data()
    {
        QTest::addColumn<QByteArray>("counter");
        QTest::newRow("random counter") << randomBytes(16, 2);
        // All bits are set, so the counter for the second 16-byte block overflows to zero.
        QTest::newRow("counter wraps at 2^128") << QByteArray(16, '\xff');
        // The third cipher block needs the carry: the low half goes from ...fe through ...ff to
        // zero, and the upper half becomes 1.
        QTest::newRow("carry through bytes")
            << QByteArray::fromHex("0000000000000000fffffffffffffffe");
    }

    void opensPackagesBuiltElsewhere()
    {
        QFETCH(QByteArray, counter);
        // The random half leaves LZ4 little to shorten, so the cipher runs past the wrap and carry
        // points chosen above. The run of one letter gives the decoder a match to copy.
        const QByteArray data = randomBytes(300, 3) + QByteArray(300, 'q');
        QCOMPARE(unpackageString(oracleSeal(data, counter)), data);
    }

    void freshVectorForEveryPackage()
    {
        const QByteArray data = "the same bytes";
        const QByteArray first = packageString(data);
        const QByteArray second = packageString(data);
        // Bytes 8 to 23 are the counter. Used twice under one key, it would produce the same key
        // stream, and the XOR of two blocks would then give away the XOR of their contents.
        QVERIFY(first.mid(8, 16) != second.mid(8, 16));
        QVERIFY(first != second);
        QCOMPARE(unpackageString(first), data);
        QCOMPARE(unpackageString(second), data);
    }

    // Empty data seals to the one-byte block and verifies, but opening it gives nothing, which
    // the readers report as a failure.
    void emptyData()
    {
        const QByteArray package = packageString(QByteArray());
        QCOMPARE(package.size(), 57);
        QVERIFY(verifyPackage(package.constData(), int(package.size())));
        // 0 is a valid length here; a package that is refused gives -1.
        QCOMPARE(packagedLength(package.constData(), int(package.size())), 0);
        // The number in the message is the decoder's result. Zero counts as a failure just like a
        // negative value.
        QTest::ignoreMessage(QtInfoMsg, "Failed to unpack string 0");
        QCOMPARE(unpackageString(package), QByteArray());

        QVERIFY(packageToFile(path("empty"), QByteArray()));
        QCOMPARE(QFileInfo(path("empty")).size(), 57);
        QTest::ignoreMessage(QtInfoMsg, "Failed to unpack file 0");
        const auto [ok, bytes] = unpackageFromFile(path("empty"));
        QVERIFY(!ok);
        QVERIFY(bytes.isEmpty());
    }

    void everyChangedByteIsRefused_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("lowest bit") << 0x01;
        QTest::newRow("highest bit") << 0x80;
        QTest::newRow("all bits") << 0xff;
    }

    void everyChangedByteIsRefused()
    {
        QFETCH(int, mask);
        const QByteArray data = "{\"radius\": 4, \"accent\": \"#123456\"}";
        const QByteArray package = packageString(data);
        // Runs over header, counter, block and tag alike. Each round starts from a fresh copy, so
        // exactly one byte is wrong.
        for (qsizetype at = 0; at < package.size(); ++at) {
            QByteArray changed = package;
            changed[at] = char(changed[at] ^ mask);
            QVERIFY2(!verifyPackage(changed.constData(), int(changed.size())),
                     qPrintable(QString::number(at)));
            // Needed in every round, since one registration covers one message. The text must
            // match what is logged letter for letter.
            QTest::ignoreMessage(QtInfoMsg, "Attemping to open a tampered with string");
            QCOMPARE(unpackageString(changed), QByteArray());
        }
        QTest::ignoreMessage(QtInfoMsg, "Attemping to open a tampered with string");
        // With a byte missing, the last 32 bytes are no longer the tag; a byte too many shifts
        // them the other way.
        QCOMPARE(unpackageString(package.chopped(1)), QByteArray());
        QTest::ignoreMessage(QtInfoMsg, "Attemping to open a tampered with string");
        QCOMPARE(unpackageString(package + '\0'), QByteArray());
        // The untouched package still opens, so the refusals above came from the changes.
        QCOMPARE(unpackageString(package), data);
    }

    void changedFileIsRefused()
    {
        QVERIFY(packageToFile(path("style"), "{}"));
        const QByteArray good = readFile(path("style"));
        // One place in each part: magic number, plain length, counter, first byte of the block and
        // last byte of the tag.
        for (const qsizetype at :
             {qsizetype(0), qsizetype(5), qsizetype(12), qsizetype(24), good.size() - 1}) {
            QByteArray changed = good;
            changed[at] = char(changed[at] ^ 0x10);
            QVERIFY(writeFile(path("style"), changed));
            QTest::ignoreMessage(QtInfoMsg, "Attemping to open a tampered with file");
            QCOMPARE(unpackageFromFile(path("style")), std::make_pair(false, QByteArray()));
        }
    }

    void keysComeFromTheSettings()
    {
        const QByteArray encryptionKey = otherEncryptionKey;
        const QByteArray integrityKey = otherIntegrityKey;
        const QByteArray data = randomBytes(100, 4);
        // Sealed before the settings are written, hence under the built-in keys.
        const QByteArray sealedWithDefaults = packageString(data);
        {
            // The braces end the settings object here, and its destructor writes out what is
            // pending before the next package is sealed.
            QSettings settings;
            settings.setValue("sealedPackage/encryptionKey", QString::fromLatin1(encryptionKey));
            settings.setValue("sealedPackage/integrityKey", QString::fromLatin1(integrityKey));
        }
        const QByteArray package = packageString(data);
        // The oracle opens the package with the keys from the settings and fails with the built-in
        // ones, so the settings were really used.
        QCOMPARE(oracleOpen(package, encryptionKey, integrityKey).value_or("(not opened)"), data);
        QVERIFY(!oracleOpen(package).has_value());
        QCOMPARE(unpackageString(package), data);
        QCOMPARE(unpackageString(oracleSeal(data, randomBytes(16, 5), encryptionKey, integrityKey)),
                 data);
        QTest::ignoreMessage(QtInfoMsg, "Attemping to open a tampered with string");
        QCOMPARE(unpackageString(sealedWithDefaults), QByteArray());

        // Takes effect on the next call: the keys are not fixed for the life of the process. What
        // was sealed under the other keys is now refused in turn.
        QSettings().clear();
        QCOMPARE(unpackageString(sealedWithDefaults), data);
        QTest::ignoreMessage(QtInfoMsg, "Attemping to open a tampered with string");
        QCOMPARE(unpackageString(package), QByteArray());
    }

    // A key setting that cannot serve gives way to the built-in key, with one warning that
    // names the setting but not its value: sealing goes on as if the setting were unset.
    void unusableKeySettingsFallBack_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("warning");
        const QString encryption = QStringLiteral("sealedPackage/encryptionKey");
        const QString shorter = QStringLiteral("is shorter than 16 bytes");
        QTest::newRow("encryption key of 15 bytes")
            << encryption << QString::fromLatin1(shortEncryptionKey) << shorter;
        // The setting exists but is empty, which is reported as too short and not treated as
        // unset.
        QTest::newRow("empty encryption key") << encryption << QString() << shorter;
        QTest::newRow("empty integrity key") << QStringLiteral("sealedPackage/integrityKey")
                                             << QString() << QStringLiteral("is empty");
    }

    void unusableKeySettingsFallBack()
    {
        QFETCH(QString, setting);
        QFETCH(QString, value);
        QFETCH(QString, warning);
        // Sealed while the setting is still absent, so opening it later shows that the fallback is
        // the very same built-in key.
        QVERIFY(packageToFile(path("old"), "old content"));
        QSettings().setValue(setting, value);
        const QString expected =
            "The setting " + setting + " " + warning + "; the built-in key is used";

        // From here on the messages are compared as a whole list, so one message too many fails as
        // well.
        messages.clear();
        const QByteArray data = randomBytes(100, 6);
        const QByteArray package = packageString(data);
        QCOMPARE(oracleOpen(package).value_or("(not opened)"), data);
        QCOMPARE(unpackageString(pinnedPackage), QByteArray("Quintrel"));
        QVERIFY(packageToFile(path("new"), "new content"));
        QCOMPARE(unpackageFromFile(path("old")), std::make_pair(true, QByteArray("old content")));
        QCOMPARE(unpackageFromFile(path("new")), std::make_pair(true, QByteArray("new content")));
        // Said once, not for every package.
        QCOMPARE(messages, QStringList{expected});

        // Said again when the setting turns unusable after it has served.
        QSettings().clear();
        // This call runs with the setting absent and the built-in key in regular use. It is what
        // separates the two spells of the unusable value, so the warning is due a second time.
        QCOMPARE(unpackageString(package), data);
        QSettings().setValue(setting, value);
        QCOMPARE(unpackageString(package), data);
        QCOMPARE(messages, (QStringList{expected, expected}));
    }

    // Inputs shorter than a package are refused without a read or write outside them (the
    // buffers have exactly the input's size, so the sanitizer sees any stray access).
    void shortInputs_data()
    {
        QTest::addColumn<int>("length");
        // 4 and 8 end the magic number and the length field, 32 is the size of a bare tag, and 56
        // is one byte short of the smallest package.
        for (const int length : {0, 1, 3, 4, 8, 31, 32, 55, 56})
            QTest::addRow("%d bytes", length) << length;
    }

    void shortInputs()
    {
        QFETCH(int, length);
        QByteArray content(length, '\0');
        // Where there is room the magic number is right, so that it cannot be the reason for the
        // refusal.
        if (length >= 4)
            qToLittleEndian<quint32>(0x15654, u8(content));
        // A QByteArray keeps a zero behind its data, which would hide a read one byte too far.
        // This allocation ends exactly at the input.
        std::unique_ptr<char[]> input(new char[std::size_t(length)]);
        std::memcpy(input.get(), content.constData(), std::size_t(length));

        QVERIFY(!verifyPackage(input.get(), length));
        QCOMPARE(packagedLength(input.get(), length), -1);
        char output[64];
        QCOMPARE(unpackageData(input.get(), length, output, int(sizeof output)), -1);
        // unpackageData decrypts in place, so a refused input must come back unchanged.
        QCOMPARE(QByteArray(input.get(), length), content);

        QTest::ignoreMessage(QtInfoMsg, "Attemping to open a tampered with string");
        QCOMPARE(unpackageString(content), QByteArray());
    }

    void nullInputs()
    {
        // The lengths claim data that a null pointer does not have: the pointer has to be tested
        // before anything is read.
        QVERIFY(!verifyPackage(nullptr, 100));
        QCOMPARE(packagedLength(nullptr, 100), -1);
        char output[8];
        QCOMPARE(unpackageData(nullptr, 100, output, 8), -1);
        QByteArray package = packageString("abc");
        // The package is valid here, which leaves the missing output buffer as the reason for -1.
        QCOMPARE(unpackageData(package.data(), int(package.size()), nullptr, 8), -1);
        QCOMPARE(packageData("abc", 3, nullptr, 1000), -1);
        // output has 8 bytes although 1000 are claimed, so the null data must be refused before a
        // header is written.
        QCOMPARE(packageData(nullptr, 3, output, 1000), -1);
    }

    // The stored plain length sizes the reader's buffer: one that the block cannot decompress to
    // is refused before anything is allocated, even under a valid tag.
    void storedLengthIsBounded_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("stored"); // -1: 255 times the block
        QTest::addColumn<qint64>("delta");
        QTest::addColumn<bool>("opens");
        const QByteArray text = "a short text that compresses hardly at all";
        // For a block of 44 bytes, for example, 255 * 44 = 11220 is accepted and 11221, the next
        // row, is not.
        QTest::newRow("largest the block can hold") << text << qint64(-1) << qint64(0) << true;
        QTest::newRow("one more") << text << qint64(-1) << qint64(1) << false;
        QTest::newRow("64 MiB") << text << qint64(64 << 20) << qint64(0) << false;
        // The largest value the 4-byte field can hold; as a signed 32-bit number it would be -1.
        QTest::newRow("4 GiB") << text << qint64(0xffffffff) << qint64(0) << false;
        // The first value that no longer fits a signed 32-bit int and would turn negative.
        QTest::newRow("2 GiB") << text << qint64(0x80000000) << qint64(0) << false;
        // A block big enough that 255 times it exceeds the absolute cap.
        QTest::newRow("above the cap")
            << randomBytes(1100000, 6) << qint64(SealedPackage::maximumPlainLength) << qint64(1)
            << false;
    }

    void storedLengthIsBounded()
    {
        QFETCH(QByteArray, data);
        QFETCH(qint64, stored);
        QFETCH(qint64, delta);
        QFETCH(bool, opens);
        QByteArray package = packageString(data);
        // What remains without the 24-byte header and the 32-byte tag.
        const qint64 block = package.size() - 56;
        if (stored < 0)
            stored = 255 * block;
        stored += delta;
        QVERIFY(stored <= 0xffffffff);
        // Overwrites the plain length in place; the new tag below then makes the package formally
        // valid again.
        qToLittleEndian<quint32>(quint32(stored), u8(package) + 4);
        package = resigned(package);
        // The tag is in order, so a refusal further down comes from the length check.
        QVERIFY(verifyPackage(package.constData(), int(package.size())));

        QCOMPARE(packagedLength(package.constData(), int(package.size())),
                 opens ? int(stored) : -1);
        if (!opens)
            QTest::ignoreMessage(QtInfoMsg, "Failed to unpack string -1");
        QByteArray plain;
        // Records the largest single allocation made while the package is opened; the content is
        // checked as well.
        const std::size_t largest =
            AllocationProbe::largestDuring([&] { plain = unpackageString(package); });
        // The decoder's count, not the stored length, is the length of the result.
        QCOMPARE(plain, opens ? data : QByteArray());
        // Nothing larger than what the block can hold, give or take the small allocations
        // that reading the settings makes.
        const qint64 allowed =
            std::min<qint64>(255 * block, SealedPackage::maximumPlainLength) + 64 * 1024;
        // With a block of 44 bytes, 11220 + 65536 = 76756 bytes are allowed, so a buffer of 64 MiB
        // sized from the forged field would stand out clearly.
        QVERIFY2(qint64(largest) <= allowed, qPrintable(QString::number(largest)));
    }

    void storedLengthTooShortFails()
    {
        QByteArray package = packageString("0123456789abcdefghij");
        // The block holds 20 bytes but the header promises 10. That passes the upper limit, and
        // the decoder then runs out of output.
        qToLittleEndian<quint32>(10, u8(package) + 4);
        // Which negative number appears is up to LZ4, so any is accepted.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Failed to unpack string -\\d+$"));
        QCOMPARE(unpackageString(resigned(package)), QByteArray());
    }

    void wrongMagicUnderValidTag()
    {
        QByteArray package = packageString("data");
        package[0] = 'X';
        // The tag is valid, so this is not reported as tampering; the wrong magic number is found
        // afterwards and gives -1.
        QTest::ignoreMessage(QtInfoMsg, "Failed to unpack string -1");
        QCOMPARE(unpackageString(resigned(package)), QByteArray());
    }

    void packageDataRefuses_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("dataLength");
        QTest::addColumn<int>("capacity");
        QTest::newRow("no capacity") << QByteArray("abc") << 3 << 0;
        // Room for header and tag but not for a block, which has at least one byte.
        QTest::newRow("capacity 56") << QByteArray("abc") << 3 << 56;
        // The block does not fit; a 56-byte "package" without one must not come out.
        QTest::newRow("block does not fit") << randomBytes(1000, 7) << 1000 << 57;
        // -1 is a marker: the test works out the real capacity, since it depends on how far LZ4
        // compresses the data.
        QTest::newRow("block one byte short") << randomBytes(1000, 7) << 1000 << -1;
        QTest::newRow("negative length") << QByteArray("abc") << -3 << 1000;
        // Never read: the length alone is refused.
        QTest::newRow("above the cap")
            << QByteArray("abc") << SealedPackage::maximumPlainLength + 1 << 1000;
    }

    void packageDataRefuses()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, dataLength);
        QFETCH(int, capacity);
        if (capacity < 0) {
            QByteArray block(LZ4_compressBound(int(data.size())), Qt::Uninitialized);
            // Header, tag and block, less one byte. The full size is tried first and must succeed
            // with exactly that many bytes, which proves that the single missing byte causes the
            // refusal.
            capacity = 56 +
                       LZ4_compress_default(data.constData(), block.data(), int(data.size()),
                                            int(block.size())) -
                       1;
            // One more byte is enough.
            QByteArray fits(capacity + 1, '\0');
            QCOMPARE(packageData(data.constData(), dataLength, fits.data(), capacity + 1),
                     capacity + 1);
        }
        // Has exactly the stated capacity, so a write beyond it can be detected. At least one byte
        // is allocated for the row without any.
        std::unique_ptr<char[]> buffer(new char[std::size_t(std::max(capacity, 1))]);
        QCOMPARE(packageData(data.constData(), dataLength, buffer.get(), capacity), -1);
    }

    void packageBoundFollowsLz4_data()
    {
        QTest::addColumn<int>("length");
        // LZ4's bound is n + n/255 + 16, so 255 is the first length at which the middle term
        // counts: 255 + 1 + 16 = 272, and 328 with header and tag.
        for (const int length : {0, 1, 255, 256, 1000000})
            QTest::addRow("%d", length) << length;
    }

    void packageBoundFollowsLz4()
    {
        QFETCH(int, length);
        // The null pointer is fine here: the result depends on the length alone.
        QCOMPARE(packageBound(nullptr, length), LZ4_compressBound(length) + 56);
        const QByteArray data = randomBytes(length, 8);
        QVERIFY(packageString(data).size() <= packageBound(data.constData(), length));
    }

    // The primitive works in place and reports the decoder's own results.
    void unpackageDataPrimitive()
    {
        const QByteArray data = "some plain bytes, some plain bytes";
        const QByteArray package = packageString(data);

        // Every call gets a new copy because the block is decrypted inside the buffer. data()
        // detaches that copy, so package itself stays sealed.
        QByteArray buffer = package;
        QByteArray output(100, '\0');
        QCOMPARE(unpackageData(buffer.data(), int(buffer.size()), output.data(), 100),
                 int(data.size()));
        QCOMPARE(output.left(data.size()), data);
        // Header and counter are left as they were; only what follows is rewritten.
        QCOMPARE(buffer.left(24), package.left(24));
        QVERIFY(buffer.mid(24) != package.mid(24)); // the block was decrypted in place

        buffer = package;
        // The 34 plain bytes do not fit into 5. The decoder's negative result is handed on, and it
        // need not be -1.
        QVERIFY(unpackageData(buffer.data(), int(buffer.size()), output.data(), 5) < 0);

        buffer = package;
        // Spoils the magic number, which is tested before the decryption. The comparison below
        // starts behind the changed byte.
        buffer[1] = 0;
        QCOMPARE(unpackageData(buffer.data(), int(buffer.size()), output.data(), 100), -1);
        QCOMPARE(buffer.mid(2), package.mid(2)); // not a package: nothing decrypted
    }

    void fileRoundTripReplacesAtomically()
    {
        const QString file = path("style");
        QVERIFY(packageToFile(file, "first"));
        struct stat before
        {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);
        // Longer than the first content, and read back in full below.
        QVERIFY(packageToFile(file, "second, longer than the first"));
        struct stat after
        {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &after), 0);
        // A new inode shows that a new file took the old one's place; the listing further down
        // shows that no temporary file stayed behind.
        QVERIFY(before.st_ino != after.st_ino);
        QCOMPARE(readFile(file).left(4), QByteArray::fromHex("54560100"));
        QCOMPARE(unpackageFromFile(file),
                 std::make_pair(true, QByteArray("second, longer than the first")));
        QCOMPARE(QDir(files.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("style")});
        QVERIFY(messages.isEmpty());
    }

    void missingFileSaysNothing()
    {
        // A missing file is a failure without a message, unlike a damaged one, so callers can
        // probe for a file that may not exist yet.
        QCOMPARE(unpackageFromFile(path("missing")), std::make_pair(false, QByteArray()));
        QVERIFY(messages.isEmpty());
    }

    // A write that fails says so and leaves the previous file as it was.
    void failedWriteKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("folder missing") << "folder";
        QTest::newRow("path is a folder") << "directory";
        QTest::newRow("disk full") << "full";
    }

    void failedWriteKeepsTheOldFile()
    {
        QFETCH(QString, failure);
        QString target = path("target");
        QVERIFY(packageToFile(target, "old content"));
        const QByteArray old = readFile(target);
        // Large enough that the package exceeds the limit of 1024 bytes set for the disk-full
        // case.
        const QByteArray big = randomBytes(4000, 9);

        if (failure == "folder") {
            QVERIFY(!packageToFile(path("missing/target"), big));
            // The missing folder must not be created on the way.
            QVERIFY(!QFileInfo::exists(path("missing")));
        } else if (failure == "directory") {
            QVERIFY(QDir().mkpath(path("folder")));
            QVERIFY(!packageToFile(path("folder"), big));
            QVERIFY(QFileInfo(path("folder")).isDir());
            // init removes only files, so the folder has to go here.
            QVERIFY(QDir(files.path()).rmdir("folder"));
        } else {
            // Writes past 1 KiB fail as on a full disk (root ignores permissions, not this).
            rlimit saved{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
            // The default action of SIGXFSZ ends the process. When it is ignored, the write
            // returns an error that packageToFile can report.
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            // Only the soft limit is lowered; the hard one stays, so the process may raise it
            // again afterwards.
            small.rlim_cur = 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            // The result is kept and checked after limit and signal are restored. A failing check
            // returns at once and would leave the limit in force for later tests.
            const bool written = packageToFile(target, big);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
            std::signal(SIGXFSZ, previous);
            QVERIFY(!written);
        }
        // Holds for all three failures: same bytes, no leftover files, and the old content still
        // opens.
        QCOMPARE(readFile(target), old);
        QCOMPARE(QDir(files.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("target")});
        QCOMPARE(unpackageFromFile(target), std::make_pair(true, QByteArray("old content")));
    }

    // A file larger than any package that would be opened is refused without reading it.
    void oversizedFileIsRefusedUnread()
    {
        QFile file(path("huge"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte more than the largest package can have. resize sets the length without writing
        // data.
        QVERIFY(file.resize(qint64(packageBound(nullptr, SealedPackage::maximumPlainLength)) + 1));
        file.close();
        // The message gives -1 and does not speak of tampering, so the size is judged before the
        // tag.
        QTest::ignoreMessage(QtInfoMsg, "Failed to unpack file -1");
        QCOMPARE(unpackageFromFile(path("huge")), std::make_pair(false, QByteArray()));
    }

    void configRoundTrip_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("100-byte header, 17 bytes")
            << QString(100, QLatin1Char('h')) << QByteArray("seventeen bytes!!");
        QTest::newRow("empty header") << QString() << QByteArray("data");
        // Opens despite the empty data, because the header area alone already gives 1024 plain
        // bytes.
        QTest::newRow("empty data") << QStringLiteral("Gearbox controller") << QByteArray();
        // Both special characters take one byte each in Latin-1. The data starts with a zero byte
        // and so needs its length.
        QTest::newRow("latin-1 header")
            << QStringLiteral("Motor\u00e9 \u00b0C") << QByteArray("\0\1\2", 3);
        // A full header area has no terminating zero; what comes back is still exactly the
        // header, not the header running on into the data.
        QTest::newRow("1024-byte header")
            << QString(1024, QLatin1Char('H')) << QByteArray("data without zero bytes");
    }

    void configRoundTrip()
    {
        QFETCH(QString, header);
        QFETCH(QByteArray, data);
        QVERIFY(packageConfigToFile(path("config"), header, data));

        const auto [ok, plain] = unpackageFromFile(path("config"));
        QVERIFY(ok);
        // The plain content is a header area of fixed size followed by the data: 1024 + 17 = 1041
        // bytes in the first row.
        QCOMPARE(plain.size(), 1024 + data.size());
        QCOMPARE(plain.left(header.size()), header.toLatin1());
        // The unused part of the area is filled with zeros, 924 of them for a header of 100 bytes
        // and none for one of 1024.
        QCOMPARE(plain.mid(header.size(), 1024 - header.size()),
                 QByteArray(1024 - header.size(), '\0'));

        const PackagedConfig config = unpackageConfigFromFile(path("config"));
        QVERIFY(config.ok);
        QCOMPARE(config.header, header);
        QCOMPARE(config.data, data);
    }

    void configHeaderTooBig()
    {
        QVERIFY(packageConfigToFile(path("config"), "old", "old data"));
        QTest::ignoreMessage(QtInfoMsg, "Header too big");
        // One character more than the area holds. It is refused, not cut off, and before the
        // existing file is touched, as the old values read below show.
        QVERIFY(!packageConfigToFile(path("config"), QString(1025, QLatin1Char('H')), "new"));
        const PackagedConfig config = unpackageConfigFromFile(path("config"));
        QCOMPARE(config.header, QStringLiteral("old"));
        QCOMPARE(config.data, QByteArray("old data"));
    }

    void configReadFailures()
    {
        // As with unpackageFromFile, a missing file fails without a message.
        PackagedConfig config = unpackageConfigFromFile(path("missing"));
        QVERIFY(!config.ok);

        // A sealed file too short to hold the header area is some other file.
        QVERIFY(packageToFile(path("style"), "{\"radius\": 4}"));
        QTest::ignoreMessage(QtInfoMsg, "Not a sealed configuration file");
        // The seal is valid and 13 plain bytes come out, fewer than the 1024 of the header area.
        // Header and data must then stay empty and not carry part of the foreign content.
        config = unpackageConfigFromFile(path("style"));
        QVERIFY(!config.ok);
        QVERIFY(config.header.isEmpty());
        QVERIFY(config.data.isEmpty());

        QVERIFY(packageConfigToFile(path("config"), "header", "data"));
        QByteArray changed = readFile(path("config"));
        // Byte 30 lies in the encrypted block, which begins at byte 24. The damage is reported by
        // the file reader underneath, with its own message.
        changed[30] = char(changed[30] ^ 1);
        QVERIFY(writeFile(path("config"), changed));
        QTest::ignoreMessage(QtInfoMsg, "Attemping to open a tampered with file");
        config = unpackageConfigFromFile(path("config"));
        QVERIFY(!config.ok);
        QVERIFY(config.header.isEmpty());
        QVERIFY(config.data.isEmpty());
    }
};

// Supplies the QCoreApplication whose organization and application names QSettings needs to find
// its file.
QTEST_GUILESS_MAIN(TestSealedPackage)
#include "tst_sealedpackage.moc"
