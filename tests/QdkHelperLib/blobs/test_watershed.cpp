/*
 * Checks the squared distance transform and the watershed segmentation, first as whole operations
 * and then through their smaller helpers. Distances are compared with a brute-force search and
 * with OpenCV; watershed markers are compared with OpenCV's components of the grey-0 pixels, and
 * the flooding rules with small hand-worked pictures. Watershed labels start at 0 and use -1 for
 * pixels not reached, so 0 is a real region here. The functions return new images, or null on
 * failure, and the tests destroy them.
 */
#include <QdkHelperLib/QhlWatershed.h>

#include <kApi/kArrayList.h>
#include <kApi/kImage.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <random>
#include <vector>

namespace
{
// An empty vector leaves the pixels as the constructor made them; otherwise it must hold width *
// height values.
kImage Grey(int width, int height, const std::vector<k8u>& pixels)
{
    kImage image = kNULL;
    EXPECT_EQ(kImage_Construct(&image, kTypeOf(k8u), width, height, kNULL), kOK);
    if (!pixels.empty()) std::copy(pixels.begin(), pixels.end(), static_cast<k8u*>(kImage_Data(image)));
    return image;
}

// T must match the image's pixel type, which is not checked here, and the rows are read as
// adjacent.
template <typename T>
std::vector<T> Pixels(kImage image)
{
    const T* p = static_cast<const T*>(kImage_Data(image));
    return std::vector<T>(p, p + kImage_Width(image) * kImage_Height(image));
}

// For onePercent = 30, draws 0 to 29 give 1, draws 30 to 34 give 255 and the rest 0. The 255
// pixels are decoys: only the value 1 counts as a feature for the distances.
std::vector<k8u> RandomMask(std::mt19937& rng, int n, int onePercent)
{
    std::vector<k8u> m(n);
    for (auto& v : m)
    {
        int r = std::uniform_int_distribution<int>(0, 99)(rng);
        v = r < onePercent ? 1 : (r < onePercent + 5 ? 255 : 0);
    }
    return m;
}
}

TEST(DistanceTransform, MatchesBruteForceAndOpenCv)
{
    std::mt19937 rng(3);
    // Single rows, single columns and one lone pixel are included because one of the two
    // directions then has nothing to combine.
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {13, 7}, {40, 31}, {64, 64}};
    for (const auto& s : sizes)
        for (int percent : {1, 5, 30})
        {
            int w = s[0], h = s[1];
            std::vector<k8u> mask = RandomMask(rng, w * h, percent);
            kImage image = Grey(w, h, mask);
            kImage out = QhlImageComputeDistances(image);
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(kImage_PixelType(out), kTypeOf(k32f));
            std::vector<k32f> d = Pixels<k32f>(out);
            bool anyFeature = std::count(mask.begin(), mask.end(), 1) > 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    long best = -1;
                    for (int v = 0; v < h; ++v)
                        for (int u = 0; u < w; ++u)
                            if (mask[v * w + u] == 1)
                            {
                                long dd = (long)(u - x) * (u - x) + (long)(v - y) * (v - y);
                                if (best < 0 || dd < best) best = dd;
                            }
                    // Distances are squared and can be compared exactly: the largest possible is
                    // 63 * 63 * 2 = 7938, which a 32-bit float holds without rounding. Without a
                    // feature the value is FLT_MAX.
                    ASSERT_EQ(d[y * w + x], best < 0 ? FLT_MAX : (k32f)best) << w << "x" << h << " at " << x << "," << y;
                }
            if (anyFeature)
            {
                cv::Mat m(h, w, CV_8U, mask.data());
                // OpenCV measures the distance to the nearest zero pixel, so the features must
                // become 0 and everything else 1. The comparison yields 255 for true, hence the
                // division.
                cv::Mat background = (m != 1) / 255, dist;
                cv::distanceTransform(background, dist, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
                for (int i = 0; i < w * h; ++i)
                {
                    float e = dist.at<float>(i / w, i % w);
                    // OpenCV returns the plain distance, so it is squared here; the tolerance
                    // grows with the value.
                    ASSERT_NEAR(d[i], e * e, 1e-3 * std::max(1.0f, e * e));
                }
            }
            kObject_Destroy(out);
            kObject_Destroy(image);
        }
}

