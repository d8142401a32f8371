#define QO_SOURCE_PATH "./heron/heron"

#include "heron.h"
#include "RankSelect.h"

#include <QdkFrame.h>
#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolInput.h>
#include <Qdk/QdkToolOutput.h>
#include <QdkHelperLib/QhlGraphicUtils.h>
#include <QdkHelperLib/QhlInputUtils.h>
#include <QdkHelperLib/QhlQvlRelatedUtils.h>
#include <QdkVisionLib/Common/MaskUniformSurface.h>
#include <QdkVisionLib/Fitting/Fit.h>
#include <QdkVisionLib/Fitting/RowSums.h>
#include <Qo/QoException.h>
#include <kApi/kArray1.h>
#include <kApi/kArray2.h>
#include <kApi/kArrayList.h>
#include <kApi/kParallel.h>
#include <kApi/kThreadPool.h>
#include <kS3d/kS3dPlane3d.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

kAssembly xxXoAsm_QdkSurfaceDimension_assembly = kNULL;
kType xxQdkSurfaceDimension_type = kNULL;

QDK_FRAME_ENTRY_POINTS(XoAsm_QdkSurfaceDimension_Construct, "0.0.0.8", "6.1.32.12")

kStatus XoAsm_QdkSurfaceDimension_Construct(kAssembly* assembly)
{
    static const kAssemblyConstructFx dependencies[] = {QdkLib_Construct};
    const QdkFrame::AssemblyInfo info{"XoAsm_QdkSurfaceDimension", kPlugin_AssemblyVersion(), kPlugin_PlatformVersion(),
                                      dependencies, 1, xxQdkSurfaceDimension_Register, "QdkSurfaceDimension"};
    return QdkFrame::ConstructAssembly(assembly, &xxXoAsm_QdkSurfaceDimension_assembly, info);
}

kStatus xxQdkSurfaceDimension_Register(kAssembly assembly)
{
    using QdkFrame::Bind;
    const QdkFrame::Method methods[] = {
        Bind(0, QdkSurfaceDimension_VRelease, "VRelease"),
        Bind(11, QdkSurfaceDimension_VInit, "VInit"),
        Bind(9, QdkSurfaceDimension_VName, "VName"),
        Bind(10, QdkSurfaceDimension_VDescribe, "VDescribe"),
        Bind(22, QdkSurfaceDimension_VNewToolConfigInstanced, "VNewToolConfigInstanced"),
        Bind(26, QdkSurfaceDimension_VUpdateConfigInstanced, "VUpdateConfigInstanced"),
        Bind(19, QdkSurfaceDimension_VStart, "VStart"),
        Bind(20, QdkSurfaceDimension_VStop, "VStop"),
        Bind(21, QdkSurfaceDimension_VProcess, "VProcess"),
    };
    return QdkFrame::RegisterClass(assembly, &xxQdkSurfaceDimension_type, "QdkSurfaceDimension",
                                   sizeof(QdkSurfaceDimensionClass), methods);
}

namespace
{
const k64f kNull = -DBL_MAX;
const kPoint3d64f kNullPoint = {-DBL_MAX, -DBL_MAX, -DBL_MAX};

const k32u kPointColour = 0xFF00FFFF;
const k32u kLineColour = 0xFFFFFF00;
const k32f kPointSize = 3.0f;

/* Option labels of the extraction methods, by code. */
const char* const kMethodLabels[] = {"Average", "Median", "Centroid", "Max X", "Min X", "Max Y",
                                     "Min Y",   "Max Z",  "Min Z",    "Plane", "Percentile"};

/* The measurements that plane mode appends at positions 8 to 12. */
const char* const kPlaneMeasurements[] = {"AverageHeight", "MedianHeight", "MinHeight", "MaxHeight", "StandardDeviation"};

struct DeclaredMeasurement
{
    const char* name;
    k32s valueType;
};

const DeclaredMeasurement kMeasurements[] = {
    {"Width", QDK_VALUE_TYPE_X},          {"Length", QDK_VALUE_TYPE_Y},  {"Height", QDK_VALUE_TYPE_Z},
    {"Distance", QDK_VALUE_TYPE_OTHER},   {"PlaneDistance", QDK_VALUE_TYPE_OTHER},
    {"CenterX", QDK_VALUE_TYPE_X},        {"CenterY", QDK_VALUE_TYPE_Y}, {"CenterZ", QDK_VALUE_TYPE_Z},
};

/* Render type of each measurement position. */
const int kRenderTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 2, 2, 2, 2, 8};
const int kPositionCount = 13;

inline bool IsNullPoint(const kPoint3d64f& p)
{
    return p.x == kNull || p.y == kNull || p.z == kNull;
}

inline QdkSurfaceDimension Self(QdkTool tool)
{
    return reinterpret_cast<QdkSurfaceDimension>(tool);
}

/* A configuration parameter by key; a missing one is a failure of the calling method. */
#define HERON_FIND(VAR, PARAMS, KEY)                 \
    QdkParam VAR = QdkParams_Find((PARAMS), (KEY));  \
    if (!VAR) QoThrow(kERROR_NOT_FOUND)

/* Double to a count of the histogram walk: negative and non-finite values give 0. */
inline k32u ToCount(double value)
{
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return 4294967295u;
    return (k32u)value;
}

/* A quotient in raw height units, held where it converts to an integer safely; raw heights are
 * 16-bit, so the range stays far outside anything a cell can hold. */
inline int64_t ClampRaw(double value)
{
    if (!(value > -1.0e9)) return (int64_t)-1000000000;
    if (value > 1.0e9) return (int64_t)1000000000;
    return (int64_t)value;
}

/* The grid of one side for this frame: its box and mask where they can be read on the input. */
struct SideGrid
{
    QdkInputItem item = kNULL;
    Qvl::Rect2d<int> box{0, 0, 0, 0};
    Qo::Object<void*> mask;
    const k8u* cells = nullptr;
    kSize maskPitch = 0;
    kPoint3d64f offset{0, 0, 0};
    kPoint3d64f scale{0, 0, 0};

    /* A box that lies inside the input and a mask that covers it. */
    bool Usable() const { return cells != nullptr && box.width > 0 && box.height > 0; }
};

