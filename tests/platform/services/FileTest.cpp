/*
 * Checks the file, path, directory and memory-stream functions inside a sandbox where "/user"
 * stands for one host directory and other paths fall under a second one. Tests usually act through
 * the library and look at the result with the fixture's helpers on the host path, or the other way
 * round, so that a mapping error shows. Failures are checked by their exact status, and often by
 * what they must leave unchanged. Several tests pass in a counting allocator and expect its block
 * count to return to zero.
 */
#include "ServicesFixture.h"
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
class FileTest : public SandboxTest
{
protected:
    // Opens, optionally seeks to the end, writes and closes, and returns the first failure. Once
    // the file is open, close and destroy run even if the seek or write failed; the close status
    // counts only when the earlier steps succeeded.
    kStatus Write(const char* path, k32s mode, const std::string& text, bool seekEnd = false)
    {
        kFile file = nullptr;
        kStatus status = kFile_Construct(&file, path, mode, nullptr);
        if (status != kOK) return status;
        if (seekEnd) status = kFile_Seek(file, 0, kSEEK_ORIGIN_END);
        if (status == kOK) status = kFile_Write(file, text.data(), text.size());
        kStatus closed = kFile_Close(file);
        kObject_Destroy(file);
        return status != kOK ? status : closed;
    }
};

TEST_F(FileTest, AppendModeCreatesAndAppends)
{
    ASSERT_FALSE(kFile_Exists("/user/QdkUser.log"));
    // The first call has to create the file and the second has to keep its content, both with the
    // same mode.
    ASSERT_EQ(Write("/user/QdkUser.log", 6, "first\n", true), kOK);
    ASSERT_EQ(Write("/user/QdkUser.log", 6, "second\n", true), kOK);
    EXPECT_EQ(Slurp(userDir + "/QdkUser.log"), "first\nsecond\n");
    /* Appends go to the end even after a seek to the start. */
    kFile file = nullptr;
    ASSERT_EQ(kFile_Construct(&file, "/user/QdkUser.log", 6, nullptr), kOK);
    ASSERT_EQ(kFile_Seek(file, 0, kSEEK_ORIGIN_BEGIN), kOK);
    ASSERT_EQ(kFile_Write(file, "x", 1), kOK);
    kObject_Destroy(file);   /* destruction closes and flushes */
    EXPECT_EQ(Slurp(userDir + "/QdkUser.log"), "first\nsecond\nx");
}

TEST_F(FileTest, WriteModeTruncates)
{
    ASSERT_EQ(Write("/user/points.csv", 2, "a long first content"), kOK);
    // The second text is shorter than the first, so bytes left over from the old content would
    // show in the comparison.
    ASSERT_EQ(Write("/user/points.csv", 2, "short"), kOK);
    EXPECT_EQ(Slurp(userDir + "/points.csv"), "short");
}

