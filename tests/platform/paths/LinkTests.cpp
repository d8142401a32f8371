/* Symbolic links below the user directory never lead a platform call outside it: every call that
 * names a link, or a path through one, is refused with kERROR_PERMISSION and touches nothing
 * outside; deleting a directory removes the links in it as links. Each case runs twice: with
 * openat2 where the kernel has it, and with the component walk (QDK_PATH_WALK=1). */
#include <QdkHelperLib/QhlImageUtils.h>
#include <Qdk/QdkUtils.h>
#include <kApi/kApi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
// Takes a host path, not a "/user/..." one. A file that can't be opened yields an empty string, so
// comparing with "secret" or "kept" also fails when the file is gone.
std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Missing parent directories are made first, because ofstream doesn't create them. The stream is a
// temporary, closed at the end of its statement, so the bytes are written out before the caller
// goes on.
void Spill(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The parameter picks the path mode: true for the component walk, false for openat2. Each test
// gets its own fresh tree, but the environment variable and the user root belong to the whole
// process, so two of these tests can't run side by side in one process.
class LinkTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // Both modes set the variable, and the last argument overwrites an inherited value, so the
        // caller's environment can't decide which mode is tested.
        setenv("QDK_PATH_WALK", GetParam() ? "1" : "0", 1);
        std::string pattern = (fs::temp_directory_path() / "qdk-links-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so pattern holds the real directory name
        // only after this call.
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        top = pattern;
        // The user directory is itself reached through a link: the host may choose that.
        fs::create_directories(top / "real-user");
        fs::create_directory_symlink(top / "real-user", top / "user");
        // The tests reach the same directory in two ways: platform calls use "/user/...", while
        // the checks use this real host path and so don't depend on the code under test.
        user = top / "real-user";
        outside = top / "outside";
        Spill(outside / "secret.txt", "secret");
        fs::create_directories(outside / "keep");
        Spill(outside / "keep" / "file.txt", "kept");
        fs::create_directory_symlink(outside, user / "out");          // a directory link
        fs::create_symlink(outside / "secret.txt", user / "f.txt");   // a file link
        // The target is never created. A write that followed this link would make none.txt appear
        // outside, which ExpectOutsideIntact looks for.
        fs::create_symlink(outside / "none.txt", user / "dangling.txt");
        ASSERT_EQ(kPath_SetUserRoot((top / "user").c_str()), kOK);
        kFault_Reset();
    }

    void TearDown() override
    {
        kPath_SetUserRoot(nullptr);
        unsetenv("QDK_PATH_WALK");
        std::error_code ec;
        // remove_all deletes symbolic links without following them, and the error_code overload
        // keeps a failed cleanup from throwing.
        fs::remove_all(top, ec);
    }

    /* Nothing outside changed. */
    void ExpectOutsideIntact()
    {
        EXPECT_EQ(Slurp(outside / "secret.txt"), "secret");
        EXPECT_EQ(Slurp(outside / "keep" / "file.txt"), "kept");
        EXPECT_FALSE(fs::exists(outside / "none.txt"));
        // The three entries are secret.txt, keep and keep/file.txt. The count catches stray files
        // under names that the checks above don't know, such as new.txt or a.xml.
        size_t entries = 0;
        for (auto it = fs::recursive_directory_iterator(outside); it != fs::recursive_directory_iterator(); ++it) ++entries;
        EXPECT_EQ(entries, 3u) << "something was written outside";
    }

    fs::path top, user, outside;
};

// Passes back the load's own status. The buffer is released through the application allocator,
// matching the kNULL allocator given to kFile_Load; data stays null if nothing was allocated.
kStatus LoadStatus(const char* path)
{
    void* data = nullptr;
    kSize size = 0;
    kStatus status = kFile_Load(path, &data, &size, kNULL);
    if (data) kAlloc_Free(kAlloc_App(), data);
    return status;
}

kStatus OpenStatus(const char* path, k32s mode)
{
    kFile file = nullptr;
    kStatus status = kFile_Construct(&file, path, mode, kNULL);
    if (file) kObject_Destroy(file);
    return status;
}

// Saves only if the four bytes of "<a/>" parse; otherwise the parse status comes back, so a bad
// document isn't mistaken for a refused path.
kStatus XmlSave(const char* path)
{
    kXml xml = nullptr;
    kStatus status = kXml_LoadBytes(&xml, "<a/>", 4, kNULL);
    if (status == kOK) status = kXml_Save(xml, path);
    if (xml) kObject_Destroy(xml);
    return status;
}

