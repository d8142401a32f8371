/* Strings, arrays, lists, maps and images. */
#include "CoreTestUtils.h"
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
using CoreStringTest = CoreTest;

// One formatted print into a buffer of a given capacity, with the status and the text that must be
// left in the buffer.
struct PrintCase
{
    // Includes the terminator, so a text of 7 characters needs a capacity of 8.
    kSize capacity;
    int value;
    kStatus status;
    const char* text;
};

// On overflow the buffer keeps the first capacity - 1 characters and a terminator. With capacity 7
// that is "v=1234", and with capacity 1 just the terminator fits.
TEST(CoreStrTest, PrintfReportsTruncationAndStillTerminates)
{
    // "v=12345" has 7 characters.
    const PrintCase cases[] = {
        {64, 12345, kOK, "v=12345"},
        {8, 12345, kOK, "v=12345"},
        {7, 12345, kERROR_OVERFLOW, "v=1234"},
        {2, 12345, kERROR_OVERFLOW, "v"},
        {1, 12345, kERROR_OVERFLOW, ""},
    };
    for (const PrintCase& c : cases)
    {
        SCOPED_TRACE(c.capacity);
        // Four guard bytes follow the stated capacity, so the check on buffer[c.capacity] reads
        // valid memory and would catch a terminator written one place too far.
        std::vector<char> buffer(c.capacity + 4, 'X');
        EXPECT_EQ(kStrPrintf(buffer.data(), c.capacity, "v=%d", c.value), c.status);
        EXPECT_STREQ(buffer.data(), c.text);
        EXPECT_EQ(buffer[c.capacity], 'X') << "nothing written past the capacity";
    }
    char none[1] = {'X'};
    // With no room even for a terminator the call is a parameter error, not an overflow.
    EXPECT_EQ(kStrPrintf(none, 0, "x"), kERROR_PARAMETER);
}

TEST(CoreStrTest, CopyCatAndSearch)
{
    // Room for exactly "abcde" and its terminator, so the next character added must overflow.
    char buffer[6];
    EXPECT_EQ(kStrCopy(buffer, sizeof(buffer), "abc"), kOK);
    EXPECT_EQ(kStrCat(buffer, sizeof(buffer), "de"), kOK);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(kStrCat(buffer, sizeof(buffer), "f"), kERROR_OVERFLOW);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(kStrCopy(buffer, sizeof(buffer), "abcdefgh"), kERROR_OVERFLOW);
    EXPECT_STREQ(buffer, "abcde");

    const char* text = "QdkLog: x QdkLog: y";
    EXPECT_EQ(kStrFindFirst(text, "QdkLog: "), text);
    // The first match takes 8 characters and "x " takes 2, which puts the second match at index
    // 10.
    EXPECT_EQ(kStrFindLast(text, "QdkLog: "), text + 10);
    const char* later = "x QdkLog: ";
    EXPECT_EQ(kStrFindFirst(later, "QdkLog: "), later + 2) << "a match past the start is reported where it is";
    EXPECT_EQ(kStrFindFirst(text, "missing"), nullptr);
    EXPECT_EQ(kStrLength(text), std::strlen(text));
    // A null text counts as empty instead of being read.
    EXPECT_EQ(kStrLength(nullptr), 0u);
    EXPECT_TRUE(kStrEquals("a", "a"));
    EXPECT_LT(kStrCompare("a", "b"), 0);
    // Comparing two characters stops before the X and Y that differ.
    EXPECT_EQ(kStrCompareN("abX", "abY", 2), 0);

    char mixed[] = "AbC";
    EXPECT_EQ(kStrToLower(mixed), kOK);
    EXPECT_STREQ(mixed, "abc");
    EXPECT_EQ(kStrToUpper(mixed), kOK);
    EXPECT_STREQ(mixed, "ABC");
}

TEST_F(CoreStringTest, SetAddFormatAndCompare)
{
    kString s = nullptr;
    ASSERT_EQ(kString_Construct(&s, "abc", alloc), kOK);
    EXPECT_STREQ(kString_Chars(s), "abc");
    EXPECT_EQ(kString_Length(s), 3u);
    EXPECT_EQ(kString_Add(s, "def"), kOK);
    EXPECT_STREQ(kString_Chars(s), "abcdef");
    // The source lies inside the buffer that has to grow from 6 to 12 characters, so the old text
    // must still be readable while it is appended.
    EXPECT_EQ(kString_Add(s, kString_Chars(s)), kOK) << "adding its own text";
    EXPECT_STREQ(kString_Chars(s), "abcdefabcdef");
    EXPECT_EQ(kString_Setf(s, "%s-%d", "tool", 42), kOK);
    EXPECT_STREQ(kString_Chars(s), "tool-42");
    EXPECT_EQ(kString_Compare(s, "tool-42"), 0);
    EXPECT_LT(kString_Compare(s, "z"), 0);

    kString t = nullptr;
    ASSERT_EQ(kString_Construct(&t, "tool-42", alloc), kOK);
    EXPECT_TRUE(kString_Equals(s, t));
    // The handle is cast to a text pointer on purpose: the compare has to recognise a string
    // object and use its characters, not the object's own bytes.
    EXPECT_EQ(kString_Compare(s, static_cast<const kChar*>(t)), 0) << "a kString in place of the text";
    EXPECT_EQ(kString_Set(t, ""), kOK);
    EXPECT_STREQ(kString_Chars(t), "");
    EXPECT_FALSE(kString_Equals(s, t));

    kString empty = nullptr;
    // A null initial text makes an empty string, and its characters can still be read as "".
    ASSERT_EQ(kString_Construct(&empty, nullptr, alloc), kOK);
    EXPECT_STREQ(kString_Chars(empty), "");
    for (kString x : {s, t, empty}) EXPECT_EQ(kObject_Destroy(x), kOK);
}

