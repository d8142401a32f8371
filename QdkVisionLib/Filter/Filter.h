/* Filters on surface and profile data: thresholds that thin out the selection mask of a region
 * (in place, only ever clearing cells), smoothing, point collection, gap filling, cropping and
 * decimation. */
#ifndef QVL_FILTER_H
#define QVL_FILTER_H

#include <kApi/kApiDef.h>
#include <Qo/QoObject.h>
#include <QdkVisionLib/Common/Common.h>
#include <QdkVisionLib/Utils/Utils.h>
#include <QdkVisionLib/Common/MaskUniformSurface.h>
#include <kApi/kParallel.h>

#include <vector>

namespace Qvl
{
/* Clears every selected cell of `mask` whose height (layer 0, row rect.y + r, column rect.x + c)
 * is null and, when neither limit is null (-DBL_MAX), every one outside [minZ, maxZ] mm, both
 * limits inclusive after rounding to raw heights. Nothing happens for a null mask, a surface
 * without a height layer, an empty box, a box not inside the height layer or a mask smaller
 * than the box. */
void ThresholdHeight(const Surface& surface, double minZ, double maxZ, Rect2d<int> rect, Qo::Object<void*> mask);

/* The same on a region's own box and mask (built first when needed); the cleared cells stay
 * cleared until the region rebuilds its mask. */
void ThresholdHeight(const Surface& surface, double minZ, double maxZ, ROI& roi);

/* Keeps the selected cells of `mask` (rect.height rows, rect.width columns) whose value lies
 * between the lowPercent and highPercent percentiles of the values of all selected cells;
 * cells tied with either bound stay selected. Over the n selected cells the bounds are the values
 * of rank round(lowPercent / 100 * (n - 1)) and round((n - 1) * (highPercent / 100)) from the
 * smallest, halves rounded up. T chooses the value ranked per cell:
 *   unsigned char  the intensity (layer 1),
 *   short          the raw height as stored (layer 0; a null height ranks as -32768),
 *   double         the signed distance of the cell's world point from the plane that FitPlane
 *                  fits to the same rectangle and mask.
 * Nothing happens for a null mask, an empty box, a box not inside the layer, a mask of another
 * size, percents outside [0, 100] or low above high, a missing layer, no selected cell, or (for
 * double) a failed plane fit or distances that are not numbers. A failing cell store throws
 * Qo::Exception with its status, and a failed allocation of the n working entries with
 * kERROR_MEMORY; cells cleared before either stay cleared. Instances exist for the three types
 * above. */
template <typename T>
void ThresholdPercentile(const Surface& surface, double lowPercent, double highPercent, const Rect2d<int>& rect, Qo::Object<void*> mask);

extern template void ThresholdPercentile<unsigned char>(const Surface&, double, double, const Rect2d<int>&, Qo::Object<void*>);
extern template void ThresholdPercentile<short>(const Surface&, double, double, const Rect2d<int>&, Qo::Object<void*>);
extern template void ThresholdPercentile<double>(const Surface&, double, double, const Rect2d<int>&, Qo::Object<void*>);

/* ---- padded smoothing ------------------------------------------------------------------ */

/* A new array (rows + 2 padY by columns + 2 padX, the source's item type) holding the source in
 * its middle and, around it, the source mirrored at each edge with the edge sample repeated
 * ("c b a | a b c"). T must have the array's item size. Throws -997 for a null array, a pad below
 * 1 or above the array's size along its axis, or an item size other than T's; a failing
 * construction or copy throws with its status. */
template <typename T>
Qo::Object<void*> PadArray2(const Qo::Object<void*>& array, int padX, int padY, void* allocator);

extern template Qo::Object<void*> PadArray2<int>(const Qo::Object<void*>&, int, int, void*);
extern template Qo::Object<void*> PadArray2<short>(const Qo::Object<void*>&, int, int, void*);
extern template Qo::Object<void*> PadArray2<unsigned char>(const Qo::Object<void*>&, int, int, void*);

/* Each non-null cell becomes the mean (truncated towards zero) of the non-null heights in the box
 * of (2 (winX / 2) + 1) columns by (2 (winY / 2) + 1) rows centred on it, the array being extended
 * by PadArray2 beyond its border; null cells stay null. Throws -997 for a null array, an item type
 * other than 16-bit, a window below 1 or not below the array's size ("SmoothFullArray2"), and
 * through PadArray2 for a window of 1. */
template <typename T>
Qo::Object<void*> SmoothFullArray2(const Qo::Object<void*>& array, int winX, int winY, void* allocator);

extern template Qo::Object<void*> SmoothFullArray2<short>(const Qo::Object<void*>&, int, int, void*);

/* The means of SmoothFullArray2 one row at a time, read from packed rows of 16-bit heights
 * (rows x columns, not copied: they must stay unchanged while the object lives). Made at
 * firstRow; each Next writes the next row's means (columns cells) to `out`. Every row is exact
 * whatever row the object started at, so slices of rows may each have their own. Throws -997
 * for null heights, firstRow not below rows, or a window that SmoothFullArray2 refuses; a failed
 * allocation of its few rows of working sums throws kERROR_MEMORY. */
class SmoothRows
{
public:
    SmoothRows(const short* heights, kSize rows, kSize columns, int winX, int winY, kSize firstRow);
    ~SmoothRows();
    SmoothRows(const SmoothRows&) = delete;
    SmoothRows& operator=(const SmoothRows&) = delete;

