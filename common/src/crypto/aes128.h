#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>

// The AES-128 block cipher (FIPS-197) with the ECB, CBC and counter modes of NIST SP 800-38A.
// Sealed packages carry their own cipher so that the files they write do not depend on which
// cryptographic library a machine has. The modes work in place; ECB and CBC have no padding and
// take whole blocks only.
class Aes128
{
public:
    static constexpr int keySize = 16;
    static constexpr int blockSize = 16;

    // `key` holds keySize bytes.
    explicit Aes128(const quint8 *key);

    void encryptBlock(const quint8 *in, quint8 *out) const;
    void decryptBlock(const quint8 *in, quint8 *out) const;

    // False, with `data` untouched, when `size` is not a whole number of blocks.
    bool encryptEcb(quint8 *data, std::size_t size) const;
    bool decryptEcb(quint8 *data, std::size_t size) const;
    bool encryptCbc(const quint8 *iv, quint8 *data, std::size_t size) const;
    bool decryptCbc(const quint8 *iv, quint8 *data, std::size_t size) const;

    // Counter mode encrypts and decrypts alike. `counterBlock` (blockSize bytes) is the first
    // counter; it counts up as one 128-bit big-endian number and wraps at 2^128. Any size.
    void cryptCtr(const quint8 *counterBlock, quint8 *data, std::size_t size) const;

private:
    static constexpr int rounds = 10;
    std::array<quint8, blockSize *(rounds + 1)> m_roundKeys;
};
