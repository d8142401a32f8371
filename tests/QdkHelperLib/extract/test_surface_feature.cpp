/* A surface message handle carried in a point feature, and what decoding refuses. */
#include "ExtractRig.h"

#include <Qdk/QdkFeature.h>
#include <Qv/QvMeasureMsg.h>
#include <Qv/QvProfileMsg.h>
#include <Qv/QvSurfaceMsg.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace
{
// Comparing the bits is stricter than ==, which treats 0 and -0 as equal and a NaN as unequal to
// itself. memcpy is the defined way to read them.
k64u Bits(k64f value)
{
    k64u bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Built from its bits, so that no decimal rounding can alter the last digits on which the exact
// comparison depends.
k64f Marker()
{
    const k64u bits = 0x3FF00000000000FFull;
    k64f value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

/* A point feature at `position`. */
struct PointFeature
{
    QdkFeature feature = kNULL;
    // A constructor cannot use ASSERT, which returns from the function, so failures are recorded
    // with EXPECT. The type can be changed to test features that are not points.
    explicit PointFeature(const kPoint3d64f& position, QdkFeatureDataType type = QDK_FEATURE_TYPE_POINT)
    {
        EXPECT_EQ(QdkFeature_Construct(&feature, type, kNULL), kOK);
        EXPECT_EQ(QdkFeature_SetPosition(feature, &position), kOK);
    }
    // The struct owns its feature, so a copy would destroy it twice.
    ~PointFeature() { kObject_Destroy(feature); }
};

// The handle is turned into numbers without being checked, which is why the tests can pass values
// that are no objects. The function returns the pointer it was given.
kPoint3d64f Encode(kObject handle)
{
    kPoint3d64f position = {0, 0, 0};
    EXPECT_EQ(QhlSurfaceMsgToSurfaceFeature(&position, handle), &position);
    return position;
}

// Checks on each call that the validation agrees with the decoding. The feature is gone on return,
// but the message is not: the feature holds only numbers, and whoever created the message still
// has to destroy it.
kObject Decode(const kPoint3d64f& position, QdkFeatureDataType type = QDK_FEATURE_TYPE_POINT)
{
    PointFeature f(position, type);
    kObject message = QhlSurfaceFeatureToSurfaceMsg(f.feature);
    EXPECT_EQ(QhlValidateSurfaceFeature(f.feature), message ? kTRUE : kFALSE);
    return message;
}
}

TEST(SurfaceFeature, CarriesTheWholeHandleOfALiveSurfaceMessage)
{
    std::vector<kObject> messages;
    for (kSize size : {1u, 7u, 300u})
    {
        kObject m = kNULL;
        ASSERT_EQ(QvSurfaceMsg_Construct(&m, kTypeOf(k16s), size, size, kNULL), kOK);
        messages.push_back(m);
    }
    kObject raw = kNULL;
    // A surface of points counts as a surface message too; the item type plays no part in
    // decoding.
    ASSERT_EQ(QvSurfaceMsg_Construct(&raw, kTypeOf(kPoint3d16s), 5, 4, kNULL), kOK);
    messages.push_back(raw);

    bool upperHalfSeen = false;
    for (kObject m : messages)
    {
        const k64u v = reinterpret_cast<uintptr_t>(m);
        upperHalfSeen = upperHalfSeen || (v >> 32) != 0;
        const kPoint3d64f position = Encode(m);

        // x and y hold the two halves as 1 + half / 1e12; z is the marker, bit for bit.
        EXPECT_EQ(Bits(position.z), 0x3FF00000000000FFull);
        // An upper half of 0x7F00, 32512, is stored as 1.000000032512. The largest half gives
        // about 1.0043, and near 1 a double resolves steps of 2.2e-16, far finer than the 1e-12
        // used here, so rounding brings back the exact integer.
        EXPECT_EQ(std::llround((position.x - 1) * 1e12), static_cast<long long>(v >> 32));
        EXPECT_EQ(std::llround((position.y - 1) * 1e12), static_cast<long long>(v & 0xFFFFFFFFull));

        // The count is taken before decoding, as a call that shared the message would leave a
        // reference nobody releases.
        const k32s references = kObject_RefCount(m);
        EXPECT_EQ(Decode(position), m);
        EXPECT_EQ(kObject_RefCount(m), references) << "the handle is lent, not shared";
    }
    // On this host the heap lies above 4 GiB, so the upper half is really carried.
    EXPECT_TRUE(upperHalfSeen);
    for (kObject m : messages) kObject_Destroy(m);
}

TEST(SurfaceFeature, AStaleHandleDecodesToNothing)
{
    kObject message = kNULL;
    ASSERT_EQ(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), 8, 8, kNULL), kOK);
    const kPoint3d64f position = Encode(message);
    // Decoding works while the message lives, so the null result further down is due to its
    // destruction alone. The feature built by Decode may take over the freed memory, but that is
    // no surface message either.
    ASSERT_EQ(Decode(position), message);
    kObject_Destroy(message);
    EXPECT_EQ(Decode(position), nullptr);
}