SideGrid ReadSide(QdkSurfaceDimension self, QdkToolInput input, QhlFlexibleRegionUniformSurfaceInOut& side)
{
    SideGrid grid;
    grid.item = QdkToolInput_Find(input, self->source);
    if (!grid.item) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, kERROR_NOT_FOUND, "QdkSurfaceDimension_CalculateFeature");
    const kPoint3d64f* offset = QdkInputItem_Offset(grid.item);
    const kPoint3d64f* scale = QdkDataInfo_Scale(QdkInputItem_Info(grid.item));
    if (!offset || !scale) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, kERROR_PARAMETER, "QdkSurfaceDimension_CalculateFeature");
    grid.offset = *offset;
    grid.scale = *scale;

    QhlFlexibleRegionUniformSurfaceHelper_RegionMask(side, &grid.box, &grid.mask);
    if (grid.mask.IsNull() || grid.box.width <= 0 || grid.box.height <= 0) return grid;

    // Only a box inside the input grid, on an 8-bit mask that covers it.
    void* mask = grid.mask.Get();
    const int64_t columns = (int64_t)QdkSurfaceInput_ColumnCount(grid.item);
    const int64_t rows = (int64_t)QdkSurfaceInput_RowCount(grid.item);
    if (grid.box.x < 0 || grid.box.y < 0 || (int64_t)grid.box.x + grid.box.width > columns ||
        (int64_t)grid.box.y + grid.box.height > rows)
        return grid;
    if (kArray2_ItemSize(mask) != sizeof(k8u) || (int64_t)kArray2_Length(mask, 0) < grid.box.height ||
        (int64_t)kArray2_Length(mask, 1) < grid.box.width)
        return grid;

    grid.cells = (const k8u*)kArray2_Data(mask);
    grid.maskPitch = kArray2_Length(mask, 1);
    return grid;
}

/* Calls f(column, row, raw height) for every selected cell in scan order: rows from the top of
 * the box, columns from its left. One row of heights is fetched per box row. */
template <typename F>
void ScanSide(const SideGrid& grid, F&& f)
{
    if (!grid.Usable()) return;
    for (int r = 0; r < grid.box.height; ++r)
    {
        const int64_t row = (int64_t)grid.box.y + r;
        const k16s* heights = QdkSurfaceInput_RangeRowAt(grid.item, (kSize)row);
        if (!heights) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, kERROR_PARAMETER, "QdkSurfaceDimension_CalculateFeature");
        heights += grid.box.x;
        const k8u* m = grid.cells + (kSize)r * grid.maskPitch;
        for (int c = 0; c < grid.box.width; ++c)
        {
            if (m[c]) f((int64_t)grid.box.x + c, row, (int64_t)heights[c]);
        }
    }
}

/* Calls f(row, heights, mask) for every box row, heights and mask starting at the box's first
 * column: for the methods whose sums run faster over whole rows. */
template <typename F>
void ScanRows(const SideGrid& grid, F&& f)
{
    if (!grid.Usable()) return;
    for (int r = 0; r < grid.box.height; ++r)
    {
        const int64_t row = (int64_t)grid.box.y + r;
        const k16s* heights = QdkSurfaceInput_RangeRowAt(grid.item, (kSize)row);
        if (!heights) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, kERROR_PARAMETER, "QdkSurfaceDimension_CalculateFeature");
        f(row, heights + grid.box.x, grid.cells + (kSize)r * grid.maskPitch);
    }
}

/* ---- the average's sums on slices of rows ---------------------------------------------------- */

struct RowSumsJob
{
    const k16s* const* rows;   // each box row's heights from the box's first column
    const k8u* mask;
    kSize maskPitch;
    int width;
    kSize height;
    int64_t* sums;             // count, columns, heights per box row
};

kStatus RowSumsSlice(void* receiver, void*, kParallelArgs* args)
{
    const RowSumsJob& job = *(const RowSumsJob*)receiver;
    const kSize begin = kParallelArgs_Begin(args, 0, job.height);
    const kSize end = kParallelArgs_End(args, 0, job.height);
    for (kSize r = begin; r < end; ++r)
    {
        int64_t* out = job.sums + 3 * r;
        Qvl::MaskedRowSums(job.mask + r * job.maskPitch, job.rows[r], job.width, &out[0], &out[1], &out[2]);
    }
    return kOK;
}

/* The average's count and sums with the rows on slices; false (nothing written) when slicing is
 * not worth it or a working array or the executor fails, for the single scan to run instead. The
 * rows are read on the caller's thread first; a missing one throws as the scan does. */
bool AverageSliced(const SideGrid& grid, k32u* n, int64_t* sumC, int64_t* sumR, int64_t* sumH)
{
    if (!grid.Usable()) return false;
    kSize slices = kParallel_SliceCount();
    if (slices == 0) slices = kThreadPool_Count(kThreadPool_Default());
    if (slices <= 1 || grid.box.height < 16 || (int64_t)grid.box.height * grid.box.width < 65536) return false;

    const kSize height = (kSize)grid.box.height;
    std::vector<const k16s*> rows;
    std::vector<int64_t> sums;
    try
    {
        rows.resize(height);
        sums.resize(3 * height);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    for (kSize r = 0; r < height; ++r)
    {
        const k16s* heights = QdkSurfaceInput_RangeRowAt(grid.item, (kSize)grid.box.y + r);
        if (!heights) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, kERROR_PARAMETER, "QdkSurfaceDimension_CalculateFeature");
        rows[r] = heights + grid.box.x;
    }
    RowSumsJob job{rows.data(), grid.cells, grid.maskPitch, grid.box.width, height, sums.data()};
    if (kParallel_Execute(RowSumsSlice, &job, kNULL) != kOK) return false;

    k32u count = 0;
    int64_t c = 0, rr = 0, h = 0;
    for (kSize r = 0; r < height; ++r)
    {
        const int64_t* row = &sums[3 * r];
        count += (k32u)row[0];
        c += row[1] + row[0] * grid.box.x;
        rr += row[0] * ((int64_t)grid.box.y + (int64_t)r);
        h += row[2];
    }
    *n = count;
    *sumC = c;
    *sumR = rr;
    *sumH = h;
    return true;
}

/* A zeroed histogram of k32u counts (default allocator); none for zero bins. */
void MakeHistogram(Qo::Object<void*>& histogram, int64_t bins, k32u** counts)
{
    *counts = nullptr;
    if (bins <= 0) return;
    kStatus status = kArray1_Construct(histogram.Ref(), kTypeOf(k32u), (kSize)bins, kNULL);
    if (status != kOK) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, status, "QdkSurfaceDimension_CalculateFeature");
    status = kArray1_Zero(histogram);
    if (status != kOK) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, status, "QdkSurfaceDimension_CalculateFeature");
    *counts = (k32u*)kArray1_Data(histogram);
}

/* The median bin of n counted cells (the histogram's own total): the middle bin for odd n; for
 * even n half-way between the bins of the two middle elements. False when there are no bins or
 * the counts hold fewer than n. */
bool MedianBin(const k32u* counts, int64_t bins, k32u n, double* m)
{
    if (bins <= 0 || !counts || n == 0) return false;
    const uint64_t kLo = ((uint64_t)n + 1) / 2;
    const uint64_t kHi = (uint64_t)n / 2 + 1;
    uint64_t cumulative = 0;
    int64_t bLo = -1;
    for (int64_t b = 0; b < bins; ++b)
    {
        cumulative += counts[b];
        if (cumulative >= kHi)
        {
            *m = bLo >= 0 ? (double)(bLo + b) / 2.0 : (double)b;
            return true;
        }
        if (bLo < 0 && cumulative == kLo) bLo = b;
    }
    return false;
}

/* The first bin whose cumulative count reaches k >= 1; false when none does. */
bool PercentileBin(const k32u* counts, int64_t bins, k32u k, int64_t* bin)
{
    if (bins <= 0 || !counts) return false;
    uint64_t cumulative = 0;
    for (int64_t b = 0; b < bins; ++b)
    {
        cumulative += counts[b];
        if (cumulative >= k)
        {
            *bin = b;
            return true;
        }
    }
    return false;
}

