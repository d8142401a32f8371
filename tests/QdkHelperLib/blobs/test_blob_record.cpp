/*
 * Checks a blob record's defaults, copies and moves, and its binary form, both as one record on a
 * caller's serializer and as a list in a byte block. Sample builds records whose values vary with
 * an index, ExpectSame compares two of them field by field, and Bytes turns a list into a plain
 * vector that the tests can measure, cut or corrupt. RecordBytes and headerBytes state the layout
 * by hand, so they must change together with the serialized fields. Reading appends to the target
 * list and keeps the complete records when a later one fails.
 */
#include <QdkHelperLib/GenericBlob.h>

#include <kApi/kArray1.h>
#include <kApi/kMemory.h>
#include <kApi/kSerializer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
/* Bytes of one record with m contour points: 4 f64, 6 f32, 2 f64, a size, 8 f32, 4 s32, a size,
 * then 2 f64 per point (sizes are 8 bytes with this serializer). */
kSize RecordBytes(kSize m) { return 4 * 8 + 6 * 4 + 2 * 8 + 8 + 8 * 4 + 4 * 4 + 8 + 16 * m; }
/* The block's k32u size field, the version and the record count. */
const kSize headerBytes = 4 + 4 + 8;

// The values are exact in binary floating point, so a round trip can be compared with plain
// equality. The contour point count is fixed at 7 whatever number of points is stored, which shows
// that the field and the list length are kept separately.
BlobProperty Sample(int i, kSize points)
{
    BlobProperty b;
    b.SetArea(10.5 + i);
    b.SetAspect(1.25);
    b.SetCenterHeight(-3.0);
    b.SetAngle(45.0 + i);
    b.SetCenter({1.5f, 2.5f});
    b.SetCenterHoriz({3.5f, -4.5f});
    b.SetCenterContourPts({5.0f, 6.0f});
    b.SetWidth(7.0);
    b.SetLength(8.0);
    b.SetContourPtCount(7);
    const kPoint32f corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, (k32f)i}};
    b.SetMinAreaRectCorners(corners);
    b.SetBoundingBox({i, -i, 10, 20});
    std::vector<kPoint64f> contour;
    for (kSize k = 0; k < points; ++k) contour.push_back({(k64f)k, (k64f)(i * 100 + k)});
    b.SetContourPoints(contour);
    return b;
}

// Both records need a contour list, even an empty one; a moved-from record has none and fails
// here. memcmp compares the small structs bit for bit.
void ExpectSame(const BlobProperty& a, const BlobProperty& b)
{
    EXPECT_EQ(a.GetArea(), b.GetArea());
    EXPECT_EQ(a.GetAspect(), b.GetAspect());
    EXPECT_EQ(a.GetCenterHeight(), b.GetCenterHeight());
    EXPECT_EQ(a.GetAngle(), b.GetAngle());
    EXPECT_EQ(0, std::memcmp(&a.GetCenter(), &b.GetCenter(), sizeof(kPoint32f)));
    EXPECT_EQ(0, std::memcmp(&a.GetCenterHoriz(), &b.GetCenterHoriz(), sizeof(kPoint32f)));
    EXPECT_EQ(0, std::memcmp(&a.GetCenterContourPts(), &b.GetCenterContourPts(), sizeof(kPoint32f)));
    EXPECT_EQ(a.GetWidth(), b.GetWidth());
    EXPECT_EQ(a.GetLength(), b.GetLength());
    EXPECT_EQ(a.GetContourPtCount(), b.GetContourPtCount());
    EXPECT_EQ(0, std::memcmp(a.GetMinAreaRectCorners(), b.GetMinAreaRectCorners(), 4 * sizeof(kPoint32f)));
    EXPECT_EQ(0, std::memcmp(&a.GetBoundingBox(), &b.GetBoundingBox(), sizeof(kRect32s)));
    ASSERT_NE(a.GetContourPoints(), nullptr);
    ASSERT_NE(b.GetContourPoints(), nullptr);
    ASSERT_EQ(a.GetContourPoints()->size(), b.GetContourPoints()->size());
    for (kSize i = 0; i < a.GetContourPoints()->size(); ++i)
    {
        EXPECT_EQ((*a.GetContourPoints())[i].x, (*b.GetContourPoints())[i].x);
        EXPECT_EQ((*a.GetContourPoints())[i].y, (*b.GetContourPoints())[i].y);
    }
}

