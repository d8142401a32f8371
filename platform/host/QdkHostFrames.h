/* Height maps that the host feeds to tools: read from 16-bit PNG files or generated. */
#ifndef QDK_HOST_FRAMES_H
#define QDK_HOST_FRAMES_H

#include <kApi/kApiDef.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace QdkHost
{
/* Every failure the host reports to its user. */
class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/* The grid of a uniform surface: its size, scale and offset. */
struct SurfaceGrid
{
    kSize columns = 0;
    kSize rows = 0;
    kPoint3d64f scale{0.1, 0.1, 0.001};
    kPoint3d64f offset{0.0, 0.0, 0.0};
};

/* A uniform surface: raw 16-bit heights row by row (k16S_NULL is no data); a cell (c, r) with
 * raw height h lies at x = offset.x + c * scale.x, y = offset.y + r * scale.y,
 * z = offset.z + h * scale.z. */
struct HeightMap
{
    kSize columns = 0;
    kSize rows = 0;
    std::vector<k16s> heights;
    kPoint3d64f scale{0.1, 0.1, 0.001};
    kPoint3d64f offset{0.0, 0.0, 0.0};

    k16s At(kSize column, kSize row) const { return heights[row * columns + column]; }
    SurfaceGrid Grid() const { return SurfaceGrid{columns, rows, scale, offset}; }
};

/* Scale and offset that the user gave; unset parts keep the source's defaults. */
struct GridOptions
{
    bool hasScale = false;
    kPoint3d64f scale{0.1, 0.1, 0.001};
    bool hasOffset = false;
    kPoint3d64f offset{0.0, 0.0, 0.0};
};

/* A 16-bit greyscale PNG: sample v is the raw height v - 32768, so 0 is no data. Default scale
 * 0.1, 0.1, 0.001 mm; the default offset centres the grid on x = y = 0 (columns * scale.x / 2
 * to the left), z offset 0. */
HeightMap LoadPngHeightMap(const std::string& path, const GridOptions& grid);

/* Writes a height map as such a PNG (for tests and sample files). */
void SavePngHeightMap(const std::string& path, const HeightMap& map);

/* A generated scene, "kind[:key=value,...]", with lengths in mm:
 *   plane   width=100 length=100 z=0 tiltx=0 tilty=0 (degrees; the height rises along +x / +y)
 *   step    width=100 length=100 z=0 height=1 at=0.5 (fraction of the width where the raised part starts)
 *   hole    width=100 length=100 z=0 radius=10 depth=2 null=0 (1: the hole has no data)
 *   spikes  width=100 length=100 z=0 count=20 height=5 seed=1
 * The grid is centred on x = y = 0 unless an offset is given. Bad text, a scale or offset out of
 * range and a grid of more than kMaxCells cells throw Error. */
HeightMap MakeScene(const std::string& sceneText, const GridOptions& grid);
struct SceneSpec;
HeightMap MakeScene(const SceneSpec& scene, const GridOptions& grid);
/* The grid such a scene has, without its heights. */
SurfaceGrid SceneGrid(const SceneSpec& scene, const GridOptions& grid);

namespace Plain
{
/* The scene built cell by cell from its formulas: what MakeScene must give, cell for cell. */
HeightMap MakeScene(const SceneSpec& scene, const GridOptions& grid);
}

/* The scene kinds, for help texts. */
const std::vector<std::string>& SceneKinds();
}

#endif
