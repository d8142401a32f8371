/* The host's readers of command-line values: --scale, --offset, --anchor, --set (the KEY=VALUE
 * and the value by parameter type) and --scene, each from any text: a value inside the stated
 * bounds or Error. A scene small enough is built, and the fast build must equal the plain one
 * cell for cell.
 *
 * Input: the first byte picks the reader (and, for a parameter value, its type); the rest is
 * lines: the value's text, then for a scene the --scale and --offset texts. */
#include "fuzz/FuzzSupport.h"

#include <QdkHostFrames.h>
#include <QdkHostParse.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// The test is written as a negated "inside the range", so a NaN, for which both comparisons are
// false, is rejected as well.
bool ScaleFits(const kPoint3d64f& s)
{
    for (double v : {s.x, s.y, s.z})
        if (!(v >= QdkHost::kMinScale && v <= QdkHost::kMaxScale)) return false;
    return true;
}

// The bound is the same on both sides of zero, and a NaN fails here too, since its comparison is
// false.
bool OffsetFits(const kPoint3d64f& o)
{
    for (double v : {o.x, o.y, o.z})
        if (!(std::fabs(v) <= QdkHost::kMaxCoordinate)) return false;
    return true;
}

// The result has exactly three entries. Only the first two newlines split, so "a\nb\nc\nd" gives
// "a", "b" and "c\nd", and a text with fewer lines is padded with empty ones.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines(1);
    for (char c : text)
    {
        if (c == '\n' && lines.size() < 3) lines.emplace_back();
        else lines.back().push_back(c);
    }
    lines.resize(3);
    return lines;
}

// An Error thrown by any of the parsers or by the grid calculation leaves this function and is
// taken as a refusal by the entry point's catch.
void Scene(const std::vector<std::string>& lines)
{
    const QdkHost::SceneSpec scene = QdkHost::ParseScene(lines[0]);
    for (const auto& entry : scene.values) fuzz::Check(std::isfinite(entry.second), "a scene value is not finite");
    const auto count = scene.values.find("count");
    // Comparing the value with its floor demands a whole number: 3 passes and 3.5 does not. A
    // scene without a count skips the check.
    if (count != scene.values.end())
        fuzz::Check(count->second >= 0 && count->second <= QdkHost::kMaxCells && std::floor(count->second) == count->second,
                    "a spike count out of range");

    QdkHost::GridOptions grid;
    // An empty line stands for an option that was not given: its flag stays unset, and the parser
    // is not asked to read an empty text.
    if (!lines[1].empty())
    {
        grid.scale = QdkHost::ParseScale(lines[1]);
        grid.hasScale = true;
    }
    if (!lines[2].empty())
    {
        grid.offset = QdkHost::ParseOffset(lines[2]);
        grid.hasOffset = true;
    }
    // The grid's size is worked out before any heights are built, so the cap is checked ahead of
    // the costly part.
    const QdkHost::SurfaceGrid size = QdkHost::SceneGrid(scene, grid);
    // The product is taken in double, because an integer product of two huge sides could wrap
    // round to a small number and pass.
    fuzz::Check(static_cast<double>(size.columns) * static_cast<double>(size.rows) <= QdkHost::kMaxCells,
                "a scene grid over the cap");
    /* Building is bounded by the cap; the fuzz run builds only small scenes to stay fast. */
    if (static_cast<double>(size.columns) * size.rows > 4096) return;
    // The spike count needs a limit of its own, since a scene of few cells may still ask for up to
    // kMaxCells spikes.
    if (count != scene.values.end() && count->second > 4096) return;
    // Both builds get the same scene and grid, so any difference in their heights comes from the
    // building alone.
    const QdkHost::HeightMap fast = QdkHost::MakeScene(scene, grid);
    const QdkHost::HeightMap plain = QdkHost::Plain::MakeScene(scene, grid);
    fuzz::Check(fast.columns == size.columns && fast.rows == size.rows, "a scene of another grid than announced");
    fuzz::Check(fast.heights.size() == fast.columns * fast.rows, "scene heights do not fill the grid");
    fuzz::Check(fast.heights == plain.heights, "the fast scene differs from the plain one");
}

