/*
 * Moves height and intensity data between platform surfaces, images and arrays and OpenCV
 * matrices, and draws pixel contours and rectangles as graphics in mm. Heights cross over by
 * flipping the sign bit, so the null height becomes 0 in a matrix and turns back into null on the
 * way out. Functions that create an image or array hand it to the caller, while temporary lists
 * and images are destroyed before returning. The last two functions work on height arrays
 * directly, one filling an array from the tool's current input and the other listing the valid
 * cells of a box.
 */
#include "QdkCvUtils.h"

#include <QdkHelperLib/QhlGraphicUtils.h>
#include <QdkHelperLib/QhlImageUtils.h>
#include <QdkHelperLib/QhlInputUtils.h>
#include <Qdk/QdkToolInput.h>
#include <kApi/kArray2.h>
#include <kApi/kArrayList.h>
#include <kApi/kImage.h>
#include <kW3d/kW3dTransform3d.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Adding 7 before the whole division rounds up: 13 gives 20 / 8 * 8 = 16, while 8 stays 8 and 0
// stays 0.
inline kSize RoundUp8(kSize n)
{
    return (n + 7) / 8 * 8;
}

/* m as a CV_16UC1 / CV_8UC1 matrix of rows x columns with data, reallocated when it is not. */
void Shape(cv::Mat& m, int rows, int columns, int type)
{
    // A matrix that already fits keeps its buffer, so other matrix headers sharing that buffer see
    // the new contents too.
    if (m.dims != 2 || m.type() != type || m.rows != rows || m.cols != columns || !m.data) m.create(rows, columns, type);
}

kStatus AddContourPoints(kArrayList list, const std::vector<cv::Point>& contour, const kPoint3d64f& scale,
                         const kPoint3d64f& offset)
{
    for (const cv::Point& p : contour)
    {
        // The pixel index is scaled and then shifted: x 4 with scale 0.5 and offset 10 lands at 12
        // mm.
        const kPoint3d64f point{offset.x + p.x * scale.x, offset.y + p.y * scale.y, 0.0};
        const kStatus status = kArrayList_Add(list, &point);
        if (status != kOK) return status;
    }
    return kOK;
}
}

kStatus QdkCvUtils_GetMatFromSurfaceInput(QdkSurfaceInput item, cv::Mat& m)
{
    const int rows = (int)QdkSurfaceInput_RowCount(item);
    const int columns = (int)QdkSurfaceInput_ColumnCount(item);
    Shape(m, rows, columns, CV_16UC1);
    // Rows without data are skipped below, and the 0 set here is the unsigned form of the null
    // height. A reused matrix would otherwise keep old heights there.
    m.setTo(0);
    for (int r = 0; r < rows; ++r)
    {
        const k16s* source = QdkSurfaceInput_RangeRowAt(item, (kSize)r);
        if (!source) continue;
        k16u* target = m.ptr<k16u>(r);
        // Flipping the sign bit is h + 32768 modulo 65536.
        for (int c = 0; c < columns; ++c) target[c] = (k16u)((k16u)source[c] ^ 0x8000u);
    }
    return kOK;
}

kStatus QdkCvUtils_GetMatFromIntensityInput(QdkSurfaceInput item, cv::Mat& m)
{
    const int rows = (int)QdkSurfaceInput_RowCount(item);
    const int columns = (int)QdkSurfaceInput_ColumnCount(item);
    Shape(m, rows, columns, CV_8UC1);
    m.setTo(0);
    // Row 0 stands for the whole image: without it the surface counts as having no intensity, and
    // the zeros are a valid result.
    if (!QdkSurfaceInput_IntensityRowAt(item, 0)) return kOK;
    for (int r = 0; r < rows; ++r)
    {
        const k8u* source = QdkSurfaceInput_IntensityRowAt(item, (kSize)r);
        if (source) std::memcpy(m.ptr<k8u>(r), source, (size_t)columns);
    }
    return kOK;
}

kImage QdkCvUtils_GetImageFromMat(const cv::Mat& m)
{
    kType pixelType = kNULL;
    if (m.type() == CV_8UC1) pixelType = kTypeOf(k8u);
    else if (m.type() == CV_16UC1) pixelType = kTypeOf(k16u);
    else return kNULL;
    if (m.dims != 2) return kNULL;

    kImage image = kNULL;
    if (kImage_Construct(&image, pixelType, RoundUp8((kSize)m.cols), RoundUp8((kSize)m.rows), kNULL) != kOK) return kNULL;
    // The padding and the matrix area start at 0; only the matrix area is overwritten below.
    if (kImage_Zero(image) != kOK)
    {
        kObject_Destroy(image);
        return kNULL;
    }
    // Copied row by row because the padded image rows are longer than the matrix rows: 13 columns
    // of 16 bits copy 26 bytes into a row 16 pixels wide.
    const size_t rowBytes = (size_t)m.cols * m.elemSize();
    for (int r = 0; r < m.rows; ++r) std::memcpy(kImage_RowAt(image, (kSize)r), m.ptr(r), rowBytes);
    return image;
}

