/*
 * Follows a master contour profile through its life: saved, listed, selected, loaded, refused and
 * deleted. The work has two stages: a configuration update creates or deletes the file and
 * refreshes the list and selection, leaving a pending operation; the next frame writes or loads
 * the profile and clears that operation. Tests therefore alternate rig.SetInt with rig.Run and
 * look at the folder, the log and the tool's fields in between. A profile holds one radius per
 * angle step over a full turn, and MasterBytes builds the file layout independently, so damaged or
 * foreign files can be written by hand.
 */
#include "finch/FinchRig.h"

#include <QdkHelperLib/QhlFileUtils.h>
#include <Qdk/QdkToolCfg.h>
#include <kApi/kArrayList.h>
#include <kApi/kString.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace FinchTest;

namespace
{
const kPoint3d64f kOffset{-10.0, -10.0, 0.0};

// An ellipse centred on (0, 0) with half axes rx and ry; cells outside it hold no data. The map
// covers 20 mm from -10, so a cell of 0.1 gives 200 x 200. Rounding keeps a quotient just below a
// whole number from losing a row and column.
QdkHost::HeightMap Map(double rx, double ry, double cell = 0.1)
{
    const kSize n = (kSize)std::lround(20.0 / cell);
    return MakeMap(n, n, cell, kOffset, [=](double x, double y) { return (x * x) / (rx * rx) + (y * y) / (ry * ry) <= 1.0; });
}

/* The bytes of a master file as this platform's serializer writes them: little-endian primitives. */
std::string MasterBytes(k32u version, kPoint3d64f scale, double resolution, k64u n, const std::vector<float>& samples)
{
    // The header is 4 + 3 * 8 + 8 + 8 = 44 bytes, then 4 bytes per sample. n is written as given,
    // without regard to samples.size(), which lets a test store a count that does not fit the
    // data.
    std::string bytes;
    auto put = [&](const void* p, size_t size) { bytes.append(static_cast<const char*>(p), size); };
    put(&version, 4);
    put(&scale.x, 8);
    put(&scale.y, 8);
    put(&scale.z, 8);
    put(&resolution, 8);
    put(&n, 8);
    if (!samples.empty()) put(samples.data(), samples.size() * 4);
    return bytes;
}

// A file that cannot be opened also gives an empty string, so a size of 0 does not prove that the
// file exists; UserFiles tells that.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<std::string> Options(QdkParam param)
{
    std::vector<std::string> texts;
    QdkParamInfo info = QdkParam_Info(param);
    for (kSize i = 0; i < QdkParamInfo_OptionCount(info); ++i) texts.push_back(QdkParamInfo_OptionTextAt(info, i));
    return texts;
}

class FinchMaster : public FinchFixture
{
};
}

TEST_F(FinchMaster, SaveCreatesTheFileAtTheUpdateAndWritesItAtTheNextFrame)
{
    const QdkHost::HeightMap map = Map(6, 4);
    Rig rig(map);
    rig.SetInt("MasterOperation", 1);

    // The update: an empty numbered file, listed and selected, and the operation back to Normal.
    EXPECT_EQ(UserFiles(), std::vector<std::string>{"finch-Master-0000.kdat"});
    EXPECT_EQ(ReadAll(UserPath("finch-Master-0000.kdat")).size(), 0u);
    EXPECT_EQ(QdkParam_AsInt(rig.Param("MasterOperation")), 0);
    EXPECT_EQ(Options(rig.Param("MasterFile")), std::vector<std::string>{"finch-Master-0000.kdat"});
    EXPECT_EQ(QdkParam_AsInt(rig.Param("MasterFile")), 0);
    EXPECT_STREQ(QdkParam_AsString(rig.Param("MasterFilesString")), "finch-Master-0000.kdat");
    // The update only creates the file. The profile needs a frame, so the save waits in this field
    // until then.
    EXPECT_EQ(rig.Self()->pendingMasterOperation, 1);

    rig.Start();
    auto frame = rig.Run(map);
    EXPECT_EQ(rig.Self()->pendingMasterOperation, 0);
    EXPECT_EQ(LogLines("Master file saved to /user/finch-Master-0000.kdat.").size(), 1u);
    // 360 degrees at a step of 0.1 give 3600 samples, and index k stands for k * 0.1 degrees, so
    // 900 is 90 degrees.
    ASSERT_EQ(finch_MasterLength(rig.Self()), 3600u);

    // The file holds version, scale, resolution, count and the profile in use now.
    const std::string bytes = ReadAll(UserPath("finch-Master-0000.kdat"));
    ASSERT_EQ(bytes.size(), 44u + 3600u * 4u);
    const std::vector<float> master(static_cast<const float*>(kArrayList_Data(rig.Self()->master)),
                                    static_cast<const float*>(kArrayList_Data(rig.Self()->master)) + 3600);
    EXPECT_EQ(bytes, MasterBytes(0, map.scale, 0.1, 3600, master));
    // An ellipse of half axes 6 and 4 around its centre: radius 6 at 0 degrees, 4 at 90.
    EXPECT_NEAR(master[0], 6.0, 0.15);
    EXPECT_NEAR(master[900], 4.0, 0.15);
    EXPECT_NEAR(master[1800], 6.0, 0.15);

    // A second Save takes the next number.
    rig.SetInt("MasterOperation", 1);
    EXPECT_EQ(UserFiles(), (std::vector<std::string>{"finch-Master-0000.kdat", "finch-Master-0001.kdat"}));
    EXPECT_EQ(QdkParam_AsInt(rig.Param("MasterFile")), 1);
    EXPECT_STREQ(QdkParam_AsString(rig.Param("MasterFilesString")), "finch-Master-0001.kdat");
}