/* ---- arrays ----------------------------------------------------------------------------------- */

using CoreArrayTest = CoreTest;

// Checks the item layout through the raw data pointer as well as through the accessors, so both
// views must agree on where row i, column j lies.
TEST_F(CoreArrayTest, Array2IsRowMajorZeroedAndBoundsChecked)
{
    kArray2 a = nullptr;
    ASSERT_EQ(kArray2_Construct(&a, kTypeOf(k16s), 3, 5, alloc), kOK);
    EXPECT_EQ(kArray2_Length(a, 0), 3u);
    EXPECT_EQ(kArray2_Length(a, 1), 5u);
    EXPECT_EQ(kArray2_Count(a), 15u);
    EXPECT_EQ(kArray2_ItemSize(a), 2u);
    EXPECT_EQ(kArray2_DataSize(a), 30u);
    EXPECT_EQ(kArray2_ItemType(a), kTypeOf(k16s));
    k16s* data = static_cast<k16s*>(kArray2_Data(a));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(data[i], 0);

    k16s v = -7;
    ASSERT_EQ(kArray2_SetItem(a, 2, 3, &v), kOK);
    // Row 2 of a five-column array starts at 10, so column 3 is item 13.
    EXPECT_EQ(data[2 * 5 + 3], -7);
    EXPECT_EQ(kArray2_At(a, 2, 3), &data[13]);
    k16s back = 0;
    EXPECT_EQ(kArray2_Item(a, 2, 3, &back), kOK);
    EXPECT_EQ(back, -7);

    // Each index is checked against its own dimension. In the next line column 5 of row 0 would
    // still fall inside the 15 items, as row 1, column 0, yet it is refused.
    EXPECT_EQ(kArray2_SetItem(a, 3, 0, &v), kERROR_PARAMETER);
    EXPECT_EQ(kArray2_SetItem(a, 0, 5, &v), kERROR_PARAMETER);
    EXPECT_EQ(kArray2_At(a, 0, 5), nullptr);
    // The array has dimensions 0 and 1; asking for another gives 0 and no error.
    EXPECT_EQ(kArray2_Length(a, 2), 0u);

    EXPECT_EQ(kArray2_Zero(a), kOK);
    EXPECT_EQ(data[13], 0);

    kArray2 b = nullptr;
    // Starts as 1 by 1 so that the assignment has to change the shape as well as copy the items.
    ASSERT_EQ(kArray2_Construct(&b, kTypeOf(k16s), 1, 1, alloc), kOK);
    // Written after kArray2_Zero, so this is a nonzero item for the copy to carry, at row 0,
    // column 4.
    data[4] = 99;
    EXPECT_EQ(xkArray2_Assign(b, a), kOK);
    EXPECT_EQ(kArray2_Length(b, 0), 3u);
    EXPECT_EQ(kArray2_Length(b, 1), 5u);
    EXPECT_EQ(*static_cast<k16s*>(kArray2_At(b, 0, 4)), 99);
    EXPECT_EQ(kObject_Destroy(a), kOK);
    EXPECT_EQ(kObject_Destroy(b), kOK);
}

// Follows one array through a change of item type, then assigns it to an array that starts with
// another type and no items.
TEST_F(CoreArrayTest, Array1ReshapeAndAssign)
{
    kArray1 a = nullptr;
    ASSERT_EQ(kArray1_Construct(&a, kTypeOf(k64s), 1800, alloc), kOK);
    EXPECT_EQ(kArray1_Count(a), 1800u);
    EXPECT_EQ(kArray1_DataSize(a), 1800u * 8u);
    k64s v = 123456789012345LL;
    ASSERT_EQ(kArray1_SetItem(a, 1799, &v), kOK);
    EXPECT_EQ(kArray1_SetItem(a, 1800, &v), kERROR_PARAMETER);
    EXPECT_EQ(*static_cast<k64s*>(kArray1_At(a, 1799)), v);
    EXPECT_EQ(kArray1_At(a, 1800), nullptr);

    // The same object goes from 1800 items of 8 bytes to 10 points of 4 bytes each, made of two
    // 16-bit coordinates.
    ASSERT_EQ(kArray1_Allocate(a, kTypeOf(kPoint16s), 10), kOK);
    EXPECT_EQ(kArray1_ItemType(a), kTypeOf(kPoint16s));
    EXPECT_EQ(kArray1_ItemSize(a), 4u);
    EXPECT_EQ(kArray1_Length(a), 10u);

    kArray1 b = nullptr;
    // An array of length zero is valid and has a null data pointer.
    ASSERT_EQ(kArray1_Construct(&b, kTypeOf(k8u), 0, alloc), kOK);
    EXPECT_EQ(kArray1_Data(b), nullptr);
    kPoint16s p = {3, -4};
    ASSERT_EQ(kArray1_SetItem(a, 9, &p), kOK);
    ASSERT_EQ(kArray1_Assign(b, a), kOK);
    EXPECT_EQ(kArray1_Length(b), 10u);
    EXPECT_EQ(static_cast<kPoint16s*>(kArray1_At(b, 9))->y, -4);
    EXPECT_EQ(kArray1_Zero(b), kOK);
    EXPECT_EQ(static_cast<kPoint16s*>(kArray1_At(b, 9))->y, 0);

    // A count that went negative in the caller is refused, not allocated.
    kArray1 huge = nullptr;
    // Cast to the unsigned kSize, -3 becomes an enormous count. Whichever error comes back is
    // accepted, but the output must stay null, so there is nothing to destroy.
    EXPECT_NE(kArray1_Construct(&huge, kTypeOf(k64f), static_cast<kSize>(-3), alloc), kOK);
    EXPECT_EQ(huge, nullptr);
    EXPECT_EQ(kObject_Destroy(a), kOK);
    EXPECT_EQ(kObject_Destroy(b), kOK);
}

