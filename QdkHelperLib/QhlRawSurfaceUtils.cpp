// Walks a raw surface row by row, sums the x and y steps between neighbouring valid points in
// 64-bit integers, and turns each sum into a rounded mean.
#define QO_SOURCE_PATH "QdkHelperLib/QhlRawSurfaceUtils"

#include <QdkHelperLib/QhlRawSurfaceUtils.h>

#include <Qdk/QdkToolInput.h>
#include <Qo/QoException.h>

#include <cmath>
#include <cstdint>

namespace
{
/* Half away from zero, saturated to the int range. */
int RoundMean(k64s sum, k64u count)
{
    k64f mean = static_cast<k64f>(sum) / static_cast<k64f>(count);
    // A sum of 5 over 2 pairs is 2.5 and gives 3, and -2.5 gives -3; a mean of 0 takes the second
    // branch and still gives 0.
    k64f rounded = mean > 0 ? std::trunc(mean + 0.5) : std::trunc(mean - 0.5);
    if (rounded >= 2147483647.0) return INT32_MAX;
    if (rounded <= -2147483648.0) return INT32_MIN;
    return static_cast<int>(rounded);
}
}

void QhlRawSurfaceAverageSpacingXAndY(QdkRawSurfaceInput input, int& spacingX, int& spacingY)
{
    const kSize columns = QdkRawSurfaceInput_ColumnCount(input);
    const kSize rows = QdkRawSurfaceInput_RowCount(input);
    k64s sumX = 0, sumY = 0;
    k64u countX = 0, countY = 0;

    if (rows >= 2 && columns >= 2)
    {
        // The lower row of one pass becomes the upper row of the next, so each row is fetched
        // once.
        const kPoint3d16s* below = QdkRawSurfaceInput_RangeRowAt(input, 0);
        for (kSize r = 0; r + 1 < rows; ++r)
        {
            const kPoint3d16s* here = below;
            below = QdkRawSurfaceInput_RangeRowAt(input, r + 1);
            // A missing row ends the whole scan; the means then come from the pairs summed before
            // it.
            if (!here || !below) break;
            for (kSize c = 0; c + 1 < columns; ++c)
            {
                const kPoint3d16s& p = here[c];
                if (p.z == k16S_NULL) continue;
                if (here[c + 1].z != k16S_NULL)
                {
                    sumX += here[c + 1].x - p.x;
                    ++countX;
                }
                if (below[c].z != k16S_NULL)
                {
                    sumY += below[c].y - p.y;
                    ++countY;
                }
            }
        }
    }

    if (countX == 0) QoThrow(kERROR_NOT_FOUND);
    spacingX = RoundMean(sumX, countX);
    if (countY == 0) QoThrow(kERROR_NOT_FOUND);
    spacingY = RoundMean(sumY, countY);
}
