#include "crypto/hmac.h"

bool constantTimeEquals(const void *a, const void *b, std::size_t size)
{
    const auto *x = static_cast<const volatile quint8 *>(a);
    const auto *y = static_cast<const volatile quint8 *>(b);
    // Every byte is read and folded in; there is no early exit on the first difference.
    quint8 difference = 0;
    for (std::size_t i = 0; i < size; ++i)
        difference |= quint8(x[i] ^ y[i]);
    return difference == 0;
}
