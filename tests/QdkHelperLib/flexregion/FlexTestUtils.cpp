/*
 * Turns tool descriptions into text lines that tests can compare, and builds the tool, sensor and
 * messages that the region helpers run on. DumpParams writes one line per parameter, and
 * ExpectLines reports the first line that differs. A Rig describes a tool through one of the two
 * helpers, then constructs a tool of the class registered by FlexToolClass and gives it a
 * configuration. That class is registered once and kept in file-level variables, while the objects
 * of a rig are destroyed with it.
 */
#include "FlexTestUtils.h"

#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>
#include <kApi/kAssembly.h>

#include <cstdio>

namespace flextest
{
namespace
{
// 17 significant digits are enough to tell any two doubles apart, so equal text means equal
// values. The price is that 0.1 prints as 0.10000000000000001, and expected lines must be written
// that way.
std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.17g", value);
    return text;
}

// The separator goes between parts only, so an empty list gives an empty string and a single part
// comes back unchanged.
std::string Join(const std::vector<std::string>& parts, const char* separator)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}
}

// Builds one line with ten fields split by bars: key, label, kind, default, options, limits, units
// and the flags c, o and z. Empty fields keep their bars, so a parameter without options or limits
// shows three bars in a row and later fields do not shift.
std::string DumpParam(QdkParamInfo info)
{
    std::string kind;
    std::string defaultText;
    switch (QdkParamInfo_Type(info))
    {
    case QDK_PARAM_TYPE_INT:
        kind = "int";
        defaultText = std::to_string(QdkParamInfo_DefaultInt(info));
        break;
    case QDK_PARAM_TYPE_FLOAT:
        kind = "float";
        defaultText = Number(QdkParamInfo_DefaultFloat(info));
        break;
    case QDK_PARAM_TYPE_BOOL:
        kind = "bool";
        defaultText = std::to_string(QdkParamInfo_DefaultBool(info));
        break;
    case QDK_PARAM_TYPE_PROFILE_REGION:
    {
        kind = "preg";
        const QdkProfileRegion64f* r = QdkParamInfo_DefaultProfileRegion(info);
        // A region parameter may have no default; the word null keeps that apart from a region of
        // zeros, which prints 0,0,0,0.
        defaultText = r ? Join({Number(r->x), Number(r->z), Number(r->width), Number(r->height)}, ",") : "null";
        break;
    }
    case QDK_PARAM_TYPE_SURFACE_REGION:
    {
        kind = "sreg";
        const QdkRegion3d64f* r = QdkParamInfo_DefaultSurfaceRegion(info);
        defaultText = r ? Join({Number(r->x), Number(r->y), Number(r->z), Number(r->width), Number(r->length),
                                Number(r->height), Number(r->zAngle)},
                               ",")
                        : "null";
        break;
    }
    case QDK_PARAM_TYPE_POINT_SET_REGION:
        kind = "pset";
        defaultText = "none";
        break;
    case QDK_PARAM_TYPE_INPUT:
        // The data type number is joined to the kind, so inputs that accept different data give
        // different lines.
        kind = "input" + std::to_string(QdkParamInfo_DataType(info));
        defaultText = "-";
        break;
    default:
        kind = "type" + std::to_string(QdkParamInfo_Type(info));
        defaultText = "?";
        break;
    }

    std::vector<std::string> options;
    for (kSize i = 0; i < QdkParamInfo_OptionCount(info); ++i)
    {
        options.push_back(std::to_string(QdkParamInfo_OptionValueAt(info, i)) + ":" + QdkParamInfo_OptionTextAt(info, i));
    }
    std::vector<std::string> limits;
    if (QdkParamInfo_HasMinInt(info)) limits.push_back("minI=" + std::to_string(QdkParamInfo_MinInt(info)));
    if (QdkParamInfo_HasMaxInt(info)) limits.push_back("maxI=" + std::to_string(QdkParamInfo_MaxInt(info)));
    if (QdkParamInfo_HasMinFloat(info)) limits.push_back("minF=" + Number(QdkParamInfo_MinFloat(info)));
    if (QdkParamInfo_HasMaxFloat(info)) limits.push_back("maxF=" + Number(QdkParamInfo_MaxFloat(info)));

    return std::string(QdkParamInfo_Key(info)) + "|" + QdkParamInfo_Label(info) + "|" + kind + "|" + defaultText + "|" +
           Join(options, ",") + "|" + Join(limits, ",") + "|" + QdkParamInfo_Units(info) + "|c" +
           std::to_string(QdkParamInfo_ConfigOptional(info) ? 1 : 0) + "|o" +
           std::to_string(QdkParamInfo_IsOptional(info) ? 1 : 0) + "|z" +
           std::to_string(QdkParamInfo_SurfaceRegionZAngleEnabled(info) ? 1 : 0);
}

