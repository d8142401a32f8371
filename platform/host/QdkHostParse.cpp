/*
 * Turns option, scene, parameter and sidecar text into checked values, or throws Error with a
 * message that says what was expected. Scenes are driven by the table in Kinds: ParseScene finds
 * the kind, fills in its defaults and checks each given key through RangeProblem. ScaleFits and
 * OffsetFits hold the bounds that the option readers, CheckScale, CheckOffset and, through these,
 * ParseSidecar share. ParseParamValue picks its reading by parameter type, and the text helpers do
 * the plain conversions. No call leaves anything behind for the next but constant tables built on
 * first use.
 */
#include "QdkHostParse.h"
#include "QdkHostText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace QdkHost
{
namespace
{
/* What a scene key accepts. */
enum class Range
{
    Length,     /* finite, > 0 (the grid check bounds it against the scale) */
    Bounded,    /* finite, |v| <= kMaxCoordinate */
    Tilt,       /* finite, |v| < 90 degrees */
    Flag,       /* 0 or 1 */
    Count,      /* whole, 0 .. kMaxCells */
    Seed,       /* whole, 0 .. 2^64 - 1 */
};

// The fallback is not run through RangeProblem, so a new entry needs a default that lies inside
// its own range.
struct SceneKey
{
    const char* name;
    double fallback;
    Range range;
};

struct SceneKind
{
    const char* name;
    std::vector<SceneKey> keys;
};

// Built once, at the first call, and constant afterwards, so ParseScene may hold pointers to its
// kinds and keys.
const std::vector<SceneKind>& Kinds()
{
    static const std::vector<SceneKind> kinds = {
        {"plane",
         {{"width", 100, Range::Length}, {"length", 100, Range::Length}, {"z", 0, Range::Bounded}, {"tiltx", 0, Range::Tilt},
          {"tilty", 0, Range::Tilt}}},
        {"step",
         {{"width", 100, Range::Length}, {"length", 100, Range::Length}, {"z", 0, Range::Bounded},
          {"height", 1, Range::Bounded}, {"at", 0.5, Range::Bounded}}},
        {"hole",
         {{"width", 100, Range::Length}, {"length", 100, Range::Length}, {"z", 0, Range::Bounded},
          {"radius", 10, Range::Bounded}, {"depth", 2, Range::Bounded}, {"null", 0, Range::Flag}}},
        {"spikes",
         {{"width", 100, Range::Length}, {"length", 100, Range::Length}, {"z", 0, Range::Bounded}, {"count", 20, Range::Count},
          {"height", 5, Range::Bounded}, {"seed", 1, Range::Seed}}},
    };
    return kinds;
}

std::string KeyList(const SceneKind& kind)
{
    std::vector<std::string> names;
    for (const SceneKey& key : kind.keys) names.push_back(key.name);
    // The message lists keys alphabetically, not in table order: length, tiltx, tilty, width, z
    // for a plane.
    std::sort(names.begin(), names.end());
    return Join(names, ", ");
}

/* Empty when the value fits, else what it must be. */
std::string RangeProblem(Range range, double v)
{
    // NaN and infinity fail in each case; Flag needs no finite test because neither equals 0 or 1.
    switch (range)
    {
    case Range::Length: return std::isfinite(v) && v > 0 ? "" : "a positive number";
    case Range::Bounded:
        return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate ? "" : "a number of at most 1e9 in size";
    case Range::Tilt: return std::isfinite(v) && std::fabs(v) < 90 ? "" : "an angle between -90 and 90 degrees";
    case Range::Flag: return v == 0 || v == 1 ? "" : "0 or 1";
    case Range::Count:
        // kMaxCells is 64 * 1024 * 1024 = 67108864, which a double holds exactly, and the limit
        // itself is accepted. The text repeats the number, so both must change together.
        return std::isfinite(v) && v >= 0 && v <= kMaxCells && std::floor(v) == v ? "" : "a whole number from 0 to 67108864";
    case Range::Seed:
        // The constant is 2^64 and the bound excludes it, so an accepted value fits an unsigned
        // 64-bit integer.
        return std::isfinite(v) && v >= 0 && v < 18446744073709551616.0 && std::floor(v) == v ? "" : "a whole number from 0 to 2^64 - 1";
    }
    // A Range added without a case of its own would end here and accept any value.
    return "";
}

kPoint3d64f ParseTriple(const std::string& option, const std::string& text)
{
    std::vector<double> v;
    // This checks only the form. The words inf and nan are numbers to ParseDoubles, so the callers
    // must still apply ScaleFits or OffsetFits.
    if (!ParseDoubles(text, 3, v)) throw Error(option + " needs three numbers x,y,z, not \"" + text + "\"");
    return kPoint3d64f{v[0], v[1], v[2]};
}

bool Finite(const std::vector<double>& values)
{
    for (double v : values)
    {
        if (!std::isfinite(v)) return false;
    }
    return true;
}
}

const std::vector<std::string>& SceneKinds()
{
    // Derived from Kinds, so the help text and the parser cannot list different scenes.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& kind : Kinds()) n.push_back(kind.name);
        return n;
    }();
    return names;
}