    void Next(short* out);

    struct State;

private:
    State* state;
};

/* ---- point collection ------------------------------------------------------------------ */

/* The list item of a cell at absolute column x and row y with 16-bit value v (the raw height, or
 * for unsigned char the intensity in its low 8 bits):
 *   unsigned char  v & 0xFF            short        v
 *   double         world z             kPoint3d32s  {x, y, v}
 *   kPoint3d64f    the world point. */
template <typename T>
T GetItem(int x, int y, short value, const kPoint3d64f& offset, const kPoint3d64f& scale);

template <> unsigned char GetItem<unsigned char>(int, int, short, const kPoint3d64f&, const kPoint3d64f&);
template <> short GetItem<short>(int, int, short, const kPoint3d64f&, const kPoint3d64f&);
template <> double GetItem<double>(int, int, short, const kPoint3d64f&, const kPoint3d64f&);
template <> kPoint3d32s GetItem<kPoint3d32s>(int, int, short, const kPoint3d64f&, const kPoint3d64f&);
template <> kPoint3d64f GetItem<kPoint3d64f>(int, int, short, const kPoint3d64f&, const kPoint3d64f&);

/* What the workers of one collection share. Each worker appends only to lists[its index]. */
struct ParallelReceiver_GetPointsFromROI
{
    Qo::Object<void*> mask;
    const Rect2d<int>* rect;
    const kPoint3d64f* offset;
    const kPoint3d64f* scale;
    std::vector<Qo::Object<void*>>* lists;

    /* Null fields and a vector of one null handle. */
    ParallelReceiver_GetPointsFromROI();
    /* Releases every list, the vector and the mask. */
    ~ParallelReceiver_GetPointsFromROI();

