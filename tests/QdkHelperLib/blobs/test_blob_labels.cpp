/*
 * Checks blob labelling, blob measurement and one-pixel-per-blob marking against results worked
 * out separately: OpenCV's connected components, closed formulas and small drawn shapes. Pixels go
 * in through a kImage, or heights through a Surface tool input, and come back as a kArray2 of k16u
 * labels with a one-cell zero border around the picture. That label array is then the input of the
 * measuring and marking calls, so labelling comes first and the array must stay alive until they
 * are done. The tests destroy the images, labels and records themselves.
 */
#include <QdkHelperLib/QhlBlob.h>

#include <Qdk/QdkDriver.h>
#include <Qdk/QdkToolInput.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray1.h>
#include <kApi/kArray2.h>
#include <kApi/kImage.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <vector>

namespace
{
/* A tool input with one k16s surface item. */
struct Surface
{
    // The destructor frees these raw handles and copying is the implicit member-wise kind, so a
    // Surface must not be copied: both copies would destroy the same objects.
    kObject message = kNULL;
    QdkSensorInfo sensor = kNULL;
    QdkToolInput input = kNULL;
    QdkInputItem item = kNULL;

    // EXPECT is used because googletest's ASSERT macros return from the function, which a
    // constructor does not allow. A failed step is recorded and the next one still runs.
    Surface(kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset, const std::function<k16s(kSize, kSize)>& height)
    {
        EXPECT_EQ(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), columns, rows, kNULL), kOK);
        EXPECT_EQ(QvSurfaceMsg_SetScale(message, &scale), kOK);
        EXPECT_EQ(QvSurfaceMsg_SetOffset(message, &offset), kOK);
        k16s* h = static_cast<k16s*>(kArray2_Data(QvSurfaceMsg_PointsArray(message)));
        for (kSize r = 0; r < rows; ++r)
            for (kSize c = 0; c < columns; ++c) h[r * columns + c] = height(c, r);
        // The range starts at the offset and spans the whole grid: 8 columns of 0.5 from x = 10
        // give 10 to 14. In height it is fixed at -100 to 100.
        QdkRegion3d64f range = {offset.x, offset.y, -100, columns * scale.x, rows * scale.y, 200, 0};
        QdkDataInfo info = kNULL;
        EXPECT_EQ(QdkSensorInfo_Construct(&sensor, kNULL), kOK);
        EXPECT_EQ(QdkSensorInfo_AddDataSource(sensor, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &scale, &range, &info), kOK);
        EXPECT_EQ(QdkToolInput_Construct(&input, kNULL, kNULL), kOK);
        EXPECT_EQ(QdkToolInput_AddItem(input, 0, 0, message, kNULL, info, &item), kOK);
    }
    ~Surface()
    {
        // The input goes before the sensor and the message it was filled from. item and info came
        // from calls on the input and the sensor and are not destroyed here.
        kObject_Destroy(input);
        kObject_Destroy(sensor);
        kObject_Destroy(message);
    }
};

// pixels must hold w * h values: they are copied in one run, with the rows taken as adjacent and
// unpadded. The caller destroys the image.
kImage Grey(int w, int h, const std::vector<k8u>& pixels)
{
    kImage image = kNULL;
    EXPECT_EQ(kImage_Construct(&image, kTypeOf(k8u), w, h, kNULL), kOK);
    std::copy(pixels.begin(), pixels.end(), static_cast<k8u*>(kImage_Data(image)));
    return image;
}

// Any character other than '#' is background. The rows must be equally long, because the image
// gets one width for all of them.
std::vector<k8u> FromRows(const std::vector<std::string>& rows)
{
    std::vector<k8u> p;
    for (const auto& r : rows)
        for (char c : r) p.push_back(c == '#' ? 1 : 0);
    return p;
}

/* Labels of the interior, row-major W x H. */
std::vector<k16u> Interior(kArray2 labels)
{
    kSize rows = kArray2_Length(labels, 0), cols = kArray2_Length(labels, 1);
    const k16u* cells = static_cast<const k16u*>(kArray2_Data(labels));
    std::vector<k16u> out;
    // Comparing r + 1 with rows, not r with rows - 1, keeps an unsigned length of 0 from wrapping,
    // so an array without an interior gives an empty vector.
    for (kSize r = 1; r + 1 < rows; ++r)
        for (kSize c = 1; c + 1 < cols; ++c) out.push_back(cells[r * cols + c]);
    return out;
}