// Copies the bytes out and destroys the array, so callers have nothing to free.
std::vector<k8u> Bytes(const std::vector<BlobProperty>& records)
{
    kArray1 out = kNULL;
    EXPECT_EQ(SerializeBlobs(records, &out), kOK);
    EXPECT_EQ(kArray1_ItemType(out), kTypeOf(k8u));
    const k8u* data = static_cast<const k8u*>(kArray1_Data(out));
    std::vector<k8u> bytes(data, data + kArray1_Length(out));
    kObject_Destroy(out);
    return bytes;
}
}

TEST(BlobRecord, DefaultsAreNullValues)
{
    BlobProperty b;
    EXPECT_EQ(b.GetArea(), -DBL_MAX);
    EXPECT_EQ(b.GetAspect(), -DBL_MAX);
    EXPECT_EQ(b.GetCenterHeight(), -DBL_MAX);
    EXPECT_EQ(b.GetAngle(), -DBL_MAX);
    EXPECT_EQ(b.GetCenter().x, -FLT_MAX);
    EXPECT_EQ(b.GetCenterHoriz().y, -FLT_MAX);
    EXPECT_EQ(b.GetCenterContourPts().x, -FLT_MAX);
    EXPECT_EQ(b.GetWidth(), -DBL_MAX);
    EXPECT_EQ(b.GetLength(), -DBL_MAX);
    // The null value of this count is the largest 32-bit unsigned number, not 0.
    EXPECT_EQ(b.GetContourPtCount(), 4294967295u);
    for (const kPoint32f& c : b.GetMinAreaRectCorners())
    {
        EXPECT_EQ(c.x, -FLT_MAX);
        EXPECT_EQ(c.y, -FLT_MAX);
    }
    EXPECT_EQ(b.GetBoundingBox().x, INT32_MIN);
    EXPECT_EQ(b.GetBoundingBox().height, INT32_MIN);
    // A new record owns an empty list. The null list belongs to the moved-from state, so the two
    // can be told apart.
    ASSERT_NE(b.GetContourPoints(), nullptr);
    EXPECT_TRUE(b.GetContourPoints()->empty());
}

TEST(BlobRecord, CopiesAreDeepAndMovesTakeTheContour)
{
    BlobProperty a = Sample(1, 3);
    BlobProperty copy(a);
    ExpectSame(a, copy);
    // Different addresses alone do not show a deep copy, so a point of the copy is changed next
    // and the original must keep its 0.
    EXPECT_NE(copy.GetContourPoints(), a.GetContourPoints());
    (*copy.GetContourPoints())[0].x = 99;
    EXPECT_EQ((*a.GetContourPoints())[0].x, 0.0);

    // Keeps the address of the list: a move must hand over this very vector, not a copy of it.
    const std::vector<kPoint64f>* list = a.GetContourPoints();
    BlobProperty moved(std::move(a));
    EXPECT_EQ(moved.GetContourPoints(), list);
    EXPECT_EQ(a.GetContourPoints(), nullptr);

    /* Copying a record without a list gives none; assigning it releases the target's. */
    BlobProperty emptyCopy(a);
    EXPECT_EQ(emptyCopy.GetContourPoints(), nullptr);
    BlobProperty target = Sample(2, 2);
    // The move took the list of a but left its plain values, so the target gets area 10.5 + 1 =
    // 11.5 along with the null list, and its own two points are released.
    target = a;
    EXPECT_EQ(target.GetContourPoints(), nullptr);
    EXPECT_EQ(target.GetArea(), 11.5);

    BlobProperty assigned;
    assigned = moved;
    ExpectSame(assigned, moved);
    // An alias of the same object. Copy assignment must not free the list before reading it, and
    // move assignment must not take the list and then clear it.
    BlobProperty& self = assigned;
    assigned = self;
    ExpectSame(assigned, moved);
    assigned = std::move(self);
    ExpectSame(assigned, moved);

    BlobProperty moveTarget = Sample(3, 4);
    // The target already owns four points, which have to give way to the moved list.
    moveTarget = std::move(moved);
    EXPECT_EQ(moveTarget.GetContourPoints(), list);
    EXPECT_EQ(moved.GetContourPoints(), nullptr);

    /* Setting points on a moved-from record gives it a list again. */
    moved.SetContourPoints({{1, 2}});
    ASSERT_NE(moved.GetContourPoints(), nullptr);
    EXPECT_EQ(moved.GetContourPoints()->size(), 1u);
}

