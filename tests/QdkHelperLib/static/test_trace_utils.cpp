/*
 * Checks four things against real files and captured calls: the buffered user log, the filter on
 * the platform's log handler, the point list dump and the do-nothing hooks. A logged line first
 * goes to a shared buffer and reaches the file at a flush, so the log tests compare the buffer
 * count with the bytes on disk. Filename, auto-flush flag, buffer and path roots outlive a single
 * test, so the fixture sets them before each test and puts them back after it. The filter test
 * instead places a recording handler underneath the filter and looks at what gets through.
 */
#include <QdkHelperLib/QhlTraceUtils.h>

#include <kApi/kApi.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
/* A private user directory per test; the log starts empty, with its default path. */
class UserLog : public ::testing::Test
{
protected:
    // The roots have to be in place before the flush, because the log path is resolved against
    // them. The flush in turn comes before the remove: the other way round, lines left in the
    // shared buffer would end up in the file this test reads.
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and
        // pattern holds the real directory name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "qdk-userlog-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        root = pattern;
        ASSERT_EQ(kPath_SetUserRoot((root + "/user").c_str()), kOK);
        ASSERT_EQ(kPath_SetPlatformRoot((root + "/platform").c_str()), kOK);
        QhlLogSetAutoFlush(0);
        QhlLogSetFilename("/user/QdkUser.log");
        QhlLogFlush();   // whatever earlier tests left
        std::filesystem::remove(LogFile());
    }

    // Faults are cleared first, so that one still armed by a test that stopped early cannot hit
    // the cleanup. The flush must come while /user still points into the temporary directory,
    // which is why the roots are cleared after it.
    void TearDown() override
    {
        kFault_Reset();
        QhlLogSetAutoFlush(0);
        QhlLogSetFilename("/user/QdkUser.log");
        QhlLogFlush();
        kPath_SetUserRoot(nullptr);
        kPath_SetPlatformRoot(nullptr);
        // With an error code argument remove_all reports trouble there instead of throwing, so a
        // directory that cannot be deleted does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    std::string LogFile() const { return root + "/user/QdkUser.log"; }

    // Binary mode keeps \r\n as two characters, which the point list dump is compared by.
    static std::string Slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A null buffer counts as empty, so the count can be taken whether or not the list has been
    // created.
    static kSize Buffered() { return qhlLogBuffer ? kList_Count(qhlLogBuffer) : 0; }

    // Both ends are included: Lines(52, 150) is 99 lines.
    static std::string Lines(int from, int to)
    {
        std::string s;
        for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
        return s;
    }

    std::string root;
};
}

// With auto-flush off the oldest lines are dropped: of 150 lines the buffer keeps 99, so 1 to 51
// are lost and 52 to 150 reach the file. Until the flush no file is created.
TEST_F(UserLog, KeepsTheLatest99AndFlushAppendsThem)
{
    EXPECT_STREQ(qhlLogFilename, "/user/QdkUser.log");
    for (int i = 1; i <= 150; ++i) EXPECT_EQ(QhlLogf("line %d\n", i), kOK);
    EXPECT_EQ(Buffered(), 99u);
    EXPECT_FALSE(std::filesystem::exists(LogFile()));

    EXPECT_EQ(QhlLogFlush(), kOK);
    EXPECT_EQ(Buffered(), 0u);
    EXPECT_EQ(Slurp(LogFile()), Lines(52, 150));

    // The next flush appends after what the file holds.
    QhlLogf("line %d\n", 151);
    QhlLogFlush();
    EXPECT_EQ(Slurp(LogFile()), Lines(52, 151));

    // An empty buffer still opens the file and changes nothing.
    EXPECT_EQ(QhlLogFlush(), kOK);
    EXPECT_EQ(Slurp(LogFile()), Lines(52, 151));
}

// Here the hundredth line does not push out the first. It sets off the flush and is itself
// written, so the file gets 1 to 100 and the buffer ends empty.
TEST_F(UserLog, AutoFlushWritesAllHundredAtTheHundredthLine)
{
    QhlLogSetAutoFlush(1);
    for (int i = 1; i <= 99; ++i) QhlLogf("line %d\n", i);
    EXPECT_EQ(Buffered(), 99u);
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
    QhlLogf("line %d\n", 100);
    EXPECT_EQ(Buffered(), 0u);
    EXPECT_EQ(Slurp(LogFile()), Lines(1, 100));
}

// Two calls make one line in the file, because the caller has to supply the newline.
TEST_F(UserLog, NoLineEndIsAdded)
{
    QhlLogf("a");
    QhlLogf("%s=%d\n", "b", 2);
    QhlLogFlush();
    EXPECT_EQ(Slurp(LogFile()), "ab=2\n");
}