    ParallelReceiver_GetPointsFromROI(const ParallelReceiver_GetPointsFromROI&) = delete;
    ParallelReceiver_GetPointsFromROI& operator=(const ParallelReceiver_GetPointsFromROI&) = delete;
};

/* One slice of mask rows: appends the items of its selected cells to the worker's list; the
 * context is the layer read (16-bit heights, or 8-bit intensities for unsigned char). Returns 1;
 * a failing count update throws with its status. */
template <typename T>
kStatus ParallelCallback_GetPointsFromROI(void* receiver, void* context, kParallelArgs* args);

/* Room for n more items of T in *list: a null handle gets a new list (capacity n, the allocator);
 * returns where the next item goes, without changing the count. Null for a null address or a list
 * of another item type (left untouched). A failing construction or reservation throws with its
 * status. */
template <typename T>
T* CheckAndReservekArrayList(void** list, unsigned int n, void* allocator);

/* Appends one item per selected mask cell (rect.height by rect.width; cell (r, c) stands for
 * surface row rect.y + r, column rect.x + c) to *list, in the order of the workers' lists, each in
 * row-major order; a null *list becomes a new list of T. Nulls are converted like other heights.
 * Returns without change for a null mask or list address, an empty rectangle, a mask of another
 * size, a rectangle not inside the layer read, a missing layer or one of another item size, and an
 * existing list of another item type. Throws with the status of a failing execution or join. */
template <typename T>
void GetPointsFromROI(const Surface& surface, Rect2d<int> rect, Qo::Object<void*> mask, void** list);

extern template void GetPointsFromROI<unsigned char>(const Surface&, Rect2d<int>, Qo::Object<void*>, void**);
extern template void GetPointsFromROI<short>(const Surface&, Rect2d<int>, Qo::Object<void*>, void**);
extern template void GetPointsFromROI<double>(const Surface&, Rect2d<int>, Qo::Object<void*>, void**);
extern template void GetPointsFromROI<kPoint3d32s>(const Surface&, Rect2d<int>, Qo::Object<void*>, void**);
extern template void GetPointsFromROI<kPoint3d64f>(const Surface&, Rect2d<int>, Qo::Object<void*>, void**);

/* ---- profile filter -------------------------------------------------------------------- */

/* A normalised Gaussian window for 16-bit samples with nulls. */
class GaussianKernel
{
public:
    /* window weights exp(-(j - window / 2)^2 / (2 sigma^2)); not yet normalised. */
    GaussianKernel(unsigned int window, double sigma);

    /* Divides the weights by their sum; -988 when that sum is not above 0. */
    void Normalize();

    /* The weighted mean of input[i - window / 2 + j] over the valid samples inside the profile,
     * the weights renormalised when any sample is missing, rounded half away from zero; null
     * when no sample is valid. */
    short GetValue(const short* input, unsigned int count, unsigned int i);

    const std::vector<double>& Weights() const { return weights; }

private:
    std::vector<double> weights;
    std::vector<double> working;
};

/* Filters one profile of 16-bit raw heights into an output buffer of the same length. The first
 * filter reads the input, each later one what the filters before it wrote. The output may be the
 * input buffer; the window filters also cope with buffers that overlap in part. */
class ProfileFilter
{
public:
    /* Throws -997 for a null input or output or a count of 0. */
    ProfileFilter(const short* input, unsigned int count, short* output, void* allocator);
    ~ProfileFilter();

    ProfileFilter(const ProfileFilter&) = delete;
    ProfileFilter& operator=(const ProfileFilter&) = delete;

    /* Fills runs of nulls between two valid samples at most maxGap apart (a distance, so at most
     * maxGap - 1 nulls): linearly, or, when the step exceeds maxStep per sample, flat with the
     * higher end (fillHigh) or the lower one. */
    ProfileFilter& FillGap(unsigned int maxGap, int maxStep, int fillHigh);
    /* Odd windows only (-997 otherwise); 1 filters nothing. keepNulls keeps null samples null. */
    ProfileFilter& Average(unsigned int window, int keepNulls);
    ProfileFilter& Median(unsigned int window, int keepNulls);
    /* sigma 0 or below takes ((window - 1) / 2 - 1) * 0.3 + 0.8; a sigma that is not a number
     * fails with -988. */
    ProfileFilter& Gaussian(unsigned int window, double sigma, int keepNulls);

    class Impl;

private:
    Impl* impl;
};

/* ---- surface average ------------------------------------------------------------------- */

/* A separable moving average of a 16-bit height array that skips nulls: rows first into a
 * temporary array (truncated means), then columns into the output (truncated again). Each later
 * application smooths the previous result. */
class SurfaceFilter
{
public:
    /* Shares both arrays; throws -997 for a null array, an item type other than k16s or different
     * sizes. Input and output may be the same array. */
    SurfaceFilter(Qo::Object<void*> input, Qo::Object<void*> output, void* allocator);
    ~SurfaceFilter();

    SurfaceFilter(const SurfaceFilter&) = delete;
    SurfaceFilter& operator=(const SurfaceFilter&) = delete;

