/* Cell-by-cell arithmetic of two surfaces: sum, difference or mean over the intersection or the
 * union of their extents, and masking one surface with another. Results are raw heights in the
 * first operand's z frame (its offset.z and scale.z). */
#ifndef QVL_ARITHMETIC_H
#define QVL_ARITHMETIC_H

#include <QdkVisionLib/Common/Common.h>

#include <memory>

namespace Qvl
{
enum ArithmeticOperator
{
    Add = 0,
    Subtract = 1,
    Average = 2
};

enum ArithmeticLogic
{
    Intersection = 0,   /* where both surfaces lie */
    Union = 1           /* where either surface lies */
};

/* Combines one pair of cells. The 16-bit form works on raw heights: offsetA and offsetB are the
 * z offsets of the two operands, `scale` a's z step and `scaleB` b's; the result is raw in a's
 * frame, or INT_MIN for no data. The 8-bit form combines intensities and knows no null. */
class ArithmeticsPixelOperation
{
public:
    double scale = 1.0;
    double offsetA = 0.0;
    double offsetB = 0.0;
    double scaleB = 1.0;

    virtual ~ArithmeticsPixelOperation() = default;

    virtual void Apply(short a, short b, int* out) = 0;
    virtual void Apply(unsigned char a, unsigned char b, unsigned char* out) = 0;

    /* One z step for both operands. */
    void setScale(double value) { scale = value; scaleB = value; }
    void setScales(double a, double b) { scale = a; scaleB = b; }
    void setOffset(double a, double b) { offsetA = a; offsetB = b; }

protected:
    /* Both null: INT_MIN. One null: the other's value in a's frame. Else the raw result of the
     * world value f, truncated toward zero and saturated to 32 bits. */
    bool NullRule(short a, short b, int* out) const;
    int FromWorld(double f) const;
};

class ArithmeticsPixelAdd : public ArithmeticsPixelOperation
{
public:
    void Apply(short a, short b, int* out) override;
    void Apply(unsigned char a, unsigned char b, unsigned char* out) override;   /* min(a + b, 255) */
};

class ArithmeticsPixelSubtract : public ArithmeticsPixelOperation
{
public:
    void Apply(short a, short b, int* out) override;   /* a null a gives +b, not -b */
    void Apply(unsigned char a, unsigned char b, unsigned char* out) override;   /* max(a - b, 0) */
};

class ArithmeticsPixelAverage : public ArithmeticsPixelOperation
{
public:
    void Apply(short a, short b, int* out) override;
    void Apply(unsigned char a, unsigned char b, unsigned char* out) override;   /* (a + b) / 2, down */
};

struct ArithmeticsPixelOperationFactory
{
    /* A new operation for `op` with scale 1 and offsets 0; instantiated for short and unsigned
     * char, which behave alike. An unknown op throws -996. */
    template <typename T>
    static std::unique_ptr<ArithmeticsPixelOperation> Create(ArithmeticOperator op);
};

class Arithmetics
{
public:
    /* The result grid of two surfaces measured with the one `scale` (a surface spans offset to
     * offset + count * scale). Intersection or union of the extents; any other logic uses the
     * bounds already in *xMin .. *yMax. Counts and start indices are rounded half away from zero;
     * an empty extent gives 0 rows and columns. (columnA, rowA) is the cell of A under the result's
     * first cell, negative when the result starts before A; likewise for B. The last four
     * pointers are not used. */
    static void getBoundaries(ArithmeticLogic logic, const kPoint3d64f* scale, const kPoint3d64f* offsetA,
                              const kPoint3d64f* offsetB, unsigned int widthA, unsigned int heightA,
                              unsigned int widthB, unsigned int heightB, unsigned int* rows, unsigned int* columns,
                              double* xMin, double* xMax, double* yMin, double* yMax, int* columnA, int* rowA,
                              int* columnB, int* rowB, short*, short*, short*, short*);

    /* out = a op b on the grid of `logic`, with a's scale and offset.z. Intensity is combined when
     * both have a layer 1. b's heights are read with its own z scale and offset. Throws -997
     * "Empty Data" when a or b lacks layer 0, -980 when their x or y scales differ by more than
     * 2^-23 or b's z scale is zero or not finite, -996 for an unknown op or logic. Surfaces that
     * do not meet in an intersection give an out without layers. */
    void Apply(ArithmeticOperator op, ArithmeticLogic logic, Surface& a, Surface& b, Surface& out);

    /* out = a where `mask` has data, null elsewhere, over the intersection. The mask's heights are
     * only tested for null and its intensities never read. Throws as Apply (the z scales may
     * differ). */
    void ApplyMask(Surface& a, Surface& mask, Surface& out);

    /* A 16-bit copy of a surface of 32-bit raw heights (INT_MIN no data). When the values leave
     * the 16-bit range the surface is re-centred on their middle (offset.z moves) and both ends
     * saturate to -32767 and 32767, so that data never turns into null. Layer 1 is shared.
     * Throws -997 when layer 0 is not k32s. */
    static Surface ConvertSurface32sTo16s(const Surface& in);
};
}

#endif
