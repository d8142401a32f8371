/* Cropping a surface to a region, and area-weighted decimation. The decimation reference is
 * OpenCV's area interpolation on null-free data; offsets and scales come in closed form. */
#include "Filters2TestUtils.h"

#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cmath>

namespace
{
using namespace filters2;
using Rect = Qvl::Rect2d<int>;

class CropDecimateTest : public FilterTest
{
};

// Layer 0 holds the heights and layer 1, if shades is given, the intensities. The scales and
// offsets differ by axis, so a mix-up of x and y shows in the expected values.
Qvl::Surface MakeSurface(int rows, int columns, const std::vector<short>& h, const std::vector<k8u>* shades)
{
    Qvl::Surface s;
    s.scale = {0.1, 0.2, 0.01};
    s.offset = {-5.0, 7.0, 1.5};
    s.layers.push_back(Heights(rows, columns, h));
    if (shades) s.layers.push_back(Bytes(rows, columns, *shades));
    return s;
}

// A random surface together with plain copies of its cells. The tests compare against the copies,
// which stay unchanged even when the surface is overwritten. Cell (r, c) is at index r * 10 + c.
struct Source
{
    int rows = 12, columns = 10;
    std::vector<short> heights;
    std::vector<k8u> shades;
    Qvl::Surface surface;
    explicit Source(uint64_t seed, bool withIntensity = true, int nullPercent = 10)
    {
        Lcg g(seed);
        heights = RandomHeights(g, (size_t)(rows * columns), -30000, 30000, nullPercent);
        shades.resize(heights.size());
        for (k8u& v : shades) v = (k8u)g.Range(0, 255);
        surface = MakeSurface(rows, columns, heights, withIntensity ? &shades : nullptr);
    }
};

// Columns come first, then rows. Size(0, 0) leaves the target size to the factors.
Qvl::Point2d<unsigned int> Size(unsigned int x, unsigned int y)
{
    Qvl::Point2d<unsigned int> p;
    p.x = x;
    p.y = y;
    return p;
}

// Target cells per source cell, so 0.5 makes a target cell two source cells wide. Factor(0, 0)
// leaves the step to the target size.
Qvl::Point2d<double> Factor(double x, double y)
{
    Qvl::Point2d<double> p;
    p.x = x;
    p.y = y;
    return p;
}

TEST_F(CropDecimateTest, CropKeepsTheSelectedCells)
{
    const Source src(1);
    const Rect rect{2, 3, 6, 5};
    Lcg g(2);
    std::vector<k8u> random((size_t)(rect.width * rect.height));
    // About half the mask cells are 0 and the rest lie anywhere in 1 to 255, so a crop that
    // accepted only 1 or only 255 as selected would fail.
    for (k8u& m : random) m = (k8u)(g.Range(0, 1) * g.Range(1, 255));
    struct Case { const char* what; std::vector<k8u> mask; };
    const Case cases[] = {{"all selected", std::vector<k8u>(random.size(), 1)},
                          {"none selected", std::vector<k8u>(random.size(), 0)},
                          {"random", random}};
    for (const Case& c : cases)
    {
        Qvl::Surface out;
        Qvl::CropSurfaceFromROI(src.surface, rect, Bytes(rect.height, rect.width, c.mask), out, kNULL);
        // The origin moves to the first kept cell: x becomes -5 + 2 * 0.1 = -4.8 and y becomes 7 +
        // 3 * 0.2 = 7.6. The z offset and all scales are expected back bit for bit.
        EXPECT_DOUBLE_EQ(out.offset.x, -5.0 + 2 * 0.1) << c.what;
        EXPECT_DOUBLE_EQ(out.offset.y, 7.0 + 3 * 0.2) << c.what;
        EXPECT_EQ(out.offset.z, 1.5);
        EXPECT_EQ(out.scale.x, 0.1);
        EXPECT_EQ(out.scale.y, 0.2);
        EXPECT_EQ(out.scale.z, 0.01);
        ASSERT_EQ(out.layers.size(), 2u) << c.what;
        const std::vector<short> h = HeightValues(out.layers[0]);
        const std::vector<k8u> s = ByteValues(out.layers[1]);
        // Dimension 0 counts rows and dimension 1 columns.
        ASSERT_EQ(kArray2_Length(out.layers[0].Get(), 0), (kSize)rect.height);
        ASSERT_EQ(kArray2_Length(out.layers[0].Get(), 1), (kSize)rect.width);
        for (int r = 0; r < rect.height; ++r)
            for (int col = 0; col < rect.width; ++col)
            {
                const size_t i = (size_t)(r * rect.width + col);
                // Maps a cell of the crop to its source cell: r = 1, col = 2 gives (3 + 1) * 10 +
                // 2 + 2 = 44.
                const size_t j = (size_t)((rect.y + r) * src.columns + rect.x + col);
                EXPECT_EQ(h[i], c.mask[i] ? src.heights[j] : N) << c.what;
                EXPECT_EQ(s[i], src.shades[j]) << c.what << ": intensities are not masked";
            }
    }
}

TEST_F(CropDecimateTest, CropLayers)
{
    // Without intensity, one layer; an intensity layer of another type is left out.
    const Source plain(3, false);
    Qvl::Surface out;
    Qvl::CropSurfaceFromROI(plain.surface, Rect{0, 0, 3, 2}, Bytes(2, 3, std::vector<k8u>(6, 1)), out, kNULL);
    EXPECT_EQ(out.layers.size(), 1u);

    Source odd(4, false);
    odd.surface.layers.push_back(Heights(odd.rows, odd.columns, odd.heights));
    // The output still holds the layer of the call before, so a count of 1 also shows that old
    // layers are replaced and not added to.
    Qvl::CropSurfaceFromROI(odd.surface, Rect{0, 0, 3, 2}, Bytes(2, 3, std::vector<k8u>(6, 1)), out, kNULL);
    EXPECT_EQ(out.layers.size(), 1u);

    // The output may be the input itself.
    Source self(5);
    // The rectangle covers cells 14, 15, 24 and 25. The mask deselects 24, which makes its height
    // null but keeps its intensity. The expected values come from the vectors, as the surface
    // itself is overwritten.
    Qvl::CropSurfaceFromROI(self.surface, Rect{4, 1, 2, 2}, Bytes(2, 2, {1, 1, 0, 1}), self.surface, kNULL);
    ASSERT_EQ(self.surface.layers.size(), 2u);
    const std::vector<short> h = HeightValues(self.surface.layers[0]);
    EXPECT_EQ(h, (std::vector<short>{self.heights[14], self.heights[15], N, self.heights[25]}));
    EXPECT_EQ(ByteValues(self.surface.layers[1]),
              (std::vector<k8u>{self.shades[14], self.shades[15], self.shades[24], self.shades[25]}));
}

TEST_F(CropDecimateTest, CropRefusals)
{
    const Source src(6);
    Qvl::Surface noLayers;
    Qvl::Surface nullLayer;
    // One layer whose handle holds no array, unlike the surface above with no layer at all.
    nullLayer.layers.emplace_back();
    Qvl::Surface bytes;
    bytes.scale = src.surface.scale;
    bytes.offset = src.surface.offset;
    bytes.layers.push_back(Bytes(src.rows, src.columns, src.shades));
    Source mismatched(7);
    // One row fewer than the heights. The rectangle used below still fits inside both layers, so
    // the difference in size alone must cause the refusal.
    mismatched.surface.layers[1] = Bytes(src.rows - 1, src.columns, std::vector<k8u>((size_t)((src.rows - 1) * src.columns), 1));

    Qo::Object<void*> ok = Bytes(2, 3, std::vector<k8u>(6, 1));
    Qo::Object<void*> none;
    // Has the six cells the rectangle needs but with rows and columns exchanged, so comparing cell
    // counts would not be enough.
    Qo::Object<void*> wrong = Bytes(3, 2, std::vector<k8u>(6, 1));
    Qo::Object<void*> wide = Array<short>(kTypeOf(k16s), 2, 3, std::vector<short>(6, 1));
    // A 0 by 0 mask matches the 0 by 0 rectangle, so the case gets past the mask checks and the
    // rectangle itself is refused.
    Qo::Object<void*> empty;
    ASSERT_EQ(kArray2_Construct(empty.Ref(), kTypeOf(k8u), 0, 0, kNULL), kOK);

    // The moved flag tells which half of the checks refuses. Mask, layer list and height handle
    // are judged before the output is touched; cell type, rectangle bounds and intensity size are
    // judged after it has its new scale and offset.
    struct Case { const char* what; const Qvl::Surface* in; Rect rect; const Qo::Object<void*>* mask; kStatus status; bool moved; };
    const Case cases[] = {
        {"null mask", &src.surface, Rect{1, 1, 3, 2}, &none, kERROR_PARAMETER, false},
        {"mask of another size", &src.surface, Rect{1, 1, 3, 2}, &wrong, kERROR_PARAMETER, false},
        {"mask of 16-bit cells", &src.surface, Rect{1, 1, 3, 2}, &wide, kERROR_PARAMETER, false},
        {"no layers", &noLayers, Rect{1, 1, 3, 2}, &ok, kERROR_PARAMETER, false},
        {"null height layer", &nullLayer, Rect{1, 1, 3, 2}, &ok, kERROR_PARAMETER, false},
        {"empty rectangle", &src.surface, Rect{1, 1, 0, 0}, &empty, kERROR_PARAMETER, true},
        {"8-bit heights", &bytes, Rect{1, 1, 3, 2}, &ok, kERROR_UNSUPPORTED, true},
        {"rectangle past the last column", &src.surface, Rect{8, 1, 3, 2}, &ok, kERROR_PARAMETER, true},
        {"rectangle past the last row", &src.surface, Rect{1, 11, 3, 2}, &ok, kERROR_PARAMETER, true},
        {"rectangle before the first column", &src.surface, Rect{-1, 1, 3, 2}, &ok, kERROR_PARAMETER, true},
        {"intensity of another size", &mismatched.surface, Rect{1, 1, 3, 2}, &ok, kERROR_PARAMETER, true},
    };
    for (const Case& c : cases)
    {
        Qvl::Surface out;
        // Marker values that no input has, so it is visible whether the refused call wrote to the
        // output.
        out.scale = {9, 9, 9};
        out.offset = {8, 8, 8};
        out.layers.push_back(Heights(1, 1, {3}));
        const Thrown t = Catch([&] { Qvl::CropSurfaceFromROI(*c.in, c.rect, *c.mask, out, kNULL); });
        EXPECT_EQ(t.status, c.status) << c.what;
        EXPECT_EQ(t.function, "CropSurfaceFromROI") << c.what;
        if (c.moved)
        {
            // The scale and offset are set and the layers released before these refusals.
            EXPECT_EQ(out.scale.x, c.in->scale.x) << c.what;
            EXPECT_DOUBLE_EQ(out.offset.x, c.in->offset.x + c.rect.x * c.in->scale.x) << c.what;
            EXPECT_TRUE(out.layers.empty()) << c.what;
        }
        else
        {
            EXPECT_EQ(out.scale.x, 9.0) << c.what;
            EXPECT_EQ(out.offset.x, 8.0) << c.what;
            EXPECT_EQ(out.layers.size(), 1u) << c.what;
        }
    }
}

TEST_F(CropDecimateTest, CropFailuresKeepTheFinishedLayers)
{
    const Source src(8);
    // Built before a fault is armed; otherwise its own construction would count as a call and
    // shift the numbers in the cases.
    Qo::Object<void*> mask = Bytes(2, 3, std::vector<k8u>(6, 1));
    struct Case { const char* call; k64u nth; size_t layers; };
    // The first construction makes the height layer and the second the intensity layer. A failure
    // in the second, or in the second copy, leaves the finished height layer in the output; the
    // first leaves none.
    const Case cases[] = {{"kArray2_Construct", 1, 0}, {"kArray2_Construct", 2, 1}, {"kMemCopy", 2, 1}};
    for (const Case& c : cases)
    {
        Qvl::Surface out;
        kFault_Reset();
        kFault_Arm(c.call, c.nth, kERROR_MEMORY);
        const Thrown t = Catch([&] { Qvl::CropSurfaceFromROI(src.surface, Rect{1, 1, 3, 2}, mask, out, kNULL); });
        // Disarmed before the checks, so that nothing after the call can hit the fault.
        kFault_Reset();
        EXPECT_EQ(t.status, kERROR_MEMORY) << c.call << " " << c.nth;
        EXPECT_EQ(out.layers.size(), c.layers) << c.call << " " << c.nth;
        EXPECT_DOUBLE_EQ(out.offset.y, 7.0 + 0.2) << c.call;
    }
}

TEST_F(CropDecimateTest, DecimateEdgeCases)
{
    {
        // Factors (0.5, 0.5) of a 4 by 4 array: 2 by 2 block means, scale doubled, offset moved
        // by half an input cell.
        const std::vector<short> h = {1, 2, 10, 20,    //
                                      3, 4, 30, 41,    //
                                      -1, -2, N, 8,    //
                                      -1, -2, N, N};
        // Each intensity equals its own index. In the last block only the height at index 11 is
        // valid, so the result must be 11: intensities under null heights do not count either.
        const std::vector<k8u> s = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        const Qvl::Surface in = MakeSurface(4, 4, h, &s);
        const Qvl::Surface out = Qvl::SurfaceDecimate(in, Size(0, 0), Factor(0.5, 0.5), kNULL);
        EXPECT_DOUBLE_EQ(out.scale.x, 0.2);
        EXPECT_DOUBLE_EQ(out.scale.y, 0.4);
        EXPECT_EQ(out.scale.z, 0.01);
        EXPECT_DOUBLE_EQ(out.offset.x, -5.0 + 0.05);
        EXPECT_DOUBLE_EQ(out.offset.y, 7.0 + 0.1);
        EXPECT_EQ(out.offset.z, 1.5);
        ASSERT_EQ(out.layers.size(), 2u);
        // 2.5 and -1.5 round away from zero; 101 / 4 = 25.25; the null cells do not count.
        EXPECT_EQ(HeightValues(out.layers[0]), (std::vector<short>{3, 25, -2, 8}));
        // Intensity sum over weight + 0.5, truncated: 10 / 4, 18 / 4, 42 / 4, 11.
        EXPECT_EQ(ByteValues(out.layers[1]), (std::vector<k8u>{3, 5, 11, 11}));
    }
    {
        // Factors (0.4, 1) of 5 columns: dx = 2.5, so column 2 is split between both targets.
        const std::vector<short> h = {10, 20, 40, 100, 200, 1, 1, 1, 1, 1};
        // Target 0 takes columns 0 and 1 and half of 2: (10 + 20 + 20) / 2.5 = 20. Target 1 takes
        // the other half with columns 3 and 4: (20 + 100 + 200) / 2.5 = 128.
        const Qvl::Surface out = Qvl::SurfaceDecimate(MakeSurface(2, 5, h, nullptr), Size(0, 0), Factor(0.4, 1.0), kNULL);
        ASSERT_EQ(out.layers.size(), 1u);
        ASSERT_EQ(kArray2_Length(out.layers[0].Get(), 1), 2u);
        ASSERT_EQ(kArray2_Length(out.layers[0].Get(), 0), 2u);
        EXPECT_EQ(HeightValues(out.layers[0]),
                  (std::vector<short>{(short)std::lround((10 + 20 + 0.5 * 40) / 2.5), (short)std::lround((0.5 * 40 + 100 + 200) / 2.5), 1, 1}));
        EXPECT_DOUBLE_EQ(out.scale.x, 0.25);
        // The offset is the centre of the first target cell. It lies (2.5 - 1) / 2 = 0.75 source
        // cells past the centre of the first source cell.
        EXPECT_DOUBLE_EQ(out.offset.x, -5.0 + 0.75 * 0.1);
    }
    {
        // A factor of 2 alone is lowered to 1; a size beyond the input is cut to it.
        const Source src(9);
        for (const auto& args : {std::make_pair(Size(0, 0), Factor(2.0, 1.0)), std::make_pair(Size(20, 20), Factor(0, 0))})
        {
            const Qvl::Surface out = Qvl::SurfaceDecimate(src.surface, args.first, args.second, kNULL);
            // At a step of one cell the heights come back unchanged, including the roughly 10
            // percent of nulls in the source.
            EXPECT_EQ(HeightValues(out.layers[0]), src.heights);
            EXPECT_EQ(out.scale.x, src.surface.scale.x);
            EXPECT_EQ(out.offset.x, src.surface.offset.x);
            EXPECT_EQ(out.offset.y, src.surface.offset.y);
        }
        // Each direction is cut by itself: 10 columns become 8 and 10 rows become 6.
        const Qvl::Surface cut = Qvl::SurfaceDecimate(MakeSurface(6, 8, std::vector<short>(48, 5), nullptr), Size(10, 10),
                                                      Factor(0, 0), kNULL);
        EXPECT_EQ(kArray2_Length(cut.layers[0].Get(), 0), 6u);
        EXPECT_EQ(kArray2_Length(cut.layers[0].Get(), 1), 8u);
    }
    {
        // Size and factors together: target cells beyond the factors' reach are null.
        const std::vector<short> h = {1, 2, 3, 4, 5, 6};
        const std::vector<k8u> s = {9, 9, 9, 9, 9, 9};
        // With factors given, the size is not cut to the input. The step stays at one cell, so
        // column 3 and row 2 of the 3 by 4 target lie outside the 2 by 3 source.
        const Qvl::Surface out = Qvl::SurfaceDecimate(MakeSurface(2, 3, h, &s), Size(4, 3), Factor(1, 1), kNULL);
        EXPECT_EQ(HeightValues(out.layers[0]), (std::vector<short>{1, 2, 3, N, 4, 5, 6, N, N, N, N, N}));
        EXPECT_EQ(ByteValues(out.layers[1]), (std::vector<k8u>{9, 9, 9, 0, 9, 9, 9, 0, 0, 0, 0, 0}));
    }
    {
        // An all-null block: null with intensity 0.
        const std::vector<short> h = {N, N, 5, 5, N, N, 5, 5};
        const std::vector<k8u> s = {7, 7, 7, 7, 7, 7, 7, 7};
        // A size alone sets the step: 4 columns onto 2 and 2 rows onto 1 give blocks of 2 by 2.
        // The left block has no valid height, so its intensities of 7 must not show through.
        const Qvl::Surface out = Qvl::SurfaceDecimate(MakeSurface(2, 4, h, &s), Size(2, 1), Factor(0, 0), kNULL);
        EXPECT_EQ(HeightValues(out.layers[0]), (std::vector<short>{N, 5}));
        EXPECT_EQ(ByteValues(out.layers[1]), (std::vector<k8u>{0, 7}));
    }
}

TEST_F(CropDecimateTest, DecimateAgreesWithAreaInterpolation)
{
    struct Case { int rows, columns; Qvl::Point2d<unsigned int> size; Qvl::Point2d<double> factor; };
    // OpenCV spreads the whole source over the target, while the factors fix the step at 1 /
    // factor. Both agree only where size times factor is whole, as in 25 * 0.4 = 10 or 40 * 0.7 =
    // 28. A new case with factors must keep to this.
    const Case cases[] = {
        {16, 20, Size(0, 0), Factor(0.5, 0.5)}, {15, 25, Size(0, 0), Factor(0.4, 0.4)},
        {30, 21, Size(0, 0), Factor(1.0 / 3.0, 0.5)}, {17, 23, Size(7, 5), Factor(0, 0)},
        {40, 40, Size(0, 0), Factor(0.3, 0.7)},
    };
    uint64_t seed = 40;
    for (const Case& c : cases)
    {
        Lcg g(seed++);
        // No nulls here, because OpenCV would average -32768 as an ordinary height.
        const std::vector<short> h = RandomHeights(g, (size_t)(c.rows * c.columns), -30000, 30000, 0);
        std::vector<k8u> s(h.size());
        for (k8u& v : s) v = (k8u)g.Range(0, 255);
        const Qvl::Surface out = Qvl::SurfaceDecimate(MakeSurface(c.rows, c.columns, h, &s), c.size, c.factor, kNULL);
        const int tx = (int)kArray2_Length(out.layers[0].Get(), 1);
        const int ty = (int)kArray2_Length(out.layers[0].Get(), 0);
        if (c.size.x)
        {
            EXPECT_EQ(tx, (int)c.size.x);
            EXPECT_EQ(ty, (int)c.size.y);
        }
        else
        {
            EXPECT_EQ(tx, (int)std::lround(c.columns * c.factor.x));
            EXPECT_EQ(ty, (int)std::lround(c.rows * c.factor.y));
        }
        // The step in source cells, for example 23 / 7 for the case that gives a size. Scale and
        // offset follow from it in closed form.
        const double dx = (double)c.columns / tx, dy = (double)c.rows / ty;
        EXPECT_NEAR(out.scale.x, 0.1 * dx, 1e-12);
        EXPECT_NEAR(out.scale.y, 0.2 * dy, 1e-12);
        EXPECT_NEAR(out.offset.x, -5.0 + (dx - 1) * 0.05, 1e-12);
        EXPECT_NEAR(out.offset.y, 7.0 + (dy - 1) * 0.1, 1e-12);

        // These matrices wrap the vectors without copying, so h and s must stay alive and
        // unchanged until the resizing is done.
        cv::Mat src(c.rows, c.columns, CV_16S, (void*)h.data()), src8(c.rows, c.columns, CV_8U, (void*)s.data());
        cv::Mat area, area8;
        cv::resize(src, area, cv::Size(tx, ty), 0, 0, cv::INTER_AREA);
        cv::resize(src8, area8, cv::Size(tx, ty), 0, 0, cv::INTER_AREA);
        const std::vector<short> got = HeightValues(out.layers[0]);
        const std::vector<k8u> gotI = ByteValues(out.layers[1]);
        for (int r = 0; r < ty; ++r)
            for (int col = 0; col < tx; ++col)
            {
                // One count of slack allows for other sums and another rounding of ties. Exact
                // results are checked against the written-out sums below.
                EXPECT_LE(std::abs(got[(size_t)(r * tx + col)] - area.at<short>(r, col)), 1) << r << "," << col;
                EXPECT_LE(std::abs(gotI[(size_t)(r * tx + col)] - area8.at<uchar>(r, col)), 1) << r << "," << col;
            }
    }
}

/* The area-weighted sums written out as the method states them, in its order of operations:
 * h * wx * wy, with the row and column bounds kept by adding the step. */
struct DecimateReference
{
    std::vector<short> heights;
    std::vector<k8u> shades;
};

// Adds up one target row at a time: each source row that touches it is spread over all target
// columns, and the sums are divided by the weights at the end. tx and ty fix only the number of
// cells; dx and dy decide which source cells each one covers, so targets may reach past the
// source.
DecimateReference Decimate(int rows, int columns, const std::vector<short>& h, const std::vector<k8u>& s, int tx, int ty,
                           double dx, double dy)
{
    DecimateReference ref;
    ref.heights.assign((size_t)(tx * ty), N);
    ref.shades.assign((size_t)(tx * ty), 0);
    // The share of cell k that lies between lo and hi. With a step of 2.5, the target from 0 to
    // 2.5 weighs cells 0, 1 and 2 by 1, 1 and 0.5, and the one from 2.5 to 5 weighs 2, 3 and 4 by
    // 0.5, 1 and 1. One cell that is both first and last takes the first branch, which fits steps
    // of at least 1.
    auto weight = [](double k, double first, double last, double lo, double hi) {
        return k == first ? 1.0 - (lo - k) : (k == last ? hi - k : 1.0);
    };
    double y0 = 0.0, y1 = dy;
    for (int j = 0; j < ty; ++j, y0 += dy, y1 += dy)
    {
        std::vector<double> hs((size_t)tx, 0.0), is((size_t)tx, 0.0), ws((size_t)tx, 0.0);
        // The upper bound is exclusive: for y1 = 2 the last row is 1, and for y1 = 2.5 it is 2.
        const double firstRow = std::floor(y0), lastRow = std::ceil(y1) - 1.0;
        for (double i = firstRow; i <= lastRow; ++i)
        {
            // Rows outside the source add neither value nor weight, so the mean is taken over the
            // rows that exist.
            if (i < 0 || i >= rows) continue;
            const double wy = weight(i, firstRow, lastRow, y0, y1);
            double x0 = 0.0, x1 = dx;
            for (int t = 0; t < tx; ++t, x0 += dx, x1 += dx)
            {
                const double firstColumn = std::floor(x0), lastColumn = std::ceil(x1) - 1.0;
                for (double k = firstColumn; k <= lastColumn; ++k)
                {
                    if (k < 0 || k >= columns) continue;
                    const size_t cell = (size_t)(i * columns + k);
                    // Skipped before any sum, so a null height also takes its intensity and its
                    // weight out of the mean.
                    if (h[cell] == N) continue;
                    const double wx = weight(k, firstColumn, lastColumn, x0, x1);
                    // Evaluated from the left as (h * wx) * wy. Grouping the two weights first can
                    // change the last bit, which is enough to flip a tie in the exact comparisons.
                    hs[(size_t)t] += h[cell] * wx * wy;
                    is[(size_t)t] += s[cell] * wx * wy;
                    ws[(size_t)t] += wx * wy;
                }
            }
        }
        for (int t = 0; t < tx; ++t)
        {
            // No valid cell: the target keeps the null height and intensity 0 set at the start,
            // and 0 / 0 is never computed.
            if (ws[(size_t)t] == 0.0) continue;
            const double v = hs[(size_t)t] / ws[(size_t)t];
            // Ties go away from zero: 2.5 gives floor(3.0) = 3 and -1.5 gives ceil(-2.0) = -2.
            // Intensities are not negative, so adding 0.5 and truncating does the same for them.
            ref.heights[(size_t)(j * tx + t)] = (short)(v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5));
            ref.shades[(size_t)(j * tx + t)] = (k8u)(is[(size_t)t] / ws[(size_t)t] + 0.5);
        }
    }
    return ref;
}