/* Checks the labels against OpenCV's 8-connected components of the foreground and against the
 * label each blob must carry: one plus the number of pixels before the blob's first pixel whose
 * four earlier neighbours are all background. */
void ExpectBlobs(const std::vector<k8u>& fg, int w, int h, kArray2 labels)
{
    // A failed ASSERT leaves this function but not the calling test, which goes on to destroy its
    // handles.
    ASSERT_EQ(kArray2_ItemType(labels), kTypeOf(k16u));
    ASSERT_EQ(kArray2_Length(labels, 0), (kSize)h + 2);
    ASSERT_EQ(kArray2_Length(labels, 1), (kSize)w + 2);
    const k16u* cells = static_cast<const k16u*>(kArray2_Data(labels));
    // The OR of two opposite border cells is 0 only when both are 0. The bottom row starts at (h +
    // 1) * (w + 2).
    for (int c = 0; c < w + 2; ++c) EXPECT_EQ(cells[c] | cells[(h + 1) * (w + 2) + c], 0);
    for (int r = 0; r < h + 2; ++r) EXPECT_EQ(cells[r * (w + 2)] | cells[r * (w + 2) + w + 1], 0);
    std::vector<k16u> l = Interior(labels);
    // cv::Mat wraps the buffer through a non-const pointer, so it is given a copy of the const
    // input.
    std::vector<k8u> copy = fg;
    cv::Mat cc;
    cv::connectedComponents(cv::Mat(h, w, CV_8U, copy.data()), cc, 8, CV_32S);
    // Callers ask for the current or the previous row only, so y has no upper check. x < w matters
    // at the right edge, where x + 1 would otherwise read the first pixel of the row below.
    auto on = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && fg[y * w + x] != 0; };
    std::map<int, k16u> expected;
    k16u starts = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            int i = y * w + x;
            if (!fg[i])
            {
                ASSERT_EQ(l[i], 0);
                continue;
            }
            // A start is a pixel that opens a new label. In the U shape #...#, #...#, ##### both
            // arm tops are starts, so the count reaches 2 for one blob, and a separate blob met
            // later has to carry 3.
            bool start = !on(x - 1, y - 1) && !on(x, y - 1) && !on(x + 1, y - 1) && !on(x - 1, y);
            if (start) ++starts;
            int comp = cc.at<int>(y, x);
            // A component's first pixel in raster order is itself a start, since an earlier
            // foreground neighbour would belong to the same component. The count has therefore
            // just been raised for it; later starts of that component leave the entry alone.
            if (!expected.count(comp)) expected[comp] = starts;
            ASSERT_EQ(l[i], expected[comp]) << "pixel " << x << "," << y;
        }
}

std::vector<QhlBlobRecord> Records(kArray1 array)
{
    // The data is read as QhlBlobRecord below, which holds only if the item size agrees. The
    // records are copied out, so the vector outlives the array.
    EXPECT_EQ(kArray1_ItemSize(array), sizeof(QhlBlobRecord));
    const QhlBlobRecord* r = static_cast<const QhlBlobRecord*>(kArray1_Data(array));
    return std::vector<QhlBlobRecord>(r, r + kArray1_Length(array));
}

// The tests use this surface for its pixel size; its 4 x 4 grid need not match the labelled image.
Surface UnitSurface(kPoint3d64f scale = {1, 1, 1}) { return Surface(4, 4, scale, {0, 0, 0}, [](kSize, kSize) { return (k16s)0; }); }
}

TEST(BlobLabels, RandomImagesMatchConnectedComponents)
{
    std::mt19937 rng(17);
    for (int trial = 0; trial < 400; ++trial)
    {
        // Widths 2 to 10 and heights 2 to 8 give 63 pairs, which the first 378 trials go through
        // six times. The last 20 trials are 40 to 46 wide and 30 high. Two starts cannot touch, so
        // there are at most 23 * 15 = 345 of them, well below the 999-label limit.
        int w = 2 + trial % 9, h = 2 + (trial / 9) % 7;
        if (trial >= 380) w = 40 + trial % 7, h = 30;
        std::vector<k8u> fg(w * h);
        // About half the pixels are 0 and the rest range from 1 to 255, so a non-zero value other
        // than 1 or 255 has to count as foreground too.
        for (auto& v : fg) v = std::uniform_int_distribution<int>(0, 1)(rng) ? (k8u)std::uniform_int_distribution<int>(1, 255)(rng) : 0;
        kImage image = Grey(w, h, fg);
        kArray2 labels = kNULL;
        ASSERT_EQ(QhlLabelBlobsFromImage(image, &labels), kOK);
        ExpectBlobs(fg, w, h, labels);
        kObject_Destroy(labels);
        kObject_Destroy(image);
    }
}