kArray2 QdkCvUtils_GetkArray2FromMat(const cv::Mat& m)
{
    if (m.dims != 2 || (m.type() != CV_8UC1 && m.type() != CV_16UC1)) return kNULL;
    const bool heights = m.type() == CV_16UC1;
    const kSize rows = RoundUp8((kSize)m.rows), columns = RoundUp8((kSize)m.cols);

    kArray2 array = kNULL;
    if (kArray2_Construct(&array, heights ? kTypeOf(k16s) : kTypeOf(k8u), rows, columns, kNULL) != kOK) return kNULL;

    if (heights)
    {
        k16s* data = static_cast<k16s*>(kArray2_Data(array));
        // The padding reads as no data rather than as the height 0.
        std::fill(data, data + rows * columns, k16S_NULL);
        for (int r = 0; r < m.rows; ++r)
        {
            // Reverses the conversion of GetMatFromSurfaceInput: 0 becomes the null height, 32768
            // becomes 0 and 65535 becomes 32767.
            const k16u* source = m.ptr<k16u>(r);
            k16s* target = data + (kSize)r * columns;
            for (int c = 0; c < m.cols; ++c) target[c] = (k16s)(k16u)(source[c] ^ 0x8000u);
        }
    }
    else
    {
        k8u* data = static_cast<k8u*>(kArray2_Data(array));
        std::memset(data, 0, rows * columns);
        // The target advances by the padded width, the source by the matrix's own row step.
        for (int r = 0; r < m.rows; ++r) std::memcpy(data + (kSize)r * columns, m.ptr<k8u>(r), (size_t)m.cols);
    }
    return array;
}

kStatus QdkCvUtils_ResizeMat(cv::Mat& m, k64f a, k64f b, k64f* pixelSize)
{
    // A zero or negative spacing has no square pixel.
    if (!(a > 0.0) || !(b > 0.0) || !std::isfinite(a) || !std::isfinite(b) || m.empty()) return kERROR_PARAMETER;

    // Only the axis with the coarser spacing is stretched, so no pixels are dropped. With a = 1, b
    // = 2 and 100 rows, the result has 200 rows at spacing 1 and unchanged columns.
    int rows = m.rows, columns = m.cols;
    if (a <= b) rows = (int)std::trunc(m.rows * b / a);
    else columns = (int)std::trunc(m.cols * a / b);
    if (rows < 1 || columns < 1) return kERROR_PARAMETER;

    try
    {
        // Resizing into a separate matrix leaves m untouched if OpenCV throws.
        cv::Mat resized;
        cv::resize(m, resized, cv::Size(columns, rows), 0.0, 0.0, cv::INTER_LINEAR);
        m = resized;
    }
    catch (const cv::Exception&)
    {
        return kERROR_PARAMETER;
    }
    // Written on success only, and the caller may pass null when the size is not wanted.
    if (pixelSize) *pixelSize = std::min(a, b);
    return kOK;
}

kStatus QdkCvUtils_DrawContours(kObject tool, const std::vector<std::vector<cv::Point>>& contours, kPoint3d64f scale,
                                kPoint3d64f offset, QdkGraphic graphic, int index, k32f size, k32u colour)
{
    kArrayList list = kNULL;
    // All contours go into this one list, so they share a single graphic index, size and colour.
    // The 200 is only a starting capacity.
    kStatus status = kArrayList_Construct(&list, kTypeOf(kPoint3d64f), 200, kObject_Alloc(tool));
    if (status != kOK) return status;
    for (const std::vector<cv::Point>& contour : contours)
    {
        status = AddContourPoints(list, contour, scale, offset);
        if (status != kOK) break;
    }
    if (status == kOK) status = QhlGraphicAddPoints(tool, graphic, index, size, colour, list);
    // Reached after a failed point as well, so the list is released on every path, and nothing is
    // drawn from a partial list.
    kObject_Destroy(list);
    return status;
}

kStatus QdkCvUtils_DrawContour(kObject tool, const std::vector<cv::Point>& contour, kPoint3d64f scale, kPoint3d64f offset,
                               QdkGraphic graphic, int index, k32f size, k32u colour)
{
    kArrayList list = kNULL;
    kStatus status = kArrayList_Construct(&list, kTypeOf(kPoint3d64f), 200, kObject_Alloc(tool));
    if (status != kOK) return status;
    status = AddContourPoints(list, contour, scale, offset);
    if (status == kOK) status = QhlGraphicAddPoints(tool, graphic, index, size, colour, list);
    kObject_Destroy(list);
    return status;
}

