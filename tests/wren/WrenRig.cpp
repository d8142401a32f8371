/*
 * Builds synthetic height maps by sampling a function of x and y at each cell.
 */
#include "wren/WrenRig.h"

#include <cmath>

namespace WrenTest
{
QdkHost::HeightMap MakeMap(kSize columns, kSize rows, kPoint3d64f offset, const std::function<double(double, double)>& z)
{
    QdkHost::HeightMap map;
    map.columns = columns;
    map.rows = rows;
    map.scale = kPoint3d64f{0.1, 0.1, 0.001};
    map.offset = offset;
    map.heights.resize(columns * rows);
    for (kSize r = 0; r < rows; ++r)
    {
        for (kSize c = 0; c < columns; ++c)
        {
            const double value = z(offset.x + c * map.scale.x, offset.y + r * map.scale.y);
            // Rounds to the nearest unit: 0.2 mm below offset.z gives -200. Heights must stay
            // within about 32.767 mm of offset.z to fit k16s.
            map.heights[r * columns + c] =
                std::isnan(value) ? k16S_NULL : static_cast<k16s>(std::lround((value - offset.z) / map.scale.z));
        }
    }
    return map;
}

std::function<double(double, double)> Hole(double cx, double cy, double r, double depth, double level)
{
    return [=](double x, double y) {
        // A point exactly at radius r belongs to the plate.
        if (std::hypot(x - cx, y - cy) < r) return depth < 0 ? std::nan("") : level - depth;
        return level;
    };
}
}
