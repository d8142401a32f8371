/*
 * Checks how user-file paths are put together, numbered and refused, and which extensions a file
 * kind accepts. Paths come out as "/user/" followed by prefix, tool id, name and extension, where
 * the parts that were given are joined by dashes and one dot. The convert functions only form
 * text, while the create functions also look into the directory for the first number not in use,
 * so those tests need a live UserDir. A result of 1 means a usable path and 0 a refused one, even
 * when the buffer holds text.
 */
#include <QdkHelperLib/QhlFileUtils.h>

#include "FilesRig.h"

#include <Qdk/QdkTool.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using filestest::UserDir;

TEST(UserPaths, BuildUnderUserWhateverTheFolder)
{
    char out[256];
    for (const char* folder : {"/user", "/tmp/elsewhere", ""})
    {
        EXPECT_EQ(QhlConvertFilename(folder, "a", "kdat", out, sizeof(out)), 1);
        EXPECT_STREQ(out, "/user/a.kdat");
        // The dot may be given or left out, and the path gets one either way. An empty extension
        // adds no dot at all.
        EXPECT_EQ(QhlConvertFilename(folder, "a", ".kdat", out, sizeof(out)), 1);
        EXPECT_STREQ(out, "/user/a.kdat");
        EXPECT_EQ(QhlConvertFilename(folder, "a", "", out, sizeof(out)), 1);
        EXPECT_STREQ(out, "/user/a");
        EXPECT_EQ(QhlConvertFilenameWithPrefix(folder, "finch", "Master", "kdat", out, sizeof(out)), 1);
        EXPECT_STREQ(out, "/user/finch-Master.kdat");
        EXPECT_EQ(QhlConvertFilenameWithPrefix(folder, "finch", "Master", "", out, sizeof(out)), 1);
        EXPECT_STREQ(out, "/user/finch-Master");
        EXPECT_EQ(QhlConvertFilenameForTool(folder, "finch", 3, "Master", ".png", out, sizeof(out)), 1);
        EXPECT_STREQ(out, "/user/finch-3-Master.png");
        // The id is printed with its sign, so -2 after the joining dash gives "--2".
        EXPECT_EQ(QhlConvertFilenameForTool(folder, "finch", -2, "Master", "", out, sizeof(out)), 1);
        EXPECT_STREQ(out, "/user/finch--2-Master");
    }
    EXPECT_EQ(QhlGetFolder(nullptr, out, sizeof(out)), 1);
    EXPECT_STREQ(out, "/user");
}

TEST(UserPaths, ToolFormsUseTypeNameAndInstanceId)
{
    filestest::Tool tool("finch");
    char out[256];
    EXPECT_EQ(QhlConvertToolFilename(tool.tool, kFALSE, "/user", "Master", "kdat", out, sizeof(out)), 1);
    EXPECT_STREQ(out, "/user/finch-Master.kdat");
    EXPECT_EQ(QhlConvertToolFilename(tool.tool, kTRUE, "/user", "Master", "kdat", out, sizeof(out)), 1);
    EXPECT_EQ(std::string(out), "/user/finch-" + std::to_string(QdkTool_ToolId(tool.tool)) + "-Master.kdat");
}

/* A path that does not fit, or a part that would reach outside the flat folder, is no path. */
TEST(UserPaths, CutOrEscapingPathsAreRefused)
{
    char small[12];
    // The full path has 19 characters and the buffer takes 11 plus the terminator. The cut text
    // "/user/abcde" is left behind, so callers must go by the result 0.
    EXPECT_EQ(QhlConvertFilename("/user", "abcdefgh", "kdat", small, sizeof(small)), 0);
    EXPECT_STREQ(small, "/user/abcde");
    // The path would take 266 characters and fit in 512 bytes, yet it is refused, so the caller's
    // buffer is not the only limit.
    std::string longName(260, 'n');
    char out[512];
    EXPECT_EQ(QhlConvertFilename("/user", longName.c_str(), "", out, sizeof(out)), 0);

    struct Case
    {
        const char* prefix;
        const char* name;
        const char* extension;
    } cases[] = {{"finch", "../x", "kdat"}, {"finch", "a/b", "kdat"}, {"../..", "a", "kdat"}, {"finch", "a", "x/y"}};
    // A separator is tried in the prefix, the name and the extension in turn. Unlike a path that
    // is cut, these leave an empty buffer.
    for (const Case& c : cases)
    {
        EXPECT_EQ(QhlConvertFilenameWithPrefix("/user", c.prefix, c.name, c.extension, out, sizeof(out)), 0);
        EXPECT_STREQ(out, "");
        EXPECT_EQ(QhlConvertFilenameForTool("/user", c.prefix, 1, c.name, c.extension, out, sizeof(out)), 0);
        EXPECT_STREQ(out, "");
    }
    // The finished file name is what counts: ".." alone means the parent folder, but with an
    // extension it becomes the ordinary name "...kdat".
    EXPECT_EQ(QhlConvertFilename("/user", "..", "", out, sizeof(out)), 0);
    EXPECT_EQ(QhlConvertFilename("/user", "../secret", "", out, sizeof(out)), 0);
    EXPECT_EQ(QhlConvertFilename("/user", "..", "kdat", out, sizeof(out)), 1);   /* the file "...kdat" */
    EXPECT_EQ(QhlConvertFilename("/user", "a", "kdat", nullptr, 0), kERROR_PARAMETER);
}

