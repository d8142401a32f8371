// Implements a surface filter tool that removes cells standing too far above their local box mean
// and reports the mean, the difference and the cleaned surface. Loading the plugin registers the
// class with its method table. VStart then caches the configured values in the tool object, and
// VProcess reads them for each input, so it must run after VStart. VProcess converts millimetres
// to raw units and calls the filter function, which splits the rows over parallel slices. Each
// slice writes its own rows of three shared arrays, so no lock is needed. Errors travel as
// exceptions inside the tool and as statuses across slice callbacks.
#define QO_SOURCE_PATH "./egret/egret"

#include "egret.h"

#include <QdkFrame.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolInput.h>
#include <Qdk/QdkToolOutput.h>
#include <QdkHelperLib/QhlImageUtils.h>
#include <QdkHelperLib/QhlInputUtils.h>
#include <QdkHelperLib/QhlOutputUtils.h>
#include <QdkVisionLib/Filter/Filter.h>
#include <Qo/QoException.h>
#include <Qo/QoObject.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kCoreLib.h>
#include <kApi/kMemory.h>
#include <kApi/kParallel.h>

#include <cmath>
#include <cstdint>
#include <cstring>

kAssembly xxXoAsm_QdkSpikeNoiseRemoval_assembly = kNULL;
kType xxQdkSpikeNoiseRemoval_type = kNULL;

QDK_FRAME_ENTRY_POINTS(XoAsm_QdkSpikeNoiseRemoval_Construct, "0.0.0.8", "6.1.32.12")

kStatus XoAsm_QdkSpikeNoiseRemoval_Construct(kAssembly* assembly)
{
    static const kAssemblyConstructFx dependencies[] = {QdkLib_Construct};
    const QdkFrame::AssemblyInfo info{"XoAsm_QdkSpikeNoiseRemoval", kPlugin_AssemblyVersion(), kPlugin_PlatformVersion(),
                                      dependencies, 1, xxQdkSpikeNoiseRemoval_Register, "QdkSpikeNoiseRemoval"};
    return QdkFrame::ConstructAssembly(assembly, &xxXoAsm_QdkSpikeNoiseRemoval_assembly, info);
}

kStatus xxQdkSpikeNoiseRemoval_Register(kAssembly assembly)
{
    using QdkFrame::Bind;
    // The number in each entry is the slot that the framework calls through, so it must belong to
    // the named method. A handler bound to another slot would be called with the wrong arguments.
    const QdkFrame::Method methods[] = {
        Bind(0, QdkSpikeNoiseRemoval_VRelease, "VRelease"),
        Bind(11, QdkSpikeNoiseRemoval_VInit, "VInit"),
        Bind(9, QdkSpikeNoiseRemoval_VName, "VName"),
        Bind(10, QdkSpikeNoiseRemoval_VDescribe, "VDescribe"),
        Bind(22, QdkSpikeNoiseRemoval_VNewToolConfigInstanced, "VNewToolConfigInstanced"),
        Bind(26, QdkSpikeNoiseRemoval_VUpdateConfigInstanced, "VUpdateConfigInstanced"),
        Bind(19, QdkSpikeNoiseRemoval_VStart, "VStart"),
        Bind(20, QdkSpikeNoiseRemoval_VStop, "VStop"),
        Bind(21, QdkSpikeNoiseRemoval_VProcess, "VProcess"),
    };
    // The size covers the whole derived struct, because the fields behind the base are written by
    // VInit and VStart.
    return QdkFrame::RegisterClass(assembly, &xxQdkSpikeNoiseRemoval_type, "QdkSpikeNoiseRemoval",
                                   sizeof(QdkSpikeNoiseRemovalClass), methods);
}

namespace
{
const k16s kNullHeight = -32768;

inline QdkSpikeNoiseRemoval Self(QdkTool tool)
{
    // The cast holds because the framework's base is the first member of the tool struct.
    return reinterpret_cast<QdkSpikeNoiseRemoval>(tool);
}

/* One reading of the platform timer: ticks * multiplier / divider in unsigned 64-bit arithmetic. */
struct TimerReading
{
    k64u ticks;
    k64u multiplier;
    k64u divider;