// A flush that cannot open its file still returns kOK, so the buffer count is what shows that the
// lines were kept for a later try.
TEST_F(UserLog, UnopenableLogKeepsTheBuffer)
{
    std::filesystem::create_directories(root + "/user/folder");
    const char* paths[] = {
        "/platform.log",           // outside the user directory
        "relative.log",
        "/user/../escape.log",     // climbs out
        "/user/folder",            // a directory
    };
    // Each pass ends by flushing its one line to the valid log. That empties the buffer for the
    // next path, and four paths leave four "kept" lines in the file.
    for (const char* path : paths)
    {
        QhlLogSetFilename(path);
        QhlLogf("kept\n");
        EXPECT_EQ(QhlLogFlush(), kOK) << path;
        EXPECT_EQ(Buffered(), 1u) << path;
        QhlLogSetFilename("/user/QdkUser.log");
        QhlLogFlush();
        EXPECT_EQ(Buffered(), 0u);
    }
    // These are the places the first three paths would land in if they were simply joined to a
    // root; "/user/../escape.log" would come out directly under root.
    EXPECT_FALSE(std::filesystem::exists(root + "/platform/platform.log"));
    EXPECT_FALSE(std::filesystem::exists(root + "/platform/relative.log"));
    EXPECT_FALSE(std::filesystem::exists(root + "/escape.log"));
    EXPECT_EQ(Slurp(LogFile()), "kept\nkept\nkept\nkept\n");

    // Another file in the user directory is fine.
    QhlLogSetFilename("/user/logs/other.log");
    QhlLogf("x");
    QhlLogFlush();
    EXPECT_EQ(Buffered(), 1u);   // its folder does not exist: not opened
    std::filesystem::create_directories(root + "/user/logs");
    // The "x" from the failed flush is still buffered, so it is written now without being logged
    // again.
    QhlLogFlush();
    EXPECT_EQ(Slurp(root + "/user/logs/other.log"), "x");
}

// The path has 2006 characters, of which 1023 are kept: "/user/" and 1017 times p. The cut is
// silent, as the call returns kOK.
TEST_F(UserLog, FilenameIsCutToItsBuffer)
{
    const std::string longPath = "/user/" + std::string(2000, 'p');
    EXPECT_EQ(QhlLogSetFilename(longPath.c_str()), kOK);
    EXPECT_EQ(std::string(qhlLogFilename), longPath.substr(0, 1023));
}

/* ---- the platform log filter ---------------------------------------------------------------- */

namespace
{
// A log handler is a plain function without a context argument, so what it records has to live
// outside the test. The test clears both lists before it counts.
std::vector<std::string> formats;
std::vector<std::string> messages;

// Stands in for the platform's handler. It keeps the raw format as well as the finished text, so a
// test can tell a stripped tag from a message that was formatted beforehand. Text beyond 255
// characters is cut.
kStatus Capture(const kChar* format, va_list args)
{
    formats.push_back(format);
    char text[256];
    vsnprintf(text, sizeof(text), format, args);
    messages.push_back(text);
    return kOK;
}

// LogfFx takes a va_list, which only a variadic function can build, and this wrapper also hands
// back its status.
kStatus CallFilter(const kChar* format, ...)
{
    va_list args;
    va_start(args, format);
    kStatus status = LogfFx(format, args);
    va_end(args);
    return status;
}
}

// Capture must be installed before the override, which saves the current handler as
// originalLogffx. The second override must leave that alone: if it saved LogfFx as its own
// original, the filter would pass messages to itself without end.
TEST(UserLogFilter, PassesTaggedMessagesWithTheirArguments)
{
    ASSERT_EQ(kCoreLib_SetLogfHandler(Capture), kOK);
    EXPECT_EQ(QhlOverrideLogHandler(), kOK);
    EXPECT_EQ(xkCoreLib_logfFx, (kLogfFx)LogfFx);
    EXPECT_EQ(originalLogffx, (kLogfFx)Capture);
    EXPECT_EQ(QhlOverrideLogHandler(), kOK);   // again: nothing changes
    EXPECT_EQ(originalLogffx, (kLogfFx)Capture);

    formats.clear();
    messages.clear();
    // Of these four calls only this one passes. The tag and its space are taken off the format,
    // while the arguments go on unchanged.
    kLogf("QdkLog: value %d of %s at %.2f", 42, "gauge", 1.5);
    kLogf("platform message %d", 7);
    kLogf("note QdkLog: %d", 8);   // the tag counts only at the start
    kLogf("QdkLog:missing space");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(formats[0], "value %d of %s at %.2f");
    EXPECT_EQ(messages[0], "value 42 of gauge at 1.50");

    // Called directly, it returns the status of formatting the message.
    EXPECT_EQ(CallFilter("QdkLog: %s", "direct"), kOK);
    EXPECT_EQ(messages.back(), "direct");
    // This format has no tag, yet the overflow is reported, so the text is formatted even for a
    // message that is not passed on.
    const std::string huge(20000, 'h');
    EXPECT_EQ(CallFilter("%s", huge.c_str()), kERROR_OVERFLOW);

    // The handler is shared by the whole process, so Capture is taken out before other tests run.
    kCoreLib_SetLogfHandler(nullptr);
}