TEST(BlobList, RoundTripsWithTheStatedLayout)
{
    std::vector<BlobProperty> none;
    std::vector<k8u> bytes = Bytes(none);
    // An empty list is still a full header of 4 + 4 + 8 = 16 bytes.
    ASSERT_EQ(bytes.size(), headerBytes);
    k32u blockSize, version;
    k64u count;
    std::memcpy(&blockSize, bytes.data(), 4);
    std::memcpy(&version, bytes.data() + 4, 4);
    std::memcpy(&count, bytes.data() + 8, 8);
    // The block size counts what follows it, version and record count, and not its own 4 bytes: 4
    // + 8 = 12.
    EXPECT_EQ(blockSize, 12u);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(count, 0u);
    std::vector<BlobProperty> read;
    EXPECT_EQ(DeserializeBlobs(read, bytes.data(), bytes.size(), kNULL), kOK);
    EXPECT_TRUE(read.empty());

    std::vector<BlobProperty> records;
    records.emplace_back();
    records.push_back(Sample(1, 3));
    records.push_back(Sample(2, 0));
    records.push_back(Sample(3, 10));
    bytes = Bytes(records);
    // A record without points takes 136 bytes, and the contours hold 0 + 3 + 0 + 10 = 13 points,
    // so the total is 16 + 544 + 208 = 768.
    EXPECT_EQ(bytes.size(), headerBytes + RecordBytes(0) * 4 + 16 * 13);
    /* The first record's Area follows the header. */
    k64f area;
    std::memcpy(&area, bytes.data() + headerBytes, 8);
    EXPECT_EQ(area, -DBL_MAX);

    std::vector<BlobProperty> back;
    back.push_back(Sample(9, 1));   /* what is there stays */
    EXPECT_EQ(DeserializeBlobs(back, bytes.data(), bytes.size(), kNULL), kOK);
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back[0].GetArea(), 19.5);
    // The record already in the list occupies index 0, which shifts the ones read by one.
    for (kSize i = 0; i < records.size(); ++i) ExpectSame(back[i + 1], records[i]);
    EXPECT_EQ(back[2].GetContourPtCount(), 7u);
    EXPECT_EQ(back[2].GetContourPoints()->size(), 3u);

    kArray1 out = kNULL;
    // A null output pointer is accepted and still reports kOK.
    EXPECT_EQ(SerializeBlobs(records, nullptr), kOK);
    EXPECT_EQ(out, nullptr);
}

TEST(BlobList, BadOrShortBuffers)
{
    std::vector<BlobProperty> records = {Sample(1, 2), Sample(2, 2), Sample(3, 2)};
    std::vector<k8u> bytes = Bytes(records);

    std::vector<k8u> wrongVersion = bytes;
    // Byte 4 is the low byte of the version, after the 4-byte block size. An unknown version
    // returns 0, while the truncated buffer below returns a negative status.
    wrongVersion[4] = 2;
    std::vector<BlobProperty> read;
    EXPECT_EQ(DeserializeBlobs(read, wrongVersion.data(), wrongVersion.size(), kNULL), 0);
    EXPECT_TRUE(read.empty());

    /* Cut inside the third record: the first two stay appended. */
    kSize cut = headerBytes + 2 * RecordBytes(2) + 20;
    kStatus status = DeserializeBlobs(read, bytes.data(), cut, kNULL);
    EXPECT_NE(status, kOK);
    EXPECT_LT(status, 0);
    ASSERT_EQ(read.size(), 2u);
    ExpectSame(read[0], records[0]);
    ExpectSame(read[1], records[1]);

    /* A corrupt contour count far beyond the bytes is refused before anything is reserved. */
    std::vector<k8u> corrupt = bytes;
    k64u huge = 0x0FFFFFFFull;   /* 268,435,455 points: 4 GiB */
    // The point count is the last 8 bytes of a record's fixed part: 16 + 136 - 8 = 144. The damage
    // is in the first record, so nothing may be appended.
    kSize countAt = headerBytes + RecordBytes(0) - 8;
    std::memcpy(corrupt.data() + countAt, &huge, 8);
    read.clear();
    EXPECT_EQ(DeserializeBlobs(read, corrupt.data(), corrupt.size(), kNULL), kERROR_FORMAT);
    EXPECT_TRUE(read.empty());
    // With all bits set, the count times 16 bytes per point no longer fits in 64 bits, so the size
    // check has to cope with that overflow.
    huge = ~0ull;
    std::memcpy(corrupt.data() + countAt, &huge, 8);
    EXPECT_EQ(DeserializeBlobs(read, corrupt.data(), corrupt.size(), kNULL), kERROR_FORMAT);
    EXPECT_TRUE(read.empty());

    // Three bytes do not even hold the 4-byte block size.
    EXPECT_NE(DeserializeBlobs(read, bytes.data(), 3, kNULL), kOK);
    EXPECT_TRUE(read.empty());
}