TEST_F(FinchMaster, SerializedMastersReadBackAndBadFilesAreRefused)
{
    kArrayList profile = kNULL;
    ASSERT_EQ(kArrayList_Construct(&profile, kTypeOf(k32f), 0, nullptr), kOK);
    // 720 samples at 0.5 degrees make a full turn. Each value differs, so a shifted or reordered
    // read would show.
    std::vector<float> samples(720);
    for (size_t k = 0; k < samples.size(); ++k) samples[k] = 1.0f + 0.001f * (float)k;
    for (float v : samples) kArrayList_Add(profile, &v);
    const kPoint3d64f scale{0.05, 0.07, 0.002};
    ASSERT_EQ(finch_SerializeMaster("/user/finch-a.kdat", profile, &scale, 0.5, nullptr), kOK);
    EXPECT_EQ(ReadAll(UserPath("finch-a.kdat")), MasterBytes(0, scale, 0.5, 720, samples));

    kPoint3d64f readScale{};
    k64f readResolution = 0;
    kArrayList_Clear(profile);
    ASSERT_EQ(finch_DeserializeMaster("/user/finch-a.kdat", profile, &readScale, &readResolution, nullptr), kOK);
    EXPECT_EQ(readScale.x, scale.x);
    EXPECT_EQ(readScale.y, scale.y);
    EXPECT_EQ(readScale.z, scale.z);
    EXPECT_EQ(readResolution, 0.5);
    ASSERT_EQ(kArrayList_Count(profile), 720u);
    EXPECT_EQ(0, std::memcmp(kArrayList_Data(profile), samples.data(), 720 * 4));

    // Another version: success with nothing read.
    WriteAll(UserPath("finch-v.kdat"), MasterBytes(1, scale, 0.5, 720, samples));
    ASSERT_EQ(finch_DeserializeMaster("/user/finch-v.kdat", profile, &readScale, &readResolution, nullptr), kOK);
    // The list still held 720 samples from the read above, so the reader clears it even when it
    // takes nothing.
    EXPECT_EQ(kArrayList_Count(profile), 0u);

    struct Bad
    {
        const char* name;
        std::string bytes;
    };
    std::string truncated = MasterBytes(0, scale, 0.5, 720, samples);
    truncated.resize(truncated.size() - 10);
    // Cutting 10 bytes leaves two and a half samples missing, and 30 bytes end inside the
    // resolution field. With 719 samples count and data agree, but 719 * 0.5 = 359.5 degrees is
    // not a full turn. The huge count has to be refused though the file holds only 720 samples.
    const Bad bad[] = {
        {"truncated", truncated},
        {"header only", MasterBytes(0, scale, 0.5, 720, {}).substr(0, 30)},
        {"empty", ""},
        {"count of another resolution", MasterBytes(0, scale, 0.5, 719, std::vector<float>(samples.begin(), samples.end() - 1))},
        {"huge count", MasterBytes(0, scale, 0.5, 0xFFFFFFF0ull, samples)},
        {"count 0", MasterBytes(0, scale, 0.5, 0, {})},
        {"resolution 0", MasterBytes(0, scale, 0.0, 720, samples)},
    };
    for (const Bad& b : bad)
    {
        WriteAll(UserPath("finch-bad.kdat"), b.bytes);
        EXPECT_NE(finch_DeserializeMaster("/user/finch-bad.kdat", profile, &readScale, &readResolution, nullptr), kOK) << b.name;
        // A refused file leaves no partial profile behind, even where many good samples come
        // first.
        EXPECT_EQ(kArrayList_Count(profile), 0u) << b.name;
    }
    // Only the low 32 bits of the count are read.
    WriteAll(UserPath("finch-high.kdat"), MasterBytes(0, scale, 0.5, 0x100000000ull + 720, samples));
    EXPECT_EQ(finch_DeserializeMaster("/user/finch-high.kdat", profile, &readScale, &readResolution, nullptr), kOK);
    EXPECT_EQ(kArrayList_Count(profile), 720u);
    EXPECT_EQ(finch_DeserializeMaster("/user/missing.kdat", profile, &readScale, &readResolution, nullptr), kERROR_NOT_FOUND);
    kObject_Destroy(profile);
}

