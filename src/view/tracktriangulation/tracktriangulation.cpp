#include "tracktriangulation/tracktriangulation.h"

#include "tracks/geographichelpers.h"

#include <QtMath>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TrackTriangulation {

namespace {

constexpr float largestFloat = std::numeric_limits<float>::max();
// Candidates an inner point is matched against: 31 outer points around the current position,
// each tested against the 30 edges around it on both edges.
constexpr int windowWidth = 30;

struct Candidate
{
    float distance;
    qsizetype index;
};

// Whether `a` is a worse match than `b`: farther, or as far with a lower index (ties go to the
// higher index). As a heap order it keeps the best candidate on top.
bool worse(const Candidate &a, const Candidate &b)
{
    return a.distance > b.distance || (a.distance == b.distance && a.index < b.index);
}

// The nearest unobstructed point, found by testing candidates for obstruction from the nearest
// outwards and stopping at the first clear one. A candidate's obstruction does not depend on the
// others, so this takes exactly the candidate that testing all of them and keeping the nearest
// clear one would take; but it tests one or two instead of every candidate, which for the whole
// edge (each test scanning up to the whole edge) is the difference between linear and quadratic.
qsizetype nearestUnobstructed(qsizetype index, const QList<QVector3D> &edgeA, qsizetype hint,
                              const QList<QVector3D> &edgeB, bool whole,
                              std::vector<Candidate> &candidates)
{
    if (edgeA.isEmpty() || edgeB.isEmpty())
        return -1;
    index = wrapIndex(index, edgeA.size());
    const auto [lowA, highA] = searchWindow(edgeA, index, windowWidth, whole);
    const auto [lowB, highB] = searchWindow(edgeB, hint, windowWidth, whole);
    if (highB < lowB)
        return -1;
    const QVector3D p = edgeA[index];
    const qsizetype countB = edgeB.size();
    candidates.clear();
    for (qint64 m = lowB; m <= highB; ++m) {
        const qsizetype c = wrapIndex(m, countB);
        const QVector3D q = edgeB[c];
        const float dy = q.y() - p.y();
        const float dx = q.x() - p.x();
        const float dz = q.z() - p.z();
        const float d = dy * dy + dx * dx + dz * dz;
        // A NaN distance never matches, nor does one beyond the largest float (the search
        // starts from the largest float and takes only distances up to it).
        if (!(d <= largestFloat))
            continue;
        candidates.push_back({d, c});
    }
    std::make_heap(candidates.begin(), candidates.end(), worse);
    while (!candidates.empty()) {
        std::pop_heap(candidates.begin(), candidates.end(), worse);
        const qsizetype c = candidates.back().index;
        candidates.pop_back();
        const QVector3D q = edgeB[c];
        if (!segmentCrossesPath(p, q, edgeB, lowB, highB) &&
            !segmentCrossesPath(p, q, edgeA, lowA, highA))
            return c;
    }
    return -1;
}

#if defined(__SSE2__)
// The fields of the inside test, read four floats at a time: from p2 (p2 and the normal's x),
// from dz12 (dz12, dx21, dz20, dx02) and from dx02 (dx02, det, detMin, detMax), each load within
// the triangle.
static_assert(sizeof(Triangle) == 19 * sizeof(float));
static_assert(offsetof(Triangle, normal) == offsetof(Triangle, p2) + 3 * sizeof(float));
static_assert(offsetof(Triangle, dz12) == offsetof(Triangle, normal) + 3 * sizeof(float));
static_assert(offsetof(Triangle, det) == offsetof(Triangle, dx02) + sizeof(float));
static_assert(offsetof(Triangle, detMax) == offsetof(Triangle, dx02) + 3 * sizeof(float));

__m128 loadFrom(const Triangle &triangle, size_t offset)
{
    return _mm_loadu_ps(
        reinterpret_cast<const float *>(reinterpret_cast<const char *>(&triangle) + offset));
}

// Bit k set when triangles[k] contains (x, z), for k = 0 .. 3: the same operations in the same
// order as Triangle::contains, on four triangles at once.
unsigned containing4(const Triangle *triangles, __m128 x, __m128 z)
{
    // Each group loads one row per triangle; transposed, each variable holds the field it is
    // named after for all four.
    __m128 p2x = loadFrom(triangles[0], offsetof(Triangle, p2));
    __m128 p2y = loadFrom(triangles[1], offsetof(Triangle, p2));
    __m128 p2z = loadFrom(triangles[2], offsetof(Triangle, p2));
    __m128 nx = loadFrom(triangles[3], offsetof(Triangle, p2));
    _MM_TRANSPOSE4_PS(p2x, p2y, p2z, nx);
    __m128 dz12 = loadFrom(triangles[0], offsetof(Triangle, dz12));
    __m128 dx21 = loadFrom(triangles[1], offsetof(Triangle, dz12));
    __m128 dz20 = loadFrom(triangles[2], offsetof(Triangle, dz12));
    __m128 dx02 = loadFrom(triangles[3], offsetof(Triangle, dz12));
    _MM_TRANSPOSE4_PS(dz12, dx21, dz20, dx02);
    __m128 unused = loadFrom(triangles[0], offsetof(Triangle, dx02));
    __m128 det = loadFrom(triangles[1], offsetof(Triangle, dx02));
    __m128 detMin = loadFrom(triangles[2], offsetof(Triangle, dx02));
    __m128 detMax = loadFrom(triangles[3], offsetof(Triangle, dx02));
    _MM_TRANSPOSE4_PS(unused, det, detMin, detMax);

    const __m128 dx = _mm_sub_ps(x, p2x);
    const __m128 dz = _mm_sub_ps(z, p2z);
    const __m128 u = _mm_add_ps(_mm_mul_ps(dx, dz12), _mm_mul_ps(dz, dx21));
    const __m128 v = _mm_add_ps(_mm_mul_ps(dx, dz20), _mm_mul_ps(dz, dx02));
    const __m128 w = _mm_sub_ps(_mm_sub_ps(det, u), v);
    // "Not greater" holds for NaN, as the scalar test's negated comparisons do.
    __m128 inside = _mm_cmplt_ps(detMin, detMax);
    for (const __m128 value : {u, v, w}) {
        inside = _mm_and_ps(inside, _mm_cmpngt_ps(detMin, value));
        inside = _mm_and_ps(inside, _mm_cmpngt_ps(value, detMax));
    }
    return unsigned(_mm_movemask_ps(inside));
}
#endif

// The index of the first triangle from `from` up to `to` that contains (x, z), or -1. A walk
// along the surface tests tens of triangles in a row, so they are tested four at a time where
// the processor allows, without a branch between them.
qsizetype firstContaining(const Triangle *triangles, qsizetype from, qsizetype to, float x, float z)
{
    qsizetype t = from;
#if defined(__SSE2__)
    const __m128 xs = _mm_set1_ps(x);
    const __m128 zs = _mm_set1_ps(z);
    for (; t + 4 <= to; t += 4) {
        if (const unsigned inside = containing4(triangles + t, xs, zs))
            return t + std::countr_zero(inside);
    }
#endif
    for (; t < to; ++t) {
        if (triangles[t].contains(x, z))
            return t;
    }
    return -1;
}

} // namespace

