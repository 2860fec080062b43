/*
 * Encrypts and decrypts 16-byte blocks with AES-128 and builds the ECB, CBC and counter modes on
 * top. The substitution tables are computed at compile time, and the constructor expands the key
 * into eleven round keys that the block functions only read. The ECB and CBC modes call the block
 * functions with the same buffer as input and output, which works because each block is processed
 * in a local state.
 */
#include "crypto/aes128.h"

#include <algorithm>
#include <cstring>

namespace {

// Multiplication by x in GF(2^8) modulo the AES polynomial x^8 + x^4 + x^3 + x + 1.
constexpr quint8 xtime(quint8 a)
{
    // When the top bit is shifted out, the reduction folds it back in: 0x80 becomes 0x100, and
    // after the xor and the cast 0x1b remains.
    return quint8((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00));
}

// Shift-and-add multiplication with xor as the addition. For b = 9, binary 1001, the result is a
// xor 8a.
constexpr quint8 multiply(quint8 a, quint8 b)
{
    quint8 product = 0;
    while (b) {
        if (b & 1)
            product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr quint8 rotateLeft(quint8 b, int n)
{
    return quint8((b << n) | (b >> (8 - n)));
}

// The S-box is derived from its definition (multiplicative inverse followed by the affine map)
// at compile time rather than typed in, so a wrong table entry cannot creep in. Inverses come
// from the powers of the generator 3: the inverse of 3^i is 3^(255 - i).
constexpr std::array<quint8, 256> makeSbox()
{
    // power[255] is never filled and logarithm[0] has no meaning. Both are avoided below: zero is
    // handled apart, and the modulo turns index 255, reached for x = 1, into 0, where power holds
    // 1.
    std::array<quint8, 256> power{};
    std::array<int, 256> logarithm{};
    quint8 p = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = p;
        logarithm[p] = i;
        p = quint8(p ^ xtime(p)); // times 3
    }
    std::array<quint8, 256> box{};
    for (int x = 0; x < 256; ++x) {
        const quint8 inverse = x == 0 ? 0 : power[(255 - logarithm[x]) % 255];
        box[x] = quint8(inverse ^ rotateLeft(inverse, 1) ^ rotateLeft(inverse, 2) ^
                        rotateLeft(inverse, 3) ^ rotateLeft(inverse, 4) ^ 0x63);
    }
    return box;
}

constexpr std::array<quint8, 256> makeInverseSbox(const std::array<quint8, 256> &box)
{
    std::array<quint8, 256> inverse{};
    // The S-box is a permutation, so this loop fills every entry.
    for (int x = 0; x < 256; ++x)
        inverse[box[x]] = quint8(x);
    return inverse;
}

constexpr std::array<quint8, 256> sbox = makeSbox();
constexpr std::array<quint8, 256> inverseSbox = makeInverseSbox(sbox);

// The state is kept in input order: byte r + 4c is row r of column c.
using State = std::array<quint8, Aes128::blockSize>;

void addRoundKey(State &s, const quint8 *roundKey)
{
    for (int i = 0; i < Aes128::blockSize; ++i)
        s[i] ^= roundKey[i];
}

void subBytes(State &s)
{
    for (quint8 &b : s)
        b = sbox[b];
}

void inverseSubBytes(State &s)
{
    for (quint8 &b : s)
        b = inverseSbox[b];
}

// Row r moves r columns to the left.
void shiftRows(State &s)
{
    // Reads come from a copy because the row is overwritten as it moves. For r = 1 and c = 0, byte
    // 1 takes the old byte 5.
    const State old = s;
    for (int r = 1; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            s[r + 4 * c] = old[r + 4 * ((c + r) % 4)];
}

void inverseShiftRows(State &s)
{
    // Uses the same index pair as shiftRows with source and target exchanged, so each byte returns
    // to its old place.
    const State old = s;
    for (int r = 1; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            s[r + 4 * ((c + r) % 4)] = old[r + 4 * c];
}

void mixColumns(State &s)
{
    for (int c = 0; c < 4; ++c) {
        quint8 *col = s.data() + 4 * c;
        // All four bytes are read first, since every output byte depends on the whole column.
        const quint8 a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        const quint8 all = a0 ^ a1 ^ a2 ^ a3;
        // 2a ^ 3b ^ c ^ d = a ^ (all) ^ 2(a ^ b), and likewise for each row.
        col[0] = quint8(a0 ^ all ^ xtime(a0 ^ a1));
        col[1] = quint8(a1 ^ all ^ xtime(a1 ^ a2));
        col[2] = quint8(a2 ^ all ^ xtime(a2 ^ a3));
        col[3] = quint8(a3 ^ all ^ xtime(a3 ^ a0));
    }
}

void inverseMixColumns(State &s)
{
    for (int c = 0; c < 4; ++c) {
        quint8 *col = s.data() + 4 * c;
        const quint8 a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        // The factors 14, 11, 13 and 9 form the inverse of the mixColumns matrix; each row is the
        // one above rotated right by one place.
        col[0] = multiply(a0, 14) ^ multiply(a1, 11) ^ multiply(a2, 13) ^ multiply(a3, 9);
        col[1] = multiply(a0, 9) ^ multiply(a1, 14) ^ multiply(a2, 11) ^ multiply(a3, 13);
        col[2] = multiply(a0, 13) ^ multiply(a1, 9) ^ multiply(a2, 14) ^ multiply(a3, 11);
        col[3] = multiply(a0, 11) ^ multiply(a1, 13) ^ multiply(a2, 9) ^ multiply(a3, 14);
    }
}

void xorBlock(quint8 *target, const quint8 *with)
{
    for (int i = 0; i < Aes128::blockSize; ++i)
        target[i] ^= with[i];
}

} // namespace

Aes128::Aes128(const quint8 *key)
{
    // The first round key is the cipher key itself. Each later 4-byte word is the word 16 bytes
    // back xor the preceding word, which is transformed first at every 16-byte boundary.
    std::memcpy(m_roundKeys.data(), key, keySize);
    quint8 roundConstant = 0x01;
    for (int i = keySize; i < int(m_roundKeys.size()); i += 4) {
        quint8 word[4];
        std::memcpy(word, m_roundKeys.data() + i - 4, 4);
        if (i % keySize == 0) {
            // word[0] is overwritten on the next line but still needed for word[3]. This branch
            // runs ten times, for i = 16 to 160, and the round constant doubles in the field each
            // time: after 0x80 it becomes 0x1b.
            const quint8 first = word[0];
            word[0] = quint8(sbox[word[1]] ^ roundConstant);
            word[1] = sbox[word[2]];
            word[2] = sbox[word[3]];
            word[3] = sbox[first];
            roundConstant = xtime(roundConstant);
        }
        for (int j = 0; j < 4; ++j)
            m_roundKeys[i + j] = quint8(m_roundKeys[i + j - keySize] ^ word[j]);
    }
}

void Aes128::encryptBlock(const quint8 *in, quint8 *out) const
{
    // The local copy lets in and out be the same buffer.
    State s;
    std::memcpy(s.data(), in, blockSize);
    addRoundKey(s, m_roundKeys.data());
    for (int round = 1; round < rounds; ++round) {
        subBytes(s);
        shiftRows(s);
        mixColumns(s);
        addRoundKey(s, m_roundKeys.data() + blockSize * round);
    }
    // The last round leaves out mixColumns, so it stands outside the loop.
    subBytes(s);
    shiftRows(s);
    addRoundKey(s, m_roundKeys.data() + blockSize * rounds);
    std::memcpy(out, s.data(), blockSize);
}

void Aes128::decryptBlock(const quint8 *in, quint8 *out) const
{
    State s;
    std::memcpy(s.data(), in, blockSize);
    // Undoes encryption from the end, starting with the last round key.
    addRoundKey(s, m_roundKeys.data() + blockSize * rounds);
    for (int round = rounds - 1; round > 0; --round) {
        inverseShiftRows(s);
        inverseSubBytes(s);
        // The key comes off before the columns are unmixed, because encryption added it after
        // mixing them. Swapping these two calls would require transformed round keys.
        addRoundKey(s, m_roundKeys.data() + blockSize * round);
        inverseMixColumns(s);
    }
    inverseShiftRows(s);
    inverseSubBytes(s);
    addRoundKey(s, m_roundKeys.data());
    std::memcpy(out, s.data(), blockSize);
}

bool Aes128::encryptEcb(quint8 *data, std::size_t size) const
{
    // Size 0 passes this test and returns true without touching the data.
    if (size % blockSize != 0)
        return false;
    for (std::size_t at = 0; at < size; at += blockSize)
        encryptBlock(data + at, data + at);
    return true;
}

bool Aes128::decryptEcb(quint8 *data, std::size_t size) const
{
    if (size % blockSize != 0)
        return false;
    for (std::size_t at = 0; at < size; at += blockSize)
        decryptBlock(data + at, data + at);
    return true;
}

bool Aes128::encryptCbc(const quint8 *iv, quint8 *data, std::size_t size) const
{
    if (size % blockSize != 0)
        return false;
    // Points at the ciphertext of the preceding block, which stays unchanged in the buffer once
    // written, so no copy is needed.
    const quint8 *previous = iv;
    for (std::size_t at = 0; at < size; at += blockSize) {
        xorBlock(data + at, previous);
        encryptBlock(data + at, data + at);
        previous = data + at;
    }
    return true;
}

bool Aes128::decryptCbc(const quint8 *iv, quint8 *data, std::size_t size) const
{
    if (size % blockSize != 0)
        return false;
    State previous;
    std::memcpy(previous.data(), iv, blockSize);
    for (std::size_t at = 0; at < size; at += blockSize) {
        // Decryption overwrites the block in place, so its ciphertext is saved first for the xor
        // of the next block.
        State cipher;
        std::memcpy(cipher.data(), data + at, blockSize);
        decryptBlock(data + at, data + at);
        xorBlock(data + at, previous.data());
        previous = cipher;
    }
    return true;
}

void Aes128::cryptCtr(const quint8 *counterBlock, quint8 *data, std::size_t size) const
{
    State counter;
    std::memcpy(counter.data(), counterBlock, blockSize);
    State keyStream;
    for (std::size_t at = 0; at < size; at += blockSize) {
        encryptBlock(counter.data(), keyStream.data());
        // Adds one from the last byte upwards and goes on only while a byte wraps to zero: an
        // ending of 00 ff becomes 01 00.
        for (int i = blockSize - 1; i >= 0; --i) {
            if (++counter[i] != 0)
                break;
        }
        // The last piece may be short: 20 bytes are handled as 16 and 4, and the rest of the key
        // stream is dropped. The caller's counter block is not advanced, so a following call has
        // to bring its own next counter.
        const std::size_t n = std::min<std::size_t>(blockSize, size - at);
        for (std::size_t i = 0; i < n; ++i)
            data[at + i] ^= keyStream[i];
    }
}
