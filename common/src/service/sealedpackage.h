#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

// A configuration file read back from a sealed package: the header text kept in its first
// 1024 bytes and the data after them.
struct PackagedConfig
{
    QByteArray data;
    QString header;
    bool ok = false;
};

// Sealed packages hold one byte string compressed as an LZ4 block, encrypted with AES-128 in
// counter mode under a fresh random vector, and authenticated with HMAC-SHA-256. The program
// seals files that it writes and reads back itself: the style file and device configurations.
//
// Layout, integers little-endian: u32 magic, u32 plain length, 16-byte initial counter block,
// the encrypted LZ4 block, and a 32-byte tag over everything before it.
//
// The keys come from the settings "sealedPackage/encryptionKey" (the AES key is its first 16
// bytes) and "sealedPackage/integrityKey" (the HMAC key). Their defaults are the keys every
// existing file was sealed with, and stand in, with a warning, for a setting that cannot serve
// (an encryption key shorter than 16 bytes, an empty integrity key). As they ship with the
// program, a seal guards against damage and casual editing, not against someone who has the
// program.
namespace SealedPackage {

constexpr quint32 magic = 0x15654;
constexpr int prefixSize = 24; // magic, plain length and counter block
constexpr int tagSize = 32;
constexpr int overhead = prefixSize + tagSize;
// The smallest package: the fixed parts around the one-byte LZ4 block of empty data.
constexpr int minimumPackageLength = overhead + 1;
// Larger plain data is neither sealed nor opened, so a forged length cannot make a reader
// allocate gigabytes.
constexpr int maximumPlainLength = 256 * 1024 * 1024;
// The header area in front of the data of a sealed configuration file.
constexpr int configHeaderSize = 1024;

// Seals `dataLength` bytes into `package`. Returns the package length, or -1 when the capacity
// is too small or the data too large.
int packageData(const char *data, int dataLength, char *package, int capacity);
// The largest package that `dataLength` bytes can need; `data` is not read.
int packageBound(const char *data, int dataLength);
// Decrypts the block in place (so `package` is changed) and decompresses it into `output`.
// Returns the decompressed length, -1 for input that is not a package, or the negative result
// of the LZ4 decoder. Neither the tag nor the stored length is checked.
int unpackageData(char *package, int packageLength, char *output, int outputCapacity);
// The plain length stored in a package, or -1 when the input is no package or stores a length
// that its block cannot hold.
int packagedLength(const char *package, int packageLength);
// Whether the last 32 bytes are the tag of the rest under the integrity key.
bool verifyPackage(const char *package, int packageLength);

// An empty result stands for failure, after an info line saying why.
QByteArray packageString(const QByteArray &bytes);
QByteArray unpackageString(const QByteArray &package);

// Replaces the file atomically: on any failure the previous file stays as it was.
bool packageToFile(const QString &path, const QByteArray &bytes);
// (ok, bytes)
std::pair<bool, QByteArray> unpackageFromFile(const QString &path);

// A header text of at most 1024 Latin-1 characters in front of the data.
bool packageConfigToFile(const QString &path, const QString &header, const QByteArray &data);
PackagedConfig unpackageConfigFromFile(const QString &path);

} // namespace SealedPackage
