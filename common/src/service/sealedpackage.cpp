#include "service/sealedpackage.h"

#include "crypto/aes128.h"
#include "crypto/hmac.h"
#include "service/lz4blockbound.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include "qtutil/savefile.h"
#include <QSettings>
#include <QtDebug>
#include <QtEndian>

#include <lz4.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

namespace SealedPackage {

namespace {

constexpr int magicOffset = 0;
constexpr int lengthOffset = 4;
constexpr int counterOffset = 8;

const char encryptionKeySetting[] = "sealedPackage/encryptionKey";
const char integrityKeySetting[] = "sealedPackage/integrityKey";
// Every package written so far was sealed with these two; a changed default would make all of
// those files unreadable.
const char defaultEncryptionKey[] = "Tq3Wm7Lz!Hc2Vb8Np&Ks4Xd6Gf1Rj9Ye";
const char defaultIntegrityKey[] = "Qv7Rk2Xm9Bt4Hn6Lw1Jd8Fz3Gc5Ps0Ye";

struct Keys
{
    QByteArray encryption; // at least Aes128::keySize bytes; only the first ones are used
    QByteArray integrity;
};

// Whether the warning about each key setting has been given since the setting was last unset
// or usable, so that an unusable setting is reported once rather than for every package.
std::atomic<bool> encryptionKeyWarned{false};
std::atomic<bool> integrityKeyWarned{false};

// The setting's value, or the built-in key when the setting is unset or unusable (shorter than
// `minimumSize`). The value is never logged.
QByteArray keySetting(const QSettings &settings, const char *name, const char *defaultValue,
                      qsizetype minimumSize, std::atomic<bool> &warned)
{
    const QVariant stored = settings.value(QLatin1String(name));
    if (!stored.isValid()) {
        warned = false;
        return QByteArray(defaultValue);
    }
    QByteArray key = stored.toString().toUtf8();
    if (key.size() >= minimumSize) {
        warned = false;
        return key;
    }
    if (!warned.exchange(true)) {
        if (minimumSize > 1)
            qWarning("The setting %s is shorter than %d bytes; the built-in key is used", name,
                     int(minimumSize));
        else
            qWarning("The setting %s is empty; the built-in key is used", name);
    }
    return QByteArray(defaultValue);
}

// Read for every operation, so a changed setting applies at once.
Keys currentKeys()
{
    const QSettings settings;
    return {keySetting(settings, encryptionKeySetting, defaultEncryptionKey, Aes128::keySize,
                       encryptionKeyWarned),
            keySetting(settings, integrityKeySetting, defaultIntegrityKey, 1, integrityKeyWarned)};
}

void cryptBlock(const Keys &keys, char *package, int blockLength)
{
    auto *bytes = reinterpret_cast<quint8 *>(package);
    const Aes128 cipher(reinterpret_cast<const quint8 *>(keys.encryption.constData()));
    cipher.cryptCtr(bytes + counterOffset, bytes + prefixSize, std::size_t(blockLength));
}

HmacSha256::Digest tagOf(const Keys &keys, const char *package, int taggedLength)
{
    return HmacSha256::mac(keys.integrity, QByteArrayView(package, taggedLength));
}

// The longest input that can hold a package of plain data we would open.
qint64 largestPackage()
{
    return packageBound(nullptr, maximumPlainLength);
}

// The sealed bytes, or an empty array when sealing failed.
QByteArray seal(const QByteArray &bytes)
{
    if (bytes.size() > maximumPlainLength)
        return {};
    QByteArray package(packageBound(bytes.constData(), int(bytes.size())), Qt::Uninitialized);
    const int length =
        packageData(bytes.constData(), int(bytes.size()), package.data(), int(package.size()));
    if (length <= 0)
        return {};
    package.truncate(length);
    return package;
}

// Checks the tag, then opens the package; `subject` names the source in the info lines.
std::optional<QByteArray> unseal(QByteArray package, const char *subject)
{
    if (package.size() > largestPackage()) {
        qInfo("Failed to unpack %s %d", subject, -1);
        return std::nullopt;
    }
    const int size = int(package.size());
    if (!verifyPackage(package.constData(), size)) {
        qInfo("Attemping to open a tampered with %s", subject);
        return std::nullopt;
    }
    const int length = packagedLength(package.constData(), size);
    if (length < 0) {
        qInfo("Failed to unpack %s %d", subject, length);
        return std::nullopt;
    }
    QByteArray plain(length, Qt::Uninitialized);
    const int result = unpackageData(package.data(), size, plain.data(), length);
    if (result <= 0) {
        qInfo("Failed to unpack %s %d", subject, result);
        return std::nullopt;
    }
    plain.truncate(result);
    return plain;
}

} // namespace

int packageData(const char *data, int dataLength, char *package, int capacity)
{
    if (!package || capacity <= overhead || dataLength < 0 || dataLength > maximumPlainLength ||
        (!data && dataLength > 0))
        return -1;
    const Keys keys = currentKeys();

    auto *bytes = reinterpret_cast<uchar *>(package);
    qToLittleEndian<quint32>(magic, bytes + magicOffset);
    qToLittleEndian<quint32>(quint32(dataLength), bytes + lengthOffset);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < Aes128::blockSize; ++i)
        bytes[counterOffset + i] = uchar(random->generate() >> 24);