    /* Window x columns by y rows, each raised to the next odd size; 1 by 1 filters nothing.
     * keepNulls keeps exactly the null cells of the input null. */
    SurfaceFilter& Average(Point2d<unsigned int> window, int keepNulls);

    class Impl;

private:
    Impl* impl;
};

/* ---- gap filling ----------------------------------------------------------------------- */

struct SurfaceFillGapParams
{
    double xScale;          /* mm per column */
    double yScale;          /* mm per row */
    double zScale;          /* mm per raw height unit */
    double maxGapWidthX;    /* mm; 0 or less: no filling along rows */
    double maxGapWidthY;    /* mm; 0 or less: no filling along columns */
    double maxSlopeAngleX;  /* degrees, [0, 90) */
    double maxSlopeAngleY;
    k32s fillHigh;          /* a too steep gap takes its higher side instead of its lower one */
};

struct SurfaceFillGapRawParams
{
    k32s gapX;              /* null cells filled along a row at most */
    k32s gapY;
    k32s maxStepX;          /* raw units per column still interpolated; 32767: unlimited */
    k32s maxStepY;
    k32s spacingX;          /* micrometres */
    k32s spacingY;
    k32s fillHigh;
};

SurfaceFillGapRawParams ConvertSurfaceFillGapParams(const SurfaceFillGapParams& params);

/* Fills short runs of null heights (and the matching intensities) into new arrays: along rows,
 * along columns, or in both directions when both widths are set; both unset gives plain copies.
 * Throws -997 for null or non-16-bit heights, an intensity array that is not k8u or not of the
 * heights' size, an angle outside [0, 90), or a scale that is not a positive finite number where
 * filling needs it; the outputs then keep what they held. */
void SurfaceFillGapXY(const SurfaceFillGapParams& params, Qo::Object<void*> heights, Qo::Object<void*> intensity,
                      Qo::Object<void*>& filledHeights, Qo::Object<void*>& filledIntensity, void* allocator);

/* The output arrays have the input's size and are overwritten completely; the intensity pair may
 * be null. Arrays of other types or sizes are left alone. */
void FillGapX(const Qo::Object<void*>& heights, const Qo::Object<void*>& intensity, const Qo::Object<void*>& outHeights,
              const Qo::Object<void*>& outIntensity, int gap, int maxStep, int fillHigh);
void FillGapY(const Qo::Object<void*>& heights, const Qo::Object<void*>& intensity, const Qo::Object<void*>& outHeights,
              const Qo::Object<void*>& outIntensity, int gap, int maxStep, int fillHigh);
/* above and below hold one entry per column each. */
void FillGapXY(const Qo::Object<void*>& heights, const Qo::Object<void*>& intensity, const Qo::Object<void*>& outHeights,
               const Qo::Object<void*>& outIntensity, int gapX, int maxStepX, int gapY, int maxStepY, int spacingX,
               int spacingY, int fillHigh, int* above, int* below);

/* ---- crop and decimation --------------------------------------------------------------- */

/* output = the rect of input: heights where the mask (rect.height by rect.width) selects, null
 * elsewhere; intensities (when k8u) copied unmasked; offset moved to the rect's origin. Throws
 * -997 for a null or wrongly sized mask or a missing height layer (output untouched), and, after
 * scale and offset are set and the output's layers released, -997 for an empty rect, a rect not
 * inside the heights or an intensity layer of another size, -996 for heights that are not 16-bit.
 * The output may be the input itself. */
void CropSurfaceFromROI(const Surface& input, Rect2d<int> rect, Qo::Object<void*> mask, Surface& output, void* allocator);

/* Resamples onto a coarser grid by area-weighted means of the valid heights (and intensities).
 * The target is size {columns, rows} (set when both are above 0), factor {x, y} target per source
 * cells (set when both are above 0), or both. Scale and offset follow so that each new cell is
 * centred on its area. Throws -997 when neither is set, for layers of the wrong types or sizes, an
 * empty input or a target size of 0. An input without layers gives an empty surface. */
Surface SurfaceDecimate(const Surface& input, Point2d<unsigned int> size, Point2d<double> factor, void* allocator);
}

#endif