TEST_F(CropDecimateTest, DecimateSumsInTheStatedOrder)
{
    // Ties near .5 show whether the weights multiply the height one at a time.
    uint64_t seed = 900;
    // None of these factors gives a step of whole cells, so partial weights occur throughout.
    for (double factor : {0.7, 0.9, 0.45, 0.3})
    {
        for (int round = 0; round < 20; ++round)
        {
            Lcg g(seed++);
            const int rows = 9 + (int)g.Range(0, 12), columns = 9 + (int)g.Range(0, 12);
            const std::vector<short> h = RandomHeights(g, (size_t)(rows * columns), -30000, 30000, 10);
            std::vector<k8u> s(h.size());
            for (k8u& v : s) v = (k8u)g.Range(0, 255);
            const Qvl::Surface out = Qvl::SurfaceDecimate(MakeSurface(rows, columns, h, &s), Size(0, 0), Factor(factor, factor), kNULL);
            const int tx = (int)kArray2_Length(out.layers[0].Get(), 1);
            const int ty = (int)kArray2_Length(out.layers[0].Get(), 0);
            // The step is 1 / factor and not columns / tx. With 10 columns at 0.45, 4.5 rounds to
            // 5 target columns of 2.22 cells, which reach to 11.1, past the source.
            const DecimateReference ref = Decimate(rows, columns, h, s, tx, ty, 1.0 / factor, 1.0 / factor);
            EXPECT_EQ(HeightValues(out.layers[0]), ref.heights) << factor << " " << round;
            EXPECT_EQ(ByteValues(out.layers[1]), ref.shades) << factor << " " << round;
        }
    }
}