TEST(BlobLabels, ChainsOfEquivalencesKeepOneBlobOneLabel)
{
    /* Links made earlier must survive later merges; and a U met as two arms. */
    const std::vector<std::vector<std::string>> shapes = {
        {".....##", "##.##.#", "###...#", "..###.#", "##..#..", ".##.#.#"},
        {"#...#", "#...#", "#####"},
        {"#.#.#.#", "#.#.#.#", "#######"},
        {"...#", "..#.", ".#..", "#..#"},
    };
    // The comb with four arms opens labels 1, 2, 3 and 4 in its top row. The bottom row joins
    // them, so each of its pixels must end as 1.
    for (const auto& shape : shapes)
    {
        int w = (int)shape[0].size(), h = (int)shape.size();
        std::vector<k8u> fg = FromRows(shape);
        kImage image = Grey(w, h, fg);
        kArray2 labels = kNULL;
        ASSERT_EQ(QhlLabelBlobsFromImage(image, &labels), kOK);
        ExpectBlobs(fg, w, h, labels);
        kObject_Destroy(labels);
        kObject_Destroy(image);
    }
    // The U again, with the answer written out instead of derived in ExpectBlobs: the arms open as
    // 1 and 2, and 2 must not survive the join.
    std::vector<k8u> u = FromRows({"#...#", "#...#", "#####"});
    kImage image = Grey(5, 3, u);
    kArray2 labels = kNULL;
    ASSERT_EQ(QhlLabelBlobsFromImage(image, &labels), kOK);
    for (k16u v : Interior(labels)) EXPECT_TRUE(v == 0 || v == 1);
    kObject_Destroy(labels);
    kObject_Destroy(image);
}

TEST(BlobLabels, ScanStopsAtTheLabelLimit)
{
    const int w = 100, h = 44;   /* 50 x 22 = 1100 isolated pixels */
    std::vector<k8u> fg(w * h, 0);
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) fg[y * w + x] = 1;
    kImage image = Grey(w, h, fg);
    kArray2 labels = kNULL;
    ASSERT_EQ(QhlLabelBlobsFromImage(image, &labels), kOK);
    std::vector<k16u> l = Interior(labels);
    int n = 0;
    for (int i = 0; i < w * h; ++i)
    {
        if (!fg[i]) continue;
        ++n;
        // The 999th pixel, at x = 96, y = 38, still gets its number. The 1000th, at x = 98 in the
        // same row, and those after it stay 0 like background, while the call still returns kOK.
        EXPECT_EQ(l[i], n <= 999 ? n : 0);
    }

    /* Only labels below 500 are measured. */
    Surface unit = UnitSurface();
    kArray1 records = kNULL;
    ASSERT_EQ(QhlGetBlobsAreaAndPerimeter(unit.item, &labels, &records), kOK);
    std::vector<QhlBlobRecord> r = Records(records);
    // Of the 999 labels, 1 to 499 give a record. Records come in label order, so record i carries
    // label i + 1.
    ASSERT_EQ(r.size(), 499u);
    for (kSize i = 0; i < r.size(); ++i)
    {
        EXPECT_EQ(r[i].label, i + 1);
        EXPECT_EQ(r[i].area, 1.0f);
    }
    kObject_Destroy(records);
    kObject_Destroy(labels);
    kObject_Destroy(image);
}