/* The raw heights of a side's histogram. lowRaw is the bottom of the height band (the side's
 * anchored bands, or the input's data region when any limit is unset); the counted bins start at
 * lowBin, the band cut to the 16-bit range, since no cell can lie outside it: a band of any width
 * makes a histogram of at most 65536 bins and never a negative count. */
struct HeightRange
{
    int64_t lowRaw = 0;
    int64_t lowBin = 0;
    int64_t bins = 0;

    /* Raw height of a found bin, or the band's bottom (bin 0 of the whole band) otherwise. */
    double Height(bool found, double bin) const { return found ? (double)lowBin + bin : (double)lowRaw; }
};

HeightRange HeightBins(const QhlFlexibleRegionUniformSurfaceInOut& side, const SideGrid& grid)
{
    double zMin = DBL_MAX;
    double zMax = -DBL_MAX;
    bool useData = side.GetRegionCount() == 0;
    for (unsigned int i = 0; i < side.GetRegionCount(); ++i)
    {
        const QhlFlexibleRegionUniformSurfaceParamInfo& record = side.GetGeneralParam(i);
        if (record.anchoredZMin == kNull || record.anchoredZMax == kNull) useData = true;
        zMin = std::min(zMin, record.anchoredZMin);
        zMax = std::max(zMax, record.anchoredZMax);
    }
    if (useData)
    {
        const QdkRegion3d64f region = QdkDataInfo_Region(QdkInputItem_Info(grid.item));
        zMin = region.z;
        zMax = region.z + region.height;
    }

    const double t = 0.00005 / grid.scale.z;
    HeightRange range;
    range.lowRaw = ClampRaw(std::floor((zMin - grid.offset.z) / grid.scale.z - t)) + 1;
    const int64_t highRaw = ClampRaw(std::ceil((zMax - grid.offset.z) / grid.scale.z + t)) - 1;
    range.lowBin = std::max<int64_t>(range.lowRaw, -32768);
    range.bins = std::max<int64_t>(std::min<int64_t>(highRaw, 32767) - range.lowBin + 1, 0);
    return range;
}

inline kPoint3d64f World(const SideGrid& grid, double c, double r, double h)
{
    return kPoint3d64f{grid.offset.x + grid.scale.x * c, grid.offset.y + grid.scale.y * r, grid.offset.z + grid.scale.z * h};
}

/* The mean position of n cells from their integer sums. */
inline kPoint3d64f Mean(const SideGrid& grid, int64_t sumC, int64_t sumR, int64_t sumH, uint64_t n)
{
    const double count = (double)n;
    return kPoint3d64f{grid.offset.x + grid.scale.x * ((double)sumC / count),
                       grid.offset.y + grid.scale.y * ((double)sumR / count),
                       grid.offset.z + grid.scale.z * ((double)sumH / count)};
}

/* The plane distance of every cell of one row, selected or not, by the same operations for each
 * cell: ((a x + b y) + c z) + d, x and z from the column and the raw height. Lanes of a vector are
 * the same operations on other cells, so every build and every clone gives the same values. */
struct RowPlane
{
    double a, by, c, d;      // by: b times the row's y
    double ox, sx, oz, sz;
};

/* Chosen at run time rather than by an ifunc: an ifunc resolver runs before a sanitizer's
 * runtime is up. Both builds do the same operations for each value. */
template <int>
inline __attribute__((always_inline)) void RowDistancesBody(const RowPlane& p, const k16s* __restrict heights, int64_t firstColumn, int width, double* __restrict out)
{
    const double a = p.a, by = p.by, c = p.c, d = p.d, ox = p.ox, sx = p.sx, oz = p.oz, sz = p.sz;
    for (int i = 0; i < width; ++i)
    {
        const double x = ox + sx * (double)(firstColumn + i);
        const double z = oz + sz * (double)heights[i];
        out[i] = a * x + by + c * z + d;
    }
}

__attribute__((target("avx2"))) void RowDistancesAvx2(const RowPlane& p, const k16s* __restrict heights, int64_t firstColumn, int width, double* __restrict out)
{
    RowDistancesBody<1>(p, heights, firstColumn, width, out);
}

void RowDistancesPlain(const RowPlane& p, const k16s* __restrict heights, int64_t firstColumn, int width, double* __restrict out)
{
    RowDistancesBody<0>(p, heights, firstColumn, width, out);
}

void RowDistances(const RowPlane& p, const k16s* __restrict heights, int64_t firstColumn, int width, double* __restrict out)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) RowDistancesAvx2(p, heights, firstColumn, width, out);
    else RowDistancesPlain(p, heights, firstColumn, width, out);
}

/* The distances of a block of box rows, each row as RowDistances forms it. */
struct DistanceJob
{
    const k16s* heights;   // the layer from the box's first column
    kSize pitch;
    int boxX, boxY;
    int width;
    kSize firstRow;        // of the block, from the box's first row
    kSize rows;
    double a, b, c, d;
    kPoint3d64f scale, offset;
    double* out;           // rows x width
};

void DistanceRows(const DistanceJob& job, kSize begin, kSize end)
{
    for (kSize j = begin; j < end; ++j)
    {
        const int64_t row = (int64_t)job.boxY + (int64_t)(job.firstRow + j);
        const double y = job.offset.y + job.scale.y * (double)row;
        const RowPlane p{job.a, job.b * y, job.c, job.d, job.offset.x, job.scale.x, job.offset.z, job.scale.z};
        RowDistances(p, job.heights + (kSize)row * job.pitch, job.boxX, job.width, job.out + j * (kSize)job.width);
    }
}

kStatus DistanceSlice(void* receiver, void*, kParallelArgs* args)
{
    const DistanceJob& job = *(const DistanceJob*)receiver;
    DistanceRows(job, kParallelArgs_Begin(args, 0, job.rows), kParallelArgs_End(args, 0, job.rows));
    return kOK;
}

/* The cell that wins an extreme: later cells replace earlier ones on equal keys. */
struct Extreme
{
    int64_t best;
    int64_t c = 0, r = 0, h = 0;
    bool found = false;
};
}

kStatus QdkSurfaceDimension_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    kStatus status = QdkTool_VInit(tool, type, alloc);
    if (status != kOK) return status;

    std::memset(reinterpret_cast<kByte*>(tool) + sizeof(QdkToolClass), 0,
                sizeof(QdkSurfaceDimensionClass) - sizeof(QdkToolClass));
    return kOK;
}

kStatus QdkSurfaceDimension_VRelease(QdkTool tool)
{
    QDK_FRAME_TRY
    {
        QdkSurfaceDimension self = Self(tool);
        QhlFlexibleRegionUniformSurfaceHelper_Release(tool, self->measureRegion);
        QhlFlexibleRegionUniformSurfaceHelper_Release(tool, self->refRegion);
    }
    QDK_FRAME_CATCH_RELEASE(tool);
}