// Being a live object is not enough; the type has to match as well.
TEST(SurfaceFeature, LiveObjectsOfOtherTypesDecodeToNothing)
{
    kArrayList list = kNULL;
    kObject profile = kNULL;
    kObject measure = kNULL;
    QdkToolInput input = kNULL;
    QdkFeature line = kNULL;
    ASSERT_EQ(kArrayList_Construct(&list, kTypeOf(k32s), 4, kNULL), kOK);
    ASSERT_EQ(QvProfileMsg_Construct(&profile, kTypeOf(k16s), 10, kNULL), kOK);
    ASSERT_EQ(QvMeasureMsg_Construct(&measure, kNULL), kOK);
    ASSERT_EQ(QdkToolInput_Construct(&input, kNULL, kNULL), kOK);
    ASSERT_EQ(QdkFeature_Construct(&line, QDK_FEATURE_TYPE_LINE, kNULL), kOK);

    for (kObject other : {list, profile, measure, static_cast<kObject>(input), static_cast<kObject>(line)})
    {
        // Makes sure the refusal below comes from the type and not from a dead handle.
        ASSERT_TRUE(kObject_IsLive(other));
        EXPECT_EQ(Decode(Encode(other)), nullptr);
    }
    // A feature carrying itself.
    PointFeature self({0, 0, 0});
    // The handle exists only after construction, so the feature is built with a dummy position
    // first and then given its own handle.
    const kPoint3d64f position = Encode(self.feature);
    ASSERT_EQ(QdkFeature_SetPosition(self.feature, &position), kOK);
    EXPECT_EQ(QhlSurfaceFeatureToSurfaceMsg(self.feature), nullptr);
    EXPECT_EQ(QhlValidateSurfaceFeature(self.feature), kFALSE);

    kObject_Destroy(line);
    kObject_Destroy(input);
    kObject_Destroy(measure);
    kObject_Destroy(profile);
    kObject_Destroy(list);
}

TEST(SurfaceFeature, RandomValuesDecodeToNothing)
{
    // The fixed seed makes a failure repeat with the same values.
    std::mt19937_64 random(77);
    // Valid halves lie between 1 and about 1.0043, so this range draws values below, within and
    // above what an encoded handle can hold.
    std::uniform_real_distribution<k64f> near(0.99, 1.01);
    for (int i = 0; i < 2000; ++i)
    {
        // Random 64-bit values encoded as if they were handles ...
        EXPECT_EQ(Decode(Encode(reinterpret_cast<kObject>(static_cast<uintptr_t>(random())))), nullptr) << i;
        // ... and random coordinates under the marker.
        EXPECT_EQ(Decode({near(random), near(random), Marker()}), nullptr) << i;
    }
    // Small values are no objects either.
    for (uintptr_t v : {uintptr_t(0), uintptr_t(1), uintptr_t(0xFFFFFFFFu), uintptr_t(0x100000000ull)})
        EXPECT_EQ(Decode(Encode(reinterpret_cast<kObject>(v))), nullptr) << v;
}

TEST(SurfaceFeature, OnlyPointFeaturesWithTheExactMarkerAreRead)
{
    kObject message = kNULL;
    ASSERT_EQ(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), 8, 8, kNULL), kOK);
    const kPoint3d64f good = Encode(message);
    // The unchanged position decodes, so each case below is refused for the one thing it changes.
    ASSERT_EQ(Decode(good), message);

    struct Case { const char* name; kPoint3d64f position; QdkFeatureDataType type; };
    // Adding 1e-12 to x raises the upper half by one and so moves the handle by 4 GiB. The cases
    // with NaN, infinity and 1e300 have no integer half at all and must be turned away before any
    // conversion to one.
    const Case cases[] = {
        {"a line feature", good, QDK_FEATURE_TYPE_LINE},
        {"a plane feature", good, QDK_FEATURE_TYPE_PLANE},
        {"z one step above the marker", {good.x, good.y, std::nextafter(Marker(), 2.0)}, QDK_FEATURE_TYPE_POINT},
        {"z one step below the marker", {good.x, good.y, std::nextafter(Marker(), 0.0)}, QDK_FEATURE_TYPE_POINT},
        {"z 1", {good.x, good.y, 1.0}, QDK_FEATURE_TYPE_POINT},
        {"the upper half off by one", {good.x + 1e-12, good.y, Marker()}, QDK_FEATURE_TYPE_POINT},
        {"x below 1", {0.5, good.y, Marker()}, QDK_FEATURE_TYPE_POINT},
        {"y NaN", {good.x, std::nan(""), Marker()}, QDK_FEATURE_TYPE_POINT},
        {"y huge", {good.x, 1e300, Marker()}, QDK_FEATURE_TYPE_POINT},
        {"x infinite", {INFINITY, good.y, Marker()}, QDK_FEATURE_TYPE_POINT},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Decode(k.position, k.type), nullptr);
    }

    EXPECT_EQ(QhlSurfaceFeatureToSurfaceMsg(kNULL), nullptr);
    EXPECT_EQ(QhlValidateSurfaceFeature(kNULL), kFALSE);
    // A value that is no object at all in place of the feature.
    EXPECT_EQ(QhlSurfaceFeatureToSurfaceMsg(reinterpret_cast<QdkFeature>(static_cast<uintptr_t>(0x5A5A5A5A5A50ull))), nullptr);
    // Without a place to write to, the encoder reports null even for a good message.
    EXPECT_EQ(QhlSurfaceMsgToSurfaceFeature(kNULL, message), nullptr);
    kObject_Destroy(message);
}