// Follows one position through ten bytes: 4 after the read, 10 - 3 = 7 after the seek from the
// end, 7 - 2 = 5 after the relative seek, which leaves "56789".
TEST_F(FileTest, ReadSeekLengthAndClose)
{
    Spill(userDir + "/data.bin", "0123456789");
    kFile file = nullptr;
    ASSERT_EQ(kFile_Construct(&file, "/user/data.bin", kFILE_MODE_READ, nullptr), kOK);
    EXPECT_EQ(kFile_Length(file), 10u);
    char buf[16] = {};
    ASSERT_EQ(kFile_Read(file, buf, 4), kOK);
    EXPECT_EQ(std::string(buf, 4), "0123");
    ASSERT_EQ(kFile_Seek(file, -3, kSEEK_ORIGIN_END), kOK);
    EXPECT_EQ(kFile_Position(file), 7u);
    ASSERT_EQ(kFile_Seek(file, -2, kSEEK_ORIGIN_CURRENT), kOK);
    kSize got = 0;
    // Asks for at least 1 and at most 16 bytes, so the 5 that remain are a success. At the end of
    // the file the minimum can't be met, and the same call gives kERROR_INCOMPLETE with a count of
    // 0.
    ASSERT_EQ(kFile_ReadSome(file, buf, 1, 16, &got), kOK);
    EXPECT_EQ(std::string(buf, got), "56789");
    EXPECT_EQ(kFile_ReadSome(file, buf, 1, 16, &got), kERROR_INCOMPLETE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(kFile_Read(file, buf, 1), kERROR_INCOMPLETE);
    EXPECT_EQ(kFile_Write(file, "x", 1), kERROR_STATE);   /* read-only */
    ASSERT_EQ(kFile_Close(file), kOK);
    // Closing does not end the object: it still answers, with kERROR_CLOSED, and must still be
    // destroyed.
    EXPECT_EQ(kFile_Read(file, buf, 1), kERROR_CLOSED);
    EXPECT_EQ(kFile_Close(file), kERROR_CLOSED);
    kObject_Destroy(file);
}

TEST_F(FileTest, OpeningFailures)
{
    kFile file = nullptr;
    EXPECT_EQ(kFile_Construct(&file, "/user/missing.txt", kFILE_MODE_READ, nullptr), kERROR_NOT_FOUND);
    // None of these modes is accepted. The check at the end of the test, that x.txt does not
    // exist, covers these calls as well as the armed fault.
    for (k32s mode : {0, 4, 8, -1})
    {
        EXPECT_EQ(kFile_Construct(&file, "/user/x.txt", mode, nullptr), kERROR_PARAMETER) << mode;
    }
    EXPECT_EQ(kFile_Construct(&file, "", kFILE_MODE_WRITE, nullptr), kERROR_PARAMETER);
    EXPECT_EQ(kFile_Construct(&file, nullptr, kFILE_MODE_WRITE, nullptr), kERROR_PARAMETER);
    EXPECT_EQ(kFile_Construct(&file, "/user", kFILE_MODE_WRITE, nullptr), kERROR_PARAMETER);   /* a directory */
    // The handle was never reset, so it is still null only if none of the failed calls stored an
    // object in it.
    EXPECT_EQ(file, nullptr);

    // Makes an otherwise valid open report kERROR_IO. The reset follows at once, so the fault does
    // not reach later calls.
    kFault_Arm("kFile_Construct", 1, kERROR_IO);
    EXPECT_EQ(kFile_Construct(&file, "/user/x.txt", kFILE_MODE_WRITE, nullptr), kERROR_IO);
    kFault_Reset();
    EXPECT_FALSE(kFile_Exists("/user/x.txt"));
}

TEST_F(FileTest, ExistsIsFalseForEmptyDirectoryAndRefused)
{
    Spill(userDir + "/here.txt", "x");
    EXPECT_TRUE(kFile_Exists("/user/here.txt"));
    EXPECT_FALSE(kFile_Exists(""));
    EXPECT_FALSE(kFile_Exists(nullptr));
    EXPECT_FALSE(kFile_Exists("/user"));
    // This resolves to the file that exists, yet the answer is false, because the path steps out
    // of "/user" on the way.
    EXPECT_FALSE(kFile_Exists("/user/../user/here.txt"));
}

TEST_F(FileTest, PathsLeavingTheirDirectoryAreRefused)
{
    // A real file sits where these paths would lead, so a path that got through would read,
    // overwrite or delete it and not merely fail as missing.
    Spill(root + "/x", "outside");
    // Each path climbs above its starting directory at some point. In "/user/a/../../x" the first
    // ".." cancels "a" and the second leaves "/user"; a "." step adds no depth to climb back from.
    const char* refused[] = {"/user/../x", "/user/a/../../x", "../x", "/../x", "a/../../x", "/user/./../x", "/user/a/b/../../../x"};
    for (const char* path : refused)
    {
        SCOPED_TRACE(path);
        char host[512];
        kFile file = nullptr;
        EXPECT_EQ(kPath_ToHost(path, host, sizeof(host)), kERROR_PERMISSION);
        EXPECT_EQ(kFile_Construct(&file, path, kFILE_MODE_READ, nullptr), kERROR_PERMISSION);
        EXPECT_EQ(kFile_Construct(&file, path, kFILE_MODE_WRITE, nullptr), kERROR_PERMISSION);
        EXPECT_EQ(kFile_Save(path, "y", 1), kERROR_PERMISSION);
        EXPECT_EQ(kFile_Delete(path), kERROR_PERMISSION);
        EXPECT_EQ(kDirectory_Create(path), kERROR_PERMISSION);
        EXPECT_FALSE(kFile_Exists(path));
    }
    // The refused saves and deletes must also have left the file as it was.
    EXPECT_EQ(Slurp(root + "/x"), "outside");
}

TEST_F(FileTest, PathMapping)
{
    struct Case { const char* path; std::string host; };
    // "/user" counts only as a whole first component with its leading slash, so "/userx/a" and
    // "user/a" go to the platform directory. Doubled slashes, "." steps and a trailing slash
    // vanish, and ".." is resolved while it stays inside.
    const Case cases[] = {
        {"/user", userDir},
        {"/user/", userDir},
        {"/user/a.kdat", userDir + "/a.kdat"},
        {"/user//sub/./b.txt", userDir + "/sub/b.txt"},
        {"/user/a/../b", userDir + "/b"},
        {"_live.tfm", platformDir + "/_live.tfm"},
        {"/xyz", platformDir + "/xyz"},
        {"/userx/a", platformDir + "/userx/a"},
        {"user/a", platformDir + "/user/a"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        char host[512];
        ASSERT_EQ(kPath_ToHost(c.path, host, sizeof(host)), kOK);
        EXPECT_EQ(std::string(host), c.host);
    }
    char small[4];
    // The result is cut to fit and still terminated: three characters and the zero fill the four
    // bytes.
    EXPECT_EQ(kPath_ToHost("/user/a", small, sizeof(small)), kERROR_OVERFLOW);
    EXPECT_EQ(std::strlen(small), 3u);
    EXPECT_EQ(std::string(kPath_UserRoot()), userDir);
    EXPECT_EQ(std::string(kPath_PlatformRoot()), platformDir);
}

TEST_F(FileTest, PathText)
{
    // The path functions share one signature, so a table of function pointers can drive them all.
    struct Case { const char* name; kStatus (*fx)(const kChar*, kChar*, kSize); const char* in; const char* out; };
    const Case cases[] = {
        {"directory", kPath_Directory, "/user/a.kdat", "/user"},
        {"directory of root file", kPath_Directory, "/a", "/"},
        {"directory of bare name", kPath_Directory, "a.kdat", ""},
        {"file name", kPath_FileName, "/user/finch-Master-0001.kdat", "finch-Master-0001.kdat"},
        {"base name", kPath_BaseName, "/user/sub/x.y.z", "x.y.z"},
        {"base name of bare name", kPath_BaseName, "plain", "plain"},
        {"extension", kPath_Extension, "/user/a.kdat", "kdat"},
        {"last extension", kPath_Extension, "a.b.c", "c"},
        {"no extension", kPath_Extension, "/user.d/file", ""},
    };
    // The base name keeps its extension, as "x.y.z" shows. An extension is sought only in the last
    // component, so the dot in "/user.d/file" does not count, and of several dots the last one
    // decides.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        char out[64];
        ASSERT_EQ(c.fx(c.in, out, sizeof(out)), kOK);
        EXPECT_STREQ(out, c.out);
    }
    char out[64];
    ASSERT_EQ(kPath_Combine("/user", "a.txt", out, sizeof(out)), kOK);
    EXPECT_STREQ(out, "/user/a.txt");
    // Exactly one separator joins the parts, whether the inputs bring none, as above, or two, as
    // here.
    ASSERT_EQ(kPath_Combine("/user/", "/a.txt", out, sizeof(out)), kOK);
    EXPECT_STREQ(out, "/user/a.txt");
    char tiny[5];
    // "abcdef" needs seven bytes with its terminator; five hold "abcd" and the zero.
    EXPECT_EQ(kPath_FileName("/user/abcdef", tiny, sizeof(tiny)), kERROR_OVERFLOW);
    EXPECT_STREQ(tiny, "abcd");
    EXPECT_EQ(kPath_FileName(nullptr, out, sizeof(out)), kERROR_PARAMETER);
}

TEST_F(FileTest, LoadSaveCopyMoveDelete)
{
    kAlloc counting = nullptr;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, nullptr), kOK);
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once. It is 3 bytes plus the 7 of "payload".
    const std::string bytes("\x00\x01\x02payload", 10);
    ASSERT_EQ(kFile_Save("/user/a.bin", bytes.data(), bytes.size()), kOK);
    void* data = nullptr;
    kSize size = 0;
    // The loaded bytes come from the allocator passed in and belong to the caller, who must free
    // them with that same allocator.
    ASSERT_EQ(kFile_Load("/user/a.bin", &data, &size, counting), kOK);
    ASSERT_EQ(size, bytes.size());
    EXPECT_EQ(std::memcmp(data, bytes.data(), size), 0);
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 1);
    kAlloc_Free(counting, data);
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);

    // A null pointer is accepted when the size is 0 and still creates the file. Loading it gives
    // null data, so there is no block to free.
    ASSERT_EQ(kFile_Save("/user/empty.kdat", nullptr, 0), kOK);
    EXPECT_TRUE(kFile_Exists("/user/empty.kdat"));
    ASSERT_EQ(kFile_Load("/user/empty.kdat", &data, &size, counting), kOK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(kFile_Save("/user/bad", nullptr, 3), kERROR_PARAMETER);
    EXPECT_EQ(kFile_Load("/user/none", &data, &size, counting), kERROR_NOT_FOUND);

    ASSERT_EQ(kFile_Copy("/user/a.bin", "/user/b.bin"), kOK);
    EXPECT_EQ(Slurp(userDir + "/b.bin"), bytes);
    ASSERT_EQ(kFile_Move("/user/b.bin", "/user/c.bin"), kOK);
    EXPECT_FALSE(kFile_Exists("/user/b.bin"));
    EXPECT_TRUE(kFile_Exists("/user/c.bin"));
    ASSERT_EQ(kFile_Delete("/user/c.bin"), kOK);
    EXPECT_FALSE(kFile_Exists("/user/c.bin"));
    EXPECT_EQ(kFile_Delete("/user/c.bin"), kERROR_NOT_FOUND);
    EXPECT_EQ(kFile_Copy("/user/none", "/user/d"), kERROR_NOT_FOUND);
    // Neither the empty load nor the failed one has left a block behind.
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}

