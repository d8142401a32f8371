/*
 * Checks the buffered serializer byte by byte, first over a memory stream and then over files in a
 * sandbox directory. WriteFrame and ReadFrame mirror each other call for call, so a round trip
 * tests both directions while the bytes in between pin the layout. The other tests write through
 * one serializer, flush or destroy it, then rewind or reopen the stream and read the values back
 * in the same order with a new serializer. Size-prefixed blocks, byte swapping, length limits and
 * the status of each refused call are covered along the way.
 */
#include "ServicesFixture.h"
#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// On the stream a frame takes 4 + 12 * 8 = 100 bytes. The struct may be larger in memory through
// padding, so the helpers move it field by field and never as one block.
struct Frame { k32u version; double m[12]; };

// Fractions such as m[0] = 0.1 - 3.0 / 2 have no exact binary form, so a conversion that loses
// even the last bit shows up in a bytewise comparison.
Frame Sample()
{
    Frame f{1, {}};
    for (int i = 0; i < 12; ++i) f.m[i] = (i + 1) * 0.1 - 3.0 / (i + 2);
    return f;
}

/* The frame as one measured block with a 16-bit size, the way a reference frame is stored. */
std::vector<k8u> WriteFrame(const Frame& f, bool swap)
{
    kMemory mem = nullptr;
    kSerializer ser = nullptr;
    EXPECT_EQ(kMemory_Construct(&mem, nullptr), kOK);
    EXPECT_EQ(kSerializer_Construct(&ser, mem, nullptr, nullptr), kOK);
    // Swapping is turned on before the block begins because the size field is swapped as well, not
    // only the values inside.
    if (swap) { EXPECT_EQ(kSerializer_SetSwap(ser, kTRUE), kOK); }
    // The kFALSE leaves the size field out of its own count, so the stored number is 100 although
    // the block takes 102 bytes.
    EXPECT_EQ(kSerializer_BeginWrite(ser, kTypeOf(k16u), kFALSE), kOK);
    EXPECT_EQ(kSerializer_Write32u(ser, f.version), kOK);
    for (double v : f.m) EXPECT_EQ(kSerializer_Write64f(ser, v), kOK);
    EXPECT_EQ(kSerializer_EndWrite(ser), kOK);
    // Written values stay in the serializer's buffer until a flush, so without this step the
    // memory stream would not yet hold the frame.
    EXPECT_EQ(xkSerializer_FlushEx(ser, kTRUE), kOK);
    const k8u* bytes = static_cast<const k8u*>(kMemory_Data(mem));
    // The bytes are copied out while mem still exists; the pointer from kMemory_Data must not be
    // used after the destroy below.
    std::vector<k8u> out(bytes, bytes + kMemory_Length(mem));
    kObject_Destroy(ser);
    kObject_Destroy(mem);
    return out;
}

// Runs as a chain in which a step is taken only while status is kOK, so the first failure is what
// the caller gets and later calls cannot overwrite it. Both objects are released on success and on
// failure alike.
kStatus ReadFrame(std::vector<k8u>& bytes, bool swap, Frame* f)
{
    kMemory mem = nullptr;
    kSerializer ser = nullptr;
    kStatus status = kMemory_Construct(&mem, nullptr);
    if (status == kOK) status = kMemory_Attach(mem, bytes.data(), 0, bytes.size(), bytes.size());
    if (status == kOK) status = kSerializer_Construct(&ser, mem, nullptr, nullptr);
    if (status == kOK && swap) status = kSerializer_SetSwap(ser, kTRUE);
    if (status == kOK) status = kSerializer_BeginRead(ser, kTypeOf(k16u), kFALSE);
    if (status == kOK) status = kSerializer_Read32u(ser, &f->version);
    // Testing status in the loop condition ends the reads at the first failure; entries after it
    // keep what the caller put there.
    for (int i = 0; i < 12 && status == kOK; ++i) status = kSerializer_Read64f(ser, &f->m[i]);
    if (status == kOK) status = kSerializer_EndRead(ser);
    kObject_Destroy(ser);
    kObject_Destroy(mem);
    return status;
}