    static TimerReading Now()
    {
        TimerReading t;
        // Without a timer function every reading has 0 ticks, so a measured time comes out as 0
        // instead of calling through a null pointer.
        t.ticks = xkCoreLib_timerQueryFx ? xkCoreLib_timerQueryFx() : 0;
        t.multiplier = xkCoreLib_timerMultiplier;
        t.divider = xkCoreLib_timerDivider;
        return t;
    }

    // Multiplies before dividing to keep the fraction: 7 ticks with multiplier 3 and divider 2
    // give 21 / 2 = 10, where dividing first would give 9. A zero divider yields 0 rather than a
    // division fault.
    k64u Scaled() const { return divider ? ticks * multiplier / divider : 0; }
};

/* A threshold in raw units, halves away from zero; a value beyond 32 bits (a zero z scale)
 * saturates instead of converting out of range. */
k32s RoundThreshold(k64f value)
{
    // A zero threshold over a zero z scale is NaN, which no comparison below would catch, so it
    // becomes 0 here.
    if (std::isnan(value)) return 0;
    // The cast at the end truncates toward zero, so shifting by a half rounds: 1.0 mm at a z scale
    // of 0.4 is 2.5, becomes 3.0 and yields 3, while -2.5 yields -3.
    value = value > 0 ? value + 0.5 : value - 0.5;
    // Height differences stay within +-65535, so the saturated maximum removes no valid cell and
    // the saturated minimum removes all of them.
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return (k32s)value;
}

/* A parameter read at start: a configuration without the key keeps the getter's zero. */
inline k64f FloatParam(QdkParams params, const char* key)
{
    return QdkParam_AsFloat(QdkParams_Find(params, key));
}
}

kStatus QdkSpikeNoiseRemoval_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    // The base must be initialised first, and the clearing below starts right behind it, so that
    // what the base call set up is kept.
    kStatus status = QdkTool_VInit(tool, type, alloc);
    if (status != kOK) return status;

    std::memset(reinterpret_cast<kByte*>(tool) + sizeof(QdkToolClass), 0,
                sizeof(QdkSpikeNoiseRemovalClass) - sizeof(QdkToolClass));
    return kOK;
}

kStatus QdkSpikeNoiseRemoval_VRelease(QdkTool tool)
{
    // The fields behind the base are plain numbers that own nothing, so the base release is
    // enough.
    return QdkTool_VRelease(tool);
}

const kChar* QdkSpikeNoiseRemoval_VName(void)
{
    // Must stay equal to the type name set in VDescribe.
    return "SpikeNoiseRemoval";
}

kStatus QdkSpikeNoiseRemoval_VDescribe(QdkToolInfo info)
{
    // The parameter keys and output names declared here are looked up again as literal strings in
    // VStart, so a rename has to be made in both places. The processing time is the only
    // measurement, which is why VProcess addresses it as measurement 0.
    QDK_FRAME_TRY
    {
        QoTest(QdkToolInfo_SetLabel(info, "Surface Spike Noise Removal"));
        QoTest(QdkToolInfo_SetTypeName(info, "SpikeNoiseRemoval"));
        QoTest(QdkToolInfo_SetMultiRefFrameCompatible(info, kTRUE));
        QoTest(QdkToolInfo_EnableAutoVersion(info, kFALSE));
        QoTest(QdkToolInfo_SetVersion(info, "1.0"));
        QoTest(QdkToolInfo_SetSourceType(info, QDK_DATA_TYPE_UNIFORM_SURFACE));
        QoTest(QdkToolInfo_AddSourceOption(info, 0));

        struct FloatParamDecl
        {
            const char* key;
            const char* label;
            bool hasMinimum;
        };
        const FloatParamDecl floats[] = {
            {"SmoothX", "Smooth X", true},
            {"SmoothY", "Smooth Y", true},
            {"HeightThresh", "Height Threshold", false},
        };
        for (const FloatParamDecl& p : floats)
        {
            QdkParamInfo param = kNULL;
            QoTest(QdkParamsInfo_AddFloat(QdkToolInfo_Params(info), p.key, p.label, 20.0, &param));
            // The smoothing sizes cannot be negative, but the height threshold may be: with -3 raw
            // units, cells up to 2 units below their mean are removed too.
            if (p.hasMinimum) QoTest(QdkParamInfo_SetMinFloat(param, 0.0));
            QoTest(QdkParamInfo_SetUnits(param, "mm"));
            QoTest(QdkParamInfo_SetIsOptional(param, kTRUE));
        }

        QdkToolOutputInfo output = kNULL;
        QoTest(QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_MEASUREMENT, "ProcessingTime", "Processing Time", &output));
        QoTest(QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_UNIFORM_SURFACE, "SmoothedSurface", "Smoothed Surface", &output));
        QoTest(QdkToolDataOutputInfo_SetHasIntensity(output, kTRUE));
        QoTest(QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_UNIFORM_SURFACE, "DifferenceSurface", "Difference Surface", &output));
        QoTest(QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_UNIFORM_SURFACE, "FilteredSurface", "Filtered Surface", &output));
        QoTest(QdkToolDataOutputInfo_SetHasIntensity(output, kTRUE));
    }
    QDK_FRAME_CATCH_STATUS();
}

