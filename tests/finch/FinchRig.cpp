/*
 * Builds the synthetic height maps and the per-test environment that the finch tests share. Rotate
 * and Inside are plain geometry on polygons, and MakeMap samples a predicate on (x, y) into raw
 * heights. The fixture moves the platform's user root to a fresh temporary folder before the log
 * capture begins, and undoes both in reverse order.
 */
#include "finch/FinchRig.h"

#include <kApi/kPath.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace FinchTest
{
Polygon Rotate(const Polygon& polygon, double cx, double cy, double degrees)
{
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    Polygon out;
    for (const auto& p : polygon)
    {
        const double x = p.first - cx, y = p.second - cy;
        out.emplace_back(cx + c * x - s * y, cy + s * x + c * y);
    }
    return out;
}

bool Inside(const Polygon& polygon, double x, double y)
{
    bool inside = false;
    // j trails i by one, starting at the last vertex, so the closing edge is tested too. An empty
    // polygon wraps size() - 1 but never enters the loop.
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
    {
        const double xi = polygon[i].first, yi = polygon[i].second, xj = polygon[j].first, yj = polygon[j].second;
        // The y comparison skips a horizontal edge before yj - yi could divide by zero, and it
        // counts a vertex shared by two rising edges once, not twice.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

QdkHost::HeightMap MakeMap(kSize columns, kSize rows, double cell, kPoint3d64f offset,
                           const std::function<bool(double, double)>& valid, k16s raw)
{
    QdkHost::HeightMap map;
    map.columns = columns;
    map.rows = rows;
    map.scale = kPoint3d64f{cell, cell, 0.001};
    map.offset = offset;
    map.heights.resize(columns * rows);
    for (kSize r = 0; r < rows; ++r)
        for (kSize c = 0; c < columns; ++c)
            map.heights[r * columns + c] = valid(offset.x + c * cell, offset.y + r * cell) ? raw : k16S_NULL;
    return map;
}

void FinchFixture::SetUp()
{
    char pattern[] = "/tmp/finch-user-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _userDir = pattern;
    ASSERT_EQ(kPath_SetUserRoot(_userDir.c_str()), kOK);
    _log = std::make_unique<QdkTestRig::LogCapture>();
}

void FinchFixture::TearDown()
{
    _log.reset();
    kPath_SetUserRoot(kNULL);
    std::error_code ignored;
    std::filesystem::remove_all(_userDir, ignored);
}

std::vector<std::string> FinchFixture::UserFiles() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(_userDir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
}