namespace
{
bool ScaleFits(const kPoint3d64f& scale)
{
    for (double v : {scale.x, scale.y, scale.z})
    {
        // The lower bound also shuts out zero and negative scales, so dividing by a scale that
        // fits never divides by zero.
        if (!(std::isfinite(v) && v >= kMinScale && v <= kMaxScale)) return false;
    }
    return true;
}

bool OffsetFits(const kPoint3d64f& offset)
{
    for (double v : {offset.x, offset.y, offset.z})
    {
        if (!(std::isfinite(v) && std::fabs(v) <= kMaxCoordinate)) return false;
    }
    return true;
}

// These texts spell out kMinScale, kMaxScale and kMaxCoordinate and have to follow any change of
// them.
const char* const kScaleRule = "three scales between 1e-9 and 1e6 mm";
const char* const kOffsetRule = "three offsets of at most 1e9 mm in size";

std::string Shown(const kPoint3d64f& p)
{
    return FormatNumber(p.x) + "," + FormatNumber(p.y) + "," + FormatNumber(p.z);
}
}

void CheckScale(const kPoint3d64f& scale, const std::string& what)
{
    // The caller holds numbers, not text, so the message formats them; ParseScale can quote what
    // the user typed.
    if (!ScaleFits(scale)) throw Error(what + " needs " + kScaleRule + ", not " + Shown(scale));
}

void CheckOffset(const kPoint3d64f& offset, const std::string& what)
{
    if (!OffsetFits(offset)) throw Error(what + " needs " + kOffsetRule + ", not " + Shown(offset));
}

kPoint3d64f ParseScale(const std::string& text)
{
    const kPoint3d64f scale = ParseTriple("--scale", text);
    if (!ScaleFits(scale)) throw Error(std::string("--scale needs ") + kScaleRule + ", not \"" + text + "\"");
    return scale;
}

kPoint3d64f ParseOffset(const std::string& text)
{
    const kPoint3d64f offset = ParseTriple("--offset", text);
    if (!OffsetFits(offset)) throw Error(std::string("--offset needs ") + kOffsetRule + ", not \"" + text + "\"");
    return offset;
}

