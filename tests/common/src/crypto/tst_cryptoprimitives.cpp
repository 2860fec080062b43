// The cipher, hashes and HMACs behind sealed packages: published known-answer vectors, and
// OpenSSL as an independent oracle for the lengths and counters the vectors do not reach.

#include "crypto/aes128.h"
#include "crypto/hmac.h"
#include "crypto/sha2.h"
#include "support/testfiles.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

using TestFiles::randomBytes;

namespace {

// fromHex() skips characters that are not hex digits, so a mistyped digit in a vector shows up as
// a shorter or shifted array, not as an error here.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The QByteArray constructor copies the N bytes, so it is fine to pass the temporary array that a
// hash call returns.
template <std::size_t N> QByteArray bytes(const std::array<quint8, N> &digest)
{
    return QByteArray(reinterpret_cast<const char *>(digest.data()), qsizetype(N));
}

// The pointer is borrowed from b and carries no length. Callers must keep b alive and unchanged
// while it is used, and must themselves provide the 16 bytes that an AES key, IV or block needs.
const quint8 *u8(const QByteArray &b)
{
    return reinterpret_cast<const quint8 *>(b.constData());
}

// data() detaches first, so writing through this pointer leaves other arrays that shared the same
// bytes untouched. The tests rely on this when they copy a plaintext, encrypt the copy in place
// and later compare with the original.
quint8 *u8(QByteArray &b)
{
    return reinterpret_cast<quint8 *>(b.data());
}

// Our hash by its digest size, so the tables can name a function with one number.
QByteArray ourHash(int bits, const QByteArray &message)
{
    // The default branch serves 512 but would take any other number as well, here and in the two
    // switches below, so the tables must keep to 224, 256, 384 and 512.
    switch (bits) {
    case 224:
        return bytes(Sha224::hash(message));
    case 256:
        return bytes(Sha256::hash(message));
    case 384:
        return bytes(Sha384::hash(message));
    default:
        return bytes(Sha512::hash(message));
    }
}

// The HMAC counterpart of ourHash(): bits names the underlying hash, and the result has that
// hash's full length. Shortened vectors are handled by the caller.
QByteArray ourHmac(int bits, const QByteArray &key, const QByteArray &message)
{
    switch (bits) {
    case 224:
        return bytes(HmacSha224::mac(key, message));
    case 256:
        return bytes(HmacSha256::mac(key, message));
    case 384:
        return bytes(HmacSha384::mac(key, message));
    default:
        return bytes(HmacSha512::mac(key, message));
    }
}

// OpenSSL owns the returned descriptor, so nobody frees it.
const EVP_MD *oracleMd(int bits)
{
    switch (bits) {
    case 224:
        return EVP_sha224();
    case 256:
        return EVP_sha256();
    case 384:
        return EVP_sha384();
    default:
        return EVP_sha512();
    }
}

QByteArray oracleHash(int bits, const QByteArray &message)
{
    // The buffer has room for the largest digest OpenSSL can produce. The call reports the real
    // length, and truncate() cuts to it, for example to 28 bytes for SHA-224; the uninitialised
    // rest never reaches a comparison.
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_Digest(message.constData(), std::size_t(message.size()), u8(out), &length, oracleMd(bits),
               nullptr);
    out.truncate(qsizetype(length));
    return out;
}

QByteArray oracleHmac(int bits, const QByteArray &key, const QByteArray &message)
{
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    HMAC(oracleMd(bits), key.constData(), int(key.size()), u8(message), std::size_t(message.size()),
         u8(out), &length);
    out.truncate(qsizetype(length));
    return out;
}

// Runs a whole message through OpenSSL in one go and returns the result in a new array, so data
// stays as it was for later comparisons. The cipher argument must fit the 16-byte key, and for a
// block mode such as CBC the data must be whole blocks, because padding is off.
QByteArray oracleCipher(const EVP_CIPHER *cipher, const QByteArray &key, const QByteArray &iv,
                        const QByteArray &data, bool encrypt)
{
    // The deleter frees the context on return.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    EVP_CipherInit_ex(context.get(), cipher, nullptr, u8(key), iv.isEmpty() ? nullptr : u8(iv),
                      encrypt ? 1 : 0);
    // This has to come after the init call and before any data. With padding left on, CBC would
    // add a full block to data that is already aligned, so 32 bytes would give 48 and no longer
    // match the class under test.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    QByteArray out(data.size() + 32, Qt::Uninitialized);
    int length = 0;
    int last = 0;
    EVP_CipherUpdate(context.get(), u8(out), &length, u8(data), int(data.size()));
    // The final call writes behind what the update call produced, and both lengths are needed for
    // the true size of the output.
    EVP_CipherFinal_ex(context.get(), u8(out) + length, &last);
    out.truncate(length + last);
    return out;
}