kStatus XmlLoad(const char* path)
{
    kXml xml = nullptr;
    kStatus status = kXml_Load(&xml, path, kNULL);
    if (xml) kObject_Destroy(xml);
    return status;
}

// The result has two meanings: a kStatus from kImage_Export, but the PNG writer's own 1 or 0 when
// png is true. That is why the PNG case is checked apart from the table of refused calls.
kStatus ImageSave(const char* path, bool png)
{
    kImage image = nullptr;
    kStatus status = kImage_Construct(&image, kTypeOf(k8u), 4, 3, kNULL);
    if (status != kOK) return status;
    status = png ? QhlImageSavePng(image, path) : kImage_Export(image, path);
    kObject_Destroy(image);
    return status;
}

kStatus ReadContent(const char* path)
{
    QdkFileContent content = nullptr;
    kStatus status = QdkFile_Read(path, &content);
    if (content) kObject_Destroy(content);
    return status;
}

// The list can hold kString objects, hence kObject_Dispose here where the other helpers use
// kObject_Destroy.
kStatus ListStatus(const char* path)
{
    kArrayList list = nullptr;
    kArrayList_Construct(&list, kTypeOf(kString), 0, kNULL);
    kStatus status = kDirectory_ListFiles(path, list);
    kObject_Dispose(list);
    return status;
}

TEST_P(LinkTest, EveryCallThroughALinkIsRefused)
{
    // The calls are wrapped in lambdas so that none runs before the loop. They share one directory
    // and run in table order, so a call that wrongly succeeds can also upset later cases; the text
    // in what tells them apart.
    struct Case
    {
        const char* what;
        std::function<kStatus()> call;
    };
    const Case cases[] = {
        {"load a file link", [] { return LoadStatus("/user/f.txt"); }},
        {"load through a directory link", [] { return LoadStatus("/user/out/secret.txt"); }},
        {"read content through a link", [] { return ReadContent("/user/out/secret.txt"); }},
        {"read content of a file link", [] { return ReadContent("/user/f.txt"); }},
        {"open a link for update", [] { return OpenStatus("/user/f.txt", 5); }},
        {"append to a link", [] { return OpenStatus("/user/f.txt", 6); }},
        {"write a dangling link", [] { return OpenStatus("/user/dangling.txt", kFILE_MODE_WRITE); }},
        {"save through a directory link", [] { return kFile_Save("/user/out/new.txt", "x", 1); }},
        {"save over a file link", [] { return kFile_Save("/user/f.txt", "x", 1); }},
        {"copy from a link", [] { return kFile_Copy("/user/f.txt", "/user/copy.txt"); }},
        {"copy into a directory link", [] { return kFile_Copy("/user/plain.txt", "/user/out/copy.txt"); }},
        {"copy over a file link", [] { return kFile_Copy("/user/plain.txt", "/user/f.txt"); }},
        {"move a link", [] { return kFile_Move("/user/f.txt", "/user/moved.txt"); }},
        {"move into a directory link", [] { return kFile_Move("/user/plain.txt", "/user/out/moved.txt"); }},
        {"delete a file link", [] { return kFile_Delete("/user/f.txt"); }},
        {"delete through a link", [] { return kFile_Delete("/user/out/secret.txt"); }},
        {"delete a directory link", [] { return kDirectory_Delete("/user/out"); }},
        {"delete a directory through a link", [] { return kDirectory_Delete("/user/out/keep"); }},
        {"create through a link", [] { return kDirectory_Create("/user/out/sub/deeper"); }},
        {"list a directory link", [] { return ListStatus("/user/out"); }},
        {"xml save through a link", [] { return XmlSave("/user/out/a.xml"); }},
        {"xml save over a link", [] { return XmlSave("/user/f.txt"); }},
        {"xml load through a link", [] { return XmlLoad("/user/out/secret.txt"); }},
        {"image export through a link", [] { return ImageSave("/user/out/a.bmp", false); }},
    };
    // A real source file, so that copying or moving it can be refused only because of the link at
    // the destination.
    Spill(user / "plain.txt", "plain");
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.call(), kERROR_PERMISSION) << c.what;
    }
    EXPECT_EQ(ImageSave("/user/out/a.png", true), 0);   // the PNG writer's own failure value
    ExpectOutsideIntact();
    // The refused moves must leave their source in place with its content.
    EXPECT_EQ(Slurp(user / "plain.txt"), "plain");
    // is_symlink looks at the entry itself, so this fails if a delete removed the link or a save
    // replaced it with a regular file.
    EXPECT_TRUE(fs::is_symlink(user / "out"));
    EXPECT_TRUE(fs::is_symlink(user / "f.txt"));
    // Queries see no file and no directory behind a link.
    EXPECT_FALSE(kFile_Exists("/user/f.txt"));
    // secret.txt does exist outside, so a query that followed the link would answer true.
    EXPECT_FALSE(kFile_Exists("/user/out/secret.txt"));
    EXPECT_FALSE(kDirectory_Exists("/user/out"));
}

