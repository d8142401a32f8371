// Combines two height surfaces cell by cell (sum, difference, mean) or cuts one by another used as
// a mask. Both entry points check the layers, let getBoundaries lay a common grid in a's frame,
// and walk it through two Operands that translate result cells into each surface's own cells.
// Apply writes 32-bit heights first and has ConvertSurface32sTo16s bring them back to 16 bits,
// moving the z offset if the range demands it; ApplyMask copies 16-bit values and needs no such
// step. Null heights are -32768 in 16 bits and INT_MIN in 32.
#define QO_SOURCE_PATH "QdkVisionLib/Arithmetic/Arithmetic"

#include <QdkVisionLib/Arithmetic/Arithmetic.h>

#include <Qo/QoException.h>
#include <kApi/kArray2.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace Qvl
{
namespace
{
const double kEpsilon = FLT_EPSILON;
const short kNull16 = -32768;
const int kNull32 = INT_MIN;

/* Half away from zero, clamped to the int range; NaN gives 0. */
int Nearest(double v)
{
    // NaN is the one value unequal to itself. The limits below are tested before the cast, since
    // casting a double outside the int range is undefined.
    if (!(v == v)) return 0;
    v = v > 0.0 ? v + 0.5 : v - 0.5;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return (int)v;
}

/* A raw value of b moved into a's frame stays a valid 16-bit height. */
int ToFrameA(double raw)
{
    // An unusable value becomes the wide null. Otherwise it is rounded half away from zero (2.5 to
    // 3, -2.5 to -3) and held at -32767 or above, because -32768 means null in 16 bits.
    if (!(raw == raw)) return kNull32;
    raw = raw > 0.0 ? raw + 0.5 : raw - 0.5;
    if (raw >= 32767.0) return 32767;
    if (raw <= -32767.0) return -32767;
    return (int)raw;
}

// Written as a negated <= so that a NaN step counts as different and is refused by the callers.
bool Differ(double a, double b) { return !(std::fabs(a - b) <= kEpsilon); }

bool HasHeights(const Surface& s) { return !s.layers.empty() && !s.layers[0].IsNull(); }

/* Layer 0 must be k16s; returns whether a matching k8u layer 1 is there. */
bool CheckLayers(const Surface& s)
{
    kArray2 heights = s.layers[0].Get();
    if (kArray2_ItemType(heights) != kTypeOf(k16s)) QoThrow(kERROR_UNSUPPORTED);
    if (s.layers.size() < 2 || s.layers[1].IsNull()) return false;
    kArray2 intensity = s.layers[1].Get();
    if (kArray2_ItemType(intensity) != kTypeOf(k8u) || kArray2_Length(intensity, 0) != kArray2_Length(heights, 0) ||
        kArray2_Length(intensity, 1) != kArray2_Length(heights, 1))
    {
        QoThrow(kERROR_MISMATCH);
    }
    return true;
}

/* One operand's rows, with its cells in range over [first, last) of the result's columns. */
struct Operand
{
    const k16s* heights;
    const k8u* intensity;
    int width, height;
    // Negative when the result starts before this operand: in a union with a at x = 0 and b at x =
    // 4, step 1, b's column0 is -4, so result column 4 reads its cell 0.
    int column0, row0;    /* cell under the result's first cell */

    /* The result columns whose cell lies inside this operand. */
    void Span(int columns, int* first, int* last) const
    {
        *first = std::max(0, -column0);
        *last = std::min(columns, width - column0);
        // An operand wholly outside the result gets an empty range, not a reversed one: width 5
        // with column0 = 20 in 10 columns gives last = -15, raised to first = 0.
        if (*last < *first) *last = *first;
    }
    bool RowIn(int i) const { return i + row0 >= 0 && i + row0 < height; }
    // Shifted by column0 so that it is indexed with the result's column, not the operand's. Use it
    // for rows that pass RowIn and columns inside Span, as nothing is checked here.
    const k16s* HeightRow(int i) const { return heights + (size_t)(i + row0) * (size_t)width + column0; }
    const k8u* IntensityRow(int i) const { return intensity + (size_t)(i + row0) * (size_t)width + column0; }
};

Operand MakeOperand(const Surface& s, bool withIntensity, int column0, int row0)
{
    Operand o;
    o.heights = (const k16s*)kArray2_Data(s.layers[0].Get());
    o.intensity = withIntensity ? (const k8u*)kArray2_Data(s.layers[1].Get()) : nullptr;
    o.height = (int)kArray2_Length(s.layers[0].Get(), 0);
    o.width = (int)kArray2_Length(s.layers[0].Get(), 1);
    o.column0 = column0;
    o.row0 = row0;
    return o;
}

/* The combination loop, for one concrete operation so that its calls are direct. */
template <typename TOp>
void Combine(TOp& op, ArithmeticLogic logic, const Operand& a, const Operand& b, int rows, int columns,
             k32s* outHeights, k8u* outIntensity)
{
    const bool union_ = logic == Union;
    for (int i = 0; i < rows; ++i)
    {
        k32s* h = outHeights + (size_t)i * (size_t)columns;
        k8u* in = outIntensity ? outIntensity + (size_t)i * (size_t)columns : nullptr;
        std::fill(h, h + columns, kNull32);
        if (in) std::fill(in, in + columns, (k8u)0);

        // The ranges stay empty for a row outside the operand, so its row pointers remain null and
        // its loops do not run.
        int aFirst = 0, aLast = 0, bFirst = 0, bLast = 0;
        if (a.RowIn(i)) a.Span(columns, &aFirst, &aLast);
        if (b.RowIn(i)) b.Span(columns, &bFirst, &bLast);
        const k16s* ah = aLast > aFirst ? a.HeightRow(i) : nullptr;
        const k16s* bh = bLast > bFirst ? b.HeightRow(i) : nullptr;
        const k8u* ai = ah && in ? a.IntensityRow(i) : nullptr;
        const k8u* bi = bh && in ? b.IntensityRow(i) : nullptr;

        const int bothFirst = std::max(aFirst, bFirst);
        const int bothLast = std::min(aLast, bLast);
        for (int j = bothFirst; j < bothLast; ++j)
        {
            const short va = ah[j], vb = bh[j];
            // An intersection needs both heights; in a union the null goes on to the operation,
            // whose null rule keeps the other height.
            if (!union_ && (va == kNull16 || vb == kNull16)) continue;
            op.TOp::Apply(va, vb, &h[j]);
            if (in) op.TOp::Apply(ai[j], bi[j], &in[j]);
        }
        if (!union_) continue;

        // Cells covered by one surface only.
        for (int j = aFirst; j < aLast; ++j)
        {
            if (j >= bFirst && j < bLast) continue;
            h[j] = ah[j] == kNull16 ? kNull32 : ah[j];
            if (in) in[j] = ai[j];
        }
        for (int j = bFirst; j < bLast; ++j)
        {
            if (j >= aFirst && j < aLast) continue;
            // b's height is turned into world units and then into a's: with offsetB = 10, scaleB =
            // 0.5, offsetA = 0 and scale = 1, a raw 100 becomes 60.
            h[j] = bh[j] == kNull16 ? kNull32 : ToFrameA((op.offsetB + bh[j] * op.scaleB - op.offsetA) / op.scale);
            if (in) in[j] = bi[j];
        }
    }
}
}

/* ---- pixel operations ------------------------------------------------------------------------ */

bool ArithmeticsPixelOperation::NullRule(short a, short b, int* out) const
{
    if (a == kNull16 && b == kNull16)
    {
        *out = kNull32;
        return true;
    }
    // With one height missing the other stands as the result, whatever the operation; b is
    // restated in a's frame, while a is in it already.
    if (a == kNull16)
    {
        *out = ToFrameA((offsetB + b * scaleB - offsetA) / scale);
        return true;
    }
    if (b == kNull16)
    {
        *out = a;
        return true;
    }
    return false;
}

int ArithmeticsPixelOperation::FromWorld(double f) const
{
    // World height back to a's raw units. The cast at the end drops the fraction, so 2.9 becomes
    // 2, unlike the rounding in ToFrameA.
    const double raw = (f - offsetA) / scale;
    if (!(raw == raw)) return kNull32;
    // Saturated one above INT_MIN: data must not read as null.
    if (raw >= 2147483647.0) return INT_MAX;
    if (raw <= -2147483647.0) return INT_MIN + 1;
    return (int)raw;
}

void ArithmeticsPixelAdd::Apply(short a, short b, int* out)
{
    // Cells with a null are settled by this call. For the others the sum is taken in world units,
    // offsets included: a = 10 at offset 5 and b = 4 at offset 3, both with scale 1, give 15 + 7 =
    // 22, stored as 17 against offset 5.
    if (NullRule(a, b, out)) return;
    *out = FromWorld((offsetA + a * scale) + (offsetB + b * scaleB));
}

// Added as int, so 200 + 100 is seen as 300 and clamped to 255 without wrapping round.
void ArithmeticsPixelAdd::Apply(unsigned char a, unsigned char b, unsigned char* out)
{
    *out = (unsigned char)std::min(a + b, 255);
}

void ArithmeticsPixelSubtract::Apply(short a, short b, int* out)
{
    if (NullRule(a, b, out)) return;
    *out = FromWorld((offsetA + a * scale) - (offsetB + b * scaleB));
}

// 50 - 80 gives 0, not a wrapped 226.
void ArithmeticsPixelSubtract::Apply(unsigned char a, unsigned char b, unsigned char* out)
{
    *out = (unsigned char)std::max(a - b, 0);
}

void ArithmeticsPixelAverage::Apply(short a, short b, int* out)
{
    if (NullRule(a, b, out)) return;
    *out = FromWorld(((offsetA + a * scale) + (offsetB + b * scaleB)) * 0.5);
}

void ArithmeticsPixelAverage::Apply(unsigned char a, unsigned char b, unsigned char* out)
{
    *out = (unsigned char)((a + b) / 2);
}

template <typename T>
std::unique_ptr<ArithmeticsPixelOperation> ArithmeticsPixelOperationFactory::Create(ArithmeticOperator op)
{
    // The casts in Arithmetics::Apply rely on this mapping, so a change here must be made there
    // too. T does not affect the choice, and an operator outside the three falls through to the
    // throw.
    switch (op)
    {
    case Add: return std::unique_ptr<ArithmeticsPixelOperation>(new ArithmeticsPixelAdd);
    case Subtract: return std::unique_ptr<ArithmeticsPixelOperation>(new ArithmeticsPixelSubtract);
    case Average: return std::unique_ptr<ArithmeticsPixelOperation>(new ArithmeticsPixelAverage);
    }
    QoThrow(kERROR_UNSUPPORTED);
}

template std::unique_ptr<ArithmeticsPixelOperation> ArithmeticsPixelOperationFactory::Create<short>(ArithmeticOperator);
template std::unique_ptr<ArithmeticsPixelOperation> ArithmeticsPixelOperationFactory::Create<unsigned char>(ArithmeticOperator);

/* ---- surfaces -------------------------------------------------------------------------------- */

void Arithmetics::getBoundaries(ArithmeticLogic logic, const kPoint3d64f* scale, const kPoint3d64f* offsetA,
                                const kPoint3d64f* offsetB, unsigned int widthA, unsigned int heightA,
                                unsigned int widthB, unsigned int heightB, unsigned int* rows, unsigned int* columns,
                                double* xMin, double* xMax, double* yMin, double* yMax, int* columnA, int* rowA,
                                int* columnB, int* rowB, short*, short*, short*, short*)
{
    const double axEnd = offsetA->x + widthA * scale->x, ayEnd = offsetA->y + heightA * scale->y;
    const double bxEnd = offsetB->x + widthB * scale->x, byEnd = offsetB->y + heightB * scale->y;

    // logic must be one of these two, as no bounds are set otherwise; Apply refuses other values
    // before calling.
    if (logic == Intersection)
    {
        *xMin = std::max(offsetA->x, offsetB->x);
        *xMax = std::min(axEnd, bxEnd);
        *yMin = std::max(offsetA->y, offsetB->y);
        *yMax = std::min(ayEnd, byEnd);
    }
    else if (logic == Union)
    {
        *xMin = std::min(offsetA->x, offsetB->x);
        *xMax = std::max(axEnd, bxEnd);
        *yMin = std::min(offsetA->y, offsetB->y);
        *yMax = std::max(ayEnd, byEnd);
    }

    // Surfaces that do not meet give an empty grid, not a negative count.
    const int c = Nearest((*xMax - *xMin) / scale->x);
    // Rounding absorbs small errors in offset and step. With a from 0 to 10 and b from 4 to 14,
    // step 1, an intersection has 6 columns with columnA = 4 and columnB = 0; a union has 14 with
    // 0 and -4. If one count is not positive both become 0.
    const int r = Nearest((*yMax - *yMin) / scale->y);
    *columns = c > 0 && r > 0 ? (unsigned int)c : 0u;
    *rows = c > 0 && r > 0 ? (unsigned int)r : 0u;
    *columnA = Nearest((*xMin - offsetA->x) / scale->x);
    *rowA = Nearest((*yMin - offsetA->y) / scale->y);
    *columnB = Nearest((*xMin - offsetB->x) / scale->x);
    *rowB = Nearest((*yMin - offsetB->y) / scale->y);
}

void Arithmetics::Apply(ArithmeticOperator op, ArithmeticLogic logic, Surface& a, Surface& b, Surface& out)
{
    out.scale = a.scale;
    out.offset = a.offset;
    if (!HasHeights(a) || !HasHeights(b))
    {
        throw Qo::Exception(__LINE__, QO_SOURCE_PATH, kERROR_PARAMETER, __func__, "Empty Data");
    }
    // b's cells are placed on a's grid, so the x and y steps must agree; its heights are read
    // with its own z step.
    if (Differ(a.scale.x, b.scale.x) || Differ(a.scale.y, b.scale.y) || !std::isfinite(b.scale.z) || b.scale.z == 0.0)
    {
        QoThrow(kERROR_MISMATCH);
    }
    if (logic != Intersection && logic != Union) QoThrow(kERROR_UNSUPPORTED);
    // A plain & runs both checks. With && a missing intensity in a would skip b's, and an
    // unsupported height type there would go unnoticed. Intensity is produced only when both
    // surfaces have it.
    const bool withIntensity = CheckLayers(a) & CheckLayers(b);

    unsigned int rows = 0, columns = 0;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int columnA = 0, rowA = 0, columnB = 0, rowB = 0;
    const Operand sizeA = MakeOperand(a, false, 0, 0), sizeB = MakeOperand(b, false, 0, 0);
    getBoundaries(logic, &a.scale, &a.offset, &b.offset, (unsigned int)sizeA.width, (unsigned int)sizeA.height,
                  (unsigned int)sizeB.width, (unsigned int)sizeB.height, &rows, &columns, &xMin, &xMax, &yMin, &yMax,
                  &columnA, &rowA, &columnB, &rowB, nullptr, nullptr, nullptr, nullptr);
    out.offset.x = xMin;
    out.offset.y = yMin;

    std::unique_ptr<ArithmeticsPixelOperation> heightOp = ArithmeticsPixelOperationFactory::Create<short>(op);
    heightOp->setScales(a.scale.z, b.scale.z);
    heightOp->setOffset(a.offset.z, b.offset.z);
    std::unique_ptr<ArithmeticsPixelOperation> intensityOp = ArithmeticsPixelOperationFactory::Create<unsigned char>(op);
    (void)intensityOp;   // the same class as heightOp; the loop calls it directly

    if (rows == 0 || columns == 0)
    {
        // Surfaces that do not meet are no error: the result has a frame and no layers.
        out.layers.clear();
        return;
    }

    Surface wide;
    wide.scale = out.scale;
    wide.offset = out.offset;
    wide.layers.resize(withIntensity ? 2 : 1);
    // 32 bits because two 16-bit heights can leave their range, as 30000 + 30000 does.
    QoTest(kArray2_Construct(wide.layers[0].Ref(), kTypeOf(k32s), rows, columns, kNULL));
    if (withIntensity) QoTest(kArray2_Construct(wide.layers[1].Ref(), kTypeOf(k8u), rows, columns, kNULL));

    const Operand opA = MakeOperand(a, withIntensity, columnA, rowA);
    const Operand opB = MakeOperand(b, withIntensity, columnB, rowB);
    k32s* heights = (k32s*)kArray2_Data(wide.layers[0].Get());
    k8u* intensity = withIntensity ? (k8u*)kArray2_Data(wide.layers[1].Get()) : nullptr;
    // Each cast matches the class that Create built for the same op, which gives Combine its
    // concrete type.
    switch (op)
    {
    case Add: Combine(static_cast<ArithmeticsPixelAdd&>(*heightOp), logic, opA, opB, (int)rows, (int)columns, heights, intensity); break;
    case Subtract: Combine(static_cast<ArithmeticsPixelSubtract&>(*heightOp), logic, opA, opB, (int)rows, (int)columns, heights, intensity); break;
    case Average: Combine(static_cast<ArithmeticsPixelAverage&>(*heightOp), logic, opA, opB, (int)rows, (int)columns, heights, intensity); break;
    }

    // out gets its layers last, so a failure before this leaves its old ones in place.
    Surface narrow = ConvertSurface32sTo16s(wide);
    out.scale = narrow.scale;
    out.offset = narrow.offset;
    out.layers = std::move(narrow.layers);
}

void Arithmetics::ApplyMask(Surface& a, Surface& mask, Surface& out)
{
    out.scale = a.scale;
    out.offset = a.offset;
    if (!HasHeights(a) || !HasHeights(mask))
    {
        throw Qo::Exception(__LINE__, QO_SOURCE_PATH, kERROR_PARAMETER, __func__, "Empty Data");
    }
    // Only the mask's placement matters, not its z frame.
    if (Differ(a.scale.x, mask.scale.x) || Differ(a.scale.y, mask.scale.y)) QoThrow(kERROR_MISMATCH);
    const bool withIntensity = CheckLayers(a) & CheckLayers(mask);

    unsigned int rows = 0, columns = 0;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int columnA = 0, rowA = 0, columnM = 0, rowM = 0;
    const Operand sizeA = MakeOperand(a, false, 0, 0), sizeM = MakeOperand(mask, false, 0, 0);
    getBoundaries(Intersection, &a.scale, &a.offset, &mask.offset, (unsigned int)sizeA.width,
                  (unsigned int)sizeA.height, (unsigned int)sizeM.width, (unsigned int)sizeM.height, &rows, &columns,
                  &xMin, &xMax, &yMin, &yMax, &columnA, &rowA, &columnM, &rowM, nullptr, nullptr, nullptr, nullptr);
    out.offset.x = xMin;
    out.offset.y = yMin;
    if (rows == 0 || columns == 0)
    {
        out.layers.clear();
        return;
    }

    std::vector<Qo::Object<void*>> layers(withIntensity ? 2 : 1);
    QoTest(kArray2_Construct(layers[0].Ref(), kTypeOf(k16s), rows, columns, kNULL));
    if (withIntensity) QoTest(kArray2_Construct(layers[1].Ref(), kTypeOf(k8u), rows, columns, kNULL));

    const Operand opA = MakeOperand(a, withIntensity, columnA, rowA);
    const Operand opM = MakeOperand(mask, false, columnM, rowM);
    k16s* heights = (k16s*)kArray2_Data(layers[0].Get());
    k8u* intensity = withIntensity ? (k8u*)kArray2_Data(layers[1].Get()) : nullptr;
    for (int i = 0; i < (int)rows; ++i)
    {
        k16s* h = heights + (size_t)i * columns;
        k8u* in = intensity ? intensity + (size_t)i * columns : nullptr;
        std::fill(h, h + columns, kNull16);
        if (in) std::fill(in, in + columns, (k8u)0);
        if (!opA.RowIn(i) || !opM.RowIn(i)) continue;

        int aFirst, aLast, mFirst, mLast;
        opA.Span((int)columns, &aFirst, &aLast);
        opM.Span((int)columns, &mFirst, &mLast);
        const int first = std::max(aFirst, mFirst), last = std::min(aLast, mLast);
        if (last <= first) continue;
        const k16s* ah = opA.HeightRow(i);
        const k16s* mh = opM.HeightRow(i);
        const k8u* ai = in ? opA.IntensityRow(i) : nullptr;
        for (int j = first; j < last; ++j)
        {
            // The mask counts as set wherever its height is not null; the height itself plays no
            // part.
            if (ah[j] == kNull16 || mh[j] == kNull16) continue;
            h[j] = ah[j];
            if (in) in[j] = ai[j];
        }
    }
    out.layers = std::move(layers);
}

Surface Arithmetics::ConvertSurface32sTo16s(const Surface& in)
{
    if (in.layers.empty() || in.layers[0].IsNull() || kArray2_ItemType(in.layers[0].Get()) != kTypeOf(k32s))
    {
        QoThrow(kERROR_PARAMETER);
    }
    kArray2 wide = in.layers[0].Get();
    const size_t rows = kArray2_Length(wide, 0), columns = kArray2_Length(wide, 1), count = rows * columns;

    Surface result;
    result.scale = in.scale;
    result.offset = in.offset;
    result.layers.resize(in.layers.size() > 1 ? 2 : 1);
    QoTest(kArray2_Construct(result.layers[0].Ref(), kTypeOf(k16s), rows, columns, kNULL));
    if (in.layers.size() > 1) result.layers[1] = in.layers[1];

    const k32s* src = (const k32s*)kArray2_Data(wide);
    k16s* dst = (k16s*)kArray2_Data(result.layers[0].Get());

    k32s lo = INT_MAX, hi = INT_MIN;
    for (size_t k = 0; k < count; ++k)
    {
        const k32s v = src[k];
        // Nulls are left out, or INT_MIN would become the low end and move every other height.
        if (v == kNull32) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }

    k64s shift = 0;
    // lo > hi means there was no data at all, and then the offset stays. Otherwise 0 to 60000
    // gives mid = 30000: the offset rises by 30000 steps and the values become -30000 to 30000.
    if (lo <= hi && (lo < -32768 || hi > 32767))
    {
        // The middle in 64 bits: lo + hi can leave the int range.
        const k64s mid = ((k64s)lo + (k64s)hi) / 2;
        result.offset.z = in.offset.z + (double)mid * in.scale.z;
        // The shift is worked out again from the offset as stored, so the two agree after
        // rounding. A z scale of 0 gives a NaN here, and -mid is used instead.
        const double back = (in.offset.z - result.offset.z) / result.scale.z;
        shift = std::isfinite(back) ? (k64s)Nearest(back) : -mid;
    }

    for (size_t k = 0; k < count; ++k)
    {
        const k32s v = src[k];
        if (v == kNull32)
        {
            dst[k] = kNull16;
            continue;
        }
        const k64s w = (k64s)v + shift;
        // A span too wide for 16 bits is cut at both ends: 0 to 70000 is centred to -35000 and
        // 35000, stored as -32767 and 32767. -32768 stays reserved for null.
        dst[k] = (k16s)(w > 32766 ? 32767 : w < -32767 ? -32767 : w);
    }
    return result;
}
}