const kChar* QdkSurfaceDimension_VName(void)
{
    return "SurfaceDimensionAdvanced";
}

void QdkSurfaceDimension_RefFlexibleRegionCallback(QhlFlexibleRegionUniformSurfaceCustomizedParams* params)
{
    params->singleRegion = 1;
    params->prefix = "Ref";
    params->rectangleRegion.name = "Region";
}

void QdkSurfaceDimension_MeaFlexibleRegionCallback(QhlFlexibleRegionUniformSurfaceCustomizedParams* params)
{
    params->singleRegion = 1;
    params->prefix = "Measure";
    params->rectangleRegion.name = "Region";
    // The reference side's mask source is input 1, so this side's "MeasureMaskSource0" is input 2.
    params->inputCount = 2;
}

kStatus QdkSurfaceDimension_VDescribe(QdkToolInfo info)
{
    QDK_FRAME_TRY
    {
        QoTest(QdkToolInfo_SetLabel(info, "Surface Dimension Advanced"));
        QoTest(QdkToolInfo_SetTypeName(info, "SurfaceDimensionAdvanced"));

        QoTest(QdkToolInfo_SetSourceType(info, QDK_DATA_TYPE_UNIFORM_SURFACE));
        for (k32s source = 0; source <= 3; ++source) QoTest(QdkToolInfo_AddSourceOption(info, source));

        for (k32s kind = QDK_ANCHOR_X; kind <= QDK_ANCHOR_Z_ANGLE; ++kind)
        {
            QoTest(QdkToolInfo_EnableAnchoring(info, kind, kTRUE));
        }

        const k32s method = 0;
        const k64f high = 90.0;
        const k64f low = 10.0;
        QdkParamInfo param = kNULL;

        struct Side
        {
            void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*);
            const char* methodKey;
            const char* methodLabel;
            const char* highKey;
            const char* lowKey;
            bool offersPlane;
        };
        const Side sides[] = {
            {QdkSurfaceDimension_RefFlexibleRegionCallback, "ExtractionMethodRef", "FeatureRef", "RefHighPercentile",
             "RefLowPercentile", true},
            {QdkSurfaceDimension_MeaFlexibleRegionCallback, "ExtractionMethodMeasure", "Feature", "MeasureHighPercentile",
             "MeasureLowPercentile", false},
        };
        for (const Side& side : sides)
        {
            QhlFlexibleRegionUniformSurfaceHelper_Describe(info, side.callback);

            QoTest(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_INT, side.methodKey, side.methodLabel, &method, &param));
            QoTest(QdkParamInfo_SetConfigOptional(param, kTRUE));
            for (k32s code = QDK_SURFACE_DIMENSION_AVERAGE; code <= QDK_SURFACE_DIMENSION_PERCENTILE; ++code)
            {
                if (code == QDK_SURFACE_DIMENSION_PLANE && !side.offersPlane) continue;
                QoTest(QdkParamInfo_AddOptionInt(param, code, kMethodLabels[code]));
            }

            const char* keys[] = {side.highKey, side.lowKey};
            const char* labels[] = {"High Percentile", "Low Percentile"};
            const k64f* defaults[] = {&high, &low};
            for (int k = 0; k < 2; ++k)
            {
                QoTest(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_FLOAT, keys[k], labels[k], defaults[k], &param));
                QoTest(QdkParamInfo_SetMinFloat(param, 0.0));
                QoTest(QdkParamInfo_SetMaxFloat(param, 100.0));
                QoTest(QdkParamInfo_SetUnits(param, "%"));
                QoTest(QdkParamInfo_SetConfigOptional(param, kTRUE));
            }
        }

        const kBool absolute = kTRUE;
        QoTest(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_BOOL, "Absolute", "Absolute", &absolute, &param));
        QoTest(QdkParamInfo_SetConfigOptional(param, kTRUE));

        for (const DeclaredMeasurement& m : kMeasurements)
        {
            QdkMeasurementInfo measurement = kNULL;
            QoTest(QdkToolInfo_AddMeasurement(info, m.name, &measurement));
            QoTest(QdkMeasurementInfo_SetValueType(measurement, m.valueType));
        }

        QoTest(QdkToolInfo_SetMultiRefFrameCompatible(info, kTRUE));
    }
    QDK_FRAME_CATCH_STATUS();
}

kStatus QdkSurfaceDimension_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config)
{
    QDK_FRAME_TRY
    {
        QdkParams params = QdkToolCfg_Parameters(config);
        QhlFlexibleRegionUniformSurfaceHelper_NewToolConfig(tool, config, QdkSurfaceDimension_RefFlexibleRegionCallback);
        QhlFlexibleRegionUniformSurfaceHelper_NewToolConfig(tool, config, QdkSurfaceDimension_MeaFlexibleRegionCallback);

        HERON_FIND(methodRef, params, "ExtractionMethodRef");
        QoTest(QdkParam_SetInt(methodRef, QDK_SURFACE_DIMENSION_AVERAGE));
        HERON_FIND(methodMeasure, params, "ExtractionMethodMeasure");
        QoTest(QdkParam_SetInt(methodMeasure, QDK_SURFACE_DIMENSION_AVERAGE));
        HERON_FIND(absolute, params, "Absolute");
        QoTest(QdkParam_SetBool(absolute, kTRUE));
    }
    QDK_FRAME_CATCH_STATUS();
}

kStatus QdkSurfaceDimension_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config)
{
    QDK_FRAME_TRY
    {
        QdkParams params = QdkToolCfg_Parameters(config);
        QhlFlexibleRegionUniformSurfaceHelper_UpdateConfigInstanced(tool, config, QdkSurfaceDimension_RefFlexibleRegionCallback, 0);
        QhlFlexibleRegionUniformSurfaceHelper_UpdateConfigInstanced(tool, config, QdkSurfaceDimension_MeaFlexibleRegionCallback, 0);

        HERON_FIND(methodRef, params, "ExtractionMethodRef");
        HERON_FIND(methodMeasure, params, "ExtractionMethodMeasure");
        const k32s refMethod = QdkParam_AsInt(methodRef);
        const k32s measureMethod = QdkParam_AsInt(methodMeasure);

        // The framework shows every parameter again before an update; only hiding is ours.
        if (refMethod != QDK_SURFACE_DIMENSION_PERCENTILE)
        {
            HERON_FIND(refLow, params, "RefLowPercentile");
            QoTest(QdkParam_SetUsed(refLow, kFALSE));
            HERON_FIND(refHigh, params, "RefHighPercentile");
            QoTest(QdkParam_SetUsed(refHigh, kFALSE));
        }
        if (measureMethod != QDK_SURFACE_DIMENSION_PERCENTILE)
        {
            HERON_FIND(measureLow, params, "MeasureLowPercentile");
            QoTest(QdkParam_SetUsed(measureLow, kFALSE));
            HERON_FIND(measureHigh, params, "MeasureHighPercentile");
            QoTest(QdkParam_SetUsed(measureHigh, kFALSE));
        }

        const int64_t count = (int64_t)QdkToolCfg_MeasurementCount(config);
        if (refMethod != QDK_SURFACE_DIMENSION_PLANE)
        {
            for (int64_t i = count - 1; i >= 8; --i) QoTest(QdkToolCfg_RemoveMeasurement(config, (kSize)i));
        }
        else if (count <= 12)
        {
            for (const char* name : kPlaneMeasurements)
            {
                QdkMeasurementCfg measurement = kNULL;
                QoTest(QdkToolCfg_AddMeasurement(config, name, &measurement));
                QoTest(QdkMeasurementCfg_SetName(measurement, name));
            }
        }
    }
    QDK_FRAME_CATCH_STATUS();
}

