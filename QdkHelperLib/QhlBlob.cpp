// Finds connected foreground areas and writes their labels into a framed array, then measures them
// or marks one pixel of each. The two labelling functions differ in what counts as foreground:
// both size the array, feed a Labeller row by row from the top and call Resolve at the end, even
// after an early stop. The measuring and marking functions take that resolved array as input and
// rely on its frame of zeros.
#define QO_SOURCE_PATH "QdkHelperLib/QhlBlob"

#include "QhlBlob.h"

#include <Qdk/QdkToolInput.h>
#include <kApi/kArray1.h>
#include <kApi/kArray2.h>
#include <kApi/kImage.h>

#include <cmath>
#include <vector>

// The index is the occupancy value built in QhlGetBlobsAreaAndPerimeter: with both top cells set
// it is 1 + 2 = 3, and entry 3 holds class 6. Class 2 does not occur.
const k8u QHLBITQUAD[16] = {0, 1, 1, 6, 1, 7, 5, 3, 1, 5, 7, 3, 6, 3, 3, 4};

namespace
{
// Must stay above labelLimit, because labels up to 999 index the table directly and entry 0
// belongs to the background.
const k16u tableSize = 1000;
const k16u labelLimit = 999;
const k16u measuredLimit = 500;   /* labels below it are measured */
const k16s nullHeight = -32768;

/* Two-pass labelling over W x H pixels; foreground(x, y) says whether a pixel is set. Rows are
 * handed in by row(y), so the caller reads each input row once. */
class Labeller
{
public:
    // The cells must be (height + 2) * (width + 2) zeros, since Row reads the frame and Resolve
    // looks up every cell, written or not.
    Labeller(k16u* cells, kSize width, kSize height)
        : _cells(cells), _stride(width + 2), _width(width), _height(height)
    {
        for (k16u i = 0; i < tableSize; ++i) _table[i] = 0;
    }

    /* Returns false once the label limit stops the scan. */
    template <typename Foreground>
    bool Row(kSize y, Foreground foreground)
    {
        k16u* up = _cells + y * _stride;          /* frame row above, cell (y, 0) */
        k16u* here = up + _stride;                /* cell (y + 1, 0) */
        for (kSize x = 0; x < _width; ++x)
        {
            if (!foreground(x)) continue;
            // Upper left, above, upper right and left: the neighbours already scanned, which is
            // enough for 8-connected blobs. The frame makes edge tests needless; pixel (0, 0)
            // reads four frame cells.
            k16u n[4] = {up[x], up[x + 1], up[x + 2], here[x]};
            k16u label = 0;
            for (k16u v : n)
                if (v && (!label || v < label)) label = v;
            if (!label)
            {
                label = ++_created;
                _table[label] = label;
            }
            else
            {
                /* A real union: the larger root is linked to the smaller, so a neighbour's
                 * earlier link is never lost. */
                for (k16u v : n)
                {
                    if (!v) continue;
                    k16u a = QhlGetMinLabelArray(_table, v);
                    // Looked up again for each neighbour, as the previous link may have changed
                    // it. If labels 1 and 2 meet, entry 2 becomes 1; links lead to smaller labels,
                    // so a chain always ends.
                    k16u b = QhlGetMinLabelArray(_table, label);
                    if (a < b) _table[b] = a;
                    else if (b < a) _table[a] = b;
                }
            }
            // The cell keeps this provisional label until Resolve replaces it with its root.
            here[x + 1] = label;
            if (_created >= labelLimit) return false;
        }
        return true;
    }

    void Resolve()
    {
        // Flattens the chains first, so that one lookup per cell is enough: with 3 linked to 2 and
        // 2 to 1, entry 3 becomes 1. Entry 0 stays 0 and keeps the background.
        for (k16u l = _created; l >= 1; --l) _table[l] = QhlGetMinLabelArray(_table, l);
        kSize count = (_width + 2) * (_height + 2);
        for (kSize i = 0; i < count; ++i) _cells[i] = _table[_cells[i]];
    }

private:
    k16u* _cells;
    kSize _stride;
    kSize _width;
    kSize _height;
    k16u _created = 0;
    k16u _table[tableSize];
};

kStatus NewLabels(kSize width, kSize height, kArray2* labels)
{
    *labels = kNULL;
    return kArray2_Construct(labels, kTypeOf(k16u), height + 2, width + 2, kNULL);
}

/* Clamps a value computed in double into [lo, hi]; NaN goes to lo. */
double Clamp(double value, double lo, double hi)
{
    // Written as a negated test because comparisons with NaN are false; value < lo would let NaN
    // through to the integer casts.
    if (!(value >= lo)) return lo;
    if (value > hi) return hi;
    return value;
}

bool IsLabelArray(kArray2* labels)
{
    // At least 2 in both dimensions, so taking off the frame cannot drop an unsigned size below
    // zero.
    return labels && kObject_Is(*labels, kTypeOf(kArray2)) && kArray2_ItemType(*labels) == kTypeOf(k16u) &&
           kArray2_Length(*labels, 0) >= 2 && kArray2_Length(*labels, 1) >= 2;
}
}