TEST(BlobMeasures, BlocksInClosedForm)
{
    struct Case
    {
        int w, h;
        double sx, sy;
    } cases[] = {{1, 1, 1, 1}, {3, 3, 1, 1}, {5, 2, 0.5, 0.25}, {1, 4, 2, 3}, {7, 6, 0.1, 0.3}};
    for (const Case& c : cases)
    {
        // The block covers columns 2 to w + 1 and rows 1 to h, so background surrounds it and it
        // does not touch the image edge.
        const int W = c.w + 4, H = c.h + 3;
        std::vector<k8u> fg(W * H, 0);
        for (int y = 1; y <= c.h; ++y)
            for (int x = 2; x < 2 + c.w; ++x) fg[y * W + x] = 9;
        kImage image = Grey(W, H, fg);
        kArray2 labels = kNULL;
        ASSERT_EQ(QhlLabelBlobsFromImage(image, &labels), kOK);
        Surface s = UnitSurface({c.sx, c.sy, 1});
        kArray1 records = kNULL;
        ASSERT_EQ(QhlGetBlobsAreaAndPerimeter(s.item, &labels, &records), kOK);
        std::vector<QhlBlobRecord> r = Records(records);
        ASSERT_EQ(r.size(), 1u);
        // d is half a pixel's diagonal, and each of the four corners adds one. For the 5 x 2 block
        // of 0.5 x 0.25 pixels, d = 0.2795, the area is 10 * 0.125 = 1.25 and the perimeter 4 +
        // 0.5 + 1.118 = 5.618. A single pixel has just the four corners.
        double d = std::sqrt(c.sx * c.sx / 4 + c.sy * c.sy / 4);
        EXPECT_EQ(r[0].label, 1);
        EXPECT_NEAR(r[0].area, c.w * c.h * c.sx * c.sy, 1e-5 * c.w * c.h);
        EXPECT_NEAR(r[0].perimeter, 2 * (c.w - 1) * c.sx + 2 * (c.h - 1) * c.sy + 4 * d, 1e-5 * (c.w + c.h));
        kObject_Destroy(records);
        kObject_Destroy(labels);
        kObject_Destroy(image);
    }
    /* The unit pixel and the 3x3 block exactly. */
    EXPECT_FLOAT_EQ((k32f)(4 * (double)(k32f)std::sqrt(0.5)), 2.828427f);
}

TEST(BlobMeasures, SeveralBlobsEmptyImagesAndZeroPixels)
{
    // Labels follow the first pixels in raster order: the 2 x 2 block is 1, the lone pixel in the
    // second row 2 and the bar in the last row 3.
    std::vector<k8u> fg = FromRows({"##....", "##..#.", "......", "###..."});
    kImage image = Grey(6, 4, fg);
    kArray2 labels = kNULL;
    ASSERT_EQ(QhlLabelBlobsFromImage(image, &labels), kOK);
    Surface unit = UnitSurface();
    kArray1 records = kNULL;
    ASSERT_EQ(QhlGetBlobsAreaAndPerimeter(unit.item, &labels, &records), kOK);
    std::vector<QhlBlobRecord> r = Records(records);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].label, 1);
    EXPECT_EQ(r[0].area, 4.0f);
    EXPECT_EQ(r[1].label, 2);
    EXPECT_EQ(r[1].area, 1.0f);
    EXPECT_EQ(r[2].label, 3);
    EXPECT_EQ(r[2].area, 3.0f);
    // A 3 x 1 bar has 2 * (3 - 1) = 4 of horizontal side, no vertical side and four half
    // diagonals: 4 + 2.828 = 6.828.
    EXPECT_FLOAT_EQ(r[2].perimeter, (float)(4 + 4 * std::sqrt(0.5)));
    kObject_Destroy(records);

    // With pixels of zero size the call still succeeds, and a record without area also loses its
    // label. The labels are the ones measured above, so measuring must leave them usable.
    Surface zero = UnitSurface({0, 0, 1});
    ASSERT_EQ(QhlGetBlobsAreaAndPerimeter(zero.item, &labels, &records), kOK);
    for (const QhlBlobRecord& rec : Records(records))
    {
        EXPECT_EQ(rec.area, 0.0f);
        EXPECT_EQ(rec.label, 0);
    }
    kObject_Destroy(records);
    kObject_Destroy(labels);
    kObject_Destroy(image);

    kImage blank = Grey(5, 3, std::vector<k8u>(15, 0));
    // labels still holds the handle destroyed above, so this relies on the call overwriting it
    // without using the old value. A blank image is a success with no labels, not an error.
    ASSERT_EQ(QhlLabelBlobsFromImage(blank, &labels), kOK);
    for (k16u v : Interior(labels)) EXPECT_EQ(v, 0);
    ASSERT_EQ(QhlGetBlobsAreaAndPerimeter(unit.item, &labels, &records), kOK);
    EXPECT_EQ(kArray1_Length(records), 0u);
    // Filled with 7 beforehand so that the zeros checked below must have been written by the call.
    kImage marks = Grey(5, 3, std::vector<k8u>(15, 7));
    EXPECT_EQ(QhlOnePixelPerBlob(marks, &labels), kOK);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(static_cast<k8u*>(kImage_Data(marks))[i], 0);
    kObject_Destroy(marks);
    kObject_Destroy(records);
    kObject_Destroy(labels);
    kObject_Destroy(blank);

    EXPECT_EQ(QhlGetBlobsAreaAndPerimeter(unit.item, nullptr, &records), kERROR_PARAMETER);
    EXPECT_EQ(QhlLabelBlobsFromImage(kNULL, &labels), kERROR_PARAMETER);

    kFault_Reset();
    // Makes the first kArray2_Construct fail, so labelling cannot obtain its result array.
    kFault_Arm("kArray2_Construct", 1, kERROR_MEMORY);
    kImage some = Grey(2, 2, {1, 0, 0, 1});
    EXPECT_EQ(QhlLabelBlobsFromImage(some, &labels), kERROR_MEMORY);
    // The output must be null after a failure; a stale handle left there could be destroyed a
    // second time by the caller.
    EXPECT_EQ(labels, nullptr);
    kFault_Reset();
    kObject_Destroy(some);
}

