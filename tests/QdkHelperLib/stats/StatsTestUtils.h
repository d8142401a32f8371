/* Lists and reference computations shared by the statistics tests. */
#ifndef STATS_TEST_UTILS_H
#define STATS_TEST_UTILS_H

#include <QdkHelperLib/QhlTypes.h>
#include <kApi/kArrayList.h>
#include <kApi/kObject.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace statstest
{
const double kNull = -DBL_MAX;

/* An owned kArrayList filled from a vector. */
class List
{
public:
    List(kType type, kSize itemSize, const void* items, kSize count);
    ~List() { kObject_Destroy(list_); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    kArrayList get() const { return list_; }
    kSize count() const { return kArrayList_Count(list_); }
    template <typename T>
    std::vector<T> items() const
    {
        const T* d = static_cast<const T*>(kArrayList_Data(list_));
        return std::vector<T>(d, d + count());
    }

private:
    kArrayList list_ = nullptr;
};

List* NewPointList(const std::vector<kPoint3d64f>& points);
List* NewGeneralizedList(const std::vector<QhlSurfaceGeneralized3dPoint>& points);
List* NewValueList(const std::vector<double>& values);
List* NewByteList(const std::vector<k8u>& values);

/* The 40-byte item with its extra fields set from the index, so moves of whole records show. */
QhlSurfaceGeneralized3dPoint Generalized(const kPoint3d64f& p, int index);

/* n.(p - p0), written the other way round from the library's n.p - n.p0. */
double ReferenceHeight(const kPlane3d64f& plane, double x, double y, double z);

/* round(x) for x >= 0, half up. */
inline long RoundHalfUp(double x) { return (long)std::floor(x + 0.5); }

inline bool SamePoint(const kPoint3d64f& a, const kPoint3d64f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
}

#endif