TEST(NumberedNames, FirstFreeNumberIsTaken)
{
    UserDir dir;
    char out[256];
    EXPECT_EQ(QhlCreateFilenameWithPrefix("/user", "finch", "Master", "kdat", out, sizeof(out)), 1);
    EXPECT_STREQ(out, "/user/finch-Master-0000.kdat");
    dir.Touch("finch-Master-0000.kdat");
    dir.Touch("finch-Master-0001.kdat");
    dir.Touch("finch-Master-0003.kdat");
    // Numbers 0, 1 and 3 are taken, so the gap at 2 is filled before 4 is considered. No file is
    // created by the call, which is why the tool form below gets 0002 again.
    EXPECT_EQ(QhlCreateFilenameWithPrefix("/user", "finch", "Master", "kdat", out, sizeof(out)), 1);
    EXPECT_STREQ(out, "/user/finch-Master-0002.kdat");
    EXPECT_EQ(QhlCreateFilename("/tmp", "Master", "", out, sizeof(out)), 1);
    EXPECT_STREQ(out, "/user/Master-0000");

    filestest::Tool tool("finch");
    EXPECT_EQ(QhlCreateToolFilename(tool.tool, kFALSE, "/user", "Master", ".kdat", out, sizeof(out)), 1);
    EXPECT_STREQ(out, "/user/finch-Master-0002.kdat");
    // With the tool id in the name the numbering is separate and starts at 0000.
    EXPECT_EQ(QhlCreateToolFilename(tool.tool, kTRUE, "/user", "Master", "kdat", out, sizeof(out)), 1);
    EXPECT_EQ(std::string(out), "/user/finch-" + std::to_string(QdkTool_ToolId(tool.tool)) + "-Master-0000.kdat");

    /* A name that would be cut is not looked up at all. */
    char small[20];
    EXPECT_EQ(QhlCreateFilenameWithPrefix("/user", "finch", "Master", "kdat", small, sizeof(small)), 0);
}

TEST(NumberedNames, LastNumberAndExhaustion)
{
    UserDir dir;
    char name[64];
    // Fills 0000 to 9998 and leaves 9999 as the single free number. Once that is taken too, the
    // result is 0 and the buffer still holds the last name tried, which belongs to an existing
    // file.
    for (int n = 0; n < 9999; ++n)
    {
        std::snprintf(name, sizeof(name), "m-%04d", n);
        dir.Touch(name);
    }
    char out[256];
    EXPECT_EQ(QhlCreateFilename("/user", "m", "", out, sizeof(out)), 1);
    EXPECT_STREQ(out, "/user/m-9999");
    dir.Touch("m-9999");
    EXPECT_EQ(QhlCreateFilename("/user", "m", "", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/user/m-9999");
}

TEST(FileKinds, ExtensionOfTheKind)
{
    struct Case
    {
        const char* name;
        k32s kind;
        k32s result;
    } cases[] = {{"a.kdat", 1, 1}, {"a.kdat", 2, 1}, {".kdat", 1, 0}, {"a.kdat", 0, 0}, {"a", 7, 1},
                 {"", 7, 0},       {"a.png", 1, 0},  {"akdat", 1, 0}, {"a.kdat.x", 2, 0}, {"x.KDAT", 1, 0}};
    // The extension must come last, after a dot and at least one character, in the same case:
    // ".kdat", "akdat", "a.kdat.x" and "x.KDAT" all fail. Kind 7 accepts the bare "a" but not an
    // empty name.
    for (const Case& c : cases) EXPECT_EQ(QhlCheckExtension(c.name, c.kind), c.result) << c.name << " " << c.kind;
    // A null name has its own result, -999, which comes before any look at the kind.
    EXPECT_EQ(QhlCheckExtension(nullptr, 1), -999);
    EXPECT_EQ(QhlCheckExtension(nullptr, 0), -999);
}
