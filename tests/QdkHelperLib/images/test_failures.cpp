/*
 * Makes chosen library calls fail and checks that the image functions report it and leak no
 * objects. ExpectCleanFailures arms a fault, runs one operation and compares the count of live
 * objects before and after. Functions that write to a destination or a file are checked by their
 * return value instead, and the last test counts objects when nothing fails. The armed fault is
 * shared state outside the objects, so each use is followed by kFault_Reset before other work goes
 * on.
 */
#include "ImagesTestUtils.h"

#include <kApi/kArray2.h>

#include <functional>
#include <string>
#include <vector>

using namespace imagestest;

namespace
{
// An operation to run again and again. The result belongs to the caller, and kNULL means the
// operation failed.
struct Op
{
    const char* name;
    std::function<kObject()> run;
};

/* Fails the nth call of `call` for each n until the operation no longer reaches it; every run must
 * give either nothing or a whole result and leave no object behind. */
void ExpectCleanFailures(const Op& op, const char* call, int maxNth)
{
    for (int nth = 1; nth <= maxNth; ++nth)
    {
        // The count is taken afresh in each round, so a leak is reported for the nth that caused
        // it and not again for later ones.
        const kSize before = kObject_LiveCount();
        kFault_Reset();
        kFault_Arm(call, static_cast<k64u>(nth), kERROR_MEMORY);
        kObject result = op.run();
        // When the operation makes fewer than nth calls the fault is still armed here; without the
        // reset it could strike later, unrelated work.
        kFault_Reset();
        // After a failure this is kNULL, which kObject_Destroy has to accept. A whole result is
        // freed here so that it does not count as a leak.
        kObject_Destroy(result);
        EXPECT_EQ(kObject_LiveCount(), before) << op.name << " with " << call << " #" << nth << " failing";
    }
}
}

TEST(ImageFailures, CreationFailuresGiveNoResult)
{
    // These sources live through the whole test, so they are part of both counts and cancel out.
    Held s16(MakeImage<k16s>(9, 7, [](kSize c, kSize r) { return static_cast<k16s>(c * r - 20); }));
    Held f64(MakeImage<k64f>(9, 7, [](kSize c, kSize r) { return c * 0.5 - r; }));
    Held u8(MakeImage<k8u>(9, 7, [](kSize c, kSize r) { return static_cast<k8u>(c * 20 + r); }));
    SurfaceRig rig(5, 4, [](kSize c, kSize) { return static_cast<k16s>(c); }, [](kSize c, kSize) { return static_cast<k8u>(c); });

    // The lambdas capture by reference and use the sources when run, so the sources and the rig
    // must outlive this list.
    const std::vector<Op> ops = {
        {"Copy", [&] { return QhlImageCopy(s16); }},
        {"AddBorders", [&] { return QhlImageAddBorders(s16, 3); }},
        {"8bit", [&] { return QhlImage8bitFromImage(f64, 1); }},
        {"16sFromItem", [&] { return QhlImage16sFromItem(rig.item); }},
        {"16uFromItem", [&] { return QhlImage16uFromItem(rig.item); }},
        {"64fTo16u", [&] { return QhlImage64fTo16u(f64); }},
        {"8uTo16s", [&] { return QhlImage8uTo16s(u8); }},
        {"ReverseEndian16", [&] { return ReverseEndian16(s16); }},
        {"Binary", [&] { return QhlImageComputeBinary(s16, 0); }},
        {"Threshold", [&] { return QhlImageThreshold(f64, 0.0); }},
        {"Gradients", [&] {
             kImage gx = kNULL, gy = kNULL;
             kImage out = QhlImageComputeGradients(s16, &gx, &gy);
             // A failed call must not hand out half of its results: if the main image is missing,
             // both gradients must be missing too.
             if (!out) { EXPECT_EQ(gx, nullptr); EXPECT_EQ(gy, nullptr); }
             // The helper destroys just the returned image, so the two extra outputs have to be
             // freed here or they would be counted as leaks.
             kObject_Destroy(gx);
             kObject_Destroy(gy);
             return out;
         }},
        {"Erode", [&] { return QhlImageErode(s16); }},
        {"Blur", [&] { return QhlImageBlur(f64); }},
        {"ErodeX", [&] { return QhlImageErodeX(s16, 3); }},
        {"OpeningX", [&] { return QhlImageOpeningX(u8, 2); }},
        {"Median", [&] { return QhlImageMedian(f64); }},
        {"MedianX", [&] { return QhlImageMedianX(f64, 3, 1); }},
    };
    // Up to five constructions are failed in turn, which reaches the later, temporary images of
    // operations that build several. For simpler operations the higher rounds run through and must
    // give a whole result.
    for (const Op& op : ops) ExpectCleanFailures(op, "kImage_Construct", 5);

    // These two return a kArray2 rather than an image, so the fault moves to that constructor, and
    // its first call is the one that fails.
    ExpectCleanFailures({"Intensity", [&] { return QhlArray2FromIntensity(rig.item); }}, "kArray2_Construct", 1);
    ExpectCleanFailures({"Array2", [&] { return QhlkImage2kArray2(kNULL, s16); }}, "kArray2_Construct", 1);

    // RemoveStride gets its memory from kMemAlloc, so the constructor faults above would not touch
    // it.
    kFault_Arm("kMemAlloc", 1, kERROR_MEMORY);
    EXPECT_EQ(RemoveStride(s16), nullptr);
    kFault_Reset();
}

