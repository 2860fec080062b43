// Sealed packages from arbitrary bytes: opening must never read or write outside the input nor
// size a buffer beyond what the input's block can hold, and whatever is sealed must open to the
// same bytes.

#include "service/sealedpackage.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A settings identity of its own, so the user's key settings play no part; the refusals'
    // info lines would only flood the output.
    QCoreApplication::setOrganizationName(QStringLiteral("QuintrelFuzz"));
    QCoreApplication::setApplicationName(QStringLiteral("fuzz_sealedpackage"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const int length = int(size);
    // Exact-sized copies, so ASan sees any access past the end.
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    std::memcpy(copy.get(), data, size);
    const QByteArray input(copy.get(), length);

    // The reader checks the tag first, which arbitrary bytes almost never pass ...
    const QByteArray opened = SealedPackage::unpackageString(input);
    if (!opened.isEmpty() && opened.size() > SealedPackage::maximumPlainLength)
        std::abort();

    // ... so the steps behind it are driven directly.
    SealedPackage::verifyPackage(copy.get(), length);
    const int stored = SealedPackage::packagedLength(copy.get(), length);
    if (stored >= 0 && (length < SealedPackage::minimumPackageLength ||
                        qint64(stored) > 255 * qint64(length - SealedPackage::overhead)))
        std::abort();
    const int capacity = stored >= 0 ? stored : 64;
    std::unique_ptr<char[]> output(new char[capacity ? capacity : 1]);
    const int result = SealedPackage::unpackageData(copy.get(), length, output.get(), capacity);
    if (result > capacity)
        std::abort();

    // The input as plain data seals within the bound and opens to itself.
    const QByteArray sealed = SealedPackage::packageString(input);
    if (sealed.isEmpty() || sealed.size() > SealedPackage::packageBound(nullptr, length))
        std::abort();
    if (!input.isEmpty() && SealedPackage::unpackageString(sealed) != input)
        std::abort();
    return 0;
}