kStatus QdkSurfaceDimension_VStart(QdkTool tool)
{
    QDK_FRAME_TRY
    {
        QdkSurfaceDimension self = Self(tool);
        QdkToolCfg config = QdkTool_Config(tool);
        QdkParams params = QdkToolCfg_Parameters(config);
        self->source = QdkToolCfg_Source(config);

        QhlFlexibleRegionUniformSurfaceHelper_Start(tool, &self->refRegion, QdkSurfaceDimension_RefFlexibleRegionCallback);
        QhlFlexibleRegionUniformSurfaceHelper_Start(tool, &self->measureRegion, QdkSurfaceDimension_MeaFlexibleRegionCallback);

        HERON_FIND(methodRef, params, "ExtractionMethodRef");
        self->extractionMethodRef = QdkParam_AsInt(methodRef);
        HERON_FIND(methodMeasure, params, "ExtractionMethodMeasure");
        self->extractionMethodMeasure = QdkParam_AsInt(methodMeasure);
        HERON_FIND(refLow, params, "RefLowPercentile");
        self->refLowPercentile = QdkParam_AsFloat(refLow);
        HERON_FIND(refHigh, params, "RefHighPercentile");
        self->refHighPercentile = QdkParam_AsFloat(refHigh);
        HERON_FIND(measureLow, params, "MeasureLowPercentile");
        self->measureLowPercentile = QdkParam_AsFloat(measureLow);
        HERON_FIND(measureHigh, params, "MeasureHighPercentile");
        self->measureHighPercentile = QdkParam_AsFloat(measureHigh);
        HERON_FIND(absolute, params, "Absolute");
        self->absolute = QdkParam_AsBool(absolute);
    }
    QDK_FRAME_CATCH_STATUS();
}

kStatus QdkSurfaceDimension_VStop(QdkTool)
{
    return kOK;
}

/* ---- feature points -------------------------------------------------------------------------- */

kStatus QdkSurfaceDimension_CalculateFeature(QdkTool tool, QdkToolInput input, int isRef, int method, kPoint3d64f* point)
{
    QdkSurfaceDimension self = Self(tool);
    QhlFlexibleRegionUniformSurfaceInOut& side = isRef ? self->refRegion : self->measureRegion;
    const SideGrid grid = ReadSide(self, input, side);

    // The raw height nearest to world height 0, halves away from zero.
    double q = (0.0 - grid.offset.z) / grid.scale.z;
    q = std::max(-2147483648.0, std::min(q, 2147483647.0));
    const int64_t r0 = q > 0 ? (int64_t)(q + 0.5) : (int64_t)(q - 0.5);

    k32u n = 0;
    switch (method)
    {
    case QDK_SURFACE_DIMENSION_AVERAGE:
    {
        // The same integer sums as cell by cell, gathered per row without a branch per cell.
        int64_t sumC = 0, sumR = 0, sumH = 0;
        const int width = grid.box.width;
        if (AverageSliced(grid, &n, &sumC, &sumR, &sumH))
        {
            if (n > 0) *point = Mean(grid, sumC, sumR, sumH, n);
            break;
        }
        ScanRows(grid, [&](int64_t row, const k16s* heights, const k8u* mask) {
            int64_t count = 0, columns = 0, raw = 0;
            Qvl::MaskedRowSums(mask, heights, width, &count, &columns, &raw);
            n += (k32u)count;
            sumC += columns + count * grid.box.x;
            sumR += count * row;
            sumH += raw;
        });
        if (n > 0) *point = Mean(grid, sumC, sumR, sumH, n);
        break;
    }
    case QDK_SURFACE_DIMENSION_MEDIAN:
    {
        const HeightRange z = HeightBins(side, grid);
        const int64_t binsX = grid.Usable() ? grid.box.width : 0;
        const int64_t binsY = grid.Usable() ? grid.box.height : 0;
        Qo::Object<void*> histogramX, histogramY, histogramZ;
        k32u *countX = nullptr, *countY = nullptr, *countZ = nullptr;
        MakeHistogram(histogramX, binsX, &countX);
        MakeHistogram(histogramY, binsY, &countY);
        MakeHistogram(histogramZ, z.bins, &countZ);

        // A selected cell can lie just outside the histogram's band (the mask rounds the band's
        // limits to the nearest raw height, the histogram keeps only raw heights strictly
        // inside it): the height median is taken over the cells the histogram holds.
        k32u counted = 0;
        ScanSide(grid, [&](int64_t c, int64_t r, int64_t h) {
            ++n;
            ++countX[c - grid.box.x];
            ++countY[r - grid.box.y];
            const int64_t b = h - z.lowBin;
            if (b >= 0 && b < z.bins)
            {
                ++countZ[b];
                ++counted;
            }
        });
        double mX = 0.0, mY = 0.0, mZ = 0.0;
        if (n > 0 && MedianBin(countZ, z.bins, counted, &mZ))
        {
            MedianBin(countX, binsX, n, &mX);
            MedianBin(countY, binsY, n, &mY);
            *point = World(grid, grid.box.x + mX, grid.box.y + mY, (double)z.lowBin + mZ);
        }
        break;
    }
    case QDK_SURFACE_DIMENSION_CENTROID:
    {
        // Each cell is a column of |d| unit cells between r0 and its height, at levels 1 .. |d|.
        int64_t W = 0, WX = 0, WY = 0, WZ = 0;
        ScanSide(grid, [&](int64_t c, int64_t r, int64_t h) {
            ++n;
            const int64_t d = h - r0;
            const int64_t w = d < 0 ? -d : d;
            W += w;
            WX += w * c;
            WY += w * r;
            WZ += (w * d + d) / 2;
        });
        // With every cell at the zero level there is no volume, hence no centroid.
        if (n > 0 && W != 0)
        {
            const double weight = (double)W;
            *point = kPoint3d64f{grid.offset.x + grid.scale.x * ((double)WX / weight),
                                 grid.offset.y + grid.scale.y * ((double)WY / weight),
                                 grid.offset.z + grid.scale.z * ((double)WZ / weight + (double)r0)};
        }
        break;
    }
    case QDK_SURFACE_DIMENSION_MAX_X:
    case QDK_SURFACE_DIMENSION_MIN_X:
    case QDK_SURFACE_DIMENSION_MAX_Y:
    case QDK_SURFACE_DIMENSION_MIN_Y:
    case QDK_SURFACE_DIMENSION_MAX_Z:
    case QDK_SURFACE_DIMENSION_MIN_Z:
    {
        const bool largest = method == QDK_SURFACE_DIMENSION_MAX_X || method == QDK_SURFACE_DIMENSION_MAX_Y ||
                             method == QDK_SURFACE_DIMENSION_MAX_Z;
        const int key = (method - QDK_SURFACE_DIMENSION_MAX_X) / 2;   // 0 column, 1 row, 2 height
        Extreme e;
        e.best = largest ? INT64_MIN : INT64_MAX;
        ScanSide(grid, [&](int64_t c, int64_t r, int64_t h) {
            ++n;
            const int64_t v = key == 0 ? c : key == 1 ? r : h;
            if (largest ? v >= e.best : v <= e.best)
            {
                e.best = v;
                e.c = c;
                e.r = r;
                e.h = h;
                e.found = true;
            }
        });
        if (n > 0 && e.found) *point = World(grid, (double)e.c, (double)e.r, (double)e.h);
        break;
    }
    case QDK_SURFACE_DIMENSION_PERCENTILE:
    {
        const double low = isRef ? self->refLowPercentile : self->measureLowPercentile;
        const double high = isRef ? self->refHighPercentile : self->measureHighPercentile;
        if (!(high > low)) break;

        const HeightRange z = HeightBins(side, grid);
        Qo::Object<void*> histogramZ;
        k32u* countZ = nullptr;
        MakeHistogram(histogramZ, z.bins, &countZ);
        ScanSide(grid, [&](int64_t, int64_t, int64_t h) {
            ++n;
            const int64_t b = h - z.lowBin;
            if (b >= 0 && b < z.bins) ++countZ[b];
        });

        // A count of 0 is reached at the band's first bin already.
        auto percentile = [&](double p) -> int64_t {
            const k32u k = ToCount(p * (double)n / 100.0 + 0.5);
            int64_t bin = 0;
            const bool found = k > 0 && PercentileBin(countZ, z.bins, k, &bin);
            return (int64_t)z.Height(found, (double)bin);
        };
        const int64_t zLow = percentile(low);
        const int64_t zHigh = percentile(high);
        if (zLow == zHigh) break;

        uint64_t m = 0;
        int64_t sumC = 0, sumR = 0, sumH = 0;
        ScanSide(grid, [&](int64_t c, int64_t r, int64_t h) {
            if (h < zLow || h > zHigh) return;
            ++m;
            sumC += c;
            sumR += r;
            sumH += h;
        });
        if (m > 0) *point = Mean(grid, sumC, sumR, sumH, m);
        break;
    }
    default:
        // "Plane" is fitted by the caller; unknown codes have no feature point.
        break;
    }
    return kOK;
}