using CoreArrayListTest = CoreTest;

// Covers callers that reserve room, write items straight through the data pointer and then raise
// the count to cover them.
TEST_F(CoreArrayListTest, ResizeKeepsItemsWrittenIntoReservedRoom)
{
    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Construct(&list, kTypeOf(kPoint3d64f), 2, alloc), kOK);
    kPoint3d64f first = {1, 2, 3};
    ASSERT_EQ(kArrayList_Add(list, &first), kOK);

    // Reserving changes the capacity but not the count.
    ASSERT_EQ(kArrayList_Reserve(list, 10), kOK);
    EXPECT_EQ(kArrayList_Capacity(list), 10u);
    EXPECT_EQ(kArrayList_Count(list), 1u);
    // Fetched after the reserve, which may have moved the items to a larger block.
    kPoint3d64f* data = static_cast<kPoint3d64f*>(kArrayList_Data(list));
    // Items 1 to 5 lie beyond the count of 1 but inside the capacity of 10. The resize below must
    // not clear them.
    for (int i = 1; i < 6; ++i) data[i] = kPoint3d64f{10.0 * i, 0, -1.0 * i};

    ASSERT_EQ(kArrayList_Resize(list, 6), kOK);
    EXPECT_EQ(kArrayList_Count(list), 6u);
    EXPECT_EQ(kArrayList_Data(list), data) << "no move inside the capacity";
    EXPECT_EQ(static_cast<kPoint3d64f*>(kArrayList_At(list, 0))->z, 3.0);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(static_cast<kPoint3d64f*>(kArrayList_At(list, i))->x, 10.0 * i);

    // Growing past the capacity keeps everything written so far, and the new room is zero.
    data[7] = kPoint3d64f{7, 7, 7};
    // Item 7 was written above the count of 6, so growing has to carry over the old capacity and
    // not just the counted items. From here on items are read through kArrayList_At, as data may
    // point to the old block.
    ASSERT_EQ(kArrayList_Resize(list, 40), kOK);
    EXPECT_GE(kArrayList_Capacity(list), 40u);
    EXPECT_EQ(static_cast<kPoint3d64f*>(kArrayList_At(list, 5))->z, -5.0);
    EXPECT_EQ(static_cast<kPoint3d64f*>(kArrayList_At(list, 7))->y, 7.0);
    EXPECT_EQ(static_cast<kPoint3d64f*>(kArrayList_At(list, 39))->x, 0.0);
    // Item 6 was inside the old capacity but never written, so it must read as zero like the new
    // room.
    EXPECT_EQ(static_cast<kPoint3d64f*>(kArrayList_At(list, 6))->x, 0.0);
    EXPECT_EQ(kObject_Destroy(list), kOK);
}

// Walks one list through growth, shifting and clearing; the counts and indexes below depend on the
// steps before them.
TEST_F(CoreArrayListTest, AddInsertRemoveAndGrowth)
{
    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Construct(&list, kTypeOf(k32s), 0, alloc), kOK);
    // The list starts with no capacity, so these adds have to make it grow.
    for (k32s i = 0; i < 100; ++i) ASSERT_EQ(kArrayList_Add(list, &i), kOK);
    EXPECT_EQ(kArrayList_Count(list), 100u);
    k32s v = -1;
    ASSERT_EQ(kArrayList_Insert(list, 0, &v), kOK);
    // The insert at the front left 101 items, so index 101 equals the count and appends. The list
    // then has 102 items, and 103 is past the append position.
    ASSERT_EQ(kArrayList_Insert(list, 101, &v), kOK);
    EXPECT_EQ(kArrayList_Insert(list, 103, &v), kERROR_PARAMETER);
    EXPECT_EQ(*static_cast<k32s*>(kArrayList_At(list, 0)), -1);
    EXPECT_EQ(*static_cast<k32s*>(kArrayList_At(list, 1)), 0);
    EXPECT_EQ(*static_cast<k32s*>(kArrayList_Last(list)), -1);

    k32s removed = 0;
    // The front holds the inserted -1, so index 1 is the original 0.
    ASSERT_EQ(kArrayList_Remove(list, 1, &removed), kOK);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(*static_cast<k32s*>(kArrayList_At(list, 1)), 1) << "later items shift down";
    ASSERT_EQ(kArrayList_RemoveLast(list, &removed), kOK);
    EXPECT_EQ(removed, -1);
    EXPECT_EQ(kArrayList_Count(list), 100u);
    // After two removals 100 items are left. An index equal to the count is valid for an insert
    // but not for a removal.
    EXPECT_EQ(kArrayList_Remove(list, 100, nullptr), kERROR_PARAMETER);

    // Adds items without a source value; the last of them reads as zero.
    ASSERT_EQ(kArrayList_AddCount(list, 3), kOK);
    EXPECT_EQ(kArrayList_Count(list), 103u);
    EXPECT_EQ(*static_cast<k32s*>(kArrayList_Last(list)), 0);

    kSize capacity = kArrayList_Capacity(list);
    ASSERT_EQ(kArrayList_Clear(list), kOK);
    EXPECT_EQ(kArrayList_Count(list), 0u);
    // Clearing keeps the storage, so the list can be filled again without allocating up to this
    // capacity.
    EXPECT_EQ(kArrayList_Capacity(list), capacity);
    EXPECT_EQ(kArrayList_RemoveLast(list, nullptr), kERROR_PARAMETER);
    EXPECT_EQ(kArrayList_Last(list), nullptr);

    // Unlike Clear, this sets a new item type, here points of 8 bytes, and leaves the list empty.
    ASSERT_EQ(kArrayList_Allocate(list, kTypeOf(kPoint32s), 4), kOK);
    EXPECT_EQ(kArrayList_ItemType(list), kTypeOf(kPoint32s));
    EXPECT_EQ(kArrayList_ItemSize(list), 8u);
    EXPECT_EQ(kArrayList_Count(list), 0u);
    EXPECT_EQ(kObject_Destroy(list), kOK);
}