Triangle::Triangle(const QVector3D &a, const QVector3D &b, const QVector3D &c)
    : p0(a), p1(b), p2(c), normal(QVector3D::crossProduct(b - a, c - a))
{
    if (normal.y() < 0)
        std::swap(p1, p2);
    dz12 = p1.z() - p2.z();
    dx21 = p2.x() - p1.x();
    dz20 = p2.z() - p0.z();
    dx02 = p0.x() - p2.x();
    det = dz12 * dx02 - dx21 * dz20;
    detMin = std::min(0.0f, det);
    detMax = std::max(0.0f, det);
}

std::pair<qint64, qint64> searchWindow(const QList<QVector3D> &list, qint64 centre, int width,
                                       bool whole)
{
    if (list.size() > width && !whole)
        return {centre - width / 2, centre + width / 2};
    return {0, qint64(list.size()) - 1};
}

bool segmentsIntersect2D(const QVector3D &a1, const QVector3D &a2, const QVector3D &b1,
                         const QVector3D &b2)
{
    return segmentIntersection(a1.x(), a1.z(), a2.x(), a2.z(), b1.x(), b1.z(), b2.x(), b2.z());
}

bool segmentCrossesPath(const QVector3D &a, const QVector3D &b, const QList<QVector3D> &path,
                        qint64 from, qint64 to)
{
    const qsizetype n = path.size();
    if (n < 2)
        return false;
    for (qint64 k = from; k <= to - 1; ++k) {
        const QVector3D &e = path[wrapIndex(k, n)];
        const QVector3D &l = path[wrapIndex(k + 1, n)];
        if (a == e || a == l || b == e || b == l)
            return false;
        if (segmentsIntersect2D(a, b, e, l))
            return true;
    }
    return false;
}