kStatus QdkSpikeNoiseRemoval_VNewToolConfigInstanced(QdkTool, QdkToolCfg)
{
    return kOK;
}

kStatus QdkSpikeNoiseRemoval_VUpdateConfigInstanced(QdkTool, QdkToolCfg)
{
    return kOK;
}

kStatus QdkSpikeNoiseRemoval_VStart(QdkTool tool)
{
    // Copies the settings once so that VProcess needs no lookup by name. The lengths stay in mm
    // here, because the scale that turns them into pixels and raw units comes with each input.
    QDK_FRAME_TRY
    {
        QdkSpikeNoiseRemoval self = Self(tool);
        QdkToolCfg config = QdkTool_Config(tool);
        QdkParams params = QdkToolCfg_Parameters(config);
        self->source = QdkToolCfg_Source(config);
        self->smoothX = FloatParam(params, "SmoothX");
        self->smoothY = FloatParam(params, "SmoothY");
        self->heightThreshold = FloatParam(params, "HeightThresh");
        self->smoothedIndex = QdkTool_DataOutputIndexByType(tool, "SmoothedSurface");
        self->differenceIndex = QdkTool_DataOutputIndexByType(tool, "DifferenceSurface");
        self->filteredIndex = QdkTool_DataOutputIndexByType(tool, "FilteredSurface");
    }
    QDK_FRAME_CATCH_STATUS();
}

kStatus QdkSpikeNoiseRemoval_VStop(QdkTool)
{
    // VStart stores only plain values, so there is nothing to undo.
    return kOK;
}