std::vector<std::string> DumpParams(QdkToolInfo info)
{
    std::vector<std::string> lines;
    QdkParamsInfo params = QdkToolInfo_Params(info);
    for (kSize i = 0; i < QdkParamsInfo_Count(params); ++i) lines.push_back(DumpParam(QdkParamsInfo_At(params, i)));
    return lines;
}

std::vector<std::string> InputKeys(QdkToolInfo info)
{
    std::vector<std::string> keys;
    for (kSize i = 0; i < QdkToolInfo_InputCount(info); ++i) keys.push_back(QdkParamInfo_Key(QdkToolInfo_InputAt(info, i)));
    return keys;
}

// Replaces the markers in a single pass, so inserted digits are not scanned again: "a{r}_{n}" with
// 2 and 5 gives "a2_5". Other text in braces is copied as it stands.
std::string Expand(const std::string& pattern, int r, int n)
{
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        if (pattern.compare(i, 3, "{r}") == 0)
        {
            out += std::to_string(r);
            // Skips two of the marker's three characters; the loop's own increment skips the
            // third.
            i += 2;
        }
        else if (pattern.compare(i, 3, "{n}") == 0)
        {
            out += std::to_string(n);
            i += 2;
        }
        else
        {
            out += pattern[i];
        }
    }
    return out;
}

// Stops at the first differing line, since one missing line would make the lines after it differ
// too. Lengths are compared only when the shared part is equal.
void ExpectLines(const std::vector<std::string>& expected, const std::vector<std::string>& actual)
{
    size_t common = std::min(expected.size(), actual.size());
    for (size_t i = 0; i < common; ++i)
    {
        if (expected[i] != actual[i])
        {
            ADD_FAILURE() << "line " << i << "\n  expected: " << expected[i] << "\n  actual:   " << actual[i];
            return;
        }
    }
    // The message is built only on failure, when the lengths differ. common is then the length of
    // the shorter list and a valid index into the longer one.
    EXPECT_EQ(expected.size(), actual.size()) << "first extra line: "
                                              << (actual.size() > common ? actual[common] : expected[common]);
}

/* ---- the test tool class ----------------------------------------------------------------------- */

namespace
{
kAssembly flexAssembly = kNULL;
kAssembly flexModuleSlot = kNULL;
kType flexToolType = kNULL;

kStatus FlexTool_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    return QdkTool_VInit(tool, type, alloc);
}

// The records live inside the tool object, so both helpers must let go of their contents before
// the base class releases the tool.
kStatus FlexTool_VRelease(QdkTool tool)
{
    FlexTool* object = static_cast<FlexTool*>(tool);
    QhlFlexibleRegionUniformSurfaceHelper_Release(tool, object->surface);
    QhlFlexibleRegionProfileHelper_Release(tool, object->profile);
    return QdkTool_VRelease(tool);
}

const kChar* FlexTool_VName(void)
{
    return "FlexTestTool";
}

kStatus FlexTool_Register(kAssembly assembly)
{
    // The instance size must be that of FlexTool, not of its base, or there would be no room for
    // the surface and profile records. This call also fills flexToolType, which the method
    // registrations below need.
    kStatus status = xkAssembly_AddClass(assembly, &flexToolType, "FlexTestTool", xxQdkTool_type, "QdkTool", sizeof(FlexTool));
    if (status != kOK) return status;
    status = xkType_AddVMethod(flexToolType, QDK_METHOD_VRELEASE, reinterpret_cast<void*>(FlexTool_VRelease), "VRelease");
    if (status != kOK) return status;
    status = xkType_AddVMethod(flexToolType, QDK_METHOD_VINIT, reinterpret_cast<void*>(FlexTool_VInit), "VInit");
    if (status != kOK) return status;
    return xkType_AddVMethod(flexToolType, QDK_METHOD_VNAME, reinterpret_cast<void*>(FlexTool_VName), "VName");
}
}