/* ---- point list dump ------------------------------------------------------------------------ */

TEST_F(UserLog, PointListDump)
{
    kArrayList points = nullptr;
    ASSERT_EQ(kArrayList_Construct(&points, kTypeOf(kPoint3d64f), 2, kNULL), kOK);
    const kPoint3d64f p1{1, 2, 3}, p2{4, 5, 6};
    kArrayList_Add(points, &p1);
    kArrayList_Add(points, &p2);

    // The file is written sideways, with a row for each coordinate and a column for each point.
    // Points (1,2,3) and (4,5,6) therefore give the rows 1,4 then 2,5 then 3,6, each ended by
    // \r\n.
    EXPECT_EQ(QhlLogPointList3dToFile(nullptr, points, "/user/points.txt"), kOK);
    EXPECT_EQ(Slurp(root + "/user/points.txt"),
              "1.000000,4.000000\r\n2.000000,5.000000\r\n3.000000,6.000000\r\n");

    // A second dump starts again at the beginning.
    kArrayList_RemoveLast(points, nullptr);
    // The second dump is shorter than the first, so any bytes left over from the old file would
    // show up here.
    EXPECT_EQ(QhlLogPointList3dToFile(nullptr, points, "/user/points.txt"), kOK);
    EXPECT_EQ(Slurp(root + "/user/points.txt"), "1.000000\r\n2.000000\r\n3.000000\r\n");

    kArrayList empty = nullptr, other = nullptr;
    ASSERT_EQ(kArrayList_Construct(&empty, kTypeOf(kPoint3d64f), 0, kNULL), kOK);
    ASSERT_EQ(kArrayList_Construct(&other, kTypeOf(kPoint32s), 0, kNULL), kOK);
    EXPECT_EQ(QhlLogPointList3dToFile(nullptr, empty, "/user/empty.txt"), kOK);
    // Slurp returns an empty string for a missing file too, so existence needs its own check.
    EXPECT_TRUE(std::filesystem::exists(root + "/user/empty.txt"));
    EXPECT_EQ(Slurp(root + "/user/empty.txt"), "");

    // A null list is accepted with kOK but creates no file, unlike an empty list.
    EXPECT_EQ(QhlLogPointList3dToFile(nullptr, nullptr, "/user/none.txt"), kOK);
    EXPECT_FALSE(std::filesystem::exists(root + "/user/none.txt"));
    EXPECT_EQ(QhlLogPointList3dToFile(nullptr, points, "/outside.txt"), kERROR_PERMISSION);
    EXPECT_EQ(QhlLogPointList3dToFile(nullptr, points, "/user/../outside.txt"), kERROR_PERMISSION);
    EXPECT_FALSE(std::filesystem::exists(root + "/platform/outside.txt"));
    EXPECT_EQ(QhlLogPointList3dToFile(nullptr, other, "/user/other.txt"), kERROR_FORMAT);
    // Only a negative status is required here; the exact code is left open.
    EXPECT_LT(QhlLogPointList3dToFile(nullptr, points, "/user/missing/dir.txt"), 0);   // its folder does not exist

    // The armed status must come back to the caller unchanged. The reset after it keeps this fault
    // out of the close check that follows.
    kFault_Arm("kFile_Write", 2, kERROR_IO);
    EXPECT_EQ(QhlLogPointList3dToFile(nullptr, points, "/user/fails.txt"), kERROR_IO);
    kFault_Reset();
    // Data may reach the disk only at the close, so a failed close counts as a failed dump even
    // after good writes.
    kFault_Arm("kFile_Close", 1, kERROR_IO);
    EXPECT_EQ(QhlLogPointList3dToFile(nullptr, points, "/user/close.txt"), kERROR_IO);
    kFault_Reset();

    kObject_Destroy(points);
    kObject_Destroy(empty);
    kObject_Destroy(other);
}

// The hooks accept calls with and without arguments; the return status is what is checked.
TEST(UserLogHooks, DoNothing)
{
    EXPECT_EQ(QhlTrace(), kOK);
    EXPECT_EQ(QhlTrace("anything", 1, 2.0), kOK);
    EXPECT_EQ(QhlAssert(), kOK);
    EXPECT_EQ(QhlAssertStop(), kOK);
    EXPECT_EQ(QhlCheckandCreateFolder(), kOK);
}