qsizetype nearestUnobstructedIndex(qsizetype index, const QList<QVector3D> &edgeA, qsizetype hint,
                                   const QList<QVector3D> &edgeB, bool whole)
{
    std::vector<Candidate> candidates;
    return nearestUnobstructed(index, edgeA, hint, edgeB, whole, candidates);
}

QList<Triangle> triangulateTrackSurface(const QList<QVector3D> &inner,
                                        const QList<QVector3D> &outer)
{
    const QList<QVector3D> &P = inner;
    const qsizetype nP = P.size();
    const qsizetype nQ = outer.size();
    // An edge of one point has no edge to test a joining segment against: no surface either.
    if (nP < 2 || nQ < 2)
        return {};

    std::vector<Candidate> candidates;
    candidates.reserve(size_t(std::max<qsizetype>(nQ, windowWidth + 1)));
    qsizetype a = nearestUnobstructed(0, P, 0, outer, true, candidates);
    if (a < 0)
        return {};

    // The zip walks both edges forwards. A file drawn by hand may trace one edge clockwise and
    // the other anticlockwise; walking the outer edge forwards then sends it round the track
    // from every match, and the band fans across the infield. The edges' directions where the
    // first inner point meets its partner tell which way to walk the outer edge.
    const QVector3D innerAhead = P[1] - P[nP - 1];
    const QVector3D outerAhead = outer[wrapIndex(a + 1, nQ)] - outer[wrapIndex(a - 1, nQ)];
    QList<QVector3D> reversedOuter;
    if (innerAhead.x() * outerAhead.x() + innerAhead.z() * outerAhead.z() < 0) {
        reversedOuter = QList<QVector3D>(outer.crbegin(), outer.crend());
        a = nQ - 1 - a;
    }
    const QList<QVector3D> &Q = reversedOuter.isEmpty() ? outer : reversedOuter;

    qsizetype index = a;
    qint64 i = 0;
    bool wrapped = false;
    qint64 budget = 2 * (qint64(nP) + qint64(nQ));
    QList<Triangle> result;
    result.reserve(budget);
    for (;;) {
        const qsizetype b = nearestUnobstructed(wrapIndex(i, nP), P, index, Q, false, candidates);
        // A point without a partner leaves a hole the band cannot close: no surface, rather
        // than one with a gap or a fan across the track.
        if (b < 0)
            return {};
        if (b == index) {
            result.append(Triangle(P[wrapIndex(i - 1, nP)], P[wrapIndex(i, nP)], Q[index]));
            ++i;
            --budget;
        } else {
            // The outer position only moves forward, once around when b lies behind it.
            while (index != b) {
                result.append(
                    Triangle(Q[index], Q[wrapIndex(index + 1, nQ)], P[wrapIndex(i - 1, nP)]));
                index = wrapIndex(index + 1, nQ);
                if (index == a)
                    wrapped = true;
                if (--budget == 0)
                    return result;
            }
        }
        if ((i >= nP && wrapped) || budget <= 0)
            return result;
    }
}