TEST_F(CropDecimateTest, WholeCellFactorsMatchTheWeightedSums)
{
    // Factors of whole cells, with and without intensities, against the weighted sums above: odd,
    // one-row, one-column and wide sizes, few to all nulls, narrow ranges full of .5 ties, the
    // 16-bit extremes, and target sizes that reach past the source.
    struct Shape { int rows, columns; } shapes[] = {{1, 1}, {1, 37}, {37, 1}, {2, 2}, {3, 5}, {7, 66}, {9, 97}, {12, 130}};
    // A size of 0, 0 leaves the target to the factors. In the last two entries the size sets the
    // number of cells while the factors still set the step: 70 columns of 2 cells span 140, more
    // than the widest source.
    struct Step { double fx, fy; unsigned sx, sy; } steps[] = {
        {0.5, 0.5, 0, 0}, {0.25, 0.25, 0, 0}, {1.0, 1.0, 0, 0}, {1.0 / 3.0, 1.0 / 3.0, 0, 0}, {0.2, 0.2, 0, 0},
        {0.5, 0.25, 0, 0}, {0.25, 0.5, 0, 0}, {0.5, 0.5, 70, 9}, {0.25, 0.5, 3, 40}};
    // The lowest height is -32767, as -32768 would be a null. Means near both ends must round
    // without leaving the 16-bit range or turning into the null value. Inside this test the struct
    // hides the Values template of the header.
    struct Values { int low, high, nullPercent; } values[] = {
        {-30000, 30000, 10}, {-3, 3, 30}, {32760, 32767, 5}, {-32767, -32760, 5}, {-100, 100, 0}, {0, 5, 80}, {0, 0, 100}};
    uint64_t seed = 5000;
    // 8 shapes, 9 steps, 7 value ranges and 2 intensity settings make 1008 cases, each with its
    // own seed.
    for (const Shape& shape : shapes)
        for (const Step& step : steps)
            for (const Values& v : values)
                for (bool withShades : {true, false})
                {
                    Lcg g(seed++);
                    const std::vector<short> h =
                        RandomHeights(g, (size_t)(shape.rows * shape.columns), v.low, v.high, v.nullPercent);
                    // Stays at zero without intensities, so that the reference can still run; its
                    // shades are then not compared.
                    std::vector<k8u> s(h.size(), 0);
                    if (withShades)
                        for (k8u& x : s) x = (k8u)g.Range(0, 255);
                    const Qvl::Surface in = MakeSurface(shape.rows, shape.columns, h, withShades ? &s : nullptr);
                    Qvl::Surface out;
                    const Thrown t = Catch([&] { out = Qvl::SurfaceDecimate(in, Size(step.sx, step.sy), Factor(step.fx, step.fy), kNULL); });
                    if (t.status != kOK)
                    {
                        // Only a target that rounds to no cell is refused.
                        EXPECT_EQ(t.status, kERROR_PARAMETER);
                        // One column at factor 0.5 rounds up to 1 and has to be accepted; at 0.25
                        // it rounds to 0, which is the one reason allowed for a refusal.
                        EXPECT_TRUE(std::lround(shape.columns * step.fx) == 0 || std::lround(shape.rows * step.fy) == 0);
                        continue;
                    }
                    const int tx = (int)kArray2_Length(out.layers[0].Get(), 1);
                    const int ty = (int)kArray2_Length(out.layers[0].Get(), 0);
                    // The reciprocals come out as whole numbers in double, even for 1 / 3 and 0.2,
                    // so every weight is exactly 1.
                    const DecimateReference ref = Decimate(shape.rows, shape.columns, h, s, tx, ty, 1.0 / step.fx, 1.0 / step.fy);
                    const std::string what = std::to_string(shape.rows) + "x" + std::to_string(shape.columns) + " f " +
                                             std::to_string(step.fx) + "," + std::to_string(step.fy) + " v " +
                                             std::to_string(v.low) + (withShades ? " shades" : "");
                    EXPECT_EQ(HeightValues(out.layers[0]), ref.heights) << what;
                    // Stops the test before layer 1 is read from a surface that lacks it.
                    ASSERT_EQ(out.layers.size(), withShades ? 2u : 1u) << what;
                    if (withShades) { EXPECT_EQ(ByteValues(out.layers[1]), ref.shades) << what; }
                }
}

