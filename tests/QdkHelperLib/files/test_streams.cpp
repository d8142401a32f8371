/*
 * Checks reading lines from a stream and writing formatted text to one, with memory objects and a
 * real file as streams. The reader returns kOK for each piece and 0 at the end, so it can drive a
 * loop, and it leaves the position right after the bytes it handed out. The writer formats first
 * and writes second, so it can report a length even without a stream.
 */
#include <QdkHelperLib/QhlFileUtils.h>

#include "FilesRig.h"

#include <kApi/kFile.h>
#include <kApi/kMemory.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
kMemory MemoryWith(const std::string& bytes)
{
    kMemory memory = kNULL;
    EXPECT_EQ(kMemory_Construct(&memory, kNULL), kOK);
    EXPECT_EQ(kMemory_Write(memory, bytes.data(), bytes.size()), kOK);
    // Writing leaves the position at the end, so without this seek the first read would find
    // nothing. The caller destroys the object.
    EXPECT_EQ(kMemory_Seek(memory, 0, kSEEK_ORIGIN_BEGIN), kOK);
    return memory;
}
}

TEST(StreamReadLine, KeepsTheNewlineAndLeavesTheStreamAfterIt)
{
    kMemory memory = MemoryWith("ab\ncd");
    char line[16];
    // Filled with non-zero bytes so that the string checks depend on the terminator the reader
    // writes.
    std::memset(line, 'x', sizeof(line));
    EXPECT_EQ(QhlStreamReadLine(memory, line, sizeof(line)), kOK);
    EXPECT_STREQ(line, "ab\n");
    EXPECT_EQ(kMemory_Position(memory), 3u);
    EXPECT_EQ(QhlStreamReadLine(memory, line, sizeof(line)), kOK);
    EXPECT_STREQ(line, "cd");
    EXPECT_EQ(QhlStreamReadLine(memory, line, sizeof(line)), 0);
    kObject_Destroy(memory);

    memory = MemoryWith("ab\ncd");
    char three[3];
    // Three bytes hold two characters and the terminator, so the line is split: "ab" now, and its
    // newline alone from the next call.
    EXPECT_EQ(QhlStreamReadLine(memory, three, sizeof(three)), kOK);
    EXPECT_STREQ(three, "ab");
    EXPECT_EQ(kMemory_Position(memory), 2u);
    EXPECT_EQ(QhlStreamReadLine(memory, three, sizeof(three)), kOK);
    EXPECT_STREQ(three, "\n");
    EXPECT_EQ(kMemory_Position(memory), 3u);

    /* Capacities that hold no byte besides the terminator read nothing and write nothing. */
    char guard[2] = {'g', 'g'};
    // "cd" is still unread at position 3, so the 0 comes from the capacity and not from the end of
    // the stream.
    EXPECT_EQ(QhlStreamReadLine(memory, guard, 1), 0);
    EXPECT_EQ(QhlStreamReadLine(memory, guard + 1, 0), 0);
    EXPECT_EQ(guard[0], 'g');
    EXPECT_EQ(guard[1], 'g');
    EXPECT_EQ(kMemory_Position(memory), 3u);
    kObject_Destroy(memory);
}

TEST(StreamReadLine, ReadsLinesFromAFile)
{
    filestest::UserDir dir;
    const std::string text = "first line\nsecond\n\nlast";
    ASSERT_EQ(kFile_Save("/user/lines.txt", text.data(), text.size()), kOK);
    kFile file = kNULL;
    ASSERT_EQ(kFile_Construct(&file, "/user/lines.txt", kFILE_MODE_READ, kNULL), kOK);
    char line[64];
    std::string all;
    int lines = 0;
    // The empty third line arrives as "\n" and counts as a line, giving four. As newlines are
    // kept, joining the pieces restores the text exactly.
    while (QhlStreamReadLine(file, line, sizeof(line)) == kOK)
    {
        all += line;
        ++lines;
    }
    EXPECT_EQ(all, text);
    EXPECT_EQ(lines, 4);
    kObject_Destroy(file);
}

TEST(StreamPrintf, FormatsWritesAndReportsTheLength)
{
    kMemory memory = kNULL;
    ASSERT_EQ(kMemory_Construct(&memory, kNULL), kOK);
    kSize length = 0;
    EXPECT_EQ(QhlStreamPrintf(memory, &length, "%s-%04d;", "Master", 7), kOK);
    EXPECT_EQ(length, 12u);
    // A null stream means format only. The length is replaced, not added to: 12 for "Master-0007;"
    // and then 5.
    EXPECT_EQ(QhlStreamPrintf(kNULL, &length, "%d", 12345), kOK);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(QhlStreamPrintf(memory, nullptr, "%c", 'z'), kOK);
    EXPECT_EQ(std::string(static_cast<const char*>(kMemory_Data(memory)), kMemory_Length(memory)), "Master-0007;z");

    /* Long text is cut to the buffer. */
    std::string big(20000, 'q');
    EXPECT_EQ(QhlStreamPrintf(kNULL, &length, "%s", big.c_str()), kOK);
    // Cutting is not an error: the status stays kOK, and the length is that of the cut text, 10239
    // characters and not 20000.
    EXPECT_EQ(length, 10239u);

    /* A stream without room reports its write's status. */
    char block[4];
    kMemory fixed = kNULL;
    ASSERT_EQ(kMemory_Construct(&fixed, kNULL), kOK);
    // The stream is limited to the four bytes of block, and the eight of "too long" do not fit.
    ASSERT_EQ(kMemory_Attach(fixed, block, 0, 0, sizeof(block)), kOK);
    EXPECT_EQ(QhlStreamPrintf(fixed, &length, "%s", "too long"), kERROR_FULL);
    kObject_Destroy(fixed);
    kObject_Destroy(memory);
}