TEST(Serializer, MeasuredBlockRoundTrip)
{
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap ? "swapped" : "native");
        Frame in = Sample();
        std::vector<k8u> bytes = WriteFrame(in, swap);
        // An assertion rather than an expectation, since the checks below index into the bytes and
        // would read outside a shorter vector.
        ASSERT_EQ(bytes.size(), 102u);   /* 2-byte size field, then 100 bytes */
        // 100 is 0x0064: the low byte 100 comes first in native order, and the high byte 0 comes
        // first when swapped.
        EXPECT_EQ(bytes[0], swap ? 0 : 100);
        EXPECT_EQ(bytes[1], swap ? 100 : 0);
        /* Little-endian content, every value reversed when swapping. */
        k8u version[4] = {1, 0, 0, 0};
        if (swap) std::reverse(version, version + 4);
        EXPECT_EQ(std::memcmp(&bytes[2], version, 4), 0);
        k8u m0[8];
        // The expected bytes come from the host's own memory, so the native case matches on a
        // little-endian machine. Offset 6 below is the 2-byte size plus the 4-byte version.
        std::memcpy(m0, &in.m[0], 8);
        if (swap) std::reverse(m0, m0 + 8);
        EXPECT_EQ(std::memcmp(&bytes[6], m0, 8), 0);

        Frame out{};
        ASSERT_EQ(ReadFrame(bytes, swap, &out), kOK);
        EXPECT_EQ(out.version, 1u);
        EXPECT_EQ(std::memcmp(out.m, in.m, sizeof(in.m)), 0);   /* bit-exact */
    }
}