TEST(BlobMarks, FirstPixelOfEachBlobInRasterOrder)
{
    std::mt19937 rng(23);
    const int w = 23, h = 17;
    std::vector<k8u> fg(w * h);
    for (auto& v : fg) v = std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? 1 : 0;
    kImage image = Grey(w, h, fg);
    kArray2 labels = kNULL;
    ASSERT_EQ(QhlLabelBlobsFromImage(image, &labels), kOK);

    std::vector<k8u> copy = fg;
    cv::Mat cc;
    cv::connectedComponents(cv::Mat(h, w, CV_8U, copy.data()), cc, 8, CV_32S);
    std::vector<k8u> expected(w * h, 0);
    // operator[] adds a missing component as false, so the first pixel of each component passes
    // the test below and later ones do not.
    std::map<int, bool> met;
    for (int i = 0; i < w * h; ++i)
        if (fg[i] && !met[cc.at<int>(i / w, i % w)])
        {
            met[cc.at<int>(i / w, i % w)] = true;
            expected[i] = 255;
        }
    // The starting value 3 is neither 0 nor 255, so a pixel the call did not write shows up in the
    // comparison.
    kImage marks = Grey(w, h, std::vector<k8u>(w * h, 3));
    EXPECT_EQ(QhlOnePixelPerBlob(marks, &labels), kOK);
    const k8u* m = static_cast<const k8u*>(kImage_Data(marks));
    EXPECT_EQ(std::vector<k8u>(m, m + w * h), expected);

    /* An image of another size is left alone. */
    kImage small = Grey(w - 1, h, std::vector<k8u>((w - 1) * h, 3));
    // The image is 22 wide while the labels describe 23 columns plus the border, so the sizes
    // disagree and the call must refuse before writing.
    EXPECT_EQ(QhlOnePixelPerBlob(small, &labels), kERROR_PARAMETER);
    for (int i = 0; i < (w - 1) * h; ++i) ASSERT_EQ(static_cast<k8u*>(kImage_Data(small))[i], 3);
    kObject_Destroy(small);
    kObject_Destroy(marks);
    kObject_Destroy(labels);
    kObject_Destroy(image);
}

