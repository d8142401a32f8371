// Fills short runs of null heights, and the intensities under them, from the valid cells that
// bound each run. SurfaceFillGapXY checks its arguments, turns millimetres and degrees into cell
// counts and raw steps, and hands new arrays to FillGapX, FillGapY or FillGapXY. The one-way
// fillers pass each row or column to FillLine, while the two-way one weighs up to four neighbours
// per cell. Neighbours are picked by their validity in the input, so a filled cell never becomes
// the source for another.
#define QO_SOURCE_PATH "QdkVisionLib/Filter/Filter"

#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kArray1.h>
#include <kApi/kArray2.h>
#include <Qo/QoException.h>

#include <cmath>
#include <climits>

namespace Qvl
{
namespace
{
const short kNullHeight = GetNull<short>();

/* A quotient truncated to an int, held inside the int range first; not a number gives 0. */
k32s TruncateToInt(double q)
{
    // Casting a double that does not fit an int is undefined in C++, so each such case returns
    // before the cast. Such values can arrive here: the spacings are computed even for a direction
    // that is not filled, whose scale SurfaceFillGapXY does not check.
    if (!(q == q)) return 0;
    if (q >= 2147483647.0) return INT_MAX;
    if (q <= -2147483648.0) return INT_MIN;
    return (k32s)q;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Not a number takes the second branch
// and still ends as 0.
k32s RoundToInt(double q)
{
    return TruncateToInt(q >= 0.0 ? q + 0.5 : q - 0.5);
}

// Turns a slope limit into raw height units per cell. At 45 degrees with 0.1 mm cells and 0.01 mm
// per raw unit the limit is 10; at 0 degrees it is 0, so any height difference counts as too
// steep.
k32s MaxStep(double angle, double lateralScale, double zScale)
{
    const double a = std::fabs(angle);
    if (a < 90.0)
    {
        const double t = std::tan(a * 3.141592653589793 / 180.0) * lateralScale / zScale;
        // A limit too large for the 16-bit range, or one that is not a number, fails this test and
        // falls through to 32767. That value never rejects a gap: the ends are at least 2 cells
        // apart, which allows 65534, the largest difference between two valid heights.
        if (t < 32767.0) return RoundToInt(t);
    }
    return 32767;
}

bool IsArray(void* a, kType type)
{
    return a && kObject_Is(a, kTypeOf(kArray2)) && kArray2_ItemType(a) == type;
}

// Neither argument may be null; the callers run IsArray on both first.
bool SameSize(void* a, void* b)
{
    return kArray2_Length(a, 0) == kArray2_Length(b, 0) && kArray2_Length(a, 1) == kArray2_Length(b, 1);
}

// Not a number fails the first comparison and infinity the second.
bool PositiveFinite(double v)
{
    return v > 0.0 && v <= DBL_MAX;
}

/* The arrays one filling call works on; the intensity pointers are null without intensities. */
struct FillArrays
{
    const short* h = nullptr;
    const k8u* i = nullptr;
    short* oh = nullptr;
    k8u* oi = nullptr;
    k64s rows = 0;
    k64s columns = 0;

    /* False when the height arrays do not match; intensities take part only as a matching pair. */
    bool Bind(void* heights, void* intensity, void* outHeights, void* outIntensity)
    {
        // Returning here leaves the pointers null and the sizes 0, so callers must stop on false.
        if (!IsArray(heights, kTypeOf(k16s)) || !IsArray(outHeights, kTypeOf(k16s)) || !SameSize(heights, outHeights))
            return false;
        h = (const short*)kArray2_Data(heights);
        oh = (short*)kArray2_Data(outHeights);
        rows = (k64s)kArray2_Length(heights, 0);
        columns = (k64s)kArray2_Length(heights, 1);
        if (IsArray(intensity, kTypeOf(k8u)) && IsArray(outIntensity, kTypeOf(k8u)) && SameSize(heights, intensity) &&
            SameSize(heights, outIntensity))
        {
            // Both intensity pointers are set together or not at all. FillLine relies on this when
            // it tests only the output pointer before reading the input one. An unsuitable pair
            // does not fail the call; the heights are then filled alone.
            i = (const k8u*)kArray2_Data(intensity);
            oi = (k8u*)kArray2_Data(outIntensity);
        }
        return true;
    }
};

/* One row or column: n cells `stride` items apart, starting at `start`. */
void FillLine(const FillArrays& a, k64s start, k64s stride, k64s n, int gap, int maxStep, int fillHigh)
{
    const short* h = a.h + start;
    short* oh = a.oh + start;
    const k8u* in = a.i ? a.i + start : nullptr;
    k8u* oi = a.oi ? a.oi + start : nullptr;

    // Nulls before the first valid cell are never filled.
    k64s nulls = (k64s)gap + 1;
    // The count starts above the limit, so a leading run cannot pass the gap test and this -1 is
    // never used as an index. A trailing run stays null as well, because filling happens only when
    // a valid cell closes the run.
    k64s last = -1;
    for (k64s k = 0; k < n; ++k)
    {
        const k64s at = k * stride;
        const short v = h[at];
        oh[at] = v;
        if (oi) oi[at] = in[at];
        if (v == kNullHeight)
        {
            ++nulls;
            continue;
        }
        if (nulls >= 1 && nulls <= (k64s)gap)
        {
            const k64s lastAt = last * stride;
            const k64s left = h[lastAt];
            const k64s right = v;
            // The distance between the two ends is one more than the nulls between them. The slope
            // test compares the whole step with the per-cell limit times this distance, so no
            // division can blur it.
            const k64s d = nulls + 1;
            const k64s step = right - left;
            const k64s slack = (k64s)maxStep * d;
            if (step > slack || -step > slack)
            {
                // Flat with one end; on equal ends the right one.
                const bool useRight = fillHigh == 0 ? !(left < right) : left <= right;
                const short value = (short)(useRight ? right : left);
                // The intensity comes from the same end as the height, so both describe the same
                // side of the step.
                const k8u shade = oi ? (useRight ? in[at] : in[lastAt]) : 0;
                for (k64s j = 1; j <= nulls; ++j)
                {
                    oh[lastAt + j * stride] = value;
                    if (oi) oi[lastAt + j * stride] = shade;
                }
            }
            else
            {
                const k64s il = oi ? in[lastAt] : 0;
                const k64s ir = oi ? in[at] : 0;
                for (k64s j = 1; j <= nulls; ++j)
                {
                    // Integer division truncates towards zero. Ends 10 and 16 around two nulls
                    // give d = 3 and step = 6, hence 12 and 14; ends 10 and 5 give 9 and 7.
                    oh[lastAt + j * stride] = (short)(left + (j * step) / d);
                    if (oi) oi[lastAt + j * stride] = (k8u)(il + (j * (ir - il)) / d);
                }
            }
        }
        nulls = 0;
        last = k;
    }
}

// One valid cell that may contribute to a null cell in FillGapXY. slack is the height difference
// allowed over its distance, and weightDistance is that distance in micrometres, which makes row
// and column neighbours comparable when the two scales differ.
struct Candidate
{
    k64s value;
    k64s shade;
    k64s slack;
    k64s weightDistance;
};
}

SurfaceFillGapRawParams ConvertSurfaceFillGapParams(const SurfaceFillGapParams& params)
{
    SurfaceFillGapRawParams raw;
    // Partial cells are dropped: 0.35 mm over 0.1 mm columns allows 3 nulls, and a width below one
    // cell allows none.
    raw.gapX = params.maxGapWidthX > 0.0 ? TruncateToInt(params.maxGapWidthX / params.xScale) : 0;
    raw.gapY = params.maxGapWidthY > 0.0 ? TruncateToInt(params.maxGapWidthY / params.yScale) : 0;
    raw.maxStepX = MaxStep(params.maxSlopeAngleX, params.xScale, params.zScale);
    raw.maxStepY = MaxStep(params.maxSlopeAngleY, params.yScale, params.zScale);
    raw.spacingX = RoundToInt(params.xScale * 1000.0);
    raw.spacingY = RoundToInt(params.yScale * 1000.0);
    raw.fillHigh = params.fillHigh;
    return raw;
}

void FillGapX(const Qo::Object<void*>& heights, const Qo::Object<void*>& intensity, const Qo::Object<void*>& outHeights,
              const Qo::Object<void*>& outIntensity, int gap, int maxStep, int fillHigh)
{
    FillArrays a;
    if (!a.Bind(heights.Get(), intensity.Get(), outHeights.Get(), outIntensity.Get())) return;
    // Rows are packed without padding, so row r starts at r * columns and its cells are adjacent.
    for (k64s r = 0; r < a.rows; ++r) FillLine(a, r * a.columns, 1, a.columns, gap, maxStep, fillHigh);
}

void FillGapY(const Qo::Object<void*>& heights, const Qo::Object<void*>& intensity, const Qo::Object<void*>& outHeights,
              const Qo::Object<void*>& outIntensity, int gap, int maxStep, int fillHigh)
{
    FillArrays a;
    if (!a.Bind(heights.Get(), intensity.Get(), outHeights.Get(), outIntensity.Get())) return;
    // A column's neighbouring cells lie one full row apart, hence the stride.
    for (k64s c = 0; c < a.columns; ++c) FillLine(a, c, a.columns, a.rows, gap, maxStep, fillHigh);
}

void FillGapXY(const Qo::Object<void*>& heights, const Qo::Object<void*>& intensity, const Qo::Object<void*>& outHeights,
               const Qo::Object<void*>& outIntensity, int gapX, int maxStepX, int gapY, int maxStepY, int spacingX,
               int spacingY, int fillHigh, int* above, int* below)
{
    FillArrays a;
    if (!above || !below || !a.Bind(heights.Get(), intensity.Get(), outHeights.Get(), outIntensity.Get())) return;
    const k64s rows = a.rows;
    const k64s columns = a.columns;
    const short* h = a.h;
    const k8u* in = a.i;

    // For each column, above holds the last valid row reached so far and below the next valid one,
    // equal to rows when there is none. Starting at -1 marks above as missing and forces a search
    // on the first null.
    for (k64s c = 0; c < columns; ++c) above[c] = below[c] = -1;

    Candidate candidates[4];
    for (k64s r = 0; r < rows; ++r)
    {
        const short* row = h + r * columns;
        k64s left = -1;
        // The extra pass at c == columns closes a run that reaches the right border. It has no
        // right end, so only a column gap can fill it.
        for (k64s c = 0; c <= columns; ++c)
        {
            if (c < columns)
            {
                const k64s at = r * columns + c;
                a.oh[at] = row[c];
                if (a.oi) a.oi[at] = in[at];
                if (row[c] == kNullHeight)
                {
                    // The search downwards runs once per vertical run: its result stays valid for
                    // the following nulls until row r passes it. Without this test a long run
                    // would be rescanned from each of its cells.
                    if (below[c] < r)
                    {
                        k64s b = r + 1;
                        while (b < rows && h[b * columns + c] == kNullHeight) ++b;
                        below[c] = (int)b;
                    }
                    continue;
                }
                above[c] = below[c] = (int)r;
            }

            // Every cell between the last valid one and this one is null.
            for (k64s k = left + 1; k < c; ++k)
            {
                const k64s up = above[k];
                const k64s down = below[k];
                // One gap, in either direction, must have both ends and be short enough. The other
                // direction may then still add a single end that lies within its own limit, even
                // if its gap is too long or open.
                const bool rowGap = left >= 0 && c < columns && c - left - 1 <= (k64s)gapX;
                const bool columnGap = up >= 0 && down < rows && down - up - 1 <= (k64s)gapY;
                if (!rowGap && !columnGap) continue;

                int n = 0;
                if (left >= 0 && k - left <= (k64s)gapX)
                {
                    const k64s d = k - left;
                    candidates[n++] = {row[left], in ? in[r * columns + left] : 0, (k64s)maxStepX * d, (k64s)spacingX * d};
                }
                if (c < columns && c - k <= (k64s)gapX)
                {
                    const k64s d = c - k;
                    candidates[n++] = {row[c], in ? in[r * columns + c] : 0, (k64s)maxStepX * d, (k64s)spacingX * d};
                }
                if (up >= 0 && r - up <= (k64s)gapY)
                {
                    const k64s d = r - up;
                    candidates[n++] = {h[up * columns + k], in ? in[up * columns + k] : 0, (k64s)maxStepY * d,
                                       (k64s)spacingY * d};
                }
                if (down < rows && down - r <= (k64s)gapY)
                {
                    const k64s d = down - r;
                    candidates[n++] = {h[down * columns + k], in ? in[down * columns + k] : 0, (k64s)maxStepY * d,
                                       (k64s)spacingY * d};
                }
                if (n == 0) continue;

                int ref = 0;
                // Finds the lowest candidate, or the highest with fillHigh. It is the reference
                // for the others; on ties the first in the order left, right, up, down stays.
                for (int j = 1; j < n; ++j)
                {
                    if (fillHigh == 0 ? candidates[j].value < candidates[ref].value
                                      : candidates[j].value > candidates[ref].value)
                        ref = j;
                }
                const Candidate& best = candidates[ref];

                bool part[4] = {false, false, false, false};
                int parts = 0;
                __int128 total = 0;
                for (int j = 0; j < n; ++j)
                {
                    const Candidate& x = candidates[j];
                    // A candidate joins when its difference from the reference fits both slacks
                    // together. With a limit of 5 per column, 100 at distance 1 and 130 at
                    // distance 2 allow 15, so 130 is left out and the cell becomes 100. This
                    // matches the slope test of FillLine.
                    part[j] = j == ref || (fillHigh == 0 ? x.value <= best.value + best.slack + x.slack
                                                         : x.value >= best.value - best.slack - x.slack);
                    if (!part[j]) continue;
                    ++parts;
                    total += x.weightDistance;
                }

                const k64s at = r * columns + k;
                if (parts == 1)
                {
                    a.oh[at] = (short)best.value;
                    if (a.oi) a.oi[at] = (k8u)best.shade;
                    continue;
                }

                // Nearer candidates weigh more; without spacings all weigh alike.
                __int128 weightSum = 0, heightSum = 0, shadeSum = 0;
                for (int j = 0; j < n; ++j)
                {
                    if (!part[j]) continue;
                    // The weight is the total distance minus the candidate's own. Heights 100 and
                    // 106 at 100 and 200 micrometres weigh 200 and 100, giving 102, the same as
                    // linear interpolation. The sums use 128 bits because distance times height
                    // can exceed 64.
                    const __int128 w = total == 0 ? 1 : total - candidates[j].weightDistance;
                    weightSum += w;
                    heightSum += w * candidates[j].value;
                    shadeSum += w * candidates[j].shade;
                }
                if (weightSum == 0) weightSum = 1;   // unreachable: participants share a positive total
                __int128 height = heightSum / weightSum;
                if (height > 32767) height = 32767;
                if (height < -32768) height = -32768;
                a.oh[at] = (short)height;
                if (a.oi)
                {
                    __int128 shade = shadeSum / weightSum;
                    if (shade > 255) shade = 255;
                    if (shade < 0) shade = 0;
                    a.oi[at] = (k8u)shade;
                }
            }
            left = c;
        }
    }
}

void SurfaceFillGapXY(const SurfaceFillGapParams& params, Qo::Object<void*> heights, Qo::Object<void*> intensity,
                      Qo::Object<void*>& filledHeights, Qo::Object<void*>& filledIntensity, void* allocator)
{
    if (!IsArray(heights.Get(), kTypeOf(k16s))) QoThrow(kERROR_PARAMETER);
    if (!intensity.IsNull() && (!IsArray(intensity.Get(), kTypeOf(k8u)) || !SameSize(heights.Get(), intensity.Get())))
        QoThrow(kERROR_PARAMETER);
    // Written as a negated range so that an angle that is not a number is refused too.
    if (!(params.maxSlopeAngleX >= 0.0 && params.maxSlopeAngleX < 90.0)) QoThrow(kERROR_PARAMETER);
    if (!(params.maxSlopeAngleY >= 0.0 && params.maxSlopeAngleY < 90.0)) QoThrow(kERROR_PARAMETER);

    // Each scale that the conversion divides by or multiplies with must be a real size.
    const bool alongRows = params.maxGapWidthX > 0.0;
    const bool alongColumns = params.maxGapWidthY > 0.0;
    if (alongRows && !PositiveFinite(params.xScale)) QoThrow(kERROR_PARAMETER);
    if (alongColumns && !PositiveFinite(params.yScale)) QoThrow(kERROR_PARAMETER);
    if ((alongRows || alongColumns) && !PositiveFinite(params.zScale)) QoThrow(kERROR_PARAMETER);

    SurfaceFillGapRawParams raw = ConvertSurfaceFillGapParams(params);
    const k64s rows = (k64s)kArray2_Length(heights.Get(), 0);
    const k64s columns = (k64s)kArray2_Length(heights.Get(), 1);
    // No gap can be longer than its line, and shorter limits keep the products small.
    if (raw.gapX > columns) raw.gapX = (k32s)columns;
    if (raw.gapY > rows) raw.gapY = (k32s)rows;

    Qo::Object<void*> outHeights;
    Qo::Object<void*> outIntensity;
    // Positive widths can still end here when both are smaller than one cell.
    if (raw.gapX <= 0 && raw.gapY <= 0)
    {
        QoTest(xkObject_CloneImpl(outHeights.Ref(), heights.Get(), allocator, allocator));
        if (!intensity.IsNull()) QoTest(xkObject_CloneImpl(outIntensity.Ref(), intensity.Get(), allocator, allocator));
    }
    else
    {
        QoTest(kArray2_Construct(outHeights.Ref(), kTypeOf(k16s), (kSize)rows, (kSize)columns, allocator));
        if (!intensity.IsNull())
            QoTest(kArray2_Construct(outIntensity.Ref(), kTypeOf(k8u), (kSize)rows, (kSize)columns, allocator));

        if (raw.gapX <= 0)
        {
            FillGapY(heights, intensity, outHeights, outIntensity, raw.gapY, raw.maxStepY, raw.fillHigh);
        }
        else if (raw.gapY <= 0)
        {
            FillGapX(heights, intensity, outHeights, outIntensity, raw.gapX, raw.maxStepX, raw.fillHigh);
        }
        else
        {
            Qo::Object<void*> above;
            Qo::Object<void*> below;
            QoTest(kArray1_Construct(above.Ref(), kTypeOf(k32s), (kSize)columns, allocator));
            QoTest(kArray1_Construct(below.Ref(), kTypeOf(k32s), (kSize)columns, allocator));
            FillGapXY(heights, intensity, outHeights, outIntensity, raw.gapX, raw.maxStepX, raw.gapY, raw.maxStepY,
                      raw.spacingX, raw.spacingY, raw.fillHigh, (int*)kArray1_Data(above.Get()),
                      (int*)kArray1_Data(below.Get()));
        }
    }

    // The caller's handles change only after every step that can throw, so a failure leaves them
    // as they were. Without an input intensity, filledIntensity is still replaced.
    filledHeights = outHeights;
    filledIntensity = outIntensity;
}
}