// Items of type kString are handles. Purge gives up the list's references to the strings, while
// the list object itself stays usable.
TEST_F(CoreArrayListTest, PurgeReleasesStringItems)
{
    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Construct(&list, kTypeOf(kString), 100, alloc), kOK);
    std::vector<kString> names;
    for (const char* text : {"a.txt", "b.txt", "c.txt"})
    {
        kString s = nullptr;
        ASSERT_EQ(kString_Construct(&s, text, alloc), kOK);
        // Passes the address of the handle because the list copies an item's bytes, and here the
        // item is the handle.
        ASSERT_EQ(kArrayList_Add(list, &s), kOK);
        // The test keeps the bare handles just to ask afterwards whether the objects are live; it
        // must not destroy them itself.
        names.push_back(s);
    }
    EXPECT_STREQ(kString_Chars(*static_cast<kString*>(kArrayList_At(list, 1))), "b.txt");
    ASSERT_EQ(kArrayList_Purge(list), kOK);
    EXPECT_EQ(kArrayList_Count(list), 0u);
    for (kString s : names) EXPECT_FALSE(kObject_IsLive(s));
    EXPECT_EQ(kObject_Destroy(list), kOK);
}

TEST_F(CoreArrayListTest, RawItemTypesOfAnySize)
{
    kArrayList list = nullptr;
    // A type that stands for 12 plain bytes, for items that have no registered type of their own.
    kType node = kBytes_GetType(12);
    ASSERT_EQ(kArrayList_Construct(&list, node, 256, alloc), kOK);
    EXPECT_EQ(kArrayList_ItemSize(list), 12u);
    const k8u bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(kArrayList_Add(list, bytes), kOK);
    ASSERT_EQ(kArrayList_Add(list, bytes), kOK);
    EXPECT_EQ(static_cast<k8u*>(kArrayList_At(list, 1))[11], 12);
    // Neighbouring items lie exactly 12 bytes apart, so no padding is added to reach a rounder
    // size.
    EXPECT_EQ(static_cast<k8u*>(kArrayList_At(list, 1)) - static_cast<k8u*>(kArrayList_At(list, 0)), 12);
    EXPECT_EQ(kObject_Destroy(list), kOK);
}

/* ---- clones ----------------------------------------------------------------------------------- */

using CoreCloneTest = CoreTest;

// Puts one known value in each container, clones them, changes the sources and then reads the
// clones. A clone that shared storage with its source would show the changed value.
TEST_F(CoreCloneTest, ClonesAreIndependentDeepCopies)
{
    kArray2 a2 = nullptr;
    ASSERT_EQ(kArray2_Construct(&a2, kTypeOf(k16s), 2, 3, alloc), kOK);
    // The last item of the 2 by 3 array, at row 1, column 2.
    static_cast<k16s*>(kArray2_Data(a2))[5] = 55;
    kArray1 a1 = nullptr;
    ASSERT_EQ(kArray1_Construct(&a1, kTypeOf(k64f), 4, alloc), kOK);
    static_cast<k64f*>(kArray1_Data(a1))[3] = 0.5;
    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Construct(&list, kTypeOf(k32s), 1, alloc), kOK);
    k32s seven = 7;
    ASSERT_EQ(kArrayList_Add(list, &seven), kOK);
    kString s = nullptr;
    ASSERT_EQ(kString_Construct(&s, "original", alloc), kOK);
    kImage image = nullptr;
    ASSERT_EQ(kImage_Construct(&image, kTypeOf(k8u), 4, 2, alloc), kOK);
    static_cast<k8u*>(kImage_RowAt(image, 1))[2] = 200;
    kList ll = nullptr;
    ASSERT_EQ(kList_Construct(&ll, kTypeOf(k32s), 0, alloc), kOK);
    ASSERT_EQ(kList_Add(ll, &seven, nullptr), kOK);
    kMap map = nullptr;
    ASSERT_EQ(kMap_Construct(&map, kTypeOf(k32s), kTypeOf(k64f), 0, alloc), kOK);
    k64f one = 1.0;
    ASSERT_EQ(kMap_Add(map, &seven, &one), kOK);

    // Clones draw on a second counting allocator, so their blocks can be told apart from those of
    // the sources.
    kAlloc other = nullptr;
    ASSERT_EQ(kCountingAlloc_Construct(&other, nullptr), kOK);
    // The order matters: the checks below reach the clones by position, from 0 for the
    // two-dimensional array to 6 for the map.
    std::vector<kObject> sources = {a2, a1, list, s, image, ll, map};
    std::vector<kObject> clones;
    for (kObject src : sources)
    {
        kObject c = nullptr;
        // The same allocator serves for the object and for its values; the next test separates the
        // two.
        ASSERT_EQ(xkObject_CloneImpl(&c, src, other, other), kOK) << kType_Name(kObject_Type(src));
        EXPECT_EQ(kObject_Type(c), kObject_Type(src));
        EXPECT_EQ(kObject_Alloc(c), other);
        clones.push_back(c);
    }

    // Change every source; the clones keep the values they had.
    static_cast<k16s*>(kArray2_Data(a2))[5] = -1;
    static_cast<k64f*>(kArray1_Data(a1))[3] = -1;
    *static_cast<k32s*>(kArrayList_At(list, 0)) = -1;
    kString_Set(s, "changed");
    static_cast<k8u*>(kImage_RowAt(image, 1))[2] = 1;
    *static_cast<k32s*>(kList_At(ll, kList_First(ll))) = -1;
    k64f minus = -1.0;
    // Replace changes the value under an existing key, so a clone sharing the entry would now find
    // -1.
    kMap_Replace(map, &seven, &minus);

    EXPECT_EQ(kArray2_Length(clones[0], 1), 3u);
    EXPECT_EQ(static_cast<k16s*>(kArray2_Data(clones[0]))[5], 55);
    EXPECT_EQ(static_cast<k64f*>(kArray1_Data(clones[1]))[3], 0.5);
    EXPECT_EQ(kArrayList_Count(clones[2]), 1u);
    EXPECT_EQ(*static_cast<k32s*>(kArrayList_At(clones[2], 0)), 7);
    EXPECT_STREQ(kString_Chars(clones[3]), "original");
    EXPECT_EQ(kImage_Width(clones[4]), 4u);
    EXPECT_EQ(static_cast<k8u*>(kImage_RowAt(clones[4], 1))[2], 200);
    EXPECT_EQ(*static_cast<k32s*>(kList_At(clones[5], kList_First(clones[5]))), 7);
    k64f found = 0;
    EXPECT_EQ(kMap_Find(clones[6], &seven, &found), kOK);
    EXPECT_EQ(found, 1.0);
    // One block for each object alone would equal the number of clones. More than that means item
    // storage came from the second allocator too.
    EXPECT_GT(kCountingAlloc_Blocks(other), static_cast<k64s>(clones.size()));

    for (kObject o : sources) EXPECT_EQ(kObject_Destroy(o), kOK);
    for (kObject o : clones) EXPECT_EQ(kObject_Destroy(o), kOK);
    // Checked before the allocator is destroyed, since the fixture watches just its own allocator.
    EXPECT_EQ(kCountingAlloc_Blocks(other), 0);
    EXPECT_EQ(kObject_Destroy(other), kOK);
}

