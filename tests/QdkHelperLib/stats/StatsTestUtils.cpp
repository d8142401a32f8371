/*
 * Builds lists of each item type from vectors, for the caller to delete, and supplies recognisable
 * records and a plane height computed independently of the library.
 */
#include "StatsTestUtils.h"

#include <gtest/gtest.h>

namespace statstest
{
List::List(kType type, kSize itemSize, const void* items, kSize count)
{
    EXPECT_EQ(kArrayList_Construct(&list_, type, count, nullptr), kOK);
    const kByte* bytes = static_cast<const kByte*>(items);
    for (kSize i = 0; i < count; ++i) EXPECT_EQ(kArrayList_Add(list_, bytes + i * itemSize), kOK);
}

List* NewPointList(const std::vector<kPoint3d64f>& points)
{
    return new List(kTypeOf(kPoint3d64f), sizeof(kPoint3d64f), points.data(), points.size());
}

// The item type is a plain block of 40 bytes, and the same 40 is the step through the vector, so
// the struct has to stay exactly 40 bytes long.
List* NewGeneralizedList(const std::vector<QhlSurfaceGeneralized3dPoint>& points)
{
    return new List(kBytes_GetType(40), 40, points.data(), points.size());
}

List* NewValueList(const std::vector<double>& values)
{
    return new List(kTypeOf(k64f), sizeof(double), values.data(), values.size());
}

List* NewByteList(const std::vector<k8u>& values)
{
    return new List(kTypeOf(k8u), 1, values.data(), values.size());
}

// The fields follow from the index alone, so a test can rebuild the record it expects. Intensity
// wraps at 256: index 37 gives 259, stored as 3.
QhlSurfaceGeneralized3dPoint Generalized(const kPoint3d64f& p, int index)
{
    QhlSurfaceGeneralized3dPoint g{};
    g.x = p.x;
    g.y = p.y;
    g.z = p.z;
    g.column = index;
    g.row = 1000 + index;
    g.rawHeight = -index;
    g.intensity = (k8u)(index * 7);
    return g;
}

double ReferenceHeight(const kPlane3d64f& plane, double x, double y, double z)
{
    return (x - plane.point.x) * plane.normal.x + (y - plane.point.y) * plane.normal.y + (z - plane.point.z) * plane.normal.z;
}
}
