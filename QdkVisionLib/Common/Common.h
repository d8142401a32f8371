/* Null values and the light views of surface and profile data that the vision library works on. */
#ifndef QVL_COMMON_H
#define QVL_COMMON_H

#include <kApi/kApiDef.h>
#include <Qo/QoObject.h>

#include <cfloat>
#include <climits>
#include <vector>

namespace Qvl
{
/* The value that marks a field as unset or invalid. A value is null only when it equals this
 * exactly; nothing is null by being close to it. Only the six types below have one. */
template <typename T>
constexpr T GetNull() = delete;

template <> constexpr double GetNull<double>() { return -DBL_MAX; }
template <> constexpr float GetNull<float>() { return -FLT_MAX; }
template <> constexpr int GetNull<int>() { return INT_MIN; }
template <> constexpr short GetNull<short>() { return (short)-32768; }
template <> constexpr unsigned int GetNull<unsigned int>() { return 4294967295u; }
template <> constexpr unsigned char GetNull<unsigned char>() { return (unsigned char)255; }

/* A uniform surface: layer 0 is a kArray2 of k16s raw heights (rows by columns, -32768 null),
 * layer 1, when present, a kArray2 of k8u intensity of the same size.
 * Cell (c, r) with raw height h lies at offset + (c, r, h) * scale, component by component. */
class Surface
{
public:
    kPoint3d64f scale;    /* mm per column, per row, per raw height unit */
    kPoint3d64f offset;   /* x, y of column 0 and row 0; z of raw height 0 */
    std::vector<Qo::Object<void*>> layers;   /* one handle per layer; filled by appending directly */

    /* Scale and offset null, no layers. */
    Surface();
    /* Releases every layer in order. */
    ~Surface();

    /* Copies share the layers. */
    Surface(const Surface&) = default;
    Surface& operator=(const Surface&) = default;
    Surface(Surface&&) = default;
    Surface& operator=(Surface&&) = default;
};

/* A profile: scale and offset hold (x, z); layers are kArray1 handles, per message first its
 * points (k16s or kPoint16s) and then its k8u intensity when it has one. */
class Profile
{
public:
    kPoint64f scale;      /* x: mm per sample; y: mm per raw z unit */
    kPoint64f offset;     /* x: position of sample 0; y: z of raw value 0 */
    std::vector<Qo::Object<void*>> layers;

    /* Scale and offset null, no layers. */
    Profile();
    /* Note the order: offset first. */
    Profile(kPoint64f offset, kPoint64f scale);
    /* Takes the x and z components; y is ignored. */
    Profile(const kPoint3d64f* offset, const kPoint3d64f* scale);
    ~Profile();

    Profile(const Profile&) = default;
    Profile& operator=(const Profile&) = default;
    Profile(Profile&&) = default;
    Profile& operator=(Profile&&) = default;

    /* Appends a shared copy of the handle (an empty handle stays empty); returns its index. */
    int AddLayer(Qo::Object<void*> layer);
    /* Appends a new kArray1 of `count` items of `type` (a kType) made from `allocator`; returns its
     * index. Throws with the construction's status; the appended slot then stays, empty. */
    int AddLayer(void* type, unsigned int count, void* allocator);
};
}

#endif