kStatus QdkSurfaceDimension_ComputePlanePointsStatistics(const Qvl::Surface& surface, const Qvl::Rect2d<int>& box,
                                                         Qo::Object<void*> mask, QhlPlane plane, k64f* average,
                                                         k64f* median, k64f* minimum, k64f* maximum,
                                                         k64f* standardDeviation)
{
    if (mask.IsNull() || surface.layers.empty() || surface.layers[0].IsNull()) return kOK;
    if (box.width <= 0 || box.height <= 0) return kOK;

    // Only a box inside the height layer, on an 8-bit mask that covers it.
    void* layer = surface.layers[0].Get();
    void* cells = mask.Get();
    const int64_t rows = (int64_t)kArray2_Length(layer, 0);
    const int64_t columns = (int64_t)kArray2_Length(layer, 1);
    if (kArray2_ItemSize(layer) != sizeof(k16s) || kArray2_ItemSize(cells) != sizeof(k8u)) return kOK;
    if (box.x < 0 || box.y < 0 || (int64_t)box.x + box.width > columns || (int64_t)box.y + box.height > rows) return kOK;
    if ((int64_t)kArray2_Length(cells, 0) < box.height || (int64_t)kArray2_Length(cells, 1) < box.width) return kOK;

    // Working arrays of a fixed size, whatever the box: the distances are produced again for
    // each narrowing step of the median instead of being kept.
    Qo::Object<void*> directArray, countArray, laneArray;
    QoTest(kArray1_Construct(directArray.Ref(), kTypeOf(k64f), (kSize)HeronRank::kDirect, kNULL));
    QoTest(kArray1_Construct(countArray.Ref(), kTypeOf(k64u), (kSize)(2 * HeronRank::kBuckets), kNULL));
    QoTest(kArray1_Construct(laneArray.Ref(), kTypeOf(k32u), (kSize)(8 * HeronRank::kBuckets), kNULL));
    double* direct = (double*)kArray1_Data(directArray);
    uint64_t* counts = (uint64_t*)kArray1_Data(countArray);
    uint64_t* guessCounts = counts + HeronRank::kBuckets;
    uint32_t* lanes = (uint32_t*)kArray1_Data(laneArray);
    uint32_t* guessLanes = lanes + 4 * HeronRank::kBuckets;
    std::fill(counts, counts + 2 * HeronRank::kBuckets, (uint64_t)0);
    std::fill(lanes, lanes + 8 * HeronRank::kBuckets, 0u);

    const k16s* heights = (const k16s*)kArray2_Data(layer);
    const k8u* maskData = (const k8u*)kArray2_Data(cells);
    const kSize maskPitch = kArray2_Length(cells, 1);
    // Locals, so that the stores into the arrays cannot be taken to change them.
    const kPoint3d64f s = surface.scale;
    const kPoint3d64f o = surface.offset;
    const double a = plane.a, b = plane.b, c = plane.c, dd = plane.d;

    // f(d) for the distance of every selected cell in scan order; the same arithmetic on every
    // call, so every call gives the same values.
    // The distances of a block of rows are formed for all their cells at once (in vector lanes,
    // the rows on slices of the pool), then handed on for the selected cells in scan order.
    const kSize blockRows = std::max<kSize>(1, ((kSize)1 << 20) / (kSize)box.width);
    const kSize bufferRows = std::min<kSize>(blockRows, (kSize)box.height);
    Qo::Object<void*> blockArray;
    QoTest(kArray1_Construct(blockArray.Ref(), kTypeOf(k64f), bufferRows * (kSize)box.width, kNULL));
    double* blockDistances = (double*)kArray1_Data(blockArray);
    DistanceJob job{heights + (kSize)box.x, (kSize)columns, box.x, box.y, box.width, 0, 0, a, b, c, dd, s, o, blockDistances};
    kSize slices = kParallel_SliceCount();
    if (slices == 0) slices = kThreadPool_Count(kThreadPool_Default());
    const bool sliced = slices > 1 && bufferRows > 1;
    auto scan = [&](auto&& f) {
        for (kSize first = 0; first < (kSize)box.height; first += bufferRows)
        {
            job.firstRow = first;
            job.rows = std::min<kSize>(bufferRows, (kSize)box.height - first);
            if (!sliced || kParallel_Execute(DistanceSlice, &job, kNULL) != kOK) DistanceRows(job, 0, job.rows);
            for (kSize j = first; j < first + job.rows; ++j)
            {
                const k8u* m = maskData + j * maskPitch;
                const double* d = blockDistances + (j - first) * (kSize)box.width;
                for (int i = 0; i < box.width; ++i)
                {
                    if (m[i]) f(d[i]);
                }
            }
        }
    };

    // The first pass: the sums in scan order, the extremes, and the values themselves while they
    // fit the direct selection; past that, the counts of their top key bits.
    uint64_t n = 0;
    double sum = 0.0, sumOfSquares = 0.0;
    double lowest = DBL_MAX, highest = -DBL_MAX;
    // Past the direct selection, the top bucket of the median is guessed from the first values
    // (large regions mostly keep one bucket), and the next key bits of that bucket are counted
    // too: a right guess saves the selection a pass.
    HeronRank::Histogram top(lanes, counts);
    HeronRank::Histogram next(guessLanes, guessCounts);
    uint64_t guess = 0;
    auto count = [&](double d) {
        const uint64_t key = HeronRank::OrderKey(d);
        top.Add(key >> 48);
        if ((key >> 48) == guess) next.Add((key >> 32) & 0xFFFF);
    };
    scan([&](double d) {
        if (n < HeronRank::kDirect)
        {
            direct[n] = d;
        }
        else
        {
            if (n == HeronRank::kDirect)
            {
                // The order of the first values no longer matters once there are more.
                std::nth_element(direct, direct + n / 2, direct + n);
                guess = HeronRank::OrderKey(direct[n / 2]) >> 48;
                for (uint64_t i = 0; i < n; ++i) count(direct[i]);
            }
            count(d);
        }
        ++n;
        sum += d;
        sumOfSquares += d * d;
        if (d < lowest) lowest = d;
        if (d > highest) highest = d;
    });
    if (n == 0) return kOK;
    if (n > HeronRank::kDirect)
    {
        top.Fold();
        next.Fold();
    }

    *maximum = highest;
    *minimum = lowest;
    *median = HeronRank::SelectRank(scan, n, n / 2, direct, true, counts, true, lanes, guessCounts, guess);
    const double mean = sum / (double)n;
    *average = mean;
    // Rounding can push the variance of nearly equal distances just below 0.
    const double variance = sumOfSquares / (double)n - mean * mean;
    *standardDeviation = std::sqrt(variance > 0.0 ? variance : 0.0);
    return kOK;
}