TEST_F(FinchMaster, MastersOfAnotherSetupAreRefusedOnEveryFrame)
{
    const QdkHost::HeightMap map = Map(6, 4);
    std::vector<float> samples(3600, 5.0f);
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // Each case breaks one thing. The scale differs in z alone (0.002 for 0.001); 1800 samples at
    // 0.2 are a full turn that merely clashes with the tool's 0.1; 100 bytes keep the header and
    // 14 samples.
    const Case cases[] = {
        {"scale", MasterBytes(0, kPoint3d64f{0.1, 0.1, 0.002}, 0.1, 3600, samples),
         "Master cannot be loaded because it is saved in a different sensor setup."},
        {"resolution", MasterBytes(0, map.scale, 0.2, 1800, std::vector<float>(1800, 5.0f)),
         "Master cannot be loaded because it is using a different angle resolution."},
        {"version", MasterBytes(3, map.scale, 0.1, 3600, samples), "version is not supported"},
        {"damaged", MasterBytes(0, map.scale, 0.1, 3600, samples).substr(0, 100), "cannot be read"},
    };
    for (const Case& c : cases)
    {
        // Written before the rig exists, so that the new configuration lists and selects it at
        // index 0.
        WriteAll(UserPath("finch-Master-0000.kdat"), c.bytes);
        Rig rig(map);
        rig.Start();
        ClearLog();
        for (int i = 0; i < 2; ++i)
        {
            auto frame = rig.Run(map);
            // Without a usable master the angle stays 0 and is still reported as valid, so a
            // refused file shows in the log and not in the decision.
            EXPECT_EQ(frame->At(Angle).value, 0.0) << c.name;
            EXPECT_EQ(frame->At(Angle).decision, QDK_DECISION_VALID) << c.name;
        }
        // One line per frame: a refused file is reported again each time, unlike a missing one.
        EXPECT_EQ(LogLines(c.message).size(), 2u) << c.name;
        EXPECT_EQ(finch_MasterLength(rig.Self()), 0u) << c.name;
    }
}

TEST_F(FinchMaster, SelectionAndLoadingFollowTheList)
{
    const QdkHost::HeightMap narrow = Map(6, 3), round = Map(5, 5);
    {
        Rig rig(narrow);
        rig.SetInt("MasterOperation", 1);
        rig.Start();
        rig.Run(narrow);
        // The second Save is filled by the next frame, so 0000 holds the narrow ellipse and 0001
        // the round one, whatever map the rig was built with.
        rig.SetInt("MasterOperation", 1);
        rig.Run(round);
    }
    ASSERT_EQ(UserFiles(), (std::vector<std::string>{"finch-Master-0000.kdat", "finch-Master-0001.kdat"}));
    // Files of other tools or kinds are not listed.
    WriteAll(UserPath("other-Master-0000.kdat"), "x");
    WriteAll(UserPath("finch-notes.txt"), "x");

    Rig rig(narrow);
    EXPECT_EQ(Options(rig.Param("MasterFile")), (std::vector<std::string>{"finch-Master-0000.kdat", "finch-Master-0001.kdat"}));
    rig.SetInt("MasterFile", 1);
    rig.Start();
    rig.Run(narrow);
    EXPECT_EQ(rig.Self()->loadedMasterIndex, 1);
    const float roundRadius = *static_cast<const float*>(kArrayList_At(rig.Self()->master, 0));
    EXPECT_NEAR(roundRadius, 5.0, 0.15);

    rig.SetInt("MasterFile", 0);
    rig.Run(narrow);
    EXPECT_EQ(rig.Self()->loadedMasterIndex, 0);
    EXPECT_NEAR(*static_cast<const float*>(kArrayList_At(rig.Self()->master, 900)), 3.0, 0.15);

    // A selection outside the list (negative included) gives no master.
    for (k32s index : {2, -1})
    {
        // Set on the tool itself, past the parameter and its update, to reach the frame with an
        // index no list entry has.
        rig.Self()->selectedMasterIndex = index;
        auto frame = rig.Run(narrow);
        EXPECT_EQ(finch_MasterLength(rig.Self()), 0u) << index;
        EXPECT_EQ(frame->At(Angle).value, 0.0);
    }
}