QList<Triangle> triangulatePath(const QList<QVector3D> &path, float width)
{
    const qsizetype n = path.size();
    if (n < 2)
        return {};
    const float half = float(double(width) * 0.5);
    QList<Triangle> result;
    result.reserve(2 * (n - 1));
    for (qsizetype k = 1; k < n; ++k) {
        const QVector3D &a = path[k - 1];
        const QVector3D &b = path[k];
        if (a == b)
            continue;
        QVector3D side(-(b.z() - a.z()), 0, b.x() - a.x());
        const float length = qHypot(side.x(), side.y(), side.z());
        if (qFuzzyIsNull(length))
            side = QVector3D();
        else if (!qFuzzyIsNull(length - 1.0f))
            side /= length;
        const QVector3D offset = half * side;
        const QVector3D aMinus = a - offset;
        const QVector3D aPlus = a + offset;
        const QVector3D bMinus = b - offset;
        const QVector3D bPlus = b + offset;
        result.append(Triangle(aMinus, aPlus, bMinus));
        result.append(Triangle(aPlus, bPlus, bMinus));
    }
    return result;
}

float surfaceHeightAt(const QList<Triangle> &triangles, float x, float z, int &hint)
{
    const qsizetype n = triangles.size();
    if (n == 0)
        return std::numeric_limits<float>::quiet_NaN();
    // Any hint, also a stale one from a longer list, starts somewhere inside this one.
    const qsizetype start = hint == -1 ? 0 : wrapIndex(qint64(hint) - 5, n);
    // From the start to the end of the list, then from its beginning up to the start.
    const Triangle *data = triangles.constData();
    qsizetype hit = firstContaining(data, start, n, x, z);
    if (hit < 0)
        hit = firstContaining(data, 0, start, x, z);
    if (hit >= 0) {
        hint = int(hit);
        return data[hit].heightAt(x, z);
    }
    qsizetype t = start;

    // Off the surface: the height of the nearest corner, the first of equally near ones.
    bool found = false;
    float nearest = 0;
    float height = std::numeric_limits<float>::quiet_NaN();
    for (qsizetype k = 0; k < n; ++k) {
        const Triangle &triangle = triangles[t];
        for (const QVector3D *corner : {&triangle.p0, &triangle.p1, &triangle.p2}) {
            const float dx = x - corner->x();
            const float dz = z - corner->z();
            const float d = dx * dx + dz * dz;
            if (std::isnan(d))
                continue;
            if (!found || d < nearest) {
                found = true;
                nearest = d;
                height = corner->y();
            }
        }
        if (++t == n)
            t = 0;
    }
    return height;
}

std::pair<QVector3D, QVector3D> triangleListExtents(const QList<Triangle> &triangles)
{
    QVector3D smallest(largestFloat, largestFloat, largestFloat);
    QVector3D largest(-largestFloat, -largestFloat, -largestFloat);
    for (const Triangle &triangle : triangles) {
        for (const QVector3D &corner : {triangle.p0, triangle.p1, triangle.p2}) {
            for (int c = 0; c < 3; ++c) {
                if (smallest[c] > corner[c])
                    smallest[c] = corner[c];
                if (largest[c] < corner[c])
                    largest[c] = corner[c];
            }
        }
    }
    return {largest, smallest};
}

void registerTrackTriangulationMetaTypes()
{
    qRegisterMetaType<Triangle>("TrackTriangulation::Triangle");
    qRegisterMetaType<QList<Triangle>>("QVector<TrackTriangulation::Triangle>");
}

} // namespace TrackTriangulation