TEST_F(FileTest, Directories)
{
    ASSERT_EQ(kDirectory_Create("/user/sub/deeper"), kOK);
    EXPECT_TRUE(kDirectory_Exists("/user/sub/deeper"));
    EXPECT_TRUE(kDirectory_Exists("/user"));
    EXPECT_FALSE(kDirectory_Exists("/user/none"));
    // Created out of order, while the listing is expected sorted by name. The capital Q comes
    // before the small f, as in byte order.
    Spill(userDir + "/finch-Master-0010.kdat", "");
    Spill(userDir + "/finch-Master-0002.kdat", "");
    Spill(userDir + "/QdkUser.log", "");

    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Construct(&list, kTypeOf(kString), 100, nullptr), kOK);
    ASSERT_EQ(kDirectory_ListFiles("/user", list), kOK);
    ASSERT_EQ(kArrayList_Count(list), 3u);   /* the sub-directory is not a file */
    const char* expected[] = {"QdkUser.log", "finch-Master-0002.kdat", "finch-Master-0010.kdat"};
    for (kSize i = 0; i < 3; ++i)
    {
        // The list elements are string handles, so the element pointer is followed once to get the
        // handle.
        kString s = *static_cast<kString*>(kArrayList_At(list, i));
        EXPECT_STREQ(kString_Chars(s), expected[i]);
    }
    // Emptied between listings, so that each count covers one call only.
    kArrayList_Purge(list);
    ASSERT_EQ(kDirectory_ListEntries("/user", "*.kdat", list), kOK);
    EXPECT_EQ(kArrayList_Count(list), 2u);
    kArrayList_Purge(list);
    ASSERT_EQ(kDirectory_ListEntries("/user", nullptr, list), kOK);
    EXPECT_EQ(kArrayList_Count(list), 4u);   /* with "sub" */
    kArrayList_Purge(list);
    EXPECT_EQ(kDirectory_ListFiles("/user/none", list), kERROR_NOT_FOUND);

    // The list must hold kString elements; one made for integers is refused.
    kArrayList wrongType = nullptr;
    ASSERT_EQ(kArrayList_Construct(&wrongType, kTypeOf(k32s), 4, nullptr), kOK);
    EXPECT_EQ(kDirectory_ListFiles("/user", wrongType), kERROR_PARAMETER);
    kObject_Destroy(wrongType);
    kObject_Destroy(list);

    EXPECT_EQ(kDirectory_Delete("/user"), kERROR_PERMISSION);
    // This path resolves to "/user" itself, which can't be deleted however it is spelled.
    EXPECT_EQ(kDirectory_Delete("/user/sub/.."), kERROR_PERMISSION);
    // The directory still contains "deeper", so deletion covers the whole tree and does not
    // require an empty directory.
    ASSERT_EQ(kDirectory_Delete("/user/sub"), kOK);
    EXPECT_FALSE(kDirectory_Exists("/user/sub"));
    EXPECT_EQ(kDirectory_Delete("/user/sub"), kERROR_NOT_FOUND);
}

