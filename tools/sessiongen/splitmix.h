#pragma once

#include <QtGlobal>

// splitmix64: tiny, fast and the same on every platform, unlike the standard library's
// distributions, so one seed always gives the same session and the same shuffle.
class SplitMix64
{
public:
    explicit SplitMix64(quint64 seed) : m_state(seed) {}

    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [-1, 1).
    double uniform() { return double(next() >> 11) / double(1ull << 52) - 1.0; }

private:
    quint64 m_state;
};