kStatus QdkCvUtils_DrawBoundingRect(kObject tool, const QhlInputData* data, const cv::Rect& rect, QdkGraphic graphic,
                                    int index, k32f size, k32u colour)
{
    if (!data) return kERROR_PARAMETER;
    // Position takes scale and offset, size takes scale only: x 4 and width 10 with scale 0.5 and
    // offset 5 give a box starting at 7 that is 5 wide.
    const QdkRegion3d64f box{data->offsetX + rect.x * data->scaleX,
                             data->offsetY + rect.y * data->scaleY,
                             0.0,
                             rect.width * data->scaleX,
                             rect.height * data->scaleY,
                             0.0,
                             0.0};
    // The box is already in mm coordinates, so its outline needs no further transform.
    kW3dTransform3d identity;
    kStatus status = kW3dTransform3d_Identity(&identity);
    if (status != kOK) return status;

    kArrayList list = kNULL;
    status = QhlGetRegionContour(tool, box, &identity, &list);
    if (status == kOK) status = QhlGraphicAddPoints(tool, graphic, index, size, colour, list);
    // The list can still be null when building the outline failed.
    if (list) kObject_Destroy(list);
    return status;
}

kStatus QdkCvUtils_SaveMatToPng(const cv::Mat& m, const kChar* path)
{
    // The file shows the padded image, so a matrix of 13 columns by 5 rows is saved as 16 by 8.
    kImage image = QdkCvUtils_GetImageFromMat(m);
    if (!image) return kERROR_PARAMETER;
    const kStatus status = QhlImageSavePng(image, path);
    kObject_Destroy(image);
    return status;
}

kStatus finch_SurfaceInputToArray2(QdkTool tool, kArray2* array)
{
    if (!tool || !array) return kERROR_PARAMETER;
    finch self = reinterpret_cast<finch>(tool);
    // The handle must be null or a live array on entry, since whatever it holds is destroyed.
    // Clearing it afterwards avoids a dangling handle if the construction fails.
    if (*array)
    {
        kObject_Destroy(*array);
        *array = kNULL;
    }
    const kSize rows = self->rows, columns = self->columns;
    kStatus status = kArray2_Construct(array, kTypeOf(k16s), rows, columns, QdkTool_Alloc(tool));
    if (status != kOK) return status;

    k16s* data = static_cast<k16s*>(kArray2_Data(*array));
    for (kSize r = 0; r < rows; ++r)
    {
        // Without an input item, or for a row without data, the cells become null, so every cell
        // of the new array is set. The rows and columns stored in the tool must match the item,
        // because a full row is copied unchecked.
        const k16s* row = self->inputItem ? QdkSurfaceInput_RangeRowAt(self->inputItem, r) : kNULL;
        if (row) std::memcpy(data + r * columns, row, columns * sizeof(k16s));
        else std::fill(data + r * columns, data + (r + 1) * columns, k16S_NULL);
    }
    return kOK;
}

kStatus finch_GetPixelsFromRegion(QdkTool, kArray2 heights, const QhlRect3d32s* box, kArrayList list)
{
    if (!heights || !box || !list || kArray2_ItemType(heights) != kTypeOf(k16s) ||
        kArrayList_ItemType(list) != kTypeOf(kPoint3d32s))
    {
        return kERROR_PARAMETER;
    }
    // The box edges are added in 64 bits so that position plus size cannot overflow. For 5
    // columns, x -3 with width 10 is clipped to cells 0 to 4. A box wholly outside leaves an empty
    // range, adds nothing and still succeeds.
    const k64s rows = (k64s)kArray2_Length(heights, 0), columns = (k64s)kArray2_Length(heights, 1);
    // Only the part of the box inside the array is read.
    const k64s y0 = std::max<k64s>(box->y, 0), y1 = std::min<k64s>((k64s)box->y + box->length, rows);
    const k64s x0 = std::max<k64s>(box->x, 0), x1 = std::min<k64s>((k64s)box->x + box->width, columns);
    const k16s* data = static_cast<const k16s*>(kArray2_Data(heights));
    for (k64s y = y0; y < y1; ++y)
    {
        const k16s* row = data + y * columns;
        for (k64s x = x0; x < x1; ++x)
        {
            if (row[x] == k16S_NULL) continue;
            const kPoint3d32s point{(k32s)x, (k32s)y, (k32s)row[x]};
            const kStatus status = kArrayList_Add(list, &point);
            // Points appended before the failure remain in the list.
            if (status != kOK) return status;
        }
    }
    return kOK;
}