k16u QhlGetMinLabelArray(const k16u* table, k16u label)
{
    while (table[label] != label) label = table[label];
    return label;
}

kStatus QhlLabelBlobsFromImage(kImage image, kArray2* labels)
{
    if (!labels || !kObject_Is(image, kTypeOf(kImage)) || kImage_PixelType(image) != kTypeOf(k8u))
        return kERROR_PARAMETER;
    kSize width = kImage_Width(image), height = kImage_Height(image);
    kStatus status = NewLabels(width, height, labels);
    if (status != kOK) return status;
    Labeller labeller(static_cast<k16u*>(kArray2_Data(*labels)), width, height);
    const k8u* pixels = static_cast<const k8u*>(kImage_Data(image));
    kSize stride = kImage_Stride(image);
    for (kSize y = 0; y < height; ++y)
    {
        const k8u* row = pixels + y * stride;
        if (!labeller.Row(y, [row](kSize x) { return row[x] != 0; })) break;
    }
    labeller.Resolve();
    return kOK;
}

kStatus QhlLabelBlobsFromRegion(QdkSurfaceInput input, const QdkRegion3d64f* region, kArray2* labels)
{
    if (!input || !region || !labels) return kERROR_PARAMETER;
    const kPoint3d64f* scale = QdkDataInfo_Scale(QdkInputItem_Info(input));
    const kPoint3d64f* offset = QdkInputItem_Offset(input);
    if (!scale || !offset) return kERROR_PARAMETER;
    double columns = (double)QdkSurfaceInput_ColumnCount(input);
    double rows = (double)QdkSurfaceInput_RowCount(input);

    /* The box in pixels, computed in double and clamped before it becomes an index; a zero
     * scale gives an empty box. */
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (scale->x != 0)
    {
        // The end is exclusive. With offset 10, scale 0.5, region x 12 and width 3, the start is 2
        // / 0.5 = 4 and the end 5 / 0.5 + 1 = 11, so columns 4 to 10 are used.
        x0 = Clamp(std::trunc((region->x - offset->x) / scale->x), 0, columns);
        x1 = Clamp(std::trunc((region->x + region->width - offset->x) / scale->x) + 1, 0, columns);
    }
    if (scale->y != 0)
    {
        y0 = Clamp(std::trunc((region->y - offset->y) / scale->y), 0, rows);
        y1 = Clamp(std::trunc((region->y + region->length - offset->y) / scale->y) + 1, 0, rows);
    }
    // A negative extent or scale can put the end before the start; the box is then made empty so
    // the unsigned subtraction below cannot wrap.
    if (x1 < x0) x0 = x1;
    if (y1 < y0) y0 = y1;
    kSize c0 = (kSize)x0, r0 = (kSize)y0;
    kSize width = (kSize)x1 - c0, height = (kSize)y1 - r0;

    kStatus status = NewLabels(width, height, labels);
    if (status != kOK) return status;
    // The array already exists here, so an empty box still yields a valid one with nothing but
    // background. This also avoids dividing by a zero z scale.
    if (width == 0 || height == 0 || scale->z == 0) return kOK;

    /* Raw limits held just outside the 16-bit heights rather than wrapped, so a range wholly
     * above or below them selects nothing. */
    double zLoValue = std::trunc((region->z - offset->z) / scale->z);
    double zHiValue = std::trunc((region->z + region->height - offset->z) / scale->z);
    if (std::isnan(zLoValue) || std::isnan(zHiValue)) return kOK;
    k32s zLo = (k32s)Clamp(zLoValue, -32769, 32768);
    k32s zHi = (k32s)Clamp(zHiValue, -32769, 32768);

    Labeller labeller(static_cast<k16u*>(kArray2_Data(*labels)), width, height);
    for (kSize y = 0; y < height; ++y)
    {
        const k16s* row = QdkSurfaceInput_RangeRowAt(input, r0 + y);
        // A row that is not available stays background, so it separates the blobs above and below
        // it.
        if (!row) continue;
        row += c0;
        if (!labeller.Row(y, [row, zLo, zHi](kSize x) {
                k16s h = row[x];
                // Null heights need their own test, since a low limit of -32768 or less would let
                // them in.
                return h != nullHeight && (k32s)h >= zLo && (k32s)h <= zHi;
            }))
            break;
    }
    labeller.Resolve();
    return kOK;
}