TEST_F(CropDecimateTest, DecimateRefusals)
{
    const Source src(10);
    Qvl::Surface bytes;
    bytes.layers.push_back(Bytes(4, 4, std::vector<k8u>(16, 1)));
    // A 16-bit second layer is refused here, whereas the crop just leaves it out.
    Qvl::Surface wideShades = MakeSurface(4, 4, std::vector<short>(16, 1), nullptr);
    wideShades.layers.push_back(Heights(4, 4, std::vector<short>(16, 1)));
    Qvl::Surface smallShades = MakeSurface(4, 4, std::vector<short>(16, 1), nullptr);
    smallShades.layers.push_back(Bytes(3, 4, std::vector<k8u>(12, 1)));
    // An array of 0 rows and 4 columns, so the handle is set but there is nothing to average.
    Qvl::Surface empty;
    empty.layers.emplace_back();
    ASSERT_EQ(kArray2_Construct(empty.layers[0].Ref(), kTypeOf(k16s), 0, 4, kNULL), kOK);

    struct Case { const char* what; const Qvl::Surface* in; Qvl::Point2d<unsigned int> size; Qvl::Point2d<double> factor; };
    // A size or a pair of factors counts only when complete: Size(0, 3) lacks the columns and
    // Factor(0.5, 0) the rows, so the first case has neither. In the last, 10 columns * 0.01 = 0.1
    // rounds to no cell.
    const Case cases[] = {
        {"nothing set", &src.surface, Size(0, 3), Factor(0.5, 0)},
        {"factors not numbers", &src.surface, Size(0, 0), Factor(NAN, NAN)},
        {"8-bit heights", &bytes, Size(2, 2), Factor(0, 0)},
        {"16-bit intensity", &wideShades, Size(2, 2), Factor(0, 0)},
        {"intensity of another size", &smallShades, Size(2, 2), Factor(0, 0)},
        {"no rows", &empty, Size(2, 2), Factor(0, 0)},
        {"factor too small for one cell", &src.surface, Size(0, 0), Factor(0.01, 0.5)},
    };
    for (const Case& c : cases)
    {
        const Thrown t = Catch([&] { Qvl::SurfaceDecimate(*c.in, c.size, c.factor, kNULL); });
        EXPECT_EQ(t.status, kERROR_PARAMETER) << c.what;
        EXPECT_EQ(t.function, "SurfaceDecimate") << c.what;
    }
    // No layers: an empty surface.
    const Qvl::Surface none = Qvl::SurfaceDecimate(Qvl::Surface(), Size(2, 2), Factor(0, 0), kNULL);
    EXPECT_TRUE(none.layers.empty());
    EXPECT_EQ(none.scale.x, -DBL_MAX);
    EXPECT_EQ(none.offset.z, -DBL_MAX);
}