// The NIST SP 800-38A example: one key and four plaintext blocks for every mode.
const QByteArray nistKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
const QByteArray nistPlain = hex("6bc1bee22e409f96e93d7e117393172a"
                                 "ae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52ef"
                                 "f69f2445df4f9b17ad2b417be66c3710");

} // namespace

class TestCryptoPrimitives : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aesBlock_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("FIPS-197 C.1")
            << hex("000102030405060708090a0b0c0d0e0f") << hex("00112233445566778899aabbccddeeff")
            << hex("69c4e0d86a7b0430d8cdb78070b4c55a");
        QTest::newRow("FIPS-197 B")
            << hex("2b7e151628aed2a6abf7158809cf4f3c") << hex("3243f6a8885a308d313198a2e0370734")
            << hex("3925841d02dc09fbdc118597196a0b32");
    }

    void aesBlock()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        // The constructor gets just a pointer, so each key in the table has to be exactly one
        // 16-byte AES-128 key.
        const Aes128 aes(u8(key));
        QByteArray out(16, '\0');
        aes.encryptBlock(u8(plain), u8(out));
        QCOMPARE(out.toHex(), cipher.toHex());
        aes.decryptBlock(u8(cipher), u8(out));
        QCOMPARE(out.toHex(), plain.toHex());
        // In place, as the modes use it.
        out = plain;
        // Both arguments point to the same buffer. The first u8(out) detaches out from plain, and
        // the second finds it already unshared, so the order in which they are evaluated does not
        // matter and plain keeps its value.
        aes.encryptBlock(u8(out), u8(out));
        QCOMPARE(out.toHex(), cipher.toHex());
    }

    void aesModes_data()
    {
        // A bare string literal is stored in a row as a QString. That suits this column, while a
        // QByteArray column needs hex() or an explicit QByteArray, or Qt stops with a type
        // mismatch.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("ECB F.1.1") << "ecb" << QByteArray()
                                   << hex("3ad77bb40d7a3660a89ecaf32466ef97"
                                          "f5d3d58503b9699de785895a96fdbaaf"
                                          "43b1cd7f598ece23881b00e3ed030688"
                                          "7b0c785e27e8ad3f8223207104725dd4");
        QTest::newRow("CBC F.2.1") << "cbc" << hex("000102030405060708090a0b0c0d0e0f")
                                   << hex("7649abac8119b246cee98e9b12e9197d"
                                          "5086cb9b507219ee95db113a917678b2"
                                          "73bed6b8e3c1743b7116e69e22229516"
                                          "3ff1caa1681fac09120eca307586e1a7");
        QTest::newRow("CTR F.5.1") << "ctr" << hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")
                                   << hex("874d6191b620e3261bef6864990db6ce"
                                          "9806f66b7970fdff8617187bb9fffdff"
                                          "5ae4df3edbd5d35e5b4f09020db03eab"
                                          "1e031dda2fbe03d1792170a0f3009cee");
    }

    // Each mode works in place on one copy of the plaintext: first forward to the published
    // ciphertext, then back to the start. ECB and CBC report through their return value whether
    // they accepted the length, while counter mode returns nothing to check.
    void aesModes()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, iv);
        QFETCH(QByteArray, cipher);
        const Aes128 aes(u8(nistKey));
        QByteArray data = nistPlain;
        if (mode == "ecb")
            QVERIFY(aes.encryptEcb(u8(data), std::size_t(data.size())));
        else if (mode == "cbc")
            QVERIFY(aes.encryptCbc(u8(iv), u8(data), std::size_t(data.size())));
        else
            aes.cryptCtr(u8(iv), u8(data), std::size_t(data.size()));
        QCOMPARE(data.toHex(), cipher.toHex());

        // Counter mode has no separate decryption: the same call XORs the same key stream again
        // and so cancels it. That works only if the first call left the iv buffer unchanged, since
        // it is passed again here.
        if (mode == "ecb")
            QVERIFY(aes.decryptEcb(u8(data), std::size_t(data.size())));
        else if (mode == "cbc")
            QVERIFY(aes.decryptCbc(u8(iv), u8(data), std::size_t(data.size())));
        else
            aes.cryptCtr(u8(iv), u8(data), std::size_t(data.size()));
        QCOMPARE(data.toHex(), nistPlain.toHex());
    }

    // ECB and CBC have no padding: a partial block is refused and the data left alone.
    void aesBlockModesRefusePartialBlocks()
    {
        const Aes128 aes(u8(nistKey));
        const QByteArray iv(16, '\x01');
        // Sizes 1 and 15 are below one block. Sizes 17 and 63 contain whole blocks before the
        // partial one, so they also prove that the length is checked before the first block is
        // touched.
        for (const qsizetype size : {1, 15, 17, 63}) {
            QByteArray data = nistPlain.left(size);
            QVERIFY(!aes.encryptEcb(u8(data), std::size_t(size)));
            QVERIFY(!aes.decryptEcb(u8(data), std::size_t(size)));
            QVERIFY(!aes.encryptCbc(u8(iv), u8(data), std::size_t(size)));
            QVERIFY(!aes.decryptCbc(u8(iv), u8(data), std::size_t(size)));
            QCOMPARE(data, nistPlain.left(size));
        }
    }

    // Counter blocks that carry across bytes, and the wrap at 2^128, against OpenSSL, whose
    // counter mode also counts the whole block as one big-endian number.
    void aesCounterAgainstOracle_data()
    {
        QTest::addColumn<QByteArray>("counter");
        QTest::addColumn<int>("size");
        QTest::newRow("zero, one partial block") << QByteArray(16, '\0') << 5;
        // The 83 bytes use six counter blocks. The last four bytes of the counter run 0cfffffe,
        // 0cffffff, 0d000000 and on to 0d000003, so the third block needs the carry, and the sixth
        // supplies only 3 bytes.
        QTest::newRow("carry through three bytes")
            << hex("000102030405060708090a0b0cfffffe") << 16 * 5 + 3;
        // The first block uses the counter with all bits set, the second uses zero, and the last 9
        // bytes come from counter 2.
        QTest::newRow("wrap at 2^128") << QByteArray(16, '\xff') << 16 * 3 + 9;
        // The 4107 bytes take 257 counter blocks, which is 256 steps, so the lowest counter byte
        // passes from ff to 00 once whatever value it starts from.
        QTest::newRow("random, long") << randomBytes(16, 7) << 4096 + 11;
        QTest::newRow("empty") << randomBytes(16, 8) << 0;
    }

    void aesCounterAgainstOracle()
    {
        QFETCH(QByteArray, counter);
        QFETCH(int, size);
        const QByteArray key = randomBytes(16, 99);
        const QByteArray plain = randomBytes(size, 5);
        // The copy is encrypted in place, and plain stays available as the input for OpenSSL. The
        // counter is also handed to both sides, so a cryptCtr() that advanced the caller's buffer
        // would make the results differ.
        QByteArray ours = plain;
        Aes128(u8(key)).cryptCtr(u8(counter), u8(ours), std::size_t(size));
        QCOMPARE(ours.toHex(), oracleCipher(EVP_aes_128_ctr(), key, counter, plain, true).toHex());
    }

    void aesCbcAgainstOracle()
    {
        // A single block is mixed with the IV alone; from two blocks on, each one also depends on
        // the ciphertext before it. In-place decryption has to keep that ciphertext block before
        // overwriting it, which the return to plain checks.
        for (const int blocks : {1, 2, 7, 64}) {
            const QByteArray key = randomBytes(16, quint32(blocks));
            // Without the offset, key and IV would come from the very same call and be no test of
            // which one is used where.
            const QByteArray iv = randomBytes(16, quint32(blocks + 100));
            const QByteArray plain = randomBytes(16 * blocks, quint32(blocks + 200));
            const Aes128 aes(u8(key));
            QByteArray data = plain;
            QVERIFY(aes.encryptCbc(u8(iv), u8(data), std::size_t(data.size())));
            QCOMPARE(data, oracleCipher(EVP_aes_128_cbc(), key, iv, plain, true));
            QVERIFY(aes.decryptCbc(u8(iv), u8(data), std::size_t(data.size())));
            QCOMPARE(data, plain);
        }
    }

    void sha2KnownAnswers_data()
    {
        // These are 56 bytes. With the 0x80 byte and the 8-byte length they come to 65, one more
        // than a 64-byte block, so the padding spills into a second block. The 112 bytes of m896
        // do the same for 128-byte blocks: 112 + 1 + 16 is 129.
        const QByteArray m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
        const QByteArray m896 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
                                "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("SHA-224 abc")
            << 224 << QByteArray("abc")
            << hex("23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
        QTest::newRow("SHA-224 448 bits")
            << 224 << m448 << hex("75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525");
        QTest::newRow("SHA-256 abc")
            << 256 << QByteArray("abc")
            << hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QTest::newRow("SHA-256 448 bits")
            << 256 << m448
            << hex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
        QTest::newRow("SHA-256 empty")
            << 256 << QByteArray()
            << hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        // One million bytes are exactly 15625 blocks of 64, so the padding fills a block of its
        // own after a long run of full ones.
        QTest::newRow("SHA-256 million a")
            << 256 << QByteArray(1000000, 'a')
            << hex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
        QTest::newRow("SHA-384 abc") << 384 << QByteArray("abc")
                                     << hex("cb00753f45a35e8bb5a03d699ac65007272c32ab0eded163"
                                            "1a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
        QTest::newRow("SHA-384 896 bits")
            << 384 << m896
            << hex("09330c33f71147e83d192fc782cd1b4753111b173b3b05d2"
                   "2fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039");
        QTest::newRow("SHA-512 abc")
            << 512 << QByteArray("abc")
            << hex("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                   "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
        QTest::newRow("SHA-512 896 bits")
            << 512 << m896
            << hex("8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
                   "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
    }

    void sha2KnownAnswers()
    {
        QFETCH(int, bits);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, digest);
        // Both sides are turned into hex so that a failure prints digits that can be compared with
        // the table.
        QCOMPARE(ourHash(bits, message).toHex(), digest.toHex());
    }

    // Every length up to a few blocks crosses the padding boundaries (55/56 bytes for the
    // 32-bit family, 111/112 for the 64-bit one); the data arrives in uneven pieces, and one
    // object gives a digest halfway and then goes on.
    void sha2AgainstOracle_data()
    {
        QTest::addColumn<int>("bits");
        for (const int bits : {224, 256, 384, 512})
            QTest::addRow("SHA-%d", bits) << bits;
    }

    void sha2AgainstOracle()
    {
        QFETCH(int, bits);
        const QByteArray data = randomBytes(400, quint32(bits));
        // The upper bound is included, so 401 messages are hashed, from empty to 400 bytes. That
        // is past six blocks of 64 and three blocks of 128 bytes.
        for (qsizetype length = 0; length <= data.size(); ++length) {
            const QByteArray message = data.left(length);
            QCOMPARE(ourHash(bits, message).toHex(), oracleHash(bits, message).toHex());
        }

        Sha256 pieces;
        Sha512 wide;
        qsizetype at = 0;
        // Piece sizes are 1, 8, 15 and so on up to 71, eleven in all, which ends at 396 because
        // the next piece of 78 would pass 400. In the step, at must move by the old piece size
        // before piece grows.
        for (qsizetype piece = 1; at + piece <= data.size(); at += piece, piece += 7) {
            pieces.addData(data.constData() + at, std::size_t(piece));
            wide.addData(data.constData() + at, std::size_t(piece));
            // Reading the digest after each piece must leave the running state as it was, or the
            // next round would already differ from OpenSSL.
            QCOMPARE(bytes(pieces.result()).toHex(),
                     oracleHash(256, data.left(at + piece)).toHex());
        }
        // This object is read just once, after all the pieces. The comparison stops at at, not at
        // data.size(), because the last 4 bytes were never added.
        QCOMPARE(bytes(wide.result()).toHex(), oracleHash(512, data.left(at)).toHex());
    }

    // RFC 4231 test cases 1 to 7 for all four functions; case 5 compares the first 128 bits.
    void hmacKnownAnswers_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("mac");

        // The macs stand in the order of the widths array below, SHA-224 first, and are paired
        // with it by index alone. Changing one order without the other would test each function
        // against the wrong vector.
        struct Case
        {
            QByteArray key;
            QByteArray message;
            const char *macs[4];
        };
        // At 131 bytes the key is longer than both block sizes, 64 and 128, so all four functions
        // have to hash it first.
        const QByteArray largeKey(131, '\xaa');
        const Case cases[] = {
            {QByteArray(20, '\x0b'),
             "Hi There",
             {"896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22",
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
              "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59c"
              "faea9ea9076ede7f4af152e8b2fa9cb6",
              "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
              "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"}},
            {"Jefe",
             "what do ya want for nothing?",
             {"a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
              "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
              "8e2240ca5e69e2c78b3239ecfab21649",
              "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
              "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"}},
            {QByteArray(20, '\xaa'),
             QByteArray(50, '\xdd'),
             {"7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea",
              "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
              "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b"
              "2a5ab39dc13814b94e3ab6e101a34f27",
              "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
              "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"}},
            {hex("0102030405060708090a0b0c0d0e0f10111213141516171819"),
             QByteArray(50, '\xcd'),
             {"6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a",
              "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
              "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e"
              "6801dd23c4a7d679ccf8a386c674cffb",
              "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
              "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"}},
            {QByteArray(20, '\x0c'),
             "Test With Truncation",
             {"0e2aea68a90c8d37c988bcdb9fca6fa8", "a3b6167473100ee06e0c796c2955552b",
              "3abf34c3503b2a23a46efc619baef897", "415fad6271580a531d4179bc891d87a6"}},
            {largeKey,
             "Test Using Larger Than Block-Size Key - Hash Key First",
             {"95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e",
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
              "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c6"
              "0c2ef6ab4030fe8296248df163f44952",
              "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
              "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"}},
            {largeKey,
             "This is a test using a larger than block-size key and a larger than block-size "
             "data. The key needs to be hashed before being used by the HMAC algorithm.",
             {"3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1",
              "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
              "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5"
              "a678cc31e799176d3860e6110c46523e",
              "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
              "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"}},
        };
        const int widths[] = {224, 256, 384, 512};
        // Seven cases times four widths give 28 rows, each named by its case number counted from
        // 1, so that a failure points to one vector.
        for (int c = 0; c < int(std::size(cases)); ++c) {
            for (int w = 0; w < 4; ++w) {
                QTest::addRow("case %d, SHA-%d", c + 1, widths[w])
                    << widths[w] << cases[c].key << cases[c].message << hex(cases[c].macs[w]);
            }
        }
    }

    void hmacKnownAnswers()
    {
        QFETCH(int, bits);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, mac);
        // The result is cut to the length of the expected value. This changes nothing for full
        // vectors, and for case 5 it compares the first 16 bytes.
        QCOMPARE(ourHmac(bits, key, message).left(mac.size()).toHex(), mac.toHex());
    }

    // Key lengths around the block size decide between padding and hashing the key.
    void hmacKeyLengthsAgainstOracle()
    {
        const QByteArray message = randomBytes(300, 3);
        for (const int bits : {224, 256, 384, 512}) {
            // A key of 65 to 128 bytes is hashed for SHA-224 and SHA-256 but only padded for
            // SHA-384 and SHA-512; from 129 on it is hashed for all. A key of exactly 64 or 128
            // bytes must still count as fitting its block.
            for (const qsizetype keyLength : {0, 1, 32, 63, 64, 65, 127, 128, 129, 200}) {
                const QByteArray key = randomBytes(keyLength, quint32(keyLength));
                QCOMPARE(ourHmac(bits, key, message).toHex(),
                         oracleHmac(bits, key, message).toHex());
            }
        }
        // Fed in pieces, and read halfway.
        HmacSha256 mac(QByteArray("key"));
        // 100 is not a multiple of 64, so a partial block is pending when result() is first
        // called. It must survive that call for the second result, over all 300 bytes, to be
        // right.
        mac.addData(message.left(100));
        QCOMPARE(bytes(mac.result()), oracleHmac(256, "key", message.left(100)));
        mac.addData(message.mid(100));
        QCOMPARE(bytes(mac.result()), oracleHmac(256, "key", message));
    }

    void constantTimeComparison_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << hex("00ff10") << hex("00ff10") << true;
        QTest::newRow("empty") << QByteArray() << QByteArray() << true;
        QTest::newRow("first byte") << hex("01ff10") << hex("00ff10") << false;
        QTest::newRow("last byte") << hex("00ff10") << hex("00ff11") << false;
        // The first two bytes differ by 0x80 each. An 8-bit accumulator that XORed or added these
        // differences would end at 0 and report equality, so they have to be combined in a way
        // that cannot cancel, such as OR.
        QTest::newRow("high bit") << hex("00ff10") << hex("807f10") << false;
    }

    // Only the length of a is passed on, so both arrays in a row must have the same size. The test
    // checks the answer and does not measure time.
    void constantTimeComparison()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        QCOMPARE(constantTimeEquals(a.constData(), b.constData(), std::size_t(a.size())), equal);
    }
};

// Starts a QCoreApplication without any GUI and runs the slots. The .moc include below is needed
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestCryptoPrimitives)
#include "tst_cryptoprimitives.moc"
