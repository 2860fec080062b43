/*
 * Computes SHA-224, SHA-256, SHA-384 and SHA-512 from one template, with the word size choosing
 * the round functions and the digest size choosing the initial state. addData gathers input into
 * whole blocks and passes them to compress, which folds each one into the running state. result
 * pads a copy of the object and writes out its state, so the original can take more data
 * afterwards.
 */
#include "crypto/sha2.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The first 64 bits of the fractional parts of the cube roots of the first 80 primes. The
// 32-bit family uses the first 32 bits of the first 64 of them.
constexpr quint64 roundConstants[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// What differs between the two word sizes: rounds, constants and rotation amounts.
template <typename Word> struct Family;

template <> struct Family<quint32>
{
    static constexpr int rounds = 64;
    // Keeps the upper half of the 64-bit constant: 0x428a2f98d728ae22 gives 0x428a2f98.
    static quint32 constant(int i) { return quint32(roundConstants[i] >> 32); }
    static quint32 bigSigma0(quint32 x)
    {
        return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
    }
    static quint32 bigSigma1(quint32 x)
    {
        return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
    }
    static quint32 smallSigma0(quint32 x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
    static quint32 smallSigma1(quint32 x)
    {
        return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
    }
};

// The 64-bit family runs 80 rounds and uses the constants whole, with its own rotation and shift
// amounts.
template <> struct Family<quint64>
{
    static constexpr int rounds = 80;
    static quint64 constant(int i) { return roundConstants[i]; }
    static quint64 bigSigma0(quint64 x)
    {
        return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39);
    }
    static quint64 bigSigma1(quint64 x)
    {
        return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41);
    }
    static quint64 smallSigma0(quint64 x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
    static quint64 smallSigma1(quint64 x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }
};

// Has no general body: each supported pair of word and digest size needs a specialisation below.
template <typename Word, int DigestBytes> constexpr std::array<Word, 8> initialState();

// These words equal the lower halves of the 48-byte variant's initial state.
template <> constexpr std::array<quint32, 8> initialState<quint32, 28>()
{
    return {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
            0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
}

// These words equal the upper halves of the 64-byte variant's initial state.
template <> constexpr std::array<quint32, 8> initialState<quint32, 32>()
{
    return {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
}

template <> constexpr std::array<quint64, 8> initialState<quint64, 48>()
{
    return {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
            0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
}

template <> constexpr std::array<quint64, 8> initialState<quint64, 64>()
{
    return {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
            0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
}

// Builds the word by shifting, so the result does not depend on the byte order of the machine: 01
// 02 03 04 reads as 0x01020304.
template <typename Word> Word readBigEndian(const quint8 *p)
{
    Word w = 0;
    for (std::size_t i = 0; i < sizeof(Word); ++i)
        w = Word(w << 8) | p[i];
    return w;
}

template <typename Word> void writeBigEndian(Word w, quint8 *p)
{
    for (int i = int(sizeof(Word)) - 1; i >= 0; --i) {
        p[i] = quint8(w);
        w >>= 8;
    }
}

} // namespace

template <typename Word, int DigestBytes>
Sha2<Word, DigestBytes>::Sha2() : m_state(initialState<Word, DigestBytes>())
{}

template <typename Word, int DigestBytes>
void Sha2<Word, DigestBytes>::compress(const quint8 *block)
{
    using F = Family<Word>;
    // The first 16 words are the block itself, and the rest are derived from earlier words. All
    // sums rely on unsigned arithmetic wrapping at the word size.
    std::array<Word, F::rounds> w;
    for (int t = 0; t < 16; ++t)
        w[t] = readBigEndian<Word>(block + t * sizeof(Word));
    for (int t = 16; t < F::rounds; ++t)
        w[t] = F::smallSigma1(w[t - 2]) + w[t - 7] + F::smallSigma0(w[t - 15]) + w[t - 16];

    Word a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    Word e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
    for (int t = 0; t < F::rounds; ++t) {
        // Each bit of e selects the bit of f where it is 1 and of g where it is 0; majority takes
        // the value that at least two of a, b and c share.
        const Word choose = (e & f) ^ (~e & g);
        const Word majority = (a & b) ^ (a & c) ^ (b & c);
        const Word t1 = h + F::bigSigma1(e) + choose + F::constant(t) + w[t];
        const Word t2 = F::bigSigma0(a) + majority;
        // The assignments run from h to a so that each variable is read before it is overwritten.
        // t1 and t2 are already computed from the old values.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old state, rather than replacing it, chains this block to all blocks before
    // it.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    m_state[5] += f;
    m_state[6] += g;
    m_state[7] += h;
}

template <typename Word, int DigestBytes>
void Sha2<Word, DigestBytes>::addData(const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const quint8 *>(data);
    // Counts bytes over all calls; result needs the total for the length field.
    m_length += size;
    // A partly filled buffer is completed first, to keep the input in order. With 64-byte blocks,
    // 60 bytes buffered and 10 arriving, 4 complete the block and the other 6 are buffered at the
    // end.
    if (m_buffered > 0) {
        const std::size_t take = std::min(size, blockSize - m_buffered);
        std::memcpy(m_buffer.data() + m_buffered, bytes, take);
        m_buffered += take;
        bytes += take;
        size -= take;
        if (m_buffered < std::size_t(blockSize))
            return;
        compress(m_buffer.data());
        m_buffered = 0;
    }
    for (; size >= std::size_t(blockSize); size -= blockSize, bytes += blockSize)
        compress(bytes);
    if (size > 0) {
        // The buffer is empty here, so the tail goes to its start. It is shorter than a block,
        // which keeps m_buffered below blockSize between calls.
        std::memcpy(m_buffer.data(), bytes, size);
        m_buffered = size;
    }
}

template <typename Word, int DigestBytes>
typename Sha2<Word, DigestBytes>::Digest Sha2<Word, DigestBytes>::result() const
{
    // Padding changes the state and the buffer, so it is applied to a copy.
    Sha2 last = *this;
    // The message length in bits closes the last block: 64 bits for the 32-bit family, 128
    // bits for the 64-bit one, big-endian.
    constexpr std::size_t lengthBytes = 2 * sizeof(Word);
    quint8 padding[2 * blockSize] = {0x80};
    // Padding is the byte 0x80, zeros and the length, up to a block boundary. With 64-byte blocks
    // and 55 bytes buffered, the 9 remaining bytes are just enough; with 56 only 8 remain, so a
    // further block is added and padded becomes 72.
    std::size_t padded = blockSize - m_buffered;
    if (padded < lengthBytes + 1)
        padded += blockSize;
    quint8 *lengthField = padding + padded - lengthBytes;
    // Multiplying the byte count by 8 can push three bits out of 64; the wide length field keeps
    // them in its upper half.
    if constexpr (lengthBytes == 16)
        writeBigEndian<quint64>(m_length >> 61, lengthField);
    writeBigEndian<quint64>(m_length << 3, lengthField + lengthBytes - 8);
    // The length field is already written, so it does not matter that this call raises the copy's
    // own count. It ends on a block boundary, leaving nothing buffered.
    last.addData(padding, padded);

    std::array<quint8, 8 * sizeof(Word)> full;
    for (int i = 0; i < 8; ++i)
        writeBigEndian<Word>(last.m_state[i], full.data() + i * sizeof(Word));
    Digest digest;
    // Shorter digests are the front of the full state: 28 of 32 bytes, or 48 of 64.
    std::memcpy(digest.data(), full.data(), DigestBytes);
    return digest;
}

// The member bodies live in this source file, so other sources can link against just the variants
// instantiated here. A new variant needs a line here and an initialState specialisation.
template class Sha2<quint32, 28>;
template class Sha2<quint32, 32>;
template class Sha2<quint64, 48>;
template class Sha2<quint64, 64>;