TEST_F(CropDecimateTest, DecimateFailuresReleaseThePartialResult)
{
    const Source src(11);
    // Halving sums whole cells in integers and zeroes no rows; a factor of 0.4 weighs them.
    struct Case { const char* call; k64u nth; double factor; };
    // The factor selects the path that makes the armed call. A case whose count is never reached
    // would throw nothing and fail the status check, so the numbers must follow any change in the
    // order of allocations.
    const Case cases[] = {{"kArray2_Construct", 1, 0.5}, {"kArray2_Construct", 2, 0.5}, {"kArray1_Construct", 1, 0.5},
                          {"kArray1_Construct", 3, 0.5}, {"kArray1_Construct", 2, 0.4}, {"kArray1_Zero", 1, 0.4},
                          {"kArray1_Zero", 8, 0.4}};
    for (const Case& c : cases)
    {
        // Counted for each case with the source alive, so a leak is pinned to the call that caused
        // it and not just to the whole test.
        const kSize live = kObject_LiveCount();
        kFault_Reset();
        kFault_Arm(c.call, c.nth, kERROR_MEMORY);
        const Thrown t = Catch([&] { Qvl::SurfaceDecimate(src.surface, Size(0, 0), Factor(c.factor, c.factor), kNULL); });
        kFault_Reset();
        EXPECT_EQ(t.status, kERROR_MEMORY) << c.call << " " << c.nth << " " << c.factor;
        EXPECT_EQ(kObject_LiveCount(), live) << c.call << " " << c.nth << " " << c.factor;
    }
}
}