// Tells apart the memory for the array object and the memory for its items, with one counting
// allocator for each.
TEST_F(CoreCloneTest, ObjectAndValueAllocatorsAreSeparate)
{
    kAlloc values = nullptr;
    ASSERT_EQ(kCountingAlloc_Construct(&values, nullptr), kOK);
    kArray2 a = nullptr;
    // The source uses neither counting allocator, so the counts below belong to the clone alone.
    ASSERT_EQ(kArray2_Construct(&a, kTypeOf(k8u), 8, 8, nullptr), kOK);
    kArray2 c = nullptr;
    ASSERT_EQ(xkObject_CloneImpl(&c, a, alloc, values), kOK);
    EXPECT_EQ(kCountingAlloc_Blocks(alloc), 1) << "the object";
    EXPECT_EQ(kCountingAlloc_Blocks(values), 1) << "its items";
    // Eight by eight items of one byte.
    EXPECT_EQ(kCountingAlloc_Bytes(values), 64);
    EXPECT_EQ(kObject_Destroy(c), kOK);
    EXPECT_EQ(kObject_Destroy(a), kOK);
    EXPECT_EQ(kCountingAlloc_Blocks(values), 0);
    EXPECT_EQ(kObject_Destroy(values), kOK);
}

// The clone copies the handles, not the strings behind them, and takes a reference of its own on
// each.
TEST_F(CoreCloneTest, HandleItemsAreSharedByTheClone)
{
    kString s = nullptr;
    ASSERT_EQ(kString_Construct(&s, "shared", alloc), kOK);
    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Construct(&list, kTypeOf(kString), 1, alloc), kOK);
    ASSERT_EQ(kArrayList_Add(list, &s), kOK);
    kArrayList c = nullptr;
    ASSERT_EQ(kObject_Clone(&c, list, alloc), kOK);
    // One reference for the source list and one for the clone. The test's own reference passed to
    // the list with the add, so it does not destroy the string.
    EXPECT_EQ(kObject_RefCount(s), 2);
    EXPECT_EQ(*static_cast<kString*>(kArrayList_At(c, 0)), s);
    // Dispose also gives up the items' references: the count drops from 2 to 1 here and to 0 with
    // the clone, when the string goes.
    EXPECT_EQ(kObject_Dispose(list), kOK);
    EXPECT_TRUE(kObject_IsLive(s));
    EXPECT_EQ(kObject_Dispose(c), kOK);
    EXPECT_FALSE(kObject_IsLive(s));
}

/* ---- lists ------------------------------------------------------------------------------------ */

using CoreListTest = CoreTest;

// Uses the list as a queue: lines are added at the end and the oldest is dropped from the front.
TEST_F(CoreListTest, FifoOfStrings)
{
    kList list = nullptr;
    ASSERT_EQ(kList_Construct(&list, kTypeOf(kString), 100, alloc), kOK);
    for (int i = 0; i < 5; ++i)
    {
        kString line = nullptr;
        ASSERT_EQ(kString_Construct(&line, ("line " + std::to_string(i)).c_str(), alloc), kOK);
        ASSERT_EQ(kList_Add(list, &line, nullptr), kOK);
    }
    EXPECT_EQ(kList_Count(list), 5u);

    // Drop the oldest, as a bounded log does.
    kListItem oldest = kList_AtIndex(list, 0);
    ASSERT_NE(oldest, nullptr);
    // Read before the removal, because the item can no longer be used to reach the string
    // afterwards.
    kString dropped = kList_As_(list, oldest, kString);
    ASSERT_EQ(kList_Remove(list, oldest), kOK);
    EXPECT_TRUE(kObject_IsLive(dropped)) << "Remove does not release";
    EXPECT_EQ(kObject_Destroy(dropped), kOK);

    std::vector<std::string> seen;
    for (kListItem it = kList_First(list); it; it = kList_Next(list, it)) seen.push_back(kString_Chars(kList_As_(list, it, kString)));
    EXPECT_EQ(seen, (std::vector<std::string>{"line 1", "line 2", "line 3", "line 4"}));
    EXPECT_STREQ(kString_Chars(kList_As_(list, kList_AtIndex(list, 3), kString)), "line 4");
    // Four lines are left, so index 3 is the last and 4 gives null.
    EXPECT_EQ(kList_AtIndex(list, 4), nullptr);
    EXPECT_EQ(kList_Previous(list, kList_First(list)), nullptr);
    EXPECT_EQ(kList_Next(list, kList_Last(list)), nullptr);

    // Releases the four remaining strings. Destroying the list alone would leave them behind, and
    // the fixture would report a leak.
    ASSERT_EQ(kList_Purge(list), kOK);
    EXPECT_EQ(kList_Count(list), 0u);
    EXPECT_EQ(kList_First(list), nullptr);
    EXPECT_EQ(kObject_Destroy(list), kOK);
}