TEST_F(FileTest, MemoryStream)
{
    kMemory mem = nullptr;
    ASSERT_EQ(kMemory_Construct(&mem, nullptr), kOK);
    std::vector<k8u> big(1000);
    // The pattern wraps at 256, for instance 37 * 7 = 259 is stored as 3. The byte at offset 10 is
    // 70, which the read after the seek expects.
    for (kSize i = 0; i < big.size(); ++i) big[i] = (k8u)(i * 7);
    ASSERT_EQ(kStream_Write(mem, big.data(), big.size()), kOK);
    EXPECT_EQ(kMemory_Length(mem), 1000u);
    EXPECT_GE(kMemory_Capacity(mem), 1000u);
    EXPECT_EQ(std::memcmp(kMemory_Data(mem), big.data(), big.size()), 0);
    ASSERT_EQ(kStream_Seek(mem, 10, kSEEK_ORIGIN_BEGIN), kOK);
    EXPECT_EQ(kStream_ReadBufferCount(mem), 990u);
    k8u b[4];
    ASSERT_EQ(kStream_Read(mem, b, 4), kOK);
    EXPECT_EQ(b[0], (k8u)70);
    // A position beyond the end is refused. The next seek goes to 2 bytes before the end, too few
    // for a read of 4.
    EXPECT_EQ(kStream_Seek(mem, 1, kSEEK_ORIGIN_END), kERROR_PARAMETER);
    ASSERT_EQ(kStream_Seek(mem, -2, kSEEK_ORIGIN_END), kOK);
    EXPECT_EQ(kStream_Read(mem, b, 4), kERROR_INCOMPLETE);
    ASSERT_EQ(kMemory_Clear(mem), kOK);
    EXPECT_EQ(kMemory_Length(mem), 0u);

    /* Attached bytes are read in place and stay the caller's. */
    char text[8] = "a\nbcd";
    // The numbers are position 0, length 5 and capacity 8. The last explains why three more bytes
    // fit, and the first why position 6 with length 5 is refused further down.
    ASSERT_EQ(kMemory_Attach(mem, text, 0, 5, 8), kOK);
    EXPECT_EQ(kMemory_Data(mem), (void*)text);
    kSize got = 0;
    char line[8];
    ASSERT_EQ(kStream_ReadSome(mem, line, 1, 3, &got), kOK);
    EXPECT_EQ(got, 3u);
    // Three bytes were read, so one step back gives position 2.
    ASSERT_EQ(kStream_Seek(mem, -1, kSEEK_ORIGIN_CURRENT), kOK);
    EXPECT_EQ(kMemory_Position(mem), 2u);
    ASSERT_EQ(kStream_Seek(mem, 0, kSEEK_ORIGIN_END), kOK);
    EXPECT_EQ(kStream_Write(mem, "xyz", 3), kOK);
    // The three written bytes replace the zeros after "bcd", so no terminator is left and the
    // comparison needs the explicit length 8.
    EXPECT_EQ(std::string(text, 8), std::string("a\nbcdxyz", 8));
    // Attached storage can't grow, unlike the stream's own, which took 1000 bytes above.
    EXPECT_EQ(kStream_Write(mem, "!", 1), kERROR_FULL);
    EXPECT_EQ(kMemory_Attach(mem, text, 6, 5, 8), kERROR_PARAMETER);
    kObject_Destroy(mem);

    EXPECT_EQ(kMemory_Length(nullptr), 0u);
    EXPECT_EQ(kMemory_Data(nullptr), nullptr);
    EXPECT_EQ(kStream_Write(nullptr, "a", 1), kERROR_PARAMETER);
    EXPECT_EQ(kMemory_Attach(nullptr, text, 0, 0, 0), kERROR_PARAMETER);
    EXPECT_EQ(kStream_Read(big.data(), b, 1), kERROR_PARAMETER);   /* not an object */
}