namespace
{
/* One row of the comparison: filtered and difference from the heights and their means. */
__attribute__((always_inline)) inline void CompareRow(const k16s* __restrict h, const k16s* __restrict s,
                                                      k16s* __restrict f, k16s* __restrict d, kSize n, k32s threshold)
{
    // The four rows are declared as not overlapping, so passing the same row as input and output
    // would break the result. With height 1200, mean 1000 and threshold 150, the delta of 200
    // makes the filtered cell null while the difference cell keeps 200. A delta equal to the
    // threshold keeps the height.
    for (kSize i = 0; i < n; ++i)
    {
        const k16s height = h[i];
        const bool null = height == kNullHeight;
        // Two 16-bit heights can differ by up to 65535, so the subtraction is done in 32 bits.
        const k32s delta = (k32s)height - (k32s)s[i];
        // Saturated: a wrapped difference would be a wrong height, -32768 a false null.
        const k16s clamped = (k16s)(delta > 32767 ? 32767 : (delta < -32767 ? -32767 : delta));
        f[i] = null || delta > threshold ? kNullHeight : height;
        d[i] = null ? kNullHeight : clamped;
    }
}

void CompareRowPlain(const k16s* h, const k16s* s, k16s* f, k16s* d, kSize n, k32s threshold)
{
    // The shared body is forced inline, so it is compiled separately for the instruction set of
    // each of the two wrappers, and both give the same results.
    CompareRow(h, s, f, d, n, threshold);
}

// May only be called once the processor is known to support AVX2, as FilterSlice checks. Elsewhere
// it could stop on an illegal instruction.
__attribute__((target("avx2"))) void CompareRowAvx2(const k16s* h, const k16s* s, k16s* f, k16s* d, kSize n, k32s threshold)
{
    CompareRow(h, s, f, d, n, threshold);
}

// What all slices share. It owns none of the arrays, and no slice changes the struct itself. The
// output pointers refer to packed arrays of rows x columns cells, like the heights.
struct FilterJob
{
    const k16s* heights;
    kSize rows;
    kSize columns;
    k32s kernelX;
    k32s kernelY;
    k32s threshold;
    k16s* mean;
    k16s* filtered;
    k16s* difference;
};

/* A slice of rows: each row's means, then at once its comparison while the row is in cache. */
kStatus FilterSlice(void* receiver, void*, kParallelArgs* args)
{
    const FilterJob& job = *static_cast<const FilterJob*>(receiver);
    // Splits the row range among the parallel calls. A call can get no rows, and then it returns
    // before setting up any means.
    const kSize begin = kParallelArgs_Begin(args, 0, job.rows);
    const kSize end = kParallelArgs_End(args, 0, job.rows);
    if (begin >= end) return kOK;
    // Queried once, as a static local is initialised a single time even when several slices arrive
    // together.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const auto compare = avx2 ? CompareRowAvx2 : CompareRowPlain;
    try
    {
        // Gets the whole surface and not just the slice, since the box around a slice's first and
        // last rows reaches into neighbouring slices. Next yields one row per call starting at
        // begin, so the loop has to go through the rows in order without skipping.
        Qvl::SmoothRows means(job.heights, job.rows, job.columns, job.kernelX, job.kernelY, begin);
        for (kSize r = begin; r < end; ++r)
        {
            // Index of the row's first cell: row 3 of a surface 640 columns wide starts at cell
            // 1920.
            const kSize at = r * job.columns;
            means.Next(job.mean + at);
            compare(job.heights + at, job.mean + at, job.filtered + at, job.difference + at, job.columns, job.threshold);
        }
    }
    catch (const Qo::Exception& e)
    {
        // The exception must not escape into the code that runs the callback. Its status goes back
        // instead, and the caller's QoTest turns it into an exception again.
        return e.Status();
    }
    return kOK;
}
}

kArray2 QdkSpikeNoiseRemoval_SpikeNoiseFiltering(const k16s* heights, kSize rows, kSize columns, k32s kernelX,
                                                 k32s kernelY, k32s threshold, kArray2* smoothed, kArray2* difference,
                                                 kAlloc allocator)
{
    // This check comes before the slots are touched, so a null argument leaves handles already
    // held there as they were. The kernel check further down comes after the release, so a bad box
    // size leaves both slots null.
    if (!heights || !smoothed || !difference) QoThrow(kERROR_PARAMETER);

    // The slots only ever hold what this call made: a failure below leaves them empty.
    Qo::Object<void*> previousSmoothed(*smoothed), previousDifference(*difference);
    *smoothed = kNULL;
    *difference = kNULL;
    // Released now rather than at the end of the scope, so the old arrays are gone before the
    // three new ones are allocated.
    previousSmoothed.Reset();
    previousDifference.Reset();

    // The box must be smaller than the surface, with a half size of at least 1 each way. The
    // means are read straight from the input rows, which stay unchanged during the call.
    if (kernelX < 2 || kernelY < 2 || (kSize)kernelX >= columns || (kSize)kernelY >= rows) QoThrow(kERROR_PARAMETER);

    // The slices write every cell of the three arrays, so they are sized without zeroing.
    Qo::Object<void*> mean, filtered, diff;
    // Until they are detached at the end, these owners release the arrays if a later step throws.
    for (Qo::Object<void*>* a : {&mean, &filtered, &diff})
    {
        QoTest(kArray2_Construct(a->Ref(), kTypeOf(k16s), 0, 0, allocator));
        QoTest(kArray2_Allocate(*a, kTypeOf(k16s), rows, columns));
    }

    // The job lives on this stack frame and points into the three arrays, so both must outlive
    // every slice.
    FilterJob job{heights,
                  rows,
                  columns,
                  kernelX,
                  kernelY,
                  threshold,
                  static_cast<k16s*>(kArray2_Data(mean)),
                  static_cast<k16s*>(kArray2_Data(filtered)),
                  static_cast<k16s*>(kArray2_Data(diff))};
    QoTest(kParallel_Execute(FilterSlice, &job, kNULL));

    *smoothed = mean.Detach();
    *difference = diff.Detach();
    // Ownership of all three arrays passes to the caller only after every slice has succeeded.
    return filtered.Detach();
}