std::vector<std::pair<k32s, AnchorSetting>> ParseAnchors(const std::string& text)
{
    std::vector<std::pair<k32s, AnchorSetting>> anchors;
    // Split returns at least one item. An empty text or a trailing comma therefore gives an empty
    // item, which the kind check refuses.
    for (const std::string& item : Split(text, ','))
    {
        const auto eq = item.find('=');
        const std::string kind = Lower(Trim(item.substr(0, eq)));
        // Only the first equals sign divides, so x=1=2 has the value 1=2 and fails as a number.
        const std::string value = eq == std::string::npos ? "" : Trim(item.substr(eq + 1));
        k32s code = -1;
        if (kind == "x") code = QDK_ANCHOR_X;
        else if (kind == "y") code = QDK_ANCHOR_Y;
        else if (kind == "z") code = QDK_ANCHOR_Z;
        else if (kind == "zangle" || kind == "angle") code = QDK_ANCHOR_Z_ANGLE;
        // A bare "x" has a valid code by now, so the missing equals sign needs its own test.
        if (code < 0 || eq == std::string::npos)
        {
            throw Error("--anchor needs KIND=VALUE with KIND one of x, y, z, zangle, not \"" + item + "\"");
        }
        AnchorSetting anchor;
        // The word none, in any case, skips the number and leaves hasValue false, yet the kind is
        // still added to the list.
        if (Lower(value) != "none")
        {
            if (!ParseDouble(value, anchor.value) || !std::isfinite(anchor.value) || std::fabs(anchor.value) > kMaxCoordinate)
            {
                throw Error("--anchor " + kind + " needs a number of at most 1e9 in size, or none, not \"" + value + "\"");
            }
            anchor.hasValue = true;
        }
        // Repeated kinds are all kept in the order given: x=1,x=2 returns two entries, and the
        // caller decides between them.
        anchors.emplace_back(code, anchor);
    }
    return anchors;
}

std::pair<std::string, std::string> ParseSetting(const std::string& text)
{
    const auto eq = text.find('=');
    // Only the key must not be empty: "name=" gives an empty value. The value keeps its blanks and
    // any further equals signs, which a string parameter may need.
    if (eq == std::string::npos || eq == 0) throw Error("--set needs KEY=VALUE, not \"" + text + "\"");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

SceneSpec ParseScene(const std::string& text)
{
    // Without a colon find returns npos, and the whole text is the kind.
    const std::string kindName = text.substr(0, text.find(':'));
    const SceneKind* kind = nullptr;
    for (const SceneKind& k : Kinds())
    {
        if (kindName == k.name) kind = &k;
    }
    if (!kind) throw Error("unknown scene \"" + kindName + "\" (scenes: " + Join(SceneKinds(), ", ") + ")");

    SceneSpec scene;
    scene.kind = kind->name;
    // After this loop every key of the kind has a value, so readers of the scene need not test for
    // missing ones.
    for (const SceneKey& key : kind->keys) scene.values[key.name] = key.fallback;
    // Text longer than the kind has a colon next, which the + 1 skips. "step:height=2,at=0.25"
    // gives two items; "step:" gives one empty item, which is refused.
    if (text.size() > kindName.size())
    {
        for (const std::string& item : Split(text.substr(kindName.size() + 1), ','))
        {
            const auto eq = item.find('=');
            const std::string name = Trim(item.substr(0, eq));
            const SceneKey* key = nullptr;
            for (const SceneKey& k : kind->keys)
            {
                if (name == k.name) key = &k;
            }
            // Must come before the value is cut out: for a bare "width" eq is npos, eq + 1 wraps
            // to 0, and the key would be read as its own value.
            if (eq == std::string::npos || !key)
            {
                throw Error("scene " + scene.kind + ": unknown option \"" + item + "\" (options: " + KeyList(*kind) + ")");
            }
            double value = 0;
            if (!ParseDouble(item.substr(eq + 1), value))
            {
                throw Error("scene " + scene.kind + ": option " + name + " needs a number, not \"" + item.substr(eq + 1) + "\"");
            }
            const std::string problem = RangeProblem(key->range, value);
            if (!problem.empty())
            {
                throw Error("scene " + scene.kind + ": option " + name + " needs " + problem + ", not \"" + Trim(item.substr(eq + 1)) + "\"");
            }
            // A key given twice keeps the later value.
            scene.values[name] = value;
        }
    }
    return scene;
}

Sidecar ParseSidecar(const std::string& text, const std::string& what)
{
    // Checked first, so an overlong text is refused before it is split and copied.
    if (text.size() > kMaxSidecarBytes) throw Error(what + " is longer than " + std::to_string(kMaxSidecarBytes) + " bytes");
    Sidecar sidecar;
    const std::vector<std::string> lines = Split(text, '\n');
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        // Trim also drops the carriage return of files with CR LF line ends. Blank lines still
        // count in the number shown, so it matches a text editor's.
        const std::string line = Trim(lines[i]);
        if (line.empty()) continue;
        const std::string where = what + " line " + std::to_string(i + 1);
        // Words apart by any white space.
        std::vector<std::string> words(1);
        // A new word begins only after one that is not empty, so a run of blanks or tabs separates
        // once. The line is already trimmed, so no empty word remains at its end.
        for (char c : line)
        {
            if (std::isspace(static_cast<unsigned char>(c)))
            {
                if (!words.back().empty()) words.emplace_back();
            }
            else
            {
                words.back() += c;
            }
        }
        // Exactly four words are required, which makes words[1] to words[3] valid below.
        if (line.find('\0') != std::string::npos || words.size() != 4 || (words[0] != "scale" && words[0] != "offset"))
        {
            throw Error(where + " needs \"scale SX SY SZ\" or \"offset OX OY OZ\", not \"" + line + "\"");
        }
        kPoint3d64f p{};
        double* values[] = {&p.x, &p.y, &p.z};
        for (int k = 0; k < 3; ++k)
        {
            if (!ParseDouble(words[k + 1], *values[k])) throw Error(where + ": \"" + words[k + 1] + "\" is not a number");
        }
        if (words[0] == "scale")
        {
            // A repeated line is refused, unlike a repeated scene key, where the later value wins.
            if (sidecar.hasScale) throw Error(where + " gives the scale a second time");
            CheckScale(p, where);
            sidecar.scale = p;
            sidecar.hasScale = true;
        }
        else
        {
            if (sidecar.hasOffset) throw Error(where + " gives the offset a second time");
            CheckOffset(p, where);
            sidecar.offset = p;
            sidecar.hasOffset = true;
        }
    }
    return sidecar;
}