    const int blockLength =
        LZ4_compress_default(data, package + prefixSize, dataLength, capacity - overhead);
    // Even empty data compresses to one byte: a package without a block would look sound and
    // hold nothing.
    if (blockLength <= 0)
        return -1;
    cryptBlock(keys, package, blockLength);
    const HmacSha256::Digest tag = tagOf(keys, package, prefixSize + blockLength);
    std::memcpy(package + prefixSize + blockLength, tag.data(), tagSize);
    return blockLength + overhead;
}

int packageBound(const char *data, int dataLength)
{
    Q_UNUSED(data)
    return LZ4_compressBound(dataLength) + overhead;
}

int unpackageData(char *package, int packageLength, char *output, int outputCapacity)
{
    if (!package || packageLength < minimumPackageLength || outputCapacity < 0 ||
        (!output && outputCapacity > 0))
        return -1;
    if (qFromLittleEndian<quint32>(package + magicOffset) != magic)
        return -1;
    const Keys keys = currentKeys();
    const int blockLength = packageLength - overhead;
    cryptBlock(keys, package, blockLength);
    return LZ4_decompress_safe(package + prefixSize, output, blockLength, outputCapacity);
}

int packagedLength(const char *package, int packageLength)
{
    if (!package || packageLength < minimumPackageLength ||
        qFromLittleEndian<quint32>(package + magicOffset) != magic)
        return -1;
    const quint32 stored = qFromLittleEndian<quint32>(package + lengthOffset);
    // The stored length sizes the reader's buffer, and anyone can write it: it must be one
    // that the block can actually decompress to.
    if (stored > quint32(maximumPlainLength) ||
        qint64(stored) > lz4DecompressedBound(packageLength - overhead))
        return -1;
    return int(stored);
}

bool verifyPackage(const char *package, int packageLength)
{
    if (!package || packageLength < minimumPackageLength)
        return false;
    const Keys keys = currentKeys();
    const HmacSha256::Digest tag = tagOf(keys, package, packageLength - tagSize);
    return constantTimeEquals(tag.data(), package + packageLength - tagSize, tagSize);
}

QByteArray packageString(const QByteArray &bytes)
{
    QByteArray package = seal(bytes);
    if (package.isEmpty())
        qInfo("Failed to package as string");
    return package;
}

QByteArray unpackageString(const QByteArray &package)
{
    return unseal(package, "string").value_or(QByteArray());
}

bool packageToFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray package = seal(bytes);
    if (package.isEmpty()) {
        qInfo("Failed to package config");
        return false;
    }
    // The new content goes to a temporary file that replaces the old one only once it is
    // complete, so a full disk or a crash never leaves a damaged file behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(package) != package.size()) {
        file.cancelWriting();
        return false;
    }
    return qtutil::commitSaveFile(file);
}

std::pair<bool, QByteArray> unpackageFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, QByteArray()};
    // A file larger than any package we would open is refused unread; other sources are read in
    // pieces up to one byte past that size, so an endless device costs no more memory than a
    // real package would.
    const qint64 limit = largestPackage();
    if (!file.isSequential() && file.size() > limit) {
        qInfo("Failed to unpack file %d", -1);
        return {false, QByteArray()};
    }
    QByteArray bytes;
    while (bytes.size() <= limit) {
        const QByteArray piece = file.read(std::min<qint64>(1 << 20, limit + 1 - bytes.size()));
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    std::optional<QByteArray> plain = unseal(std::move(bytes), "file");
    if (!plain)
        return {false, QByteArray()};
    return {true, std::move(*plain)};
}

bool packageConfigToFile(const QString &path, const QString &header, const QByteArray &data)
{
    const QByteArray latin1 = header.toLatin1();
    if (latin1.size() > configHeaderSize) {
        qInfo("Header too big");
        return false;
    }
    if (data.size() > maximumPlainLength - configHeaderSize) {
        qInfo("Failed to package config");
        return false;
    }
    QByteArray plain(configHeaderSize + data.size(), '\0');
    std::memcpy(plain.data(), latin1.constData(), std::size_t(latin1.size()));
    std::memcpy(plain.data() + configHeaderSize, data.constData(), std::size_t(data.size()));
    return packageToFile(path, plain);
}

PackagedConfig unpackageConfigFromFile(const QString &path)
{
    auto [ok, bytes] = unpackageFromFile(path);
    if (!ok)
        return {};
    // Anything shorter has no header area: it is some other sealed file.
    if (bytes.size() < configHeaderSize) {
        qInfo("Not a sealed configuration file");
        return {};
    }
    // The header ends at its first zero byte, or fills the whole area; it never runs on into
    // the data.
    const QByteArray area = bytes.first(configHeaderSize);
    const qsizetype end = area.indexOf('\0');
    PackagedConfig config;
    config.header = QString::fromLatin1(end < 0 ? area : area.first(end));
    config.data = bytes.mid(configHeaderSize);
    config.ok = true;
    return config;
}

} // namespace SealedPackage
