#include "QdkHostFrames.h"
#include "QdkHostParse.h"
#include "QdkHostText.h"

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace QdkHost
{
namespace
{
const double kPi = 3.14159265358979323846;

k16s ToRaw(double z, const HeightMap& map)
{
    const double raw = std::round((z - map.offset.z) / map.scale.z);
    return static_cast<k16s>(std::clamp(raw, -32767.0, 32767.0));
}

Sidecar ReadSidecar(const std::string& path)
{
    const std::string txt = std::filesystem::path(path).replace_extension(".txt").string();
    std::error_code error;
    // A map that is itself named .txt has no text file beside it.
    if (txt == path || !std::filesystem::exists(txt, error)) return Sidecar();
    std::ifstream in(txt, std::ios::binary);
    std::string text(kMaxSidecarBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    if (in.bad() || (!in && !in.eof())) throw Error("cannot read \"" + txt + "\"");
    text.resize(static_cast<std::size_t>(in.gcount()));
    return ParseSidecar(text, "\"" + txt + "\"");
}

void CheckGrid(const GridOptions& grid, const std::string& what)
{
    if (grid.hasScale) CheckScale(grid.scale, what);
    if (grid.hasOffset) CheckOffset(grid.offset, what);
}
}

HeightMap LoadPngHeightMap(const std::string& path, const GridOptions& grid)
{
    CheckGrid(grid, "image \"" + path + "\"");
    std::vector<unsigned char> file;
    if (lodepng::load_file(file, path) != 0 || file.empty())
    {
        throw Error("cannot read image \"" + path + "\"");
    }

    unsigned width = 0;
    unsigned height = 0;
    lodepng::State state;
    unsigned error = lodepng_inspect(&width, &height, &state, file.data(), file.size());
    if (error == 0 && (state.info_png.color.colortype != LCT_GREY || state.info_png.color.bitdepth != 16))
    {
        throw Error("image \"" + path + "\" is not a 16-bit greyscale PNG");
    }
    if (error == 0 && static_cast<double>(width) * height > kMaxCells)
    {
        throw Error("image \"" + path + "\" of " + std::to_string(width) + " x " + std::to_string(height) +
                    " cells is too large (at most 67108864 cells)");
    }
    state.info_raw.colortype = LCT_GREY;
    state.info_raw.bitdepth = 16;
    std::vector<unsigned char> pixels;
    if (error == 0) error = lodepng::decode(pixels, width, height, state, file);
    if (error != 0)
    {
        throw Error("cannot decode image \"" + path + "\": " + lodepng_error_text(error));
    }
    if (width == 0 || height == 0)
    {
        throw Error("image \"" + path + "\" is empty");
    }

    // A .txt beside the map gives its scale and offset; the command line's win.
    const Sidecar sidecar = ReadSidecar(path);
    HeightMap map;
    map.columns = width;
    map.rows = height;
    if (sidecar.hasScale) map.scale = sidecar.scale;
    if (grid.hasScale) map.scale = grid.scale;
    // Centred on x = y = 0 as scenes are, so that a tool's default region, centred there too,
    // covers the map.
    map.offset = grid.hasOffset ? grid.offset
                 : sidecar.hasOffset ? sidecar.offset
                                : kPoint3d64f{-(static_cast<double>(map.columns) * map.scale.x) / 2,
                                              -(static_cast<double>(map.rows) * map.scale.y) / 2, 0.0};
    map.heights.resize(map.columns * map.rows);
    for (kSize i = 0; i < map.heights.size(); ++i)
    {
        // Big-endian samples; 0 maps to the null height.
        const int sample = (pixels[2 * i] << 8) | pixels[2 * i + 1];
        map.heights[i] = static_cast<k16s>(sample - 32768);
    }
    return map;
}

void SavePngHeightMap(const std::string& path, const HeightMap& map)
{
    std::vector<unsigned char> pixels(map.heights.size() * 2);
    for (kSize i = 0; i < map.heights.size(); ++i)
    {
        const unsigned sample = static_cast<unsigned>(map.heights[i] + 32768);
        pixels[2 * i] = static_cast<unsigned char>(sample >> 8);
        pixels[2 * i + 1] = static_cast<unsigned char>(sample & 0xFF);
    }
    // 16-bit grey whatever the samples: left to choose, the encoder writes fewer bits for maps
    // whose samples fit them, and the loader refuses those.
    lodepng::State state;
    state.encoder.auto_convert = 0;
    state.info_png.color.colortype = LCT_GREY;
    state.info_png.color.bitdepth = 16;
    state.info_raw.colortype = LCT_GREY;
    state.info_raw.bitdepth = 16;
    std::vector<unsigned char> png;
    unsigned error = lodepng::encode(png, pixels, static_cast<unsigned>(map.columns), static_cast<unsigned>(map.rows), state);
    if (error == 0) error = lodepng::save_file(png, path);
    if (error != 0)
    {
        throw Error("cannot write image \"" + path + "\": " + lodepng_error_text(error));
    }
}

HeightMap MakeScene(const std::string& sceneText, const GridOptions& grid)
{
    return MakeScene(ParseScene(sceneText), grid);
}

SurfaceGrid SceneGrid(const SceneSpec& scene, const GridOptions& grid)
{
    const std::string& kind = scene.kind;
    CheckGrid(grid, "scene " + kind);
    SurfaceGrid g;
    if (grid.hasScale) g.scale = grid.scale;
    const double width = scene.values.at("width");
    const double length = scene.values.at("length");
    if (!(width > 0) || !(length > 0) || !std::isfinite(width) || !std::isfinite(length))
    {
        throw Error("scene " + kind + ": width and length must be positive");
    }
    const double columns = std::round(width / g.scale.x);
    const double rows = std::round(length / g.scale.y);
    if (!(columns >= 1) || !(rows >= 1) || !(columns * rows <= kMaxCells))
    {
        throw Error("scene " + kind + ": the grid of " + FormatNumber(columns) + " x " + FormatNumber(rows) +
                    " cells is empty or too large (at most 67108864 cells)");
    }
    g.columns = static_cast<kSize>(columns);
    g.rows = static_cast<kSize>(rows);
    g.offset = grid.hasOffset ? grid.offset : kPoint3d64f{-width / 2, -length / 2, 0.0};
    return g;
}

namespace
{
HeightMap EmptyMap(const SurfaceGrid& g)
{
    HeightMap map;
    map.columns = g.columns;
    map.rows = g.rows;
    map.scale = g.scale;
    map.offset = g.offset;
    map.heights.assign(map.columns * map.rows, 0);
    return map;
}

/* Spikes drawn over a filled map by a fixed generator, so that a seed gives the same scene
 * everywhere. */
void AddSpikes(HeightMap& map, const std::map<std::string, double>& values)
{
    k64u state = static_cast<k64u>(values.at("seed")) * 6364136223846793005ULL + 1442695040888963407ULL;
    const long count = std::lround(std::max(0.0, values.at("count")));
    const k16s raw = ToRaw(values.at("z") + values.at("height"), map);
    for (long i = 0; i < count; ++i)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const kSize cell = static_cast<kSize>((state >> 17) % map.heights.size());
        map.heights[cell] = raw;
    }
}

/* ToRaw without the library's round: truncate, then step away from zero at a half. Exact for
 * every finite value (the fraction v - t is exact for |v| < 2^15). */
inline k16s ToRawFast(double z, double offsetZ, double scaleZ)
{
    double v = (z - offsetZ) / scaleZ;
    v = v < -32767.0 ? -32767.0 : (v > 32767.0 ? 32767.0 : v);
    int t = static_cast<int>(v);
    const double f = v - t;
    t += (f >= 0.5) - (f <= -0.5);
    return static_cast<k16s>(t);
}
}

HeightMap Plain::MakeScene(const SceneSpec& scene, const GridOptions& grid)
{
    std::map<std::string, double> values = scene.values;
    const std::string& kind = scene.kind;
    HeightMap map = EmptyMap(SceneGrid(scene, grid));
    const double width = values["width"];
    const double length = values["length"];
    const double z0 = values["z"];
    const double centreX = map.offset.x + width / 2;
    const double centreY = map.offset.y + length / 2;
    for (kSize r = 0; r < map.rows; ++r)
    {
        const double y = map.offset.y + r * map.scale.y;
        for (kSize c = 0; c < map.columns; ++c)
        {
            const double x = map.offset.x + c * map.scale.x;
            double z = z0;
            bool isNull = false;
            if (kind == "plane")
            {
                z = z0 + std::tan(values["tiltx"] * kPi / 180) * (x - centreX) +
                    std::tan(values["tilty"] * kPi / 180) * (y - centreY);
            }
            else if (kind == "step")
            {
                if (x >= map.offset.x + values["at"] * width) z = z0 + values["height"];
            }
            else if (kind == "hole")
            {
                if (std::hypot(x - centreX, y - centreY) < values["radius"])
                {
                    z = z0 - values["depth"];
                    isNull = values["null"] != 0;
                }
            }
            map.heights[r * map.columns + c] = isNull ? k16S_NULL : ToRaw(z, map);
        }
    }
    if (kind == "spikes") AddSpikes(map, values);
    return map;
}

/* The same cells as the plain builder: every height from the same expression in the same order,
 * with what does not change along a row or a column worked out once. */
HeightMap MakeScene(const SceneSpec& scene, const GridOptions& grid)
{
    const std::map<std::string, double>& values = scene.values;
    const std::string& kind = scene.kind;
    HeightMap map = EmptyMap(SceneGrid(scene, grid));
    const kSize columns = map.columns;
    const double width = values.at("width");
    const double length = values.at("length");
    const double z0 = values.at("z");
    const double centreX = map.offset.x + width / 2;
    const double centreY = map.offset.y + length / 2;
    const double offsetZ = map.offset.z;
    const double scaleZ = map.scale.z;
    k16s* cells = map.heights.data();

    std::vector<double> xs(columns);
    for (kSize c = 0; c < columns; ++c) xs[c] = map.offset.x + c * map.scale.x;
    auto rowY = [&](kSize r) { return map.offset.y + r * map.scale.y; };

    if (kind == "plane")
    {
        const double tx = std::tan(values.at("tiltx") * kPi / 180);
        const double ty = std::tan(values.at("tilty") * kPi / 180);
        // z0 + tx * (x - cx) is the left-hand sum of every cell of column c.
        std::vector<double> alongX(columns);
        for (kSize c = 0; c < columns; ++c) alongX[c] = z0 + tx * (xs[c] - centreX);
        for (kSize r = 0; r < map.rows; ++r)
        {
            const double alongY = ty * (rowY(r) - centreY);
            k16s* row = cells + r * columns;
            for (kSize c = 0; c < columns; ++c) row[c] = ToRawFast(alongX[c] + alongY, offsetZ, scaleZ);
        }
    }
    else if (kind == "step")
    {
        // No cell depends on its row.
        const double edge = map.offset.x + values.at("at") * width;
        const k16s low = ToRawFast(z0, offsetZ, scaleZ);
        const k16s high = ToRawFast(z0 + values.at("height"), offsetZ, scaleZ);
        for (kSize c = 0; c < columns; ++c) cells[c] = xs[c] >= edge ? high : low;
        for (kSize r = 1; r < map.rows; ++r) std::copy(cells, cells + columns, cells + r * columns);
    }
    else if (kind == "hole")
    {
        const double radius = values.at("radius");
        const k16s outside = ToRawFast(z0, offsetZ, scaleZ);
        const k16s inside = values.at("null") != 0 ? k16S_NULL : ToRawFast(z0 - values.at("depth"), offsetZ, scaleZ);
        // The squared distance decides every cell but those within a relative 1e-9 of the
        // radius, where hypot itself decides, as in the plain builder. The squares carry a
        // relative error of a few 1e-16 and hypot less than an ulp, so the margin is ample.
        const double r2 = radius * radius;
        const bool squares = radius >= 1e-100;
        const double inner = r2 * (1 - 1e-9);
        const double outer = r2 * (1 + 1e-9);
        for (kSize r = 0; r < map.rows; ++r)
        {
            const double dy = rowY(r) - centreY;
            const double dy2 = dy * dy;
            k16s* row = cells + r * columns;
            for (kSize c = 0; c < columns; ++c)
            {
                const double dx = xs[c] - centreX;
                bool in = false;
                if (!(radius > 0))
                {
                    // hypot is never negative: no cell lies inside.
                }
                else if (squares)
                {
                    const double d2 = dx * dx + dy2;
                    in = d2 < inner || (d2 <= outer && std::hypot(dx, dy) < radius);
                }
                else
                {
                    in = std::hypot(dx, dy) < radius;
                }
                row[c] = in ? inside : outside;
            }
        }
    }
    else
    {
        std::fill(map.heights.begin(), map.heights.end(), ToRawFast(z0, offsetZ, scaleZ));
        if (kind == "spikes") AddSpikes(map, values);
    }
    return map;
}
}