// The names appear in error messages and in the parameter lines of ToolSession::Describe, so a
// change here shows in both.
const char* ParamTypeName(QdkParamType type)
{
    switch (type)
    {
    case QDK_PARAM_TYPE_INT: return "int";
    case QDK_PARAM_TYPE_FLOAT: return "float";
    case QDK_PARAM_TYPE_BOOL: return "bool";
    case QDK_PARAM_TYPE_STRING: return "string";
    case QDK_PARAM_TYPE_PROFILE_REGION: return "profile-region";
    case QDK_PARAM_TYPE_SURFACE_REGION: return "surface-region";
    case QDK_PARAM_TYPE_SURFACE_REGION_2D: return "surface-region-2d";
    case QDK_PARAM_TYPE_GEOMETRIC_FEATURE: return "geometric-feature";
    case QDK_PARAM_TYPE_POINT_SET_REGION: return "point-set-region";
    case QDK_PARAM_TYPE_INPUT: return "input";
    default: return "unknown";
    }
}

// The region forms also fix the order of ParamValue::numbers. They must agree with the counts in
// ParseParamValue and with the indexes that ToolSession::SetParameter uses.
const char* ParamTypeForm(QdkParamType type)
{
    switch (type)
    {
    case QDK_PARAM_TYPE_INT:
    case QDK_PARAM_TYPE_GEOMETRIC_FEATURE:
    case QDK_PARAM_TYPE_INPUT: return "an integer";
    case QDK_PARAM_TYPE_FLOAT: return "a number";
    case QDK_PARAM_TYPE_BOOL: return "true or false";
    case QDK_PARAM_TYPE_STRING: return "a text";
    case QDK_PARAM_TYPE_PROFILE_REGION: return "x,z,width,height";
    case QDK_PARAM_TYPE_SURFACE_REGION: return "x,y,z,width,length,height,zAngle";
    case QDK_PARAM_TYPE_SURFACE_REGION_2D: return "x,y,width,length";
    case QDK_PARAM_TYPE_POINT_SET_REGION: return "x,y,z;x,y,z;...";
    default: return "a value";
    }
}