// Item handles must stay usable while other items come and go: ia is still used after an insert
// further along.
TEST_F(CoreListTest, InsertBeforeAndItemCopies)
{
    kList list = nullptr;
    ASSERT_EQ(kList_Construct(&list, kTypeOf(k64f), 0, alloc), kOK);
    k64f a = 1, b = 3, c = 2;
    kListItem ia = nullptr, ib = nullptr;
    ASSERT_EQ(kList_Add(list, &a, &ia), kOK);
    ASSERT_EQ(kList_Add(list, &b, &ib), kOK);
    // The new item goes in front of the given one, so 2 lands between 1 and 3 although it is added
    // last.
    ASSERT_EQ(kList_Insert(list, ib, &c, nullptr), kOK);
    std::vector<double> order;
    for (kListItem it = kList_First(list); it; it = kList_Next(list, it)) order.push_back(kList_As_(list, it, k64f));
    EXPECT_EQ(order, (std::vector<double>{1, 2, 3}));
    k64f out = 0, nine = 9;
    // Overwrites the value in place, so the handle in ia then reads 9.
    ASSERT_EQ(kList_SetItem(list, ia, &nine), kOK);
    ASSERT_EQ(kList_Item(list, ia, &out), kOK);
    EXPECT_EQ(out, 9.0);
    // With 3 gone, the inserted 2 becomes the last item.
    ASSERT_EQ(kList_Remove(list, ib), kOK);
    EXPECT_EQ(kList_As_(list, kList_Last(list), k64f), 2.0);
    EXPECT_EQ(kObject_Destroy(list), kOK);
}

/* ---- maps ------------------------------------------------------------------------------------- */

using CoreMapTest = CoreTest;

// Iteration order is part of the map's behaviour: it does not depend on key value or on hashing.
TEST_F(CoreMapTest, EnumerationFollowsInsertionOrder)
{
    kMap map = nullptr;
    ASSERT_EQ(kMap_Construct(&map, kTypeOf(k32s), kTypeOf(kString), 10, alloc), kOK);
    // Unsorted, with a negative key and zero, so neither sorted order nor a special meaning for
    // zero could pass.
    const k32s keys[] = {42, -3, 7, 1000, 0, 19};
    for (k32s key : keys)
    {
        kString name = nullptr;
        ASSERT_EQ(kString_Construct(&name, ("option " + std::to_string(key)).c_str(), alloc), kOK);
        ASSERT_EQ(kMap_Add(map, &key, &name), kOK);
    }
    // Walks the map anew on each call, so it shows the order at that moment.
    auto order = [&]
    {
        std::vector<k32s> seen;
        for (kMapItem it = kMap_First(map); it; it = kMap_Next(map, it)) seen.push_back(kMap_KeyAs_(map, it, k32s));
        return seen;
    };
    EXPECT_EQ(order(), (std::vector<k32s>{42, -3, 7, 1000, 0, 19}));

    // Removing keeps the others in order; adding again puts the key at the end.
    k32s seven = 7;
    kString old = nullptr;
    // The value comes back through old and is not released, which lets the same string be added
    // again below.
    ASSERT_EQ(kMap_Remove(map, &seven, nullptr, &old), kOK);
    EXPECT_STREQ(kString_Chars(old), "option 7");
    EXPECT_EQ(order(), (std::vector<k32s>{42, -3, 1000, 0, 19}));
    ASSERT_EQ(kMap_Add(map, &seven, &old), kOK);
    EXPECT_EQ(order(), (std::vector<k32s>{42, -3, 1000, 0, 19, 7}));
    // A duplicate key is refused and the entry stays; changing a value is the job of kMap_Replace.
    EXPECT_EQ(kMap_Add(map, &seven, &old), kERROR_ALREADY_EXISTS);

    kString found = nullptr;
    k32s k1000 = 1000, missing = 5;
    ASSERT_EQ(kMap_Find(map, &k1000, &found), kOK);
    EXPECT_STREQ(kString_Chars(found), "option 1000");
    EXPECT_EQ(kMap_Find(map, &missing, &found), kERROR_NOT_FOUND);
    EXPECT_TRUE(kMap_Has(map, &k1000));
    EXPECT_FALSE(kMap_Has(map, &missing));
    // Six keys, less one removed, plus the same one added again; the refused duplicate did not
    // count.
    EXPECT_EQ(kMap_Count(map), 6u);

    // Releases the string values, including old, which the map took back with the second add.
    ASSERT_EQ(kMap_Purge(map), kOK);
    EXPECT_EQ(kMap_Count(map), 0u);
    EXPECT_FALSE(kObject_IsLive(old));
    EXPECT_EQ(kObject_Destroy(map), kOK);
}