TEST_F(FileTest, MemorySeekRefusesOffsetsThatOverflow)
{
    kMemory mem = nullptr;
    ASSERT_EQ(kMemory_Construct(&mem, nullptr), kOK);
    ASSERT_EQ(kStream_Write(mem, "abc", 3), kOK);
    ASSERT_EQ(kStream_Seek(mem, 1, kSEEK_ORIGIN_BEGIN), kOK);
    // With length 3 and position 1, the large positive offsets overflow when added to their
    // origin: INT64_MAX - 1 + 3 is past the maximum. The INT64_MIN ones give a position far below
    // zero. Both kinds must be refused by status.
    const struct
    {
        k64s offset;
        k32s origin;
    } cases[] = {
        {INT64_MAX, kSEEK_ORIGIN_END},     {INT64_MAX, kSEEK_ORIGIN_CURRENT}, {INT64_MIN, kSEEK_ORIGIN_END},
        {INT64_MIN, kSEEK_ORIGIN_CURRENT}, {INT64_MAX - 1, kSEEK_ORIGIN_END}, {INT64_MIN, kSEEK_ORIGIN_BEGIN},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(kStream_Seek(mem, c.offset, c.origin), kERROR_PARAMETER) << c.offset << " from " << c.origin;
        // A refused seek leaves the position at 1, which also gives each case the same starting
        // point.
        EXPECT_EQ(kMemory_Position(mem), 1u);
    }
    kObject_Destroy(mem);
}