TEST_F(FinchMaster, ASavedConfigurationRestoresTheSelectionByName)
{
    const QdkHost::HeightMap map = Map(6, 4);
    // The gaps in numbering keep index and number apart: 0010 is at index 2 and 0002 at index 1.
    WriteAll(UserPath("finch-Master-0000.kdat"), "");
    WriteAll(UserPath("finch-Master-0002.kdat"), "");
    WriteAll(UserPath("finch-Master-0010.kdat"), "");
    Rig rig(map);
    EXPECT_EQ(Options(rig.Param("MasterFile")),
              (std::vector<std::string>{"finch-Master-0000.kdat", "finch-Master-0002.kdat", "finch-Master-0010.kdat"}));

    // A fresh tool object with a configuration that names the third file, while its index is stale.
    Rig fresh(map);
    QdkParam_SetInt(fresh.Param("MasterFile"), 0);
    QdkParam_SetString(fresh.Param("MasterFilesString"), "finch-Master-0010.kdat");
    // Purge destroys the listed strings, then the list itself goes. A null list makes the tool
    // look newly made, so the next update goes by the stored name and corrects the index from 0 to
    // 2.
    kArrayList_Purge(fresh.Self()->masterFileList);
    kObject_Destroy(fresh.Self()->masterFileList);
    fresh.Self()->masterFileList = kNULL;
    ASSERT_EQ(fresh.Update(), kOK);
    EXPECT_EQ(QdkParam_AsInt(fresh.Param("MasterFile")), 2);
    EXPECT_STREQ(QdkParam_AsString(fresh.Param("MasterFilesString")), "finch-Master-0010.kdat");
    EXPECT_FALSE(QdkParam_Used(fresh.Param("MasterFilesString")));

    // A stored name only ever selects among the listed files; no path is built from it.
    Rig stored(map);
    // Only the part after the last slash counts: it matches 0002 at index 1, and the update stores
    // the bare name in place of the path.
    QdkParam_SetString(stored.Param("MasterFilesString"), "../../elsewhere/finch-Master-0002.kdat");
    kArrayList_Purge(stored.Self()->masterFileList);
    kObject_Destroy(stored.Self()->masterFileList);
    stored.Self()->masterFileList = kNULL;
    ASSERT_EQ(stored.Update(), kOK);
    EXPECT_EQ(QdkParam_AsInt(stored.Param("MasterFile")), 1);
    EXPECT_STREQ(QdkParam_AsString(stored.Param("MasterFilesString")), "finch-Master-0002.kdat");
    EXPECT_EQ(UserFiles(), (std::vector<std::string>{"finch-Master-0000.kdat", "finch-Master-0002.kdat", "finch-Master-0010.kdat"}));
}

TEST_F(FinchMaster, DeleteRemovesOnlyTheSelectedMaster)
{
    const QdkHost::HeightMap map = Map(6, 4);
    Rig rig(map);
    rig.SetInt("MasterOperation", 1);
    rig.Start();
    rig.Run(map);
    rig.SetInt("MasterOperation", 1);
    rig.Run(map);
    // Neighbours that share the .kdat ending or the word finch; deleting by a loose pattern would
    // take them too.
    WriteAll(UserPath("other-Master-0000.kdat"), "x");
    WriteAll(UserPath("petrel-finch.txt"), "x");
    ASSERT_EQ(finch_MasterLength(rig.Self()), 3600u);
    ASSERT_EQ(QdkParam_AsInt(rig.Param("MasterFile")), 1);

    ClearLog();
    // Delete works at the update, unlike Save: the file and its list entry are gone before a frame
    // runs.
    rig.SetInt("MasterOperation", 2);
    EXPECT_EQ(LogLines("File deleted.").size(), 1u);
    EXPECT_EQ(UserFiles(), (std::vector<std::string>{"finch-Master-0000.kdat", "other-Master-0000.kdat", "petrel-finch.txt"}));
    EXPECT_EQ(Options(rig.Param("MasterFile")), std::vector<std::string>{"finch-Master-0000.kdat"});
    EXPECT_EQ(QdkParam_AsInt(rig.Param("MasterOperation")), 0);

    // The next frame drops the deleted master and loads the one selected now.
    EXPECT_EQ(rig.Self()->pendingMasterOperation, 2);
    rig.Run(map);
    EXPECT_EQ(rig.Self()->pendingMasterOperation, 0);
    EXPECT_EQ(QdkParam_AsInt(rig.Param("MasterFile")), 0);
    EXPECT_EQ(finch_MasterLength(rig.Self()), 3600u);
    EXPECT_EQ(rig.Self()->loadedMasterIndex, 0);
}