// Two different string objects with the same text must count as the same key, so hashing and
// comparing have to use the characters and not the handle.
TEST_F(CoreMapTest, StringKeysCompareByText)
{
    kMap map = nullptr;
    ASSERT_EQ(kMap_Construct(&map, kTypeOf(kString), kTypeOf(kPointer), 200, alloc), kOK);
    // Just the addresses matter here: they serve as plain pointer values that the map stores and
    // does not own.
    int definitions[3] = {};
    const char* names[] = {"Zeta", "Alpha", "Mid"};
    for (int i = 0; i < 3; ++i)
    {
        kString key = nullptr;
        ASSERT_EQ(kString_Construct(&key, names[i], alloc), kOK);
        kPointer value = &definitions[i];
        ASSERT_EQ(kMap_Add(map, &key, &value), kOK);
    }
    // Used for lookup and never added, so it still belongs to the test and is destroyed separately
    // at the end.
    kString probe = nullptr;
    ASSERT_EQ(kString_Construct(&probe, "Alpha", alloc), kOK);
    kPointer value = nullptr;
    ASSERT_EQ(kMap_Find(map, &probe, &value), kOK) << "another kString with the same text";
    EXPECT_EQ(value, &definitions[1]);
    kMapItem item = nullptr;
    ASSERT_EQ(kMap_FindItem(map, &probe, &item), kOK);
    EXPECT_STREQ(kString_Chars(kMap_KeyAs_(map, item, kString)), "Alpha");
    EXPECT_EQ(kMap_ValueAs_(map, item, kPointer), &definitions[1]);

    std::vector<std::string> order;
    for (kMapItem it = kMap_First(map); it; it = kMap_Next(map, it)) order.push_back(kString_Chars(kMap_KeyAs_(map, it, kString)));
    EXPECT_EQ(order, (std::vector<std::string>{"Zeta", "Alpha", "Mid"}));

    // Destroy keeps the key strings; Dispose releases them.
    kObject keys[3];
    int i = 0;
    // Collects the key handles while the map still exists, since they cannot be listed after it is
    // gone.
    for (kMapItem it = kMap_First(map); it; it = kMap_Next(map, it)) keys[i++] = kMap_KeyAs_(map, it, kString);
    EXPECT_EQ(kObject_Dispose(map), kOK);
    for (kObject k : keys) EXPECT_FALSE(kObject_IsLive(k));
    EXPECT_EQ(kObject_Destroy(probe), kOK);
}

// Keys are stored inline as fixed-size text, so a short literal and a full buffer must find the
// same entry.
TEST_F(CoreMapTest, TextKeysAndManyEntries)
{
    kMap map = nullptr;
    ASSERT_EQ(kMap_Construct(&map, kTypeOf(kText64), kTypeOf(kSize), 0, alloc), kOK);
    // A text key is given as the text itself; it is compared up to its terminator.
    ASSERT_EQ(kMap_Add(map, "SurfaceDimensionAdvanced", &(const kSize&)kSize(1)), kOK);
    // Cleared to its full size and then filled, it holds the same text as the literal used for the
    // add.
    kText64 key = {};
    std::strcpy(key, "SurfaceDimensionAdvanced");
    kSize v = 0;
    ASSERT_EQ(kMap_Find(map, key, &v), kOK);
    EXPECT_EQ(v, 1u);
    kSize two = 2;
    // Replacing an existing key keeps the entry, so the count checked below stays at 1.
    ASSERT_EQ(kMap_Replace(map, "SurfaceDimensionAdvanced", &two), kOK);
    ASSERT_EQ(kMap_Find(map, "SurfaceDimensionAdvanced", &v), kOK);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(kMap_Count(map), 1u);

    // Enough entries to rehash several times; order and lookups survive.
    for (kSize i = 0; i < 500; ++i)
    {
        std::string name = "tool" + std::to_string(i);
        // The map must copy the key text and the value here, as both name and i change with the
        // next turn of the loop.
        ASSERT_EQ(kMap_Add(map, name.c_str(), &i), kOK);
    }
    EXPECT_EQ(kMap_Count(map), 501u);
    kSize n = 0;
    for (kMapItem it = kMap_First(map); it; it = kMap_Next(map, it), ++n)
    {
        // The first entry is the key added before the loop. Entry n therefore holds "tool"
        // followed by n - 1; entry 322 is "tool321".
        if (n == 0) continue;
        EXPECT_EQ(std::string(static_cast<const char*>(kMap_Key(map, it))), "tool" + std::to_string(n - 1));
        EXPECT_EQ(kMap_ValueAs_(map, it, kSize), n - 1);
    }
    ASSERT_EQ(kMap_Find(map, "tool321", &v), kOK);
    EXPECT_EQ(v, 321u);
    EXPECT_EQ(kMap_KeyType(map), kTypeOf(kText64));
    EXPECT_EQ(kMap_ValueType(map), kTypeOf(kSize));
    EXPECT_EQ(kObject_Destroy(map), kOK);
}

/* ---- images ----------------------------------------------------------------------------------- */

using CoreImageTest = CoreTest;