kStatus QdkSurfaceDimension_ComputePlaneFromPoints(kArrayList points, kPlane3d64f* plane)
{
    if (!points || !plane || kArrayList_ItemType(points) != kTypeOf(kPoint3d64f)) return kERROR_PARAMETER;
    return kS3dPlane3d_FitPoint64f((const kPoint3d64f*)kArrayList_Data(points), kArrayList_Count(points), plane);
}

/* ---- outputs --------------------------------------------------------------------------------- */

kStatus QdkSurfaceDimension_AddPlane(QdkTool tool, QdkGraphic graphic, kPlane3d64f plane)
{
    const k32f nx = (k32f)plane.normal.x;
    const k32f ny = (k32f)plane.normal.y;
    const k32f nz = (k32f)plane.normal.z;
    const k32f distance =
        (k32f)(plane.normal.x * plane.point.x + plane.normal.y * plane.point.y + plane.normal.z * plane.point.z);

    Qo::Object<void*> planeGraphic;
    kStatus status = QdkGraphicPlane_Construct(planeGraphic.Ref(), QdkTool_MessageAlloc(tool));
    if (status != kOK) return status;
    if ((status = QdkGraphicPlane_SetNormal(planeGraphic, nx, ny, nz)) != kOK) return status;
    if ((status = QdkGraphicPlane_SetDistance(planeGraphic, distance)) != kOK) return status;
    if ((status = QdkGraphic_AddPlane(graphic, planeGraphic)) != kOK) return status;
    planeGraphic.Detach();   // the graphic holds it now
    return kOK;
}

kStatus QdkSurfaceDimension_OutputValueAndRender(QdkTool tool, QdkToolInput input, int index, k64f value, int renderType,
                                                 kPoint3d64f referencePoint, kPoint3d64f measurePoint, kPoint3d64f centre,
                                                 kPlane3d64f plane, int drawPlane, const QdkRegion3d64f* region,
                                                 QdkToolOutput output)
{
    if (index == -1) return kOK;
    QdkSurfaceDimension self = Self(tool);
    const kAlloc alloc = QdkTool_MessageAlloc(tool);

    // Destroyed on every path that does not hand it to the output.
    Qo::Object<void*> graphic;
    kStatus status = QdkGraphic_Construct(graphic.Ref(), alloc);
    if (status != kOK) return status;

    QdkGraphic drawing = graphic.Get();
    QhlFlexibleRegionUniformSurfaceHelper_AddGraphic(tool, input, self->refRegion, &drawing);
    QhlFlexibleRegionUniformSurfaceHelper_AddGraphic(tool, input, self->measureRegion, &drawing);

    // A value that is not a number cannot be valid: it goes out as missing.
    if (value == kNull || !std::isfinite(value))
    {
        if ((status = QdkToolOutput_SetResult(output, index, kNull, QDK_DECISION_MISSING)) != kOK) return status;
        if ((status = QdkToolOutput_SetRendering(output, index, graphic)) != kOK) return status;
        graphic.Detach();
        return kOK;
    }

    auto addPoint = [&](const kPoint3d64f& p) { return QhlGraphicAddPoint(tool, graphic, 0, kPointSize, kPointColour, p); };
    switch (renderType)
    {
    case 0:
    case 1:
    case 2:
    case 3:
        if ((status = addPoint(referencePoint)) != kOK) return status;
        if ((status = addPoint(measurePoint)) != kOK) return status;
        // Render types 0, 1, 2 draw the x, y, z legs (line types 1, 2, 3), 3 the straight line (0).
        status = QhlGraphicAddDistanceLines(tool, graphic, renderType == 3 ? 0 : renderType + 1, &referencePoint, &measurePoint);
        if (status != kOK) return status;
        break;
    case 4:
    {
        if ((status = addPoint(referencePoint)) != kOK) return status;
        if ((status = addPoint(measurePoint)) != kOK) return status;
        // The distance in the XY plane, drawn at the reference point's height. Its failures are
        // not reported, but the line set never outlives a failed hand-over.
        const kPoint3d32f points[2] = {
            {(k32f)referencePoint.x, (k32f)referencePoint.y, (k32f)referencePoint.z},
            {(k32f)measurePoint.x, (k32f)measurePoint.y, (k32f)referencePoint.z},
        };
        Qo::Object<void*> lineSet;
        if (QdkGraphicLineSet_Construct(lineSet.Ref(), 3.0f, kLineColour, points, 2, alloc) == kOK && !lineSet.IsNull())
        {
            if (QdkGraphic_AddLineSet(graphic, lineSet) == kOK) lineSet.Detach();
        }
        break;
    }
    case 5:
    case 6:
    case 7:
        if ((status = addPoint(centre)) != kOK) return status;
        status = QhlGraphicAddMeasurementLines(tool, graphic, renderType - 4, &centre, 0.0, region);
        if (status != kOK) return status;
        break;
    default:
        break;
    }

    if (drawPlane) QdkSurfaceDimension_AddPlane(tool, graphic, plane);

    if ((status = QdkToolOutput_SetResult(output, index, value, QDK_DECISION_VALID)) != kOK) return status;
    if ((status = QdkToolOutput_SetRendering(output, index, graphic)) != kOK) return status;
    graphic.Detach();
    return kOK;
}