TEST_F(FinchMaster, AMissingFileGivesNoMasterAndIsReportedOnce)
{
    const QdkHost::HeightMap map = Map(6, 4);
    Rig rig(map);
    rig.SetInt("MasterOperation", 1);
    rig.Start();
    rig.Run(map);
    ASSERT_EQ(finch_MasterLength(rig.Self()), 3600u);

    // A second file is listed and selected, then goes behind the tool's back before the frame.
    WriteAll(UserPath("finch-Master-0001.kdat"), "");
    rig.SetInt("MasterFile", 1);
    ASSERT_EQ(rig.Self()->selectedMasterIndex, 1);
    // Removed after the update listed it, so the frame meets an entry without a file.
    std::remove(UserPath("finch-Master-0001.kdat").c_str());
    ClearLog();
    for (int i = 0; i < 3; ++i)
    {
        auto frame = rig.Run(map);
        EXPECT_EQ(frame->At(Angle).value, 0.0);
    }
    EXPECT_EQ(finch_MasterLength(rig.Self()), 0u);
    // Three frames but one line: the message is not repeated while the selection stands.
    EXPECT_EQ(LogLines("Master file not found.").size(), 1u);

    // A good file that a later update lists at the same place is loaded at the next frame.
    WriteAll(UserPath("finch-Master-0002.kdat"), ReadAll(UserPath("finch-Master-0000.kdat")));
    // 0001 is gone, so 0002 now sits at index 1, the index that just failed. The update therefore
    // has to lift the earlier failure, or the good file would never be tried.
    rig.SetInt("MasterFile", 1);
    ASSERT_EQ(Options(rig.Param("MasterFile")), (std::vector<std::string>{"finch-Master-0000.kdat", "finch-Master-0002.kdat"}));
    rig.Run(map);
    EXPECT_EQ(finch_MasterLength(rig.Self()), 3600u);
    EXPECT_EQ(rig.Self()->loadedMasterIndex, 1);
}

TEST_F(FinchMaster, SaveWithoutAListEntryIsReported)
{
    const QdkHost::HeightMap map = Map(6, 4);
    Rig rig(map);
    rig.SetInt("MasterOperation", 1);
    rig.Start();
    // The selection the frame writes to no longer exists in the list.
    rig.Self()->selectedMasterIndex = 5;
    auto frame = rig.Run(map);
    EXPECT_EQ(LogLines("Unable to save master file").size(), 1u);
    // The request is dropped even though it failed, so a later frame does not try the save again.
    EXPECT_EQ(rig.Self()->pendingMasterOperation, 0);
    EXPECT_EQ(finch_MasterLength(rig.Self()), 0u);
    EXPECT_EQ(ReadAll(UserPath("finch-Master-0000.kdat")).size(), 0u);
    EXPECT_EQ(frame->At(Angle).value, 0.0);
}

TEST_F(FinchMaster, SaveWithoutAFreeNumberKeepsTheSelectedMaster)
{
    const QdkHost::HeightMap map = Map(6, 4);
    // Numbers have four digits, so 0000 to 9999 leave none free.
    for (int i = 0; i < 10000; ++i)
    {
        char name[64];
        std::snprintf(name, sizeof(name), "finch-Master-%04d.kdat", i);
        std::ofstream touch(UserPath(name));
    }
    Rig rig(map);
    rig.Start();
    QdkParam_SetInt(rig.Param("MasterOperation"), 1);
    EXPECT_EQ(rig.Update(), 0);
    EXPECT_EQ(rig.Self()->pendingMasterOperation, 0);
    EXPECT_EQ(QdkParam_AsInt(rig.Param("MasterOperation")), 0);
    rig.Run(map);
    EXPECT_TRUE(LogLines("Master file saved").empty());
    // 0000 is the selected file; a save that fell back to it would have filled it with a profile.
    EXPECT_EQ(ReadAll(UserPath("finch-Master-0000.kdat")).size(), 0u);
}
