#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <cstddef>

// The SHA-2 hash functions of FIPS 180-4: SHA-224 and SHA-256 work on 32-bit words, SHA-384 and
// SHA-512 on 64-bit words; within a family only the initial values and the digest length
// differ. Data may be fed in any number of pieces; result() gives the digest of everything fed so
// far and leaves the object able to take more.
template <typename Word, int DigestBytes> class Sha2
{
public:
    static constexpr int blockSize = 16 * int(sizeof(Word));
    static constexpr int digestSize = DigestBytes;
    using Digest = std::array<quint8, DigestBytes>;

    Sha2();

    void addData(const void *data, std::size_t size);
    void addData(QByteArrayView data) { addData(data.data(), std::size_t(data.size())); }
    Digest result() const;

    static Digest hash(QByteArrayView data)
    {
        Sha2 h;
        h.addData(data);
        return h.result();
    }

private:
    void compress(const quint8 *block);

    std::array<Word, 8> m_state;
    std::array<quint8, blockSize> m_buffer{};
    std::size_t m_buffered = 0;
    quint64 m_length = 0; // bytes fed so far
};

using Sha224 = Sha2<quint32, 28>;
using Sha256 = Sha2<quint32, 32>;
using Sha384 = Sha2<quint64, 48>;
using Sha512 = Sha2<quint64, 64>;

extern template class Sha2<quint32, 28>;
extern template class Sha2<quint32, 32>;
extern template class Sha2<quint64, 48>;
extern template class Sha2<quint64, 64>;