// Checks that rows follow each other without padding, and that pixels are addressed by column
// first and row second.
TEST_F(CoreImageTest, PackedRowsAndAccess)
{
    kImage image = nullptr;
    ASSERT_EQ(kImage_Construct(&image, kTypeOf(k16u), 5, 3, alloc), kOK);
    EXPECT_EQ(kImage_PixelType(image), kTypeOf(k16u));
    EXPECT_EQ(kImage_PixelSize(image), 2u);
    EXPECT_EQ(kImage_Width(image), 5u);
    EXPECT_EQ(kImage_Height(image), 3u);
    // Five pixels of two bytes, with nothing added at the end of the row.
    EXPECT_EQ(kImage_Stride(image), 10u);
    EXPECT_EQ(kImage_Area(image), 15u);
    EXPECT_EQ(kImage_DataSize(image), 30u);
    k8u* data = static_cast<k8u*>(kImage_Data(image));
    EXPECT_EQ(kImage_RowAt(image, 2), data + 20);
    // Column 4 of row 2 lies at byte 2 * 10 + 4 * 2 = 28, the last pixel of the 30 bytes.
    EXPECT_EQ(kImage_At(image, 4, 2), data + 2 * 10 + 4 * 2);
    // Column 5 equals the width. Its byte offset of 10 would be the start of row 1, so the column
    // must be checked by itself.
    EXPECT_EQ(kImage_At(image, 5, 0), nullptr);
    EXPECT_EQ(kImage_RowAt(image, 3), nullptr);

    k16u v = 65535;
    ASSERT_EQ(kImage_SetPixel(image, 1, 2, &v), kOK);
    EXPECT_EQ(static_cast<k16u*>(kImage_RowAt(image, 2))[1], 65535);
    EXPECT_EQ(kImage_SetPixel(image, 5, 2, &v), kERROR_PARAMETER);

    kImage copy = nullptr;
    // Starts with another pixel type and size, so the assignment has to replace both.
    ASSERT_EQ(kImage_Construct(&copy, kTypeOf(k8u), 1, 1, alloc), kOK);
    ASSERT_EQ(kImage_Assign(copy, image), kOK);
    EXPECT_EQ(kImage_PixelType(copy), kTypeOf(k16u));
    EXPECT_EQ(kImage_Stride(copy), 10u);
    k16u back = 0;
    ASSERT_EQ(kImage_Pixel(copy, 1, 2, &back), kOK);
    EXPECT_EQ(back, 65535);

    ASSERT_EQ(kImage_Zero(image), kOK);
    EXPECT_EQ(static_cast<k16u*>(kImage_RowAt(image, 2))[1], 0);
    ASSERT_EQ(kImage_Allocate(image, kTypeOf(k8u), 7, 2), kOK);
    // A row of 7 one-byte pixels keeps a stride of 7, so rows are not rounded up to 4 bytes in
    // memory, unlike in the exported file.
    EXPECT_EQ(kImage_Stride(image), 7u);
    EXPECT_EQ(kObject_Destroy(image), kOK);
    EXPECT_EQ(kObject_Destroy(copy), kOK);
}

// Writes a 3 by 2 image with two marked pixels and reads the file back byte by byte, to check its
// headers, palette, row padding and row order.
TEST_F(CoreImageTest, ExportWritesABottomUpBmp)
{
    char dir[] = "/tmp/core_image_XXXXXX";
    // mkdtemp writes the final name over the X characters, so dir has to be a writable array.
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Paths starting with /user now lead into the temporary directory, so the root must be set
    // before the export.
    ASSERT_EQ(kPath_SetUserRoot(dir), kOK);

    kImage image = nullptr;
    ASSERT_EQ(kImage_Construct(&image, kTypeOf(k8u), 3, 2, alloc), kOK);
    static_cast<k8u*>(kImage_RowAt(image, 0))[0] = 10;   // top left
    static_cast<k8u*>(kImage_RowAt(image, 1))[2] = 20;   // bottom right
    ASSERT_EQ(kImage_Export(image, "/user/grey.bmp"), kOK);

    k8u* bytes = nullptr;
    kSize size = 0;
    // The file's bytes are allocated from alloc and belong to the caller, who frees them below.
    ASSERT_EQ(kFile_Load("/user/grey.bmp", &bytes, &size, alloc), kOK);
    // BMP numbers are little-endian. The top byte is cast to unsigned first, so that shifting it
    // by 24 cannot reach the sign bit of an int.
    auto u32 = [&](kSize at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<k32u>(bytes[at + 3]) << 24; };
    // File header, info header and a palette of 256 entries of 4 bytes: pixels start at byte 1078,
    // and with two padded rows the file has 1086 bytes.
    const kSize offset = 14 + 40 + 1024;
    const kSize rowBytes = 4;   // 3 grey bytes padded to 4
    ASSERT_EQ(size, offset + 2 * rowBytes);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(u32(2), size);
    EXPECT_EQ(u32(10), offset);
    EXPECT_EQ(u32(18), 3u);
    // A positive height means that the rows are stored from the bottom up, which the pixel checks
    // below rely on.
    EXPECT_EQ(u32(22), 2u);
    EXPECT_EQ(bytes[28], 8) << "bits per pixel";
    // The palette starts at byte 54, so entry 200 is at 854. Blue, green and red are each 200, or
    // 0xC8, and the fourth byte is zero.
    EXPECT_EQ(u32(54 + 4 * 200), 0x00C8C8C8u) << "grey palette";
    // The pixel with value 20 is in image row 1, the bottom one, so it appears in the first row of
    // the file; the top row's 10 follows in the second.
    EXPECT_EQ(bytes[offset + 0 * rowBytes + 2], 20) << "the bottom row comes first";
    EXPECT_EQ(bytes[offset + 1 * rowBytes + 0], 10);
    EXPECT_EQ(kAlloc_Free(alloc, bytes), kOK);

    kImage wide = nullptr;
    ASSERT_EQ(kImage_Construct(&wide, kTypeOf(k16u), 2, 2, alloc), kOK);
    // The image itself is valid, but 16-bit pixels have no export to this format.
    EXPECT_EQ(kImage_Export(wide, "/user/wide.bmp"), kERROR_UNSUPPORTED);
    EXPECT_EQ(kImage_Export(nullptr, "/user/none.bmp"), kERROR_PARAMETER);
    EXPECT_EQ(kObject_Destroy(image), kOK);
    EXPECT_EQ(kObject_Destroy(wide), kOK);

    // The root is shared by the whole process, so it is undone before the directory is deleted;
    // otherwise later tests would still use that path.
    EXPECT_EQ(kPath_SetUserRoot(nullptr), kOK);
    std::string cleanup = std::string("rm -rf ") + dir;
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
}
}