TEST(BlobList, OneRecordThroughACallersSerializer)
{
    kMemory memory = kNULL;
    kSerializer serializer = kNULL;
    ASSERT_EQ(kMemory_Construct(&memory, kNULL), kOK);
    ASSERT_EQ(kSerializer_Construct(&serializer, memory, kNULL, kNULL), kOK);
    BlobProperty written = Sample(5, 4);
    written.SetContourPtCount(7);
    EXPECT_EQ(SerializeBlob(written, serializer), kOK);
    // Flushing comes before the length check, so that bytes still buffered in the serializer are
    // in the memory stream.
    EXPECT_EQ(kSerializer_Flush(serializer), kOK);
    // A single record has no header: 136 + 4 * 16 = 200 bytes.
    EXPECT_EQ(kMemory_Length(memory), RecordBytes(4));
    // Reading uses the same stream, which stands at its end after writing and has to be wound
    // back.
    EXPECT_EQ(kMemory_Seek(memory, 0, kSEEK_ORIGIN_BEGIN), kOK);
    BlobProperty read;
    EXPECT_EQ(DeserializeBlob(read, serializer), kOK);
    ExpectSame(read, written);
    /* Nothing left: the next read fails and leaves the record's contour as it was. */
    BlobProperty again = Sample(6, 1);
    EXPECT_NE(DeserializeBlob(again, serializer), kOK);
    EXPECT_EQ(again.GetContourPoints()->size(), 1u);
    // The serializer goes first because it works on the memory stream.
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
}

TEST(BlobList, FailingPlatformCallsLeaveNoOutput)
{
    std::vector<BlobProperty> records = {Sample(1, 2), Sample(2, 2)};
    // One call from each stage: creating the stream, writing a value, closing the block and
    // building the output array. Each failure must pass its status on and leave the output null.
    for (const char* call : {"kMemory_Construct", "kSerializer_Write64f", "kSerializer_EndWrite", "kArray1_Construct"})
    {
        kFault_Reset();
        kFault_Arm(call, 1, kERROR_MEMORY);
        kArray1 out = kNULL;
        EXPECT_EQ(SerializeBlobs(records, &out), kERROR_MEMORY) << call;
        EXPECT_EQ(out, nullptr) << call;
    }
    kFault_Reset();

    std::vector<k8u> bytes = Bytes(records);
    std::vector<BlobProperty> read;
    // The block is closed after the records are read, so both are already in the list when this
    // fails and they stay there.
    kFault_Arm("kSerializer_EndRead", 1, kERROR_IO);
    EXPECT_EQ(DeserializeBlobs(read, bytes.data(), bytes.size(), kNULL), kERROR_IO);
    EXPECT_EQ(read.size(), 2u);
    kFault_Reset();
    /* A read failing inside the second record keeps the first and drops the partial one. */
    read.clear();
    // A record with two points has 4 + 2 + 2 * 2 = 10 doubles, so the 20th read is the last
    // coordinate of the second record, when nearly all of it has been read.
    kFault_Arm("kSerializer_Read64f", 20, kERROR_IO);
    EXPECT_EQ(DeserializeBlobs(read, bytes.data(), bytes.size(), kNULL), kERROR_IO);
    EXPECT_EQ(read.size(), 1u);
    kFault_Reset();
}