namespace
{
using namespace filters2;
using Rect = Qvl::Rect2d<int>;

class CropDecimateBoundsTest : public FilterTest
{
};

TEST_F(CropDecimateBoundsTest, CropAtTheFarCornerIsAccepted)
{
    const Source src(12);
    // Columns 7 to 9 and rows 10 to 11: 7 + 3 = 10 and 10 + 2 = 12 equal the source size, the
    // largest sums still accepted.
    const Rect rect{src.columns - 3, src.rows - 2, 3, 2};
    Qvl::Surface out;
    Qvl::CropSurfaceFromROI(src.surface, rect, Bytes(2, 3, {1, 1, 1, 0, 1, 1}), out, kNULL);
    ASSERT_EQ(out.layers.size(), 2u);
    // The corner is cell 10 * 10 + 7 = 107 and the row below starts at 117, so the last cell read
    // is 119, the final one of the source.
    const size_t base = (size_t)(rect.y * src.columns + rect.x);
    const size_t next = base + (size_t)src.columns;
    EXPECT_EQ(HeightValues(out.layers[0]), (std::vector<short>{src.heights[base], src.heights[base + 1], src.heights[base + 2],
                                                               N, src.heights[next + 1], src.heights[next + 2]}));
    EXPECT_DOUBLE_EQ(out.offset.x, -5.0 + rect.x * 0.1);
    EXPECT_DOUBLE_EQ(out.offset.y, 7.0 + rect.y * 0.2);
}

TEST_F(CropDecimateBoundsTest, HalfTargetCellsRoundUpAndMissingSourceColumnsAreSkipped)
{
    // 5 columns at factor 0.5: 2.5 target columns round to 3; dx = 2, so the last target cell
    // would cover columns 4 and 5, and only column 4 exists.
    const std::vector<short> h = {10, 20, 30, 40, 50, 11, 21, 31, 41, 51, 12, 22, 32, 42, 52};
    const Qvl::Surface out = Qvl::SurfaceDecimate(MakeSurface(3, 5, h, nullptr), Size(0, 0), Factor(0.5, 0.5), kNULL);
    ASSERT_EQ(kArray2_Length(out.layers[0].Get(), 1), 3u);
    ASSERT_EQ(kArray2_Length(out.layers[0].Get(), 0), 2u);   // 1.5 rows round to 2
    // Row 0 averages rows 0 and 1; row 1 only row 2. Means 15.5 etc. round away from zero.
    EXPECT_EQ(HeightValues(out.layers[0]), (std::vector<short>{16, 36, 51, 17, 37, 52}));
    // The step stays 1 / 0.5 = 2 cells although 3 target columns share only 5. Scale and offset
    // follow the step, not 5 / 3, and ignore the missing column.
    EXPECT_DOUBLE_EQ(out.scale.x, 0.2);
    EXPECT_DOUBLE_EQ(out.scale.y, 0.4);
    EXPECT_DOUBLE_EQ(out.offset.x, -5.0 + 0.5 * 0.1);
    EXPECT_DOUBLE_EQ(out.offset.y, 7.0 + 0.5 * 0.2);
}
}
