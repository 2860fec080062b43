#pragma once

#include "crypto/sha2.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <cstddef>

// Keyed-hash message authentication (HMAC, RFC 2104) over one of the SHA-2 functions. A key
// longer than the hash's block is hashed first; a shorter one is padded with zero bytes.
template <typename Hash> class Hmac
{
public:
    using Digest = typename Hash::Digest;
    static constexpr int digestSize = Hash::digestSize;

    explicit Hmac(QByteArrayView key)
    {
        std::array<quint8, Hash::blockSize> block{};
        if (key.size() > Hash::blockSize) {
            const Digest hashed = Hash::hash(key);
            std::copy(hashed.begin(), hashed.end(), block.begin());
        } else {
            std::copy(key.begin(), key.end(), block.begin());
        }
        std::array<quint8, Hash::blockSize> pad;
        for (int i = 0; i < Hash::blockSize; ++i)
            pad[i] = quint8(block[i] ^ 0x36);
        m_inner.addData(pad.data(), pad.size());
        for (int i = 0; i < Hash::blockSize; ++i)
            pad[i] = quint8(block[i] ^ 0x5c);
        m_outer.addData(pad.data(), pad.size());
    }

    void addData(const void *data, std::size_t size) { m_inner.addData(data, size); }
    void addData(QByteArrayView data) { m_inner.addData(data); }

    Digest result() const
    {
        const Digest inner = m_inner.result();
        Hash outer = m_outer;
        outer.addData(inner.data(), inner.size());
        return outer.result();
    }

    static Digest mac(QByteArrayView key, QByteArrayView message)
    {
        Hmac h(key);
        h.addData(message);
        return h.result();
    }

private:
    Hash m_inner; // already fed with the key xor ipad
    Hash m_outer; // already fed with the key xor opad
};

using HmacSha224 = Hmac<Sha224>;
using HmacSha256 = Hmac<Sha256>;
using HmacSha384 = Hmac<Sha384>;
using HmacSha512 = Hmac<Sha512>;

// Whether two byte ranges of equal size are equal, taking the same time wherever they differ,
// so that comparing authentication tags tells an attacker nothing about how close a guess was.
bool constantTimeEquals(const void *a, const void *b, std::size_t size);