TEST(DistanceTransform, EdgeCases)
{
    kImage zeros = Grey(5, 4, std::vector<k8u>(20, 0));
    kImage d = QhlImageComputeDistances(zeros);
    for (k32f v : Pixels<k32f>(d)) EXPECT_EQ(v, FLT_MAX);
    kObject_Destroy(d);
    // An image full of 255 has no feature either, just like the one full of zeros.
    kImage full = Grey(5, 4, std::vector<k8u>(20, 255));
    d = QhlImageComputeDistances(full);
    for (k32f v : Pixels<k32f>(d)) EXPECT_EQ(v, FLT_MAX);
    kObject_Destroy(d);

    std::vector<k8u> one(20, 0);
    // The feature is at x = 2, y = 1, so the corner pixel is 2 * 2 + 1 * 1 = 5 away in squared
    // distance.
    one[1 * 5 + 2] = 1;
    kImage single = Grey(5, 4, one);
    d = QhlImageComputeDistances(single);
    std::vector<k32f> v = Pixels<k32f>(d);
    EXPECT_EQ(v[0], 5.0f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(v[y * 5 + x], (k32f)((x - 2) * (x - 2) + (y - 1) * (y - 1)));
    kObject_Destroy(d);

    kImage wrong = kNULL;
    ASSERT_EQ(kImage_Construct(&wrong, kTypeOf(k16s), 3, 3, kNULL), kOK);
    EXPECT_EQ(QhlImageComputeDistances(wrong), nullptr);
    EXPECT_EQ(QhlImageComputeDistances(kNULL), nullptr);
    EXPECT_EQ(QhlImageWatershedSegmentation(wrong), nullptr);
    kObject_Destroy(wrong);
    kObject_Destroy(zeros);
    kObject_Destroy(full);
    kObject_Destroy(single);

    const k32f values[] = {FLT_MAX, 0, FLT_MAX, FLT_MAX, 0, FLT_MAX};
    // FLT_MAX stands for no feature at that position. With zeros at 1 and 4, each other position
    // is one step from a zero and gets 1. The caller frees the returned buffer, and a length of 0
    // gives null.
    k32f* r = dt1d(values, 6);
    ASSERT_NE(r, nullptr);
    const k32f expected[] = {1, 0, 1, 1, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r[i], expected[i]);
    kMemFree(r);
    EXPECT_EQ(dt1d(values, 0), nullptr);

    /* No result image: no result, nothing written. */
    kImage some = Grey(4, 3, std::vector<k8u>(12, 1));
    kFault_Reset();
    kFault_Arm("kImage_Construct", 1, kERROR_MEMORY);
    EXPECT_EQ(QhlImageComputeDistances(some), nullptr);
    // Here the segmentation fails at the second image it constructs, when a first one already
    // exists.
    kFault_Arm("kImage_Construct", 2, kERROR_MEMORY);
    EXPECT_EQ(QhlImageWatershedSegmentation(some), nullptr);
    kFault_Reset();
    kObject_Destroy(some);
}

TEST(Watershed, MarkersAreTheGreyZeroRegionsInRasterOrder)
{
    std::mt19937 rng(5);
    for (int trial = 0; trial < 40; ++trial)
    {
        int w = 3 + trial % 11, h = 2 + trial % 7;
        std::vector<k8u> pixels(w * h);
        // About a third of the pixels are 0; the rest share one grey level.
        for (auto& p : pixels) p = std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? 0 : 200;
        kImage image = Grey(w, h, pixels);
        kImage labels = QhlImageWatershedSegmentation(image);
        ASSERT_NE(labels, nullptr);
        ASSERT_EQ(kImage_PixelType(labels), kTypeOf(k16s));
        std::vector<k16s> l = Pixels<k16s>(labels);

        cv::Mat zero = cv::Mat(h, w, CV_8U, pixels.data()) == 0, cc;
        // OpenCV counts the background as a component, so there are n - 1 markers.
        int n = cv::connectedComponents(zero, cc, 8, CV_32S);
        /* Same partition of the grey-0 pixels, numbered by the raster order of each first pixel. */
        std::map<int, k16s> byComponent;
        k16s next = 0;
        for (int i = 0; i < w * h; ++i)
        {
            if (pixels[i] != 0) continue;
            int c = cc.at<int>(i / w, i % w);
            auto found = byComponent.find(c);
            // A component takes the next number when its first pixel is met, starting at 0; later
            // pixels must repeat it.
            if (found == byComponent.end()) found = byComponent.emplace(c, next++).first;
            ASSERT_EQ(l[i], found->second) << "trial " << trial << " pixel " << i;
        }
        EXPECT_EQ((int)byComponent.size(), n - 1);
        /* Every other pixel is reached when there is a marker. */
        for (int i = 0; i < w * h && n > 1; ++i) EXPECT_GE(l[i], 0);
        kObject_Destroy(labels);
        kObject_Destroy(image);
    }
}

TEST(Watershed, FloodingOrderAndPreferences)
{
    struct Case
    {
        int w, h;
        std::vector<k8u> grey;
        std::vector<k16s> labels;
    } cases[] = {
        /* no marker at all */
        {3, 2, {1, 2, 3, 4, 5, 6}, {-1, -1, -1, -1, -1, -1}},
        /* diagonal zeros are one marker */
        {3, 2, {0, 9, 9, 9, 0, 9}, {0, 0, 0, 0, 0, 0}},
        /* a ridge pixel goes to its left neighbour, a column's to the upper one */
        {3, 1, {0, 5, 0}, {0, 0, 1}},
        {1, 3, {0, 5, 0}, {0, 0, 1}},
        /* lower levels first: the grey-1 pixel is taken from the right before the 3s flood */
        {6, 1, {0, 3, 3, 3, 1, 0}, {0, 0, 0, 0, 1, 1}},
        /* markers numbered by their first pixel in raster order */
        {4, 2, {9, 9, 9, 0, 0, 9, 9, 9}, {1, 1, 1, 0, 1, 1, 1, 1}},
    };
    // In the six-pixel row, the grey-1 pixel joins marker 1 at the lower level. The 3s then fill
    // from the left, and the last of them gets 0 although its right neighbour is 1. In the final
    // case, the pixel left of marker 0 and the one below it both become 1, after their left
    // neighbours.
    for (const Case& c : cases)
    {
        kImage image = Grey(c.w, c.h, c.grey);
        kImage labels = QhlImageWatershedSegmentation(image);
        EXPECT_EQ(Pixels<k16s>(labels), c.labels);
        kObject_Destroy(labels);
        kObject_Destroy(image);
    }
}

TEST(Watershed, MarkerLabelsNeverWrapPast32767)
{
    const int side = 364;   /* 182 x 182 = 33124 isolated zeros */
    std::vector<k8u> pixels(side * side, 255);
    for (int y = 0; y < side; y += 2)
        for (int x = 0; x < side; x += 2) pixels[y * side + x] = 0;
    kImage image = Grey(side, side, pixels);
    kImage labels = QhlImageWatershedSegmentation(image);
    std::vector<k16s> l = Pixels<k16s>(labels);
    // There are 33124 - 32768 = 356 zeros more than labels. A minimum of 0 shows that they too
    // were given a valid label, and that none wrapped to a negative number or stayed -1.
    EXPECT_EQ(*std::min_element(l.begin(), l.end()), 0);
    EXPECT_EQ(*std::max_element(l.begin(), l.end()), 32767);
    /* The first 32768 zeros in raster order are markers 0 to 32767. */
    int seen = 0;
    for (int i = 0; i < side * side && seen < 32768; ++i)
    {
        if (pixels[i] != 0) continue;
        ASSERT_EQ(l[i], seen++);
    }
    kObject_Destroy(labels);
    kObject_Destroy(image);
}

TEST(Watershed, PiecesWorkOnTheirOwn)
{
    PixelNode node;
    PixelNode_Init(&node, 1, 0, 2.5f);
    EXPECT_EQ(node.x, 1);
    EXPECT_EQ(node.y, 0);
    EXPECT_EQ(node.value, 2.5f);

    kImage image = Grey(3, 2, {0, 0, 7, 4, 0, 7});
    kImage labels = kNULL;
    ASSERT_EQ(kImage_Construct(&labels, kTypeOf(k16s), 3, 2, kNULL), kOK);
    k16s* l = static_cast<k16s*>(kImage_Data(labels));
    // -1 is the unlabelled state that the helpers look for, so the new label image must be filled
    // with it first.
    std::fill(l, l + 6, -1);
    // The node is in the top row, so the position above it lies outside the image and must be
    // skipped.
    EXPECT_EQ(iGetLabelNeighbor(&node, labels), -1);
    l[2] = 3;   /* right */
    l[4] = 4;   /* down */
    // Right is preferred to down even though the label below is larger.
    EXPECT_EQ(iGetLabelNeighbor(&node, labels), 3);
    l[0] = 2;   /* left wins */
    EXPECT_EQ(iGetLabelNeighbor(&node, labels), 2);
    std::fill(l, l + 6, -1);

    kArrayList list = kNULL;
    ASSERT_EQ(kArrayList_Construct(&list, kBytes_GetType(sizeof(PixelNode)), 256, kNULL), kOK);
    iExpand(0, 1, 3, 9, image, labels, list);    /* grey 4 above the level */
    EXPECT_EQ(kArrayList_Count(list), 0u);
    // A pixel is taken when its grey is at or below the level: grey 4 fails at level 3 and passes
    // at level 4. It is then labelled and appended to the list for further growth.
    iExpand(0, 1, 4, 9, image, labels, list);
    EXPECT_EQ(l[3], 9);
    ASSERT_EQ(kArrayList_Count(list), 1u);
    EXPECT_EQ(static_cast<PixelNode*>(kArrayList_At(list, 0))->x, 0);
    EXPECT_EQ(static_cast<PixelNode*>(kArrayList_At(list, 0))->y, 1);
    iExpand(0, 1, 4, 5, image, labels, list);    /* already labelled */
    EXPECT_EQ(l[3], 9);
    PixelNode at;
    PixelNode_Init(&at, 1, 1, 0);
    // The node's own pixel takes label 6 and one entry joins the list. Repeating the call with the
    // pixel already at 6 adds nothing, which is what lets growth come to an end.
    iExpand2(image, labels, list, &at, 0, 6);
    EXPECT_EQ(l[4], 6);
    EXPECT_EQ(kArrayList_Count(list), 2u);
    iExpand2(image, labels, list, &at, 0, 6);    /* same label: nothing */
    EXPECT_EQ(kArrayList_Count(list), 2u);

    std::fill(l, l + 6, -1);
    FloodFill8(image, 1, 1, 4, labels);
    // The fill covers the grey-0 pixels connected to the start at x = 1, y = 1, and leaves the
    // pixels of grey 4 and 7 at -1.
    EXPECT_EQ(Pixels<k16s>(labels), (std::vector<k16s>{4, 4, -1, -1, 4, -1}));
    kObject_Destroy(list);
    kObject_Destroy(labels);
    kObject_Destroy(image);
}