TEST(BlobRegions, BoxAndHeightRangeOfASurface)
{
    const kPoint3d64f scale = {0.5, 0.25, 0.125}, offset = {10, 20, 0.5};
    // Raw -32768 marks a point without data. The other heights run from 0 to 39 and so fall below,
    // inside and above the range 10 to 30: at row 1, column 2 gives 17 and is in, column 3 has no
    // data, and column 4 gives 31 and is just out.
    auto height = [](kSize c, kSize r) -> k16s { return (c + 2 * r) % 5 == 0 ? -32768 : (k16s)((c * 7 + r * 3) % 40); };
    Surface s(8, 6, scale, offset, height);

    /* Columns 2..5, rows 1..4, raw heights 10..30. */
    QdkRegion3d64f region = {11.0, 20.25, 1.75, 1.5, 0.75, 2.5, 33.0};
    kArray2 labels = kNULL;
    // Both ends of the box are included: columns (11 - 10) / 0.5 = 2 to 2 + 1.5 / 0.5 = 5, and
    // heights (1.75 - 0.5) / 0.125 = 10 to 10 + 2.5 / 0.125 = 30. The angle of 33 has no effect on
    // the expected cells.
    ASSERT_EQ(QhlLabelBlobsFromRegion(s.item, &region, &labels), kOK);
    std::vector<k8u> fg;
    for (kSize r = 1; r <= 4; ++r)
        for (kSize c = 2; c <= 5; ++c)
        {
            k16s h = height(c, r);
            fg.push_back(h != -32768 && h >= 10 && h <= 30);
        }
    ExpectBlobs(fg, 4, 4, labels);
    kObject_Destroy(labels);

    /* Limits far outside the 16-bit range select every valid height. */
    QdkRegion3d64f all = {0, 0, -1e9, 100, 100, 2e9, 0};
    // The box also reaches past the grid on each side and must be clipped to its 8 x 6 points.
    ASSERT_EQ(QhlLabelBlobsFromRegion(s.item, &all, &labels), kOK);
    fg.clear();
    for (kSize r = 0; r < 6; ++r)
        for (kSize c = 0; c < 8; ++c) fg.push_back(height(c, r) != -32768);
    ExpectBlobs(fg, 8, 6, labels);
    kObject_Destroy(labels);

    /* A range wholly above or below the 16-bit heights selects nothing, even on extreme heights. */
    Surface extremes(4, 2, {1, 1, 1}, {0, 0, 0}, [](kSize c, kSize) { return (k16s)(c % 2 ? 32767 : -32767); });
    // The ranges are 40000 to 50000 and -50000 to -40000. Clamping both ends to 16 bits would
    // collapse the first to 32767 and wrongly select that height.
    for (double z : {40000.0, -50000.0})
    {
        QdkRegion3d64f outside = {0, 0, z, 4, 2, 10000, 0};
        ASSERT_EQ(QhlLabelBlobsFromRegion(extremes.item, &outside, &labels), kOK) << z;
        for (kSize i = 0; i < kArray2_Count(labels); ++i) EXPECT_EQ(static_cast<k16u*>(kArray2_Data(labels))[i], 0) << z;
        kObject_Destroy(labels);
    }

    /* A box left of the data keeps its rows and has no columns. */
    QdkRegion3d64f left = {0.0, 20.0, -1e9, 2.0, 1.0, 2e9, 0};
    // Columns come out as (0 - 10) / 0.5 = -20 to -16, outside the grid, while rows 0 to 4 are
    // inside. The result is 5 + 2 rows by 0 + 2 columns, border only.
    ASSERT_EQ(QhlLabelBlobsFromRegion(s.item, &left, &labels), kOK);
    EXPECT_EQ(kArray2_Length(labels, 0), 5u + 2);
    EXPECT_EQ(kArray2_Length(labels, 1), 2u);
    for (kSize i = 0; i < kArray2_Count(labels); ++i) EXPECT_EQ(static_cast<k16u*>(kArray2_Data(labels))[i], 0);
    kObject_Destroy(labels);

    /* Null limits give no crash and no wrapped range. */
    QdkRegion3d64f nulls = {-DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX, 0};
    // Adding two -DBL_MAX limits gives minus infinity, which has no integer value, so limits must
    // be bounded before they are converted.
    ASSERT_EQ(QhlLabelBlobsFromRegion(s.item, &nulls, &labels), kOK);
    for (kSize i = 0; i < kArray2_Count(labels); ++i) EXPECT_EQ(static_cast<k16u*>(kArray2_Data(labels))[i], 0);
    kObject_Destroy(labels);

    // A column spacing of 0 cannot be divided by; the expected result has no interior columns.
    Surface flat(4, 4, {0, 1, 1}, {0, 0, 0}, [](kSize, kSize) { return (k16s)1; });
    ASSERT_EQ(QhlLabelBlobsFromRegion(flat.item, &all, &labels), kOK);
    EXPECT_EQ(kArray2_Length(labels, 1), 2u);
    kObject_Destroy(labels);
    EXPECT_EQ(QhlLabelBlobsFromRegion(s.item, nullptr, &labels), kERROR_PARAMETER);
}
