/* The host's readers of command-line values: text in, a checked value out, or Error with a
 * message for the user. Every number is finite and in range before it sizes or indexes anything.
 * They hold no state, so that fuzz targets may call them directly. */
#ifndef QDK_HOST_PARSE_H
#define QDK_HOST_PARSE_H

#include "QdkHostFrames.h"

#include <Qdk/QdkDef.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace QdkHost
{
/* The largest grid a scene or a PNG may have, and the most spikes a scene may draw. */
constexpr double kMaxCells = 64.0 * 1024 * 1024;
/* Scale components, mm per column, row and raw height unit. */
constexpr double kMinScale = 1e-9;
constexpr double kMaxScale = 1e6;
/* Offsets, anchor values and scene lengths and heights, in mm (anchor angles in degrees). */
constexpr double kMaxCoordinate = 1e9;

/* Anchor values given by the user: a kind listed here is enabled; without a value the frame has
 * no anchor position of that kind. */
struct AnchorSetting
{
    bool hasValue = false;
    k64f value = 0.0;
};

/* "SX,SY,SZ": each finite, in [kMinScale, kMaxScale]. */
kPoint3d64f ParseScale(const std::string& text);
/* "OX,OY,OZ": each finite, at most kMaxCoordinate in size. */
kPoint3d64f ParseOffset(const std::string& text);
/* A scale and an offset already held (from a .txt or a caller) meet the same bounds. */
void CheckScale(const kPoint3d64f& scale, const std::string& what);
void CheckOffset(const kPoint3d64f& offset, const std::string& what);

/* "K=V[,K=V]", K one of x, y, z, zangle (or angle), V a number or none. */
std::vector<std::pair<k32s, AnchorSetting>> ParseAnchors(const std::string& text);

/* "KEY=VALUE" of --set, KEY not empty. */
std::pair<std::string, std::string> ParseSetting(const std::string& text);

/* A generated scene, "kind[:key=value,...]": the kind and every key's value (defaults filled in),
 * each checked: lengths positive, heights and positions bounded, tilts under 90 degrees, null 0
 * or 1, count and seed whole numbers, count at most kMaxCells. The grid itself is checked when
 * the scene is built, against its scale. */
struct SceneSpec
{
    std::string kind;
    std::map<std::string, double> values;
};
SceneSpec ParseScene(const std::string& text);

/* A parameter value read by the parameter's type. Options are (text, value) pairs that an int
 * may be named by. Numbers must be finite; ints fit 32 bits. */
struct ParamOption
{
    std::string text;
    k32s value;
};
struct ParamValue
{
    k32s integer = 0;                 /* int, geometric feature, input */
    k64f number = 0.0;                /* float */
    bool flag = false;                /* bool */
    std::string text;                 /* string */
    std::vector<double> numbers;      /* regions, in the order of their form */
    std::vector<kPoint3d64f> points;  /* point set */
};
ParamValue ParseParamValue(const std::string& key, QdkParamType type, const std::string& text,
                           const std::vector<ParamOption>& options = {});

/* The text file beside a PNG height map: lines "scale SX SY SZ" and "offset OX OY OZ", each at
 * most once, in either order; blank lines are skipped, anything else is refused. The values meet
 * the bounds of --scale and --offset. `what` names the file in messages. */
struct Sidecar
{
    bool hasScale = false;
    kPoint3d64f scale{0.0, 0.0, 0.0};
    bool hasOffset = false;
    kPoint3d64f offset{0.0, 0.0, 0.0};
};
Sidecar ParseSidecar(const std::string& text, const std::string& what = "the height map's .txt");
/* The longest such file read. */
constexpr std::size_t kMaxSidecarBytes = 4096;

const char* ParamTypeName(QdkParamType type);
/* What a value of the type looks like, for messages. */
const char* ParamTypeForm(QdkParamType type);
}

#endif