kType FlexToolClass()
{
    // Later calls return the class registered by the first one. The assembly must know its
    // dependency on the Qdk library, which supplies the base class, and its type before it is
    // finalized.
    if (!flexToolType)
    {
        EXPECT_EQ(xkAssembly_ConstructInternal(&flexAssembly, &flexModuleSlot, "XoAsm_FlexTestTool",
                                               kVersion_Create(1, 0, 0, 0), kPlatform_Version()),
                  kOK);
        EXPECT_EQ(xkAssembly_AddDependency(flexAssembly, QdkLib_Construct), kOK);
        EXPECT_EQ(xkAssembly_AddType(flexAssembly, FlexTool_Register, "FlexTestTool"), kOK);
        EXPECT_EQ(xkAssembly_Finalize(flexAssembly), kOK);
    }
    return flexToolType;
}

QdkSensorInfo MakeSensor(const QdkRegion3d64f& range, kPoint3d64f scale)
{
    QdkSensorInfo sensor = kNULL;
    EXPECT_EQ(QdkSensorInfo_Construct(&sensor, kNULL), kOK);
    EXPECT_EQ(QdkSensorInfo_AddDataSource(sensor, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &scale, &range, kNULL), kOK);
    return sensor;
}

Rig::Rig(const std::vector<SurfaceCallback>& callbacks, const QdkRegion3d64f& range, kAlloc allocator)
{
    EXPECT_EQ(QdkToolInfo_Construct(&info, allocator), kOK);
    for (SurfaceCallback callback : callbacks) QhlFlexibleRegionUniformSurfaceHelper_Describe(info, callback);
    sensor = MakeSensor(range);
    Finish(allocator);
}

// The ProfileTwin argument carries no value; its type alone selects this constructor over the
// surface one.
Rig::Rig(ProfileTwin, ProfileCallback callback, const QdkRegion3d64f& range, kAlloc allocator)
{
    EXPECT_EQ(QdkToolInfo_Construct(&info, allocator), kOK);
    QhlFlexibleRegionProfileHelper_Describe(info, callback);
    sensor = MakeSensor(range);
    Finish(allocator);
}

// Expects info and sensor to be set already: the tool is constructed from both, and the
// configuration from info.
void Rig::Finish(kAlloc allocator)
{
    alloc = allocator;
    EXPECT_EQ(QdkDriver_ConstructTool(&tool, FlexToolClass(), info, sensor, allocator), kOK);
    EXPECT_EQ(QdkToolCfg_Construct(&config, info, allocator), kOK);
    EXPECT_EQ(QdkDriver_SetToolConfig(tool, config), kOK);
}

// The tool goes first because it was built from the other objects. It is tested because a failed
// construction in Finish is recorded without stopping the constructor.
Rig::~Rig()
{
    if (tool) QdkDriver_DestroyTool(tool);
    kObject_Destroy(config);
    kObject_Destroy(sensor);
    kObject_Destroy(info);
}

// Heights are stored row by row, while the callback takes the column first. With a width of 10,
// column 3 of row 2 is written to index 23. The caller owns the returned message.
kObject MakeSurfaceMessage(kSize width, kSize length, kPoint3d64f scale, kPoint3d64f offset,
                           const std::function<k16s(kSize, kSize)>& height, kAlloc alloc,
                           const std::function<k8u(kSize, kSize)>& intensity)
{
    kObject message = kNULL;
    EXPECT_EQ(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), width, length, alloc), kOK);
    EXPECT_EQ(QvSurfaceMsg_SetScale(message, &scale), kOK);
    EXPECT_EQ(QvSurfaceMsg_SetOffset(message, &offset), kOK);
    k16s* heights = static_cast<k16s*>(kArray2_Data(QvSurfaceMsg_PointsArray(message)));
    for (kSize r = 0; r < length; ++r)
        for (kSize c = 0; c < width; ++c) heights[r * width + c] = height(c, r);
    // An empty function counts as false, and the message then gets no intensity array.
    if (intensity)
    {
        EXPECT_EQ(QvSurfaceMsg_AllocateIntensity(message), kOK);
        k8u* values = static_cast<k8u*>(kArray2_Data(QvSurfaceMsg_IntensityArray(message)));
        for (kSize r = 0; r < length; ++r)
            for (kSize c = 0; c < width; ++c) values[r * width + c] = intensity(c, r);
    }
    return message;
}

// Catches only Qo::Exception, so any other type passes on to the test framework. If nothing is
// thrown, the failure is recorded and an exception with status kOK is returned, so that the
// caller's checks can still run.
Qo::Exception Thrown(const std::function<void()>& body)
{
    try
    {
        body();
    }
    catch (const Qo::Exception& e)
    {
        return e;
    }
    ADD_FAILURE() << "no Qo::Exception thrown";
    return Qo::Exception(0, "", kOK, "");
}
}