kStatus QdkSpikeNoiseRemoval_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output)
{
    // Takes the pointer to row 0 as the start of the whole height array, so the rows must be
    // packed without gaps. The difference surface is sent with a z offset of 0: both height and
    // mean carry the same offset, so it cancels in the subtraction. The other two surfaces keep
    // the input's offset.
    QDK_FRAME_TRY
    {
        QdkSpikeNoiseRemoval self = Self(tool);
        QdkInputItem item = QdkToolInput_Find(input, self->source);
        QdkToolCfg config = QdkTool_Config(tool);
        const TimerReading t0 = TimerReading::Now();
        if (!item) QoThrow(kERROR_NOT_FOUND);

        const k16s* heights = QdkSurfaceInput_RangeRowAt(item, 0);
        const kSize rows = QdkSurfaceInput_RowCount(item);
        const kSize columns = QdkSurfaceInput_ColumnCount(item);
        const kPoint3d64f* scalePtr = QdkDataInfo_Scale(QdkInputItem_Info(item));
        const kPoint3d64f* offsetPtr = QdkInputItem_Offset(item);
        if (!heights || !scalePtr || !offsetPtr) QoThrow(kERROR_PARAMETER);
        const kPoint3d64f scale = *scalePtr;
        const kPoint3d64f offset = *offsetPtr;

        k32s kernelX = 0, kernelY = 0;
        QoTest(QhlConvertKernelSizeMmToPixel(self->smoothX, self->smoothY, &scale, &kernelX, &kernelY));
        const k32s threshold = RoundThreshold(self->heightThreshold / scale.z);

        Qo::Object<void*> smoothed, difference, filtered;
        filtered = Qo::Object<void*>(QdkSpikeNoiseRemoval_SpikeNoiseFiltering(heights, rows, columns, kernelX, kernelY,
                                                                               threshold, smoothed.Address(),
                                                                               difference.Address(), QdkTool_MessageAlloc(tool)));

        if (QdkToolCfg_MeasurementCount(config) != 0 && QdkMeasurementCfg_Enabled(QdkToolCfg_MeasurementAt(config, 0)))
        {
            // The time runs from before the input check to the end of the filtering. Building the
            // output surfaces below is not included.
            const TimerReading t1 = TimerReading::Now();
            const k64u elapsed = t1.Scaled() - t0.Scaled();
            // The scaled timer value is divided by 1000 for the result, so an elapsed value of
            // 2500 is reported as 2.5.
            QdkToolOutput_SetResult(output, 0, (k64f)elapsed / 1000.0, QDK_DECISION_VALID);
        }

        // Without a message there is no intensity to carry.
        kObject message = kNULL;
        const kStatus found = QdkToolInput_InputDataAt(input, 0, self->source, &message);
        if (found != kOK) message = kNULL;
        Qo::Object<void*> intensity;
        if (message && QvSurfaceMsg_HasIntensity(message)) intensity = Qo::Object<void*>(QhlArray2FromIntensity(item));

        kPoint3d64f differenceOffset = offset;
        differenceOffset.z = 0.0;
        QoTest(QhlCreateSurfaceAndIntensity(item, output, self->smoothedIndex, smoothed, intensity, &offset, &scale, message));
        QoTest(QhlCreateSurfaceAndIntensity(item, output, self->differenceIndex, difference, intensity, &differenceOffset,
                                            &scale, message));
        QoTest(QhlCreateSurfaceAndIntensity(item, output, self->filteredIndex, filtered, intensity, &offset, &scale, message));
    }
    QDK_FRAME_CATCH();
}