// Nests two blocks with different size types and counting rules, then reads the result with errors
// provoked at the block end, the stream end and with no block open.
TEST(Serializer, BlockBoundsAreKept)
{
    /* A block of 4 bytes followed by one more value. */
    kMemory mem = nullptr;
    kSerializer ser = nullptr;
    ASSERT_EQ(kMemory_Construct(&mem, nullptr), kOK);
    ASSERT_EQ(kSerializer_Construct(&ser, mem, nullptr, nullptr), kOK);
    // The outer size excludes its own 4 bytes. It counts the 16-bit value and the nested block, 2
    // + 2 = 4.
    ASSERT_EQ(kSerializer_BeginWrite(ser, kTypeOf(k32u), kFALSE), kOK);
    ASSERT_EQ(kSerializer_Write16u(ser, 0xABCD), kOK);
    ASSERT_EQ(kSerializer_BeginWrite(ser, kTypeOf(k8u), kTRUE), kOK);   /* nested, counts itself */
    ASSERT_EQ(kSerializer_Write8u(ser, 7), kOK);
    ASSERT_EQ(kSerializer_EndWrite(ser), kOK);
    ASSERT_EQ(kSerializer_EndWrite(ser), kOK);
    ASSERT_EQ(kSerializer_Write32s(ser, -5), kOK);
    // Both blocks are closed by now, so an unmatched end is a state error and leaves the output
    // unchanged, as the byte comparison below confirms.
    EXPECT_EQ(kSerializer_EndWrite(ser), kERROR_STATE);
    /* Nothing reaches the stream before a flush. */
    EXPECT_EQ(kMemory_Length(mem), 0u);
    ASSERT_EQ(kSerializer_Flush(ser), kOK);
    // In order: the outer size 4 in four bytes, 0xABCD with its low byte first, the nested size 2
    // (its own byte plus one of content), the value 7, and -5 as four bytes in two's complement.
    const k8u expected[] = {4, 0, 0, 0, 0xCD, 0xAB, 2, 7, 0xFB, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(kMemory_Length(mem), sizeof(expected));
    EXPECT_EQ(std::memcmp(kMemory_Data(mem), expected, sizeof(expected)), 0);
    kObject_Destroy(ser);

    /* Reading: a read past the block end fails; EndRead skips what was left. */
    ASSERT_EQ(kStream_Seek(mem, 0, kSEEK_ORIGIN_BEGIN), kOK);
    ASSERT_EQ(kSerializer_Construct(&ser, mem, nullptr, nullptr), kOK);
    ASSERT_EQ(kSerializer_BeginRead(ser, kTypeOf(k32u), kFALSE), kOK);
    k64u tooBig = 0;
    // Eight bytes are asked for where the block holds four. The stream has eight left after the
    // size field, so it is the block bound that refuses, and the refusal consumes nothing: the
    // next read still gets the first byte, 0xCD.
    EXPECT_EQ(kSerializer_Read64u(ser, &tooBig), kERROR_FORMAT);
    k8u first = 0;
    ASSERT_EQ(kSerializer_Read8u(ser, &first), kOK);
    EXPECT_EQ(first, 0xCD);
    // One of four bytes has been read. The end steps over the other three (AB, 02, 07), which
    // places the next read on -5.
    ASSERT_EQ(kSerializer_EndRead(ser), kOK);
    k32s last = 0;
    ASSERT_EQ(kSerializer_Read32s(ser, &last), kOK);
    EXPECT_EQ(last, -5);
    // Outside a block, running out of stream data is kERROR_INCOMPLETE, distinct from the
    // kERROR_FORMAT of a read across a block end.
    EXPECT_EQ(kSerializer_Read8u(ser, &first), kERROR_INCOMPLETE);
    EXPECT_EQ(kSerializer_EndRead(ser), kERROR_STATE);
    kObject_Destroy(ser);
    kObject_Destroy(mem);
}

TEST(Serializer, SizeFieldLimits)
{
    kMemory mem = nullptr;
    kSerializer ser = nullptr;
    ASSERT_EQ(kMemory_Construct(&mem, nullptr), kOK);
    ASSERT_EQ(kSerializer_Construct(&ser, mem, nullptr, nullptr), kOK);
    // One byte more than the largest size a k8u field can hold, so the same buffer serves the
    // fitting and the overflowing block.
    std::vector<k8u> bytes(256, 1);
    ASSERT_EQ(kSerializer_BeginWrite(ser, kTypeOf(k8u), kFALSE), kOK);
    ASSERT_EQ(kSerializer_WriteByteArray(ser, bytes.data(), 255), kOK);
    EXPECT_EQ(kSerializer_EndWrite(ser), kOK);   /* 255 fits */
    ASSERT_EQ(kSerializer_BeginWrite(ser, kTypeOf(k8u), kFALSE), kOK);
    ASSERT_EQ(kSerializer_WriteByteArray(ser, bytes.data(), 256), kOK);
    // The content is accepted while it is written; the size is known, and found too large for its
    // field, only when the block ends.
    EXPECT_EQ(kSerializer_EndWrite(ser), kERROR_OVERFLOW);
    // A signed type, a floating type and no type at all are refused as size fields, for writing
    // and reading alike.
    for (kType bad : {kTypeOf(k16s), kTypeOf(k64f), (kType)nullptr})
    {
        EXPECT_EQ(kSerializer_BeginWrite(ser, bad, kFALSE), kERROR_PARAMETER);
        EXPECT_EQ(kSerializer_BeginRead(ser, bad, kFALSE), kERROR_PARAMETER);
    }
    // Sixteen blocks can be opened inside one another here; the next is refused with kERROR_FULL.
    // They are left open when the serializer is destroyed.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(kSerializer_BeginWrite(ser, kTypeOf(kSize), kFALSE), kOK);
    EXPECT_EQ(kSerializer_BeginWrite(ser, kTypeOf(kSize), kFALSE), kERROR_FULL);
    kObject_Destroy(ser);
    kObject_Destroy(mem);
}

TEST(Serializer, TextsArraysAndSizes)
{
    kMemory mem = nullptr;
    kSerializer ser = nullptr;
    ASSERT_EQ(kMemory_Construct(&mem, nullptr), kOK);
    ASSERT_EQ(kSerializer_Construct(&ser, mem, nullptr, nullptr), kOK);
    const k32f floats[3] = {1.5f, -2.25f, 1e-3f};
    const k16s shorts[2] = {-32768, 1234};
    ASSERT_EQ(kSerializer_WriteText(ser, "hello"), kOK);
    ASSERT_EQ(kSerializer_WriteText(ser, "a longer text"), kOK);
    ASSERT_EQ(kSerializer_Write32fArray(ser, floats, 3), kOK);
    ASSERT_EQ(kSerializer_Write16sArray(ser, shorts, 2), kOK);
    // Larger than 32 bits can hold, so a size cut to four bytes would not survive the round trip.
    ASSERT_EQ(kSerializer_WriteSize(ser, 123456789012ull), kOK);
    ASSERT_EQ(kSerializer_Write64s(ser, -9), kOK);
    ASSERT_EQ(kSerializer_Flush(ser), kOK);
    // Each text is a 4-byte length plus its characters without a terminator, so the sum is 9 + 17
    // + 12 + 4 + 8 + 8 = 58.
    EXPECT_EQ(kMemory_Length(mem), (4 + 5) + (4 + 13) + 12 + 4 + 8 + 8u);
    kObject_Destroy(ser);

    kStream_Seek(mem, 0, kSEEK_ORIGIN_BEGIN);
    ASSERT_EQ(kSerializer_Construct(&ser, mem, nullptr, nullptr), kOK);
    char text[8];
    ASSERT_EQ(kSerializer_ReadText(ser, text, sizeof(text)), kOK);
    EXPECT_STREQ(text, "hello");
    // The 8-byte buffer takes 7 of the 13 characters and the terminator. The call reports the
    // overflow yet still leaves a usable, cut string.
    EXPECT_EQ(kSerializer_ReadText(ser, text, sizeof(text)), kERROR_OVERFLOW);
    EXPECT_STREQ(text, "a longe");
    k32f f[3];
    k16s s[2];
    kSize size = 0;
    k64s v = 0;
    ASSERT_EQ(kSerializer_Read32fArray(ser, f, 3), kOK);   /* the cut text was consumed whole */
    EXPECT_EQ(std::memcmp(f, floats, sizeof(f)), 0);
    ASSERT_EQ(kSerializer_Read16sArray(ser, s, 2), kOK);
    EXPECT_EQ(s[0], -32768);
    EXPECT_EQ(s[1], 1234);
    ASSERT_EQ(kSerializer_ReadSize(ser, &size), kOK);
    EXPECT_EQ(size, 123456789012ull);
    ASSERT_EQ(kSerializer_Read64s(ser, &v), kOK);
    EXPECT_EQ(v, -9);
    kObject_Destroy(ser);
    kObject_Destroy(mem);

    EXPECT_EQ(kSerializer_Write32u(nullptr, 1), kERROR_PARAMETER);
    EXPECT_EQ(kSerializer_Construct(&ser, nullptr, nullptr, nullptr), kERROR_PARAMETER);
    EXPECT_EQ(kSerializer_Swap(nullptr), kFALSE);
}

class SerializerFileTest : public SandboxTest {};

// The total of 36 bytes shows that the values follow each other directly, with no header and no
// padding before the 64-bit fields.
TEST_F(SerializerFileTest, Dat6OverAFile)
{
    /* A master-file-like record written with mode 2 and read back with mode 1. */
    kFile file = nullptr;
    kDat6Serializer ser = nullptr;
    ASSERT_EQ(kFile_Construct(&file, "/user/finch-Master-0000.kdat", 2, nullptr), kOK);
    ASSERT_EQ(kDat6Serializer_Construct(&ser, file, nullptr), kOK);
    EXPECT_TRUE(kObject_Is(ser, kTypeOf(kSerializer)));
    const k32f profile[4] = {1, 2, 3, 4.5f};
    ASSERT_EQ(kSerializer_Write32u(ser, 0), kOK);
    ASSERT_EQ(kSerializer_Write64f(ser, 0.05), kOK);
    ASSERT_EQ(kSerializer_Write64u(ser, 4), kOK);
    ASSERT_EQ(kSerializer_Write32fArray(ser, profile, 4), kOK);
    ASSERT_EQ(kSerializer_Flush(ser), kOK);
    // The serializer goes before the file, and the file is closed before its contents are examined
    // or opened again.
    kObject_Destroy(ser);
    kObject_Destroy(file);
    EXPECT_EQ(Slurp(userDir + "/finch-Master-0000.kdat").size(), 4 + 8 + 8 + 16u);

    ASSERT_EQ(kFile_Construct(&file, "/user/finch-Master-0000.kdat", 1, nullptr), kOK);
    ASSERT_EQ(kDat6Serializer_Construct(&ser, file, nullptr), kOK);
    // Starts at a value other than the expected 0, so a read that reports success without storing
    // anything is noticed.
    k32u version = 9;
    double scale = 0;
    k64u n = 0;
    k32f back[4];
    ASSERT_EQ(kSerializer_Read32u(ser, &version), kOK);
    ASSERT_EQ(kSerializer_Read64f(ser, &scale), kOK);
    ASSERT_EQ(kSerializer_Read64u(ser, &n), kOK);
    ASSERT_EQ(kSerializer_Read32fArray(ser, back, 4), kOK);
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(scale, 0.05);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::memcmp(back, profile, sizeof(back)), 0);
    EXPECT_EQ(kSerializer_Read8u(ser, nullptr), kERROR_PARAMETER);
    k8u extra;
    EXPECT_EQ(kSerializer_Read8u(ser, &extra), kERROR_INCOMPLETE);
    kObject_Destroy(ser);
    kObject_Destroy(file);
}

TEST_F(SerializerFileTest, DestroyingTheSerializerFlushesIt)
{
    /* Little-endian fields of a bitmap header land in the file as bytes in that order. */
    kFile file = nullptr;
    kSerializer ser = nullptr;
    ASSERT_EQ(kFile_Construct(&file, "/user/image.bmp", 2, nullptr), kOK);
    ASSERT_EQ(kSerializer_Construct(&ser, file, nullptr, nullptr), kOK);
    kObject_Destroy(file);   /* the serializer holds the file */
    // 19778 is 0x4D42, stored as 0x42 0x4D, the letters BM. The next value, 66, is 0x42 followed
    // by three zero bytes.
    ASSERT_EQ(kSerializer_Write16u(ser, 19778), kOK);
    ASSERT_EQ(kSerializer_Write32u(ser, 54 + 12), kOK);
    // No flush was called, so the file gets its bytes through this destroy, which also drops the
    // last hold on the file.
    kObject_Destroy(ser);
    // The length 6 is given explicitly because the text contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(Slurp(userDir + "/image.bmp"), std::string("BM\x42\x00\x00\x00", 6));
}
}
