/*
 * Checks the listings of user files and the integer parameter that offers such a listing as its
 * options. Tests that need files map "/user" to a scratch directory through UserDir, create files
 * there and compare what the Qhl functions return with a listing that Expected computes from the
 * same directory. In the parameter tests the order of calls matters: an update fills the options
 * and brings the index into range, and select, get and delete then work through that index. A
 * delete is refused once the file at the index is no longer the one shown. Live-object counts
 * check that temporary lists are released.
 */
#include <QdkHelperLib/QhlFileUtils.h>

#include "FilesRig.h"

#include <Qdk/QdkTool.h>
#include <kApi/kArrayList.h>
#include <kApi/kFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using filestest::Params;
using filestest::Texts;
using filestest::UserDir;

namespace
{
using Strings = std::vector<std::string>;

/* The directory's names holding every word, in natural order (ties by bytes). */
Strings Expected(const UserDir& dir, const Strings& words)
{
    Strings names;
    for (const auto& n : dir.Names())
    {
        // With no words the loop leaves keep true, so an empty word list means no filter. A word
        // counts wherever it occurs: "xkdatfinch" passes both "finch" and "kdat".
        bool keep = true;
        for (const auto& w : words) keep = keep && n.find(w) != std::string::npos;
        if (keep) names.push_back(n);
    }
    // Names() promises no order and std::sort is not stable, so names that compare equal, such as
    // "finch-Master-0001.kdat" and "finch-Master-1.kdat", need the byte comparison to get a fixed
    // place.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int c = alphanum_comp(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

// Copies the texts out before the list is destroyed, so a test can compare a returned list in one
// expression without keeping a handle to release.
Strings Take(kArrayList list)
{
    Strings texts = Texts(list);
    filestest::ReleaseList(list);
    return texts;
}

// Builds the options an update should leave: the index of a name is its option value. An empty
// listing still gives one entry, (0, "None"), so index 0 has something to refer to.
std::vector<std::pair<k32s, std::string>> OptionsOf(const Strings& names)
{
    std::vector<std::pair<k32s, std::string>> options;
    for (size_t i = 0; i < names.size(); ++i) options.emplace_back((k32s)i, names[i]);
    if (names.empty()) options.emplace_back(0, "None");
    return options;
}

// Creates the names out of order and mixes in near misses: "wren-Master-0000.kdat" lacks the
// prefix, "finch-notes.txt" lacks the extension, and "xkdatfinch" holds both words but neither as
// a real prefix nor as an extension.
void Fill(const UserDir& dir)
{
    for (const char* n : {"finch-Master-0010.kdat", "finch-Master-0002.kdat", "finch-Master-0001.kdat", "finch-7-a.kdat",
                          "wren-Master-0000.kdat", "finch-notes.txt", "xkdatfinch", "other.png", "finch-Master-1.kdat"})
        dir.Touch(n);
}
}

TEST(FileListings, MatchTheDirectoryFilteredAndSorted)
{
    UserDir dir;
    Fill(dir);
    EXPECT_EQ(Take(QhlEnumerateFiles("/user", nullptr)), Expected(dir, {}));
    EXPECT_EQ(Take(QhlEnumerateFiles("/user", "")), Expected(dir, {}));
    // The folder argument does not choose the directory: "/elsewhere" gives the listing of
    // "/user".
    EXPECT_EQ(Take(QhlEnumerateFiles("/elsewhere", "kdat")), Expected(dir, {"kdat"}));
    EXPECT_EQ(Take(QhlEnumerateFilesWithPrefix("/user", "finch", "kdat")), Expected(dir, {"finch", "kdat"}));
    /* The words are substrings anywhere, so swapping them gives the same list. */
    EXPECT_EQ(Take(QhlEnumerateFilesWithPrefix("/user", "kdat", "finch")), Expected(dir, {"finch", "kdat"}));
    // The tool number is matched together with its dashes, as "finch-7-", so among these files
    // just "finch-7-a.kdat" qualifies.
    EXPECT_EQ(Take(QhlEnumerateFilesForTool("/user", "finch", 7, "kdat")), Expected(dir, {"finch-7-", "kdat"}));
    EXPECT_EQ(Take(QhlEnumerateFilesWithPrefix2("/user", "/other", "finch", "kdat")), Expected(dir, {"finch", "kdat"}));
    // Naming the same folder twice must not list a file twice.
    EXPECT_EQ(Take(QhlEnumerateFiles2("/user", "/user", "png")), Strings{"other.png"});

    filestest::Tool tool("finch");
    EXPECT_EQ(Take(QhlEnumerateToolFiles(tool.tool, kFALSE, "/user", "kdat")), Expected(dir, {"finch", "kdat"}));
    // The tool's id is known only once the tool exists, so the matching file is added here and its
    // name built from that id. The check above without the id has already run on the smaller set.
    dir.Touch("finch-" + std::to_string(QdkTool_ToolId(tool.tool)) + "-b.kdat");
    EXPECT_EQ(Take(QhlEnumerateToolFiles(tool.tool, kTRUE, "/user", "kdat")),
              Expected(dir, {"finch-" + std::to_string(QdkTool_ToolId(tool.tool)) + "-", "kdat"}));

    // Expected sorts with the library's own comparison, so its order is pinned once against a
    // literal list: 1 and 1 tie and fall back to bytes ('0' before '1'), then come 2 and 10.
    Strings natural = Expected(dir, {"finch-Master"});
    EXPECT_EQ(natural, (Strings{"finch-Master-0001.kdat", "finch-Master-1.kdat", "finch-Master-0002.kdat",
                                "finch-Master-0010.kdat"}));
}

TEST(FileListings, MergeDropsEntriesStartingWithAKeptOne)
{
    // The first list is kept whole, then each text of the second is tested against what is kept so
    // far. "a-10" starts with "a-1" and "b" equals "b", so both go; "c" stays. "a" stays too,
    // because it starts with no kept text, although "a-1" starts with it. The result is not
    // sorted.
    kArrayList merged = MergeStringsUnique(filestest::MakeList({"b", "a-1"}), filestest::MakeList({"a-10", "c", "b", "a"}));
    EXPECT_EQ(Take(merged), (Strings{"b", "a-1", "c", "a"}));
    EXPECT_EQ(Take(MergeStringsUnique(filestest::MakeList({}), filestest::MakeList({"x"}))), Strings{"x"});
    EXPECT_EQ(Take(MergeStringsUnique(filestest::MakeList({"y"}), filestest::MakeList({}))), Strings{"y"});
}

TEST(FileListParameter, OptionsAndClampedSelection)
{
    UserDir dir;
    Params params(5);
    // Nothing matches in an empty directory, yet the update succeeds: the options become the
    // single "None" and the value 5 is pulled down to 0.
    EXPECT_EQ(QhlUpdateFileListWithPrefix(params.Get(), "MasterFile", "/user", "finch", "kdat", nullptr), 1);
    EXPECT_EQ(params.Options(), OptionsOf({}));
    EXPECT_EQ(params.Value(), 0);

    dir.Touch("finch-Master-0000.kdat");
    dir.Touch("finch-Master-0001.kdat");
    dir.Touch("finch-Master-0002.kdat");
    // With three files the valid indexes are 0 to 2, so 5 ends at 2, the last file, while the 1
    // set further down is already in range and stays.
    params.SetValue(5);
    EXPECT_EQ(QhlUpdateFileListWithPrefix(params.Get(), "MasterFile", "/user", "finch", "kdat", nullptr), 1);
    EXPECT_EQ(params.Options(), OptionsOf(Expected(dir, {"finch", "kdat"})));
    EXPECT_EQ(params.Value(), 2);
    params.SetValue(1);
    EXPECT_EQ(QhlUpdateFileList(params.Get(), "MasterFile", "/user", "kdat", nullptr), 1);
    EXPECT_EQ(params.Value(), 1);
    params.SetValue(-1);   /* taken as a large index */
    EXPECT_EQ(QhlUpdateFileList2(params.Get(), "MasterFile", "/user", "/user", "kdat", nullptr), 1);
    EXPECT_EQ(params.Value(), 2);

    // A parameter name that is not in the set gives 0, whereas a filter that matches no file, as
    // in the next call, still gives 1 and shows "None".
    EXPECT_EQ(QhlUpdateFileListWithPrefix(params.Get(), "NoSuch", "/user", "finch", "kdat", nullptr), 0);
    EXPECT_EQ(QhlUpdateFileListForTool(params.Get(), "MasterFile", "/user", "finch", 4, "kdat"), 1);
    EXPECT_EQ(params.Options(), OptionsOf({}));
}

TEST(FileListParameter, OutHandleReceivesTheListAndReleasesTheLastOne)
{
    UserDir dir;
    dir.Touch("finch-a.kdat");
    Params params;
    // Counted after Params is made, so its own objects cancel out and the differences below come
    // from the lists.
    kSize before = kObject_LiveCount();
    // Must start as null, because an update releases the list it finds in the handle before
    // storing the new one. Had the first list been kept, its two objects would make the count
    // below before + 5.
    kArrayList held = kNULL;
    EXPECT_EQ(QhlUpdateFileListWithPrefix(params.Get(), "MasterFile", "/user", "finch", "kdat", &held), 1);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(Texts(held), Strings{"finch-a.kdat"});
    dir.Touch("finch-b.kdat");
    EXPECT_EQ(QhlUpdateFileListWithPrefix2(params.Get(), "MasterFile", "/user", "/user", "finch", "kdat", &held), 1);
    EXPECT_EQ(Texts(held), (Strings{"finch-a.kdat", "finch-b.kdat"}));
    /* One list and its strings remain; the first went with the second update. */
    EXPECT_EQ(kObject_LiveCount(), before + 3);
    // Deleting also clears the handle, which is why a second call on it, and a call with no handle
    // at all, do nothing.
    DeleteFilelist(&held);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(kObject_LiveCount(), before);
    DeleteFilelist(&held);
    DeleteFilelist(nullptr);

    /* Without a handle, and with a missing parameter, nothing is left behind. */
    EXPECT_EQ(QhlUpdateFileList(params.Get(), "MasterFile", "/user", "kdat", nullptr), 1);
    EXPECT_EQ(QhlUpdateFileList(params.Get(), "Missing", "/user", "kdat", nullptr), 0);
    EXPECT_EQ(QhlSelectFileInFileList(params.Get(), "Missing", "/user", "kdat", "/user/finch-a.kdat"), 0);
    EXPECT_EQ(QhlDeleteFileInFileList(params.Get(), "Missing", "/user", "kdat"), 0);
    EXPECT_EQ(kObject_LiveCount(), before);
}

TEST(FileListParameter, SelectByPathAndGetTheSelectedPath)
{
    UserDir dir;
    Fill(dir);
    Params params;
    Strings names = Expected(dir, {"finch", "kdat"});
    EXPECT_EQ(QhlUpdateFileListWithPrefix(params.Get(), "MasterFile", "/user", "finch", "kdat", nullptr), 1);
    for (size_t i = 0; i < names.size(); ++i)
    {
        // The words are given here as "kdat", "finch", the reverse of the update above. Both must
        // merely occur in the name, so the indexes still agree.
        EXPECT_EQ(QhlSelectFileInFileListWithPrefix(params.Get(), "MasterFile", "/user", "kdat", "finch",
                                                    ("/user/" + names[i]).c_str()),
                  1);
        EXPECT_EQ(params.Value(), (k32s)i);
    }
    // A bare file name selects as well as a full path does.
    EXPECT_EQ(QhlSelectFileInFileListWithPrefix2(params.Get(), "MasterFile", "/user", "/user", "kdat", "finch",
                                                 names[1].c_str()),
              1);
    EXPECT_EQ(params.Value(), 1);
    // A path that is not in the list is no error: the call returns 1 and the selection falls back
    // to index 0.
    EXPECT_EQ(QhlSelectFileInFileList2(params.Get(), "MasterFile", "/user", "/user", "kdat", "/user/no-such.kdat"), 1);
    EXPECT_EQ(params.Value(), 0);

    Strings all = Expected(dir, {"kdat"});
    // Filtered by "kdat" alone the list has seven names, and index 2 is "finch-Master-1.kdat",
    // right after its equal "finch-Master-0001.kdat".
    params.SetValue(2);
    char out[256] = "unchanged";
    EXPECT_EQ(QhlGetFilenameInFileList(params.Get(), "MasterFile", "/user", "kdat", out, sizeof(out)), 1);
    EXPECT_EQ(std::string(out), "/user/" + all[2]);
    // Index 100 lies past the seven names, so the call gives 0 and must leave the caller's buffer
    // as it was.
    params.SetValue(100);
    strcpy(out, "unchanged");
    EXPECT_EQ(QhlGetFilenameInFileList(params.Get(), "MasterFile", "/user", "kdat", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "unchanged");
    params.SetValue(0);
    // Index 0 is "/user/finch-7-a.kdat", 20 characters, which cannot fit in 8 bytes. The path is
    // refused as a whole, not cut, and the buffer keeps its text.
    char small[8] = "keep";
    EXPECT_EQ(QhlGetFilenameInFileList(params.Get(), "MasterFile", "/user", "kdat", small, sizeof(small)), 0);
    EXPECT_STREQ(small, "keep");
}

/* What the contour matching tool does with its master files. */
TEST(FileListParameter, SaveSelectDeleteRoundOfMasterFiles)
{
    UserDir dir;
    // Shares the number and extension of the masters but not the prefix, so it must never be
    // listed, selected or deleted in what follows.
    dir.Touch("wren-Master-0000.kdat");
    Params params;
    char path[256];
    for (int round = 0; round < 3; ++round)
    {
        // Creating a name does not reserve it. The file has to be saved before the next round, or
        // the same number would be handed out again, and the update has to follow the save so that
        // the new file is among the options.
        ASSERT_EQ(QhlCreateFilenameWithPrefix("/user", "finch", "Master", "kdat", path, sizeof(path)), 1);
        EXPECT_EQ(kFile_Save(path, nullptr, 0), kOK);
        EXPECT_EQ(QhlUpdateFileListWithPrefix(params.Get(), "MasterFile", "/user", "finch", "kdat", nullptr), 1);
        EXPECT_EQ(QhlSelectFileInFileListWithPrefix(params.Get(), "MasterFile", "/user", "finch", "kdat", path), 1);
        EXPECT_EQ(params.Value(), round);
    }
    EXPECT_STREQ(path, "/user/finch-Master-0002.kdat");

    // Index 1 of the three masters is 0001. After its removal and a new update, index 1 is still
    // in range but now means 0002, and the freed number 0001 is the next one offered.
    params.SetValue(1);
    EXPECT_EQ(QhlDeleteFileInFileListWithPrefix(params.Get(), "MasterFile", "/user", "finch", "kdat"), 1);
    EXPECT_FALSE(dir.Exists("finch-Master-0001.kdat"));
    EXPECT_TRUE(dir.Exists("finch-Master-0000.kdat"));
    EXPECT_TRUE(dir.Exists("finch-Master-0002.kdat"));
    EXPECT_TRUE(dir.Exists("wren-Master-0000.kdat"));

    EXPECT_EQ(QhlUpdateFileListWithPrefix(params.Get(), "MasterFile", "/user", "finch", "kdat", nullptr), 1);
    EXPECT_EQ(params.Value(), 1);
    EXPECT_EQ(params.Options(), OptionsOf({"finch-Master-0000.kdat", "finch-Master-0002.kdat"}));
    ASSERT_EQ(QhlCreateFilenameWithPrefix("/user", "finch", "Master", "kdat", path, sizeof(path)), 1);
    EXPECT_STREQ(path, "/user/finch-Master-0001.kdat");

    /* An index outside the list deletes nothing. */
    for (k32s value : {2, -1, 1000})
    {
        // Two masters are left, so 2 is the first index past the end, and -1 must not wrap round
        // to a valid entry.
        params.SetValue(value);
        EXPECT_EQ(QhlDeleteFileInFileListWithPrefix(params.Get(), "MasterFile", "/user", "finch", "kdat"), 0);
    }
    EXPECT_EQ(dir.Names().size(), 3u);
    params.SetValue(0);
    EXPECT_EQ(QhlDeleteFileInFileListWithPrefix2(params.Get(), "MasterFile", "/user", "/user", "finch", "kdat"), 1);
    EXPECT_FALSE(dir.Exists("finch-Master-0000.kdat"));
}

/* The index refers to the list the parameter shows; when the folder changed since, the file at
 * that index in a fresh listing is another one and must not be deleted. */
TEST(FileListParameter, DeleteRefusesWhenTheFolderChangedSinceTheUpdate)
{
    UserDir dir;
    dir.Touch("finch-Master-0001.kdat");
    dir.Touch("finch-Master-0002.kdat");
    Params params;
    EXPECT_EQ(QhlUpdateFileListWithPrefix(params.Get(), "MasterFile", "/user", "finch", "kdat", nullptr), 1);
    // The fresh listing becomes 0000, 0001, 0002, so index 1 would now hit 0001 while the user
    // sees 0002. The two names differ, and the delete gives 0.
    params.SetValue(1);   /* shows finch-Master-0002.kdat */
    dir.Touch("finch-Master-0000.kdat");   /* another instance saved a master meanwhile */
    EXPECT_EQ(QhlDeleteFileInFileListWithPrefix(params.Get(), "MasterFile", "/user", "finch", "kdat"), 0);
    EXPECT_TRUE(dir.Exists("finch-Master-0001.kdat"));
    EXPECT_TRUE(dir.Exists("finch-Master-0002.kdat"));

    /* Never loaded into the parameter: nothing shown, nothing deleted. */
    Params fresh(0);
    EXPECT_EQ(QhlDeleteFileInFileList(fresh.Get(), "MasterFile", "/user", "kdat"), 0);
    EXPECT_EQ(dir.Names().size(), 3u);
}

TEST(FileListParameter, PlatformFailuresAreReported)
{
    UserDir dir;
    Params params;
    kFault_Reset();
    kFault_Arm("QdkParamInfo_AddOptionInt", 1, kERROR_MEMORY);
    kArrayList held = kNULL;
    // The platform's status is passed on in place of 1 or 0, so callers cannot treat any nonzero
    // result as success.
    EXPECT_EQ(QhlUpdateFileList(params.Get(), "MasterFile", "/user", "kdat", &held), kERROR_MEMORY);
    kFault_Reset();
    DeleteFilelist(&held);

    dir.Touch("a.kdat");
    // The delete compares the shown option with the folder, so the update must come first; without
    // it the call would give 0 before reaching the armed kFile_Delete.
    EXPECT_EQ(QhlUpdateFileList(params.Get(), "MasterFile", "/user", "kdat", nullptr), 1);
    kFault_Arm("kFile_Delete", 1, kERROR_IO);
    EXPECT_EQ(QhlDeleteFileInFileList(params.Get(), "MasterFile", "/user", "kdat"), kERROR_IO);
    EXPECT_TRUE(dir.Exists("a.kdat"));
    /* The two-folder form tries once more after a failed delete. */
    kFault_Reset();
    kFault_Arm("kFile_Delete", 1, kERROR_IO);
    EXPECT_EQ(QhlDeleteFileInFileListWithPrefix2(params.Get(), "MasterFile", "/user", "/user", "kdat", "a"), 1);
    EXPECT_FALSE(dir.Exists("a.kdat"));
    kFault_Reset();

    /* A list that cannot be made reads as an empty folder. */
    dir.Touch("b.kdat");
    // "b.kdat" is there, but with no list to hold it the update still gives 1 and shows "None".
    kFault_Arm("kArrayList_Construct", 1, kERROR_MEMORY);
    EXPECT_EQ(QhlUpdateFileList(params.Get(), "MasterFile", "/user", "kdat", nullptr), 1);
    EXPECT_EQ(params.Options(), OptionsOf({}));
    kFault_Reset();
}