kStatus QhlGetBlobsAreaAndPerimeter(QdkSurfaceInput input, kArray2* labels, kArray1* records)
{
    if (!records || !IsLabelArray(labels)) return kERROR_PARAMETER;
    const kPoint3d64f* scale = QdkDataInfo_Scale(QdkInputItem_Info(input));
    if (!scale) return kERROR_PARAMETER;
    double sx = scale->x, sy = scale->y;

    /* counts[class][label] */
    static const int classes = 8;
    std::vector<k32u> counts(classes * measuredLimit, 0);
    kSize rows = kArray2_Length(*labels, 0), columns = kArray2_Length(*labels, 1);
    const k16u* cells = static_cast<const k16u*>(kArray2_Data(*labels));
    k16u largest = 0;
    // Windows overlap by one cell and include the frame, so each pixel is seen by four of them.
    for (kSize r = 0; r + 1 < rows; ++r)
    {
        const k16u* top = cells + r * columns;
        const k16u* bottom = top + columns;
        for (kSize c = 0; c + 1 < columns; ++c)
        {
            // Cells of a 2x2 window all touch, so in a resolved array the set ones share a label
            // and the maximum simply picks it over zeros.
            k16u tl = top[c], tr = top[c + 1], bl = bottom[c], br = bottom[c + 1];
            k16u m = tl;
            if (tr > m) m = tr;
            if (bl > m) m = bl;
            if (br > m) m = br;
            if (m < 1 || m >= measuredLimit) continue;
            int pattern = (tl ? 1 : 0) | (tr ? 2 : 0) | (bl ? 4 : 0) | (br ? 8 : 0);
            ++counts[QHLBITQUAD[pattern] * measuredLimit + m];
            if (m > largest) largest = m;
        }
    }
    auto count = [&counts](int cls, k16u label) { return (double)counts[cls * measuredLimit + label]; };

    kSize used = 0;
    // Counts the labels in use first, to size the array; a label merged into a smaller one has no
    // counts and takes no item.
    for (k16u l = 0; l <= largest; ++l)
        for (int cls : {1, 3, 4, 5, 6, 7})
            if (counts[cls * measuredLimit + l])
            {
                ++used;
                break;
            }

    *records = kNULL;
    kStatus status = kArray1_Construct(records, kBytes_GetType(sizeof(QhlBlobRecord)), used, kNULL);
    if (status != kOK) return status;
    QhlBlobRecord* out = static_cast<QhlBlobRecord*>(kArray1_Data(*records));
    kSize written = 0;
    k32f pixelArea = (k32f)(sx * sy);
    // Half the pixel diagonal, the length of a cut corner: scales 3 and 4 give sqrt(2.25 + 4) =
    // 2.5.
    double d = (double)(k32f)std::sqrt((sx / 2) * (sx / 2) + (sy / 2) * (sy / 2));
    for (k16u l = 0; l <= largest && written < used; ++l)
    {
        double one = count(1, l), three = count(3, l), four = count(4, l);
        double diag = count(5, l), hpair = count(6, l), vpair = count(7, l);
        // Each class adds its share of a pixel. Two pixels side by side give four single-cell
        // windows and two of class 6: 0.25 * 4 + 0.5 * 2 = 2 pixels. With scales 3 and 4 the area
        // is 24 and the perimeter 2 * 3 + 4 * 2.5 = 16.
        k32f area = pixelArea * (k32f)(0.5 * (hpair + vpair) + 0.25 * one + 0.125 * 7 * three + four + 0.25 * 3 * diag);
        if (area == 0) continue;
        out[written].perimeter = (k32f)(vpair * sy + hpair * sx + (one + three + 2 * diag) * d);
        out[written].area = area;
        out[written].label = l;
        ++written;
    }
    return kOK;
}

kStatus QhlOnePixelPerBlob(kImage image, kArray2* labels)
{
    if (!IsLabelArray(labels) || !kObject_Is(image, kTypeOf(kImage)) || kImage_PixelType(image) != kTypeOf(k8u))
        return kERROR_PARAMETER;
    kSize columns = kArray2_Length(*labels, 1);
    kSize width = columns - 2, height = kArray2_Length(*labels, 0) - 2;
    if (kImage_Width(image) != width || kImage_Height(image) != height) return kERROR_PARAMETER;

    // One flag for every k16u value, so no label needs a range check.
    std::vector<bool> met(65536, false);
    const k16u* cells = static_cast<const k16u*>(kArray2_Data(*labels));
    k8u* pixels = static_cast<k8u*>(kImage_Data(image));
    kSize stride = kImage_Stride(image);
    for (kSize y = 0; y < height; ++y)
    {
        const k16u* row = cells + (y + 1) * columns + 1;
        k8u* out = pixels + y * stride;
        for (kSize x = 0; x < width; ++x)
        {
            k16u label = row[x];
            // The old pixel is never read, so the image may be the one the labels were made from.
            out[x] = 0;
            if (label && !met[label])
            {
                met[label] = true;
                out[x] = 255;
            }
        }
    }
    return kOK;
}