TEST_F(FileTest, ObjectsReleaseEverythingTheyTook)
{
    kAlloc counting = nullptr;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, nullptr), kOK);
    {
        kMemory mem = nullptr;
        ASSERT_EQ(kMemory_Construct(&mem, counting), kOK);
        std::vector<char> bytes(5000, 'x');
        ASSERT_EQ(kStream_Write(mem, bytes.data(), bytes.size()), kOK);
        kSerializer ser = nullptr;
        ASSERT_EQ(kSerializer_Construct(&ser, mem, nullptr, counting), kOK);
        ASSERT_EQ(kSerializer_BeginWrite(ser, kTypeOf(k32u), kFALSE), kOK);
        ASSERT_EQ(kSerializer_Write64f(ser, 1.0), kOK);
        // The test gives up its own reference here, but EndWrite and Flush below still need the
        // stream, so the serializer must hold one of its own.
        kObject_Destroy(mem);    /* the serializer keeps the stream alive */
        ASSERT_EQ(kSerializer_EndWrite(ser), kOK);
        ASSERT_EQ(kSerializer_Flush(ser), kOK);
        kObject_Destroy(ser);

        kFile file = nullptr;
        ASSERT_EQ(kFile_Construct(&file, "/user/f", 2, counting), kOK);
        kObject_Destroy(file);
        kXml xml = nullptr;
        ASSERT_EQ(kXml_LoadBytes(&xml, "<a/>", 4, counting), kOK);
        kObject_Destroy(xml);
    }
    // Counted after all the objects are destroyed and before the allocator itself goes. Any block
    // still held by the stream, serializer, file or XML document would show here.
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}
}