TEST_P(LinkTest, DeletingADirectoryRemovesItsLinksAsLinks)
{
    fs::create_directories(user / "tree" / "sub");
    Spill(user / "tree" / "sub" / "own.txt", "own");
    // One link to a directory lies two levels down and one to a file at the top of the tree. A
    // recursive delete that followed them would empty keep or remove secret.txt.
    fs::create_directory_symlink(outside, user / "tree" / "sub" / "away");
    fs::create_symlink(outside / "secret.txt", user / "tree" / "secret-link");
    ASSERT_EQ(kDirectory_Delete("/user/tree"), kOK);
    EXPECT_FALSE(fs::exists(fs::symlink_status(user / "tree")));
    ExpectOutsideIntact();
}

TEST_P(LinkTest, PlainFilesAndDirectoriesStillWork)
{
    // Links are left out of listings; real entries are all there.
    ASSERT_EQ(kDirectory_Create("/user/a/b/c"), kOK);
    ASSERT_EQ(kFile_Save("/user/a/b/c/x.txt", "xyz", 3), kOK);
    EXPECT_EQ(Slurp(user / "a" / "b" / "c" / "x.txt"), "xyz");
    // x.txt is copied to y.txt, which is then moved to b/z.txt, so reading "xyz" from z.txt checks
    // both steps.
    ASSERT_EQ(kFile_Copy("/user/a/b/c/x.txt", "/user/a/y.txt"), kOK);
    ASSERT_EQ(kFile_Move("/user/a/y.txt", "/user/a/b/z.txt"), kOK);
    EXPECT_EQ(Slurp(user / "a" / "b" / "z.txt"), "xyz");
    EXPECT_EQ(XmlSave("/user/a/d.xml"), kOK);
    EXPECT_EQ(XmlLoad("/user/a/d.xml"), kOK);
    EXPECT_EQ(ImageSave("/user/a/i.png", true), 1);   // the PNG writer reports 1 when written
    EXPECT_EQ(ReadContent("/user/a/b/z.txt"), kOK);

    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Construct(&list, kTypeOf(kString), 0, kNULL), kOK);
    ASSERT_EQ(kDirectory_ListEntries("/user", nullptr, list), kOK);
    std::string names;
    for (kSize i = 0; i < kArrayList_Count(list); ++i)
        names += std::string(kString_Chars(*(kString*)kArrayList_At(list, i))) + " ";
    // /user also holds out, f.txt and dangling.txt from SetUp, and all three must be missing here.
    // The trailing space comes from the separator added after each name.
    EXPECT_EQ(names, "a ");
    kObject_Dispose(list);

    EXPECT_EQ(kFile_Delete("/user/a/b/z.txt"), kOK);
    // The directory still holds x.txt, d.xml and i.png, so this also covers deleting a tree that
    // isn't empty.
    EXPECT_EQ(kDirectory_Delete("/user/a"), kOK);
    EXPECT_FALSE(fs::exists(user / "a"));
    // The user root itself can't be deleted, even though it is a plain path to the caller.
    EXPECT_EQ(kDirectory_Delete("/user"), kERROR_PERMISSION);
    // A missing file keeps its own error, so kERROR_PERMISSION isn't just the answer to every
    // failed load.
    EXPECT_EQ(LoadStatus("/user/missing.txt"), kERROR_NOT_FOUND);
    ExpectOutsideIntact();
}

// The lambda turns the bool into a readable suffix, so a failure shows its mode, as in
// Modes/LinkTest.PlainFilesAndDirectoriesStillWork/Walk.
INSTANTIATE_TEST_SUITE_P(Modes, LinkTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Walk" : "Openat2"; });
}