TEST(ImageFailures, ReshapeFailureRefusesTheDestination)
{
    Held src(MakeImage<k64f>(6, 6, [](kSize c, kSize r) { return c + r * 1.0; }));
    // A 2 x 2 k8u destination cannot hold a 6 x 6 k64f result, so both functions have to reshape
    // it, which is where kImage_Allocate comes in.
    Held small(ConstImage<k8u>(2, 2, 0));
    kFault_Arm("kImage_Allocate", 1, kERROR_MEMORY);
    EXPECT_EQ(QhlImageMedianToDest(src, small, 0), nullptr);
    kFault_Reset();
    // The reset cleared the first fault, so the second function needs its own.
    kFault_Arm("kImage_Allocate", 1, kERROR_MEMORY);
    EXPECT_EQ(QhlImageMaxOnlyToDest(src, small), nullptr);
    kFault_Reset();
    // After two refused reshapes the destination still reports its old width and stays owned by
    // its holder.
    EXPECT_EQ(kImage_Width(small), 2u);
}

TEST(ImageFailures, FileWritersReportFailures)
{
    ScratchUser user;
    Held s16(MakeImage<k16s>(5, 3, [](kSize c, kSize r) { return static_cast<k16s>(c * 100 - r); }));
    struct Case
    {
        const char* call;
        std::function<kStatus()> run;
    };
    // Each case fails the first use of one call on the writer's path. For the BMP writer they
    // follow the file from opening through header and pixel bytes to the flush, where buffered
    // data can still be lost after the writes themselves succeeded.
    const std::vector<Case> cases = {
        {"kFile_Save", [&] { return QhlImageSavePng(s16, "/user/a.png"); }},
        {"kMemAlloc", [&] { return QhlImageSavePng(s16, "/user/a.png"); }},
        {"kImage_Construct", [&] { return QhlImageSavePng(s16, "/user/a.png"); }},
        {"kFile_Save", [&] { return QhlImageSaveSpectrumPng(s16, "/user/b.png"); }},
        {"kMemAlloc", [&] { return QhlImageSaveSpectrumPng(s16, "/user/b.png"); }},
        {"kFile_Construct", [&] { return QhlImageSaveSpectrumBmp(s16, "/user/c.bmp"); }},
        {"kSerializer_Construct", [&] { return QhlImageSaveSpectrumBmp(s16, "/user/c.bmp"); }},
        {"kSerializer_Write32u", [&] { return QhlImageSaveSpectrumBmp(s16, "/user/c.bmp"); }},
        {"kSerializer_WriteByteArray", [&] { return QhlImageSaveSpectrumBmp(s16, "/user/c.bmp"); }},
        {"xkSerializer_FlushEx", [&] { return QhlImageSaveSpectrumBmp(s16, "/user/c.bmp"); }},
    };
    for (const Case& c : cases)
    {
        const kSize before = kObject_LiveCount();
        kFault_Reset();
        // An I/O error is used here, but the test asks just for some status other than kOK.
        kFault_Arm(c.call, 1, kERROR_IO);
        const kStatus status = c.run();
        kFault_Reset();
        EXPECT_NE(status, kOK) << c.call;
        EXPECT_EQ(kObject_LiveCount(), before) << c.call;
    }
    kImage loaded = kNULL;
    // The file is written with no fault armed, so the failure below can come only from creating
    // the image and not from a bad file.
    ASSERT_EQ(QhlImageSavePng(s16, "/user/ok.png"), kOK);
    kFault_Arm("kImage_Construct", 1, kERROR_MEMORY);
    EXPECT_EQ(QhlImageLoadPng(&loaded, "/user/ok.png"), kERROR);
    kFault_Reset();
    EXPECT_EQ(loaded, nullptr);
}

TEST(ImageFailures, MultiImageOperationsLeaveNothingBehind)
{
    ScratchUser user;
    Held s16(MakeImage<k16s>(12, 10, [](kSize c, kSize r) { return static_cast<k16s>((c * 37 + r * 11) % 200 - 100); }));
    Held f64(MakeImage<k64f>(12, 10, [](kSize c, kSize r) { return (c * 7 % 5) - r * 0.25; }));
    // Counted after the sources exist, so what the calls below create must be gone again by the
    // end.
    const kSize before = kObject_LiveCount();
    kObject_Destroy(QhlImageMedianX(f64, 4, 1));
    kObject_Destroy(QhlImageOpeningX(s16, 3));
    kObject_Destroy(QhlImageBlurX(f64, 3));
    kObject_Destroy(QhlImageErodeToPeakX(s16, 2));
    kImage gx = kNULL, gy = kNULL;
    kObject_Destroy(QhlImageComputeGradients(f64, &gx, &gy));
    kObject_Destroy(gx);
    kObject_Destroy(gy);
    // With no place to return the gradients, the function has to free whatever it builds for them
    // itself.
    kObject_Destroy(QhlImageComputeGradients(s16, kNULL, kNULL));
    EXPECT_EQ(QhlImageSavePng(s16, "/user/x.png"), kOK);
    EXPECT_EQ(QhlImageSaveSpectrumPng(f64, "/user/y.png"), kOK);
    EXPECT_EQ(QhlImageSaveSpectrumBmp(s16, "/user/z.bmp"), kOK);
    kImage loaded = kNULL;
    EXPECT_EQ(QhlImageLoadPng(&loaded, "/user/x.png"), kOK);
    // A loaded image belongs to the caller.
    kObject_Destroy(loaded);
    EXPECT_EQ(kObject_LiveCount(), before);
}