ParamValue ParseParamValue(const std::string& key, QdkParamType type, const std::string& text,
                           const std::vector<ParamOption>& options)
{
    const std::string wrong = "parameter \"" + key + "\" (" + ParamTypeName(type) + ") needs " + ParamTypeForm(type);
    const std::string wrongValue = wrong + ", not \"" + text + "\"";
    const std::string notFinite = wrong + " of finite numbers, not \"" + text + "\"";
    ParamValue value;
    // Leaves exactly count finite numbers in value.numbers or throws. SetParameter indexes them
    // without a size check and relies on this.
    auto numbers = [&](std::size_t count) {
        if (!ParseDoubles(text, count, value.numbers)) throw Error(wrongValue);
        if (!Finite(value.numbers)) throw Error(notFinite);
    };
    switch (type)
    {
    case QDK_PARAM_TYPE_INT:
    case QDK_PARAM_TYPE_GEOMETRIC_FEATURE:
    case QDK_PARAM_TYPE_INPUT:
    {
        long long number = 0;
        // A number is tried before the option texts and is not compared with the option values. An
        // option with the text "5" and the value 2 is thus not found by typing 5, which stays 5.
        if (!ParseInt(text, number))
        {
            // An option may be named by its text.
            bool found = false;
            for (const ParamOption& option : options)
            {
                // The first option with this text wins. Case is ignored, and so are blanks around
                // the user's text, but not those around the option's.
                if (!found && Lower(option.text) == Lower(Trim(text)))
                {
                    number = option.value;
                    found = true;
                }
            }
            if (!found) throw Error(wrongValue);
        }
        // Tested while still a long long, because the cast would change a larger number:
        // 2147483648 is refused.
        if (number < INT32_MIN || number > INT32_MAX) throw Error(wrongValue);
        value.integer = static_cast<k32s>(number);
        break;
    }
    case QDK_PARAM_TYPE_FLOAT:
        if (!ParseDouble(text, value.number)) throw Error(wrongValue);
        if (!std::isfinite(value.number)) throw Error("parameter \"" + key + "\" (float) needs a finite number, not \"" + text + "\"");
        break;
    case QDK_PARAM_TYPE_BOOL:
        if (!ParseBool(text, value.flag)) throw Error(wrongValue);
        break;
    // Taken exactly as typed, outer blanks included.
    case QDK_PARAM_TYPE_STRING: value.text = text; break;
    case QDK_PARAM_TYPE_PROFILE_REGION: numbers(4); break;
    case QDK_PARAM_TYPE_SURFACE_REGION: numbers(7); break;
    case QDK_PARAM_TYPE_SURFACE_REGION_2D: numbers(4); break;
    case QDK_PARAM_TYPE_POINT_SET_REGION:
        // "0,0,0;1,2,3" gives two points. An empty text or a trailing semicolon gives an item
        // without numbers and is refused, so a set without points cannot be entered.
        for (const std::string& item : Split(text, ';'))
        {
            std::vector<double> v;
            if (!ParseDoubles(item, 3, v)) throw Error(wrongValue);
            if (!Finite(v)) throw Error(notFinite);
            value.points.push_back(kPoint3d64f{v[0], v[1], v[2]});
        }
        break;
    default: throw Error("parameter \"" + key + "\" has a type the host cannot set");
    }
    return value;
}
}