// The same checks run for every type, so fields a type does not use must also hold finite values.
void Parameter(uint8_t pick, const std::string& text)
{
    static const QdkParamType types[] = {
        QDK_PARAM_TYPE_INT,           QDK_PARAM_TYPE_FLOAT,           QDK_PARAM_TYPE_BOOL,
        QDK_PARAM_TYPE_STRING,        QDK_PARAM_TYPE_PROFILE_REGION,  QDK_PARAM_TYPE_SURFACE_REGION,
        QDK_PARAM_TYPE_SURFACE_REGION_2D, QDK_PARAM_TYPE_GEOMETRIC_FEATURE, QDK_PARAM_TYPE_POINT_SET_REGION,
        QDK_PARAM_TYPE_INPUT,
    };
    const QdkParamType type = types[pick % (sizeof(types) / sizeof(types[0]))];
    // The option values are not all equal to their positions: Median stands third but has the
    // value 7.
    const std::vector<QdkHost::ParamOption> options = {{"Top", 0}, {"Bottom", 1}, {"Median", 7}};
    const QdkHost::ParamValue value = QdkHost::ParseParamValue("Key", type, text, options);
    fuzz::Check(std::isfinite(value.number), "a float parameter that is not finite");
    for (double v : value.numbers) fuzz::Check(std::isfinite(v), "a region value that is not finite");
    for (const kPoint3d64f& p : value.points)
        fuzz::Check(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z), "a point that is not finite");
    // A surface region has 7 numbers, a profile region or 2D surface region 4, and every other
    // type must leave the list empty.
    const std::size_t expected = type == QDK_PARAM_TYPE_SURFACE_REGION ? 7
                                 : (type == QDK_PARAM_TYPE_PROFILE_REGION || type == QDK_PARAM_TYPE_SURFACE_REGION_2D) ? 4
                                                                                                                       : 0;
    fuzz::Check(value.numbers.size() == expected, "a region with another count of values");
}
}

// One byte makes two choices: the remainder by 6 picks the reader and, for parameters, the
// quotient picks the type. A first byte of 29 gives reader 5 and type index 4, a profile region,
// which must then hold 4 numbers or be refused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Bytes in(data, size);
    const uint8_t pick = in.U8();
    const std::string text = in.Rest();
    // Only QdkHost::Error counts as a refusal. An exception of another type is not caught here and
    // ends the run as a failure.
    try
    {
        switch (pick % 6)
        {
        case 0: fuzz::Check(ScaleFits(QdkHost::ParseScale(text)), "a scale out of bounds"); break;
        case 1: fuzz::Check(OffsetFits(QdkHost::ParseOffset(text)), "an offset out of bounds"); break;
        case 2:
            for (const auto& anchor : QdkHost::ParseAnchors(text))
            {
                fuzz::Check(anchor.first == QDK_ANCHOR_X || anchor.first == QDK_ANCHOR_Y || anchor.first == QDK_ANCHOR_Z ||
                                anchor.first == QDK_ANCHOR_Z_ANGLE,
                            "an anchor of no kind");
                // The value is only looked at when the anchor says it has one; an anchor without a
                // value is checked for its kind alone.
                if (anchor.second.hasValue)
                    fuzz::Check(std::fabs(anchor.second.value) <= QdkHost::kMaxCoordinate, "an anchor value out of bounds");
            }
            break;
        case 3:
        {
            const auto setting = QdkHost::ParseSetting(text);
            // The split has to be at the first equals sign: "a=b=c" gives the key "a" and the
            // value "b=c". Joining the two again must give the whole text, so nothing may be
            // trimmed.
            fuzz::Check(!setting.first.empty() && setting.first.find('=') == std::string::npos &&
                            setting.first + "=" + setting.second == text,
                        "a setting split wrongly");
            break;
        }
        case 4: Scene(Lines(text)); break;
        default: Parameter(pick / 6, text); break;
        }
    }
    catch (const QdkHost::Error&)
    {
    }
    return 0;
}