kStatus QdkSurfaceDimension_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output)
{
    QDK_FRAME_TRY
    {
        QdkSurfaceDimension self = Self(tool);
        QdkInputItem item = QdkToolInput_Find(input, self->source);
        QdkToolCfg config = QdkTool_Config(tool);

        kPoint3d64f Pr = kNullPoint;
        kPoint3d64f Pm = kNullPoint;
        kPoint3d64f Pc = kNullPoint;
        kPlane3d64f plane = {{0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}};
        k64f average = kNull, median = kNull, minimum = kNull, maximum = kNull, deviation = kNull;
        k32s drawPlane = 0;
        QdkRegion3d64f region = {0, 0, 0, 0, 0, 0, 0};
        Qvl::Surface surface;

        if (!item) QoThrow(kERROR_NOT_FOUND);

        kObject message = kNULL;
        QoTest(QdkToolInput_InputDataAt(input, 0, self->source, &message));
        if (!message) QoThrow(kERROR_PARAMETER);

        // An anchor the tool depends on is missing: every enabled value is unusable.
        const kPoint3d64f anchor = QdkToolInput_AnchorPosition(input);
        if (IsNullPoint(anchor))
        {
            const kSize count = QdkToolCfg_MeasurementCount(config);
            for (kSize i = 0; i < count; ++i)
            {
                if (!QdkMeasurementCfg_Enabled(QdkToolCfg_MeasurementAt(config, i))) continue;
                QoTest(QdkToolOutput_SetResult(output, (k32s)i, kNull, QDK_DECISION_INPUT_UNUSABLE));
            }
            return kOK;
        }

        QhlGetQvlSurfaceFromMsg(tool, message, &surface, 0, kNULL);

        // One side's region at a time: each is built, used and dropped before the other is
        // built, so a frame never holds two frame-sized masks. The sides do not depend on each
        // other's regions, and the renderings draw from the region records alone.
        if (self->extractionMethodRef != QDK_SURFACE_DIMENSION_PLANE)
        {
            QhlFlexibleRegionUniformSurfaceHelper_Process(tool, input, self->measureRegion, 1, self->source, 0);
            QoTest(QdkSurfaceDimension_CalculateFeature(tool, input, 0, self->extractionMethodMeasure, &Pm));
            QhlFlexibleRegionUniformSurfaceHelper_DropRegion(self->measureRegion);

            QhlFlexibleRegionUniformSurfaceHelper_Process(tool, input, self->refRegion, 1, self->source, 0);
            QoTest(QdkSurfaceDimension_CalculateFeature(tool, input, 1, self->extractionMethodRef, &Pr));
            QhlFlexibleRegionUniformSurfaceHelper_DropRegion(self->refRegion);
        }
        else
        {
            QhlFlexibleRegionUniformSurfaceHelper_Process(tool, input, self->refRegion, 1, self->source, 0);
            {
                Qvl::Rect2d<int> refBox{0, 0, 0, 0};
                Qo::Object<void*> refMask;
                QhlFlexibleRegionUniformSurfaceHelper_RegionMask(self->refRegion, &refBox, &refMask);
                Qvl::FitPlane(surface, refBox, refMask.Get(), &plane);
            }
            QhlFlexibleRegionUniformSurfaceHelper_DropRegion(self->refRegion);

            QhlFlexibleRegionUniformSurfaceHelper_Process(tool, input, self->measureRegion, 1, self->source, 0);
            QoTest(QdkSurfaceDimension_CalculateFeature(tool, input, 0, self->extractionMethodMeasure, &Pm));
            if (plane.normal.x != kNull)
            {
                QhlPlane q;
                QhlToPlane3d(&q, plane);
                if (!IsNullPoint(Pm))
                {
                    const double d = QhlSignedDistance(q, Pm);
                    Pr = kPoint3d64f{Pm.x - d * plane.normal.x, Pm.y - d * plane.normal.y, Pm.z - d * plane.normal.z};
                }

                Qvl::Rect2d<int> measureBox{0, 0, 0, 0};
                Qo::Object<void*> measureMask;
                QhlFlexibleRegionUniformSurfaceHelper_RegionMask(self->measureRegion, &measureBox, &measureMask);
                QoTest(QdkSurfaceDimension_ComputePlanePointsStatistics(surface, measureBox, measureMask, q, &average, &median,
                                                                        &minimum, &maximum, &deviation));
                drawPlane = 1;
            }
            QhlFlexibleRegionUniformSurfaceHelper_DropRegion(self->measureRegion);
        }

        if (!IsNullPoint(Pr) && !IsNullPoint(Pm))
        {
            Pc = kPoint3d64f{(Pm.x + Pr.x) / 2, (Pm.y + Pr.y) / 2, (Pm.z + Pr.z) / 2};
        }

        QoTest(QhlGetFullRegion(item, &region));

        const bool bothPoints = !IsNullPoint(Pr) && !IsNullPoint(Pm);
        for (int i = 0; i < kPositionCount; ++i)
        {
            if (QdkToolCfg_MeasurementCount(config) <= (kSize)i) break;
            if (!QdkMeasurementCfg_Enabled(QdkToolCfg_MeasurementAt(config, (kSize)i))) continue;

            k64f value = kNull;
            switch (i)
            {
            case 0:
            case 1:
            case 2:
            {
                const double m = i == 0 ? Pm.x : i == 1 ? Pm.y : Pm.z;
                const double r = i == 0 ? Pr.x : i == 1 ? Pr.y : Pr.z;
                if (m != kNull && r != kNull) value = self->absolute ? std::fabs(m - r) : m - r;
                break;
            }
            case 3:
                if (bothPoints)
                {
                    value = std::sqrt((Pr.x - Pm.x) * (Pr.x - Pm.x) + (Pr.y - Pm.y) * (Pr.y - Pm.y) +
                                      (Pr.z - Pm.z) * (Pr.z - Pm.z));
                }
                break;
            case 4:
                if (bothPoints) value = std::sqrt((Pm.x - Pr.x) * (Pm.x - Pr.x) + (Pm.y - Pr.y) * (Pm.y - Pr.y));
                break;
            case 5: value = Pc.x; break;
            case 6: value = Pc.y; break;
            case 7: value = Pc.z; break;
            case 8: value = average; break;
            case 9: value = median; break;
            case 10: value = minimum; break;
            case 11: value = maximum; break;
            case 12: value = deviation; break;
            default: break;
            }

            QoTest(QdkSurfaceDimension_OutputValueAndRender(tool, input, i, value, kRenderTypes[i], Pr, Pm, Pc, plane, drawPlane,
                                                            &region, output));
        }
    }
    QDK_FRAME_CATCH();
}
