/*
 * Loads tool types from plug-in modules and drives one tool through its life, so that tests can
 * feed it surfaces and read back plain vectors. A Rig describes the type, builds a sensor with one
 * surface source, constructs the tool and takes a new configuration from it. Once parameters are
 * set and the tool is started, Run turns a Surface into a message, processes it and hands input
 * and output to a Frame, which owns both. Setup failures throw through Check, while the processing
 * status is kept in the Frame. Modules and types are cached for the whole program.
 */
#include "egret/ToolRig.h"

#include <Qdk/QdkFeature.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

namespace ToolTest
{
namespace
{
// Turns a bad status into an exception, so constructors and helpers that return values can end a
// test from any depth. The status number follows `what` in the message.
void Check(kStatus status, const char* what)
{
    if (status != kOK) throw std::runtime_error(std::string(what) + " failed with " + std::to_string(status));
}

// The caller owns the returned message and must destroy it. Heights are copied as one block, so
// `heights` must be laid out row after row, as MakeSurface does it.
kObject SurfaceMessage(const Surface& s)
{
    QvSurfaceMsg message = kNULL;
    Check(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), s.columns, s.rows, kNULL), "a surface message");
    std::memcpy(kArray2_Data(QvSurfaceMsg_PointsArray(message)), s.heights.data(), s.heights.size() * sizeof(k16s));
    if (!s.intensity.empty())
    {
        // The intensity array has to be allocated before it is written; an empty `intensity`
        // leaves the message without one. Its cells are single bytes, so the element count is also
        // the byte count.
        Check(QvSurfaceMsg_AllocateIntensity(message), "the intensity");
        std::memcpy(kArray2_Data(QvSurfaceMsg_IntensityArray(message)), s.intensity.data(), s.intensity.size());
    }
    QvSurfaceMsg_SetScale(message, &s.scale);
    QvSurfaceMsg_SetOffset(message, &s.offset);
    return message;
}
}

std::string ParamLine(QdkParamInfo p)
{
    // %g drops trailing zeros and keeps six significant digits: 20.0 becomes "20", where
    // std::to_string would give "20.000000".
    auto number = [](double v) {
        char text[64];
        std::snprintf(text, sizeof(text), "%g", v);
        return std::string(text);
    };
    const QdkParamType type = QdkParamInfo_Type(p);
    std::string line = std::string(QdkParamInfo_Key(p)) + " " + std::to_string(type) + " \"" + QdkParamInfo_Label(p) + "\"";
    switch (type)
    {
    case QDK_PARAM_TYPE_INT: line += " default " + std::to_string(QdkParamInfo_DefaultInt(p)); break;
    case QDK_PARAM_TYPE_FLOAT: line += " default " + number(QdkParamInfo_DefaultFloat(p)); break;
    case QDK_PARAM_TYPE_INPUT: line += " datatype " + std::to_string(QdkParamInfo_DataType(p)); break;
    default: break;
    }
    if (QdkParamInfo_HasMinInt(p)) line += " min " + std::to_string(QdkParamInfo_MinInt(p));
    if (QdkParamInfo_HasMaxInt(p)) line += " max " + std::to_string(QdkParamInfo_MaxInt(p));
    if (QdkParamInfo_HasMinFloat(p)) line += " min " + number(QdkParamInfo_MinFloat(p));
    if (QdkParamInfo_HasMaxFloat(p)) line += " max " + number(QdkParamInfo_MaxFloat(p));
    if (*QdkParamInfo_Units(p)) line += std::string(" units \"") + QdkParamInfo_Units(p) + "\"";
    line += QdkParamInfo_IsOptional(p) ? " optional" : " required";
    for (kSize o = 0; o < QdkParamInfo_OptionCount(p); ++o)
    {
        // The first option opens the list and later ones are joined with a bar, for example "
        // options 0=A|1=B".
        line += (o ? "|" : " options ") + std::to_string(QdkParamInfo_OptionValueAt(p, o)) + "=" + QdkParamInfo_OptionTextAt(p, o);
    }
    return line;
}

std::vector<std::string> ParamLines(QdkToolInfo info)
{
    std::vector<std::string> lines;
    QdkParamsInfo params = QdkToolInfo_Params(info);
    for (kSize i = 0; i < QdkParamsInfo_Count(params); ++i) lines.push_back(ParamLine(QdkParamsInfo_At(params, i)));
    return lines;
}

std::vector<std::string> OutputLines(QdkToolInfo info)
{
    std::vector<std::string> lines;
    for (kSize i = 0; i < QdkToolInfo_OutputCount(info); ++i)
    {
        QdkToolOutputInfo o = QdkToolInfo_OutputAt(info, i);
        const QdkDataType kind = QdkToolOutputInfo_Kind(o);
        std::string line = std::to_string(kind) + " " + QdkToolOutputInfo_Key(o) + " \"" + QdkToolOutputInfo_Label(o) + "\"";
        // Measurements come through the same list as data outputs, so intensity is asked for only
        // once the kind is known to be a surface.
        if (kind == QDK_DATA_TYPE_UNIFORM_SURFACE && QdkToolDataOutputInfo_HasIntensity(o)) line += " intensity";
        lines.push_back(line);
    }
    return lines;
}

const QdkHost::ModuleSet& LoadModules(const std::string& modulePath)
{
    // The lambda runs on the first call only, so a later call with another path still gets the
    // modules of the first. Should loading throw, the static stays uninitialised and the next call
    // tries again.
    static QdkHost::ModuleSet* modules = [&] {
        auto* set = new QdkHost::ModuleSet();   // kept to the end of the program
        set->LoadFiles({QDK_HERON_MODULE, modulePath});
        return set;
    }();
    return *modules;
}

const QdkHost::ToolType& LoadType(const std::string& modulePath, const std::string& typeName)
{
    static std::map<std::string, QdkHost::ToolType> types;
    auto it = types.find(typeName);
    // The cache is keyed by type name alone. A map keeps its nodes in place as it grows, so
    // references returned earlier stay valid.
    if (it == types.end()) it = types.emplace(typeName, LoadModules(modulePath).FindToolType(typeName)).first;
    return it->second;
}

const QdkHost::Module* FindModule(const std::string& modulePath, const std::string& name)
{
    for (const QdkHost::Module& m : LoadModules(modulePath).Modules())
        if (m.name == name) return &m;
    return nullptr;
}

Surface MakeSurface(kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset,
                    const std::function<k16s(kSize, kSize)>& raw, const std::function<k8u(kSize, kSize)>& intensity)
{
    Surface s;
    s.columns = columns;
    s.rows = rows;
    s.scale = scale;
    s.offset = offset;
    s.heights.resize(columns * rows);
    // Without an intensity function the vector stays empty, which SurfaceMessage reads as a
    // surface with no intensity.
    if (intensity) s.intensity.resize(columns * rows);
    for (kSize r = 0; r < rows; ++r)
    {
        for (kSize c = 0; c < columns; ++c)
        {
            // Cells are row-major: column 3 of row 2 on a surface 40 wide is index 2 * 40 + 3 =
            // 83.
            s.heights[r * columns + c] = raw(c, r);
            if (intensity) s.intensity[r * columns + c] = intensity(c, r);
        }
    }
    return s;
}

Frame::~Frame()
{
    kObject_Destroy(_output);
    kObject_Destroy(_input);
}

std::vector<Result> Frame::Results() const
{
    std::vector<Result> results;
    for (kSize i = 0; i < QdkToolOutput_ResultCount(_output); ++i)
    {
        Result r{};
        QdkToolOutput_ResultAt(_output, i, &r.index, &r.value, &r.decision);
        results.push_back(r);
    }
    return results;
}

std::vector<SentSurface> Frame::Surfaces() const
{
    std::vector<SentSurface> surfaces;
    for (kSize i = 0; i < QdkToolOutput_DataCount(_output); ++i)
    {
        SentSurface sent;
        // The message is borrowed from the output and not destroyed here. Each data record is read
        // as a surface message, so this suits only tools whose data outputs are surfaces.
        kObject message = QdkToolOutput_DataAt(_output, i, &sent.index);
        Surface& s = sent.surface;
        s.columns = QvSurfaceMsg_Width(message);
        s.rows = QvSurfaceMsg_Length(message);
        s.scale = QvSurfaceMsg_Scale(message);
        s.offset = QvSurfaceMsg_Offset(message);
        kArray2 points = QvSurfaceMsg_PointsArray(message);
        const k16s* data = static_cast<const k16s*>(kArray2_Data(points));
        s.heights.assign(data, data + s.columns * s.rows);
        sent.hasIntensity = QvSurfaceMsg_HasIntensity(message);
        if (sent.hasIntensity)
        {
            const k8u* in = static_cast<const k8u*>(kArray2_Data(QvSurfaceMsg_IntensityArray(message)));
            s.intensity.assign(in, in + s.columns * s.rows);
        }
        surfaces.push_back(std::move(sent));
    }
    return surfaces;
}

// Expects exactly one surface at the index. ASSERT_EQ cannot be used in a function that returns a
// value, so after a failure the caller still gets something: an empty surface when none matched,
// the last one when several did.
SentSurface Frame::SurfaceAt(k32s index) const
{
    SentSurface found;
    int count = 0;
    for (SentSurface& s : Surfaces())
    {
        if (s.index != index) continue;
        found = std::move(s);
        ++count;
    }
    EXPECT_EQ(count, 1) << "surfaces at data output " << index;
    return found;
}

// Each step needs the one before: the tool is constructed from the description and a sensor that
// already has its source, and the configuration comes from the finished tool.
Rig::Rig(const QdkHost::ToolType& type, const Surface& range, kAlloc alloc) : _alloc(alloc)
{
    Check(QdkDriver_Describe(type.type, &_info, kNULL), "VDescribe");
    Check(QdkSensorInfo_Construct(&_sensor, kNULL), "the sensor");
    // The z span covers raw heights -32767 to 32767 and leaves out -32768, the null height. With
    // scale z 0.01 and offset 0 it begins at -327.67 and is 655.34 high.
    const QdkRegion3d64f region{range.offset.x, range.offset.y, range.offset.z - 32767 * range.scale.z,
                                range.columns * range.scale.x, range.rows * range.scale.y, 65534 * range.scale.z, 0.0};
    Check(QdkSensorInfo_AddDataSource(_sensor, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &range.scale, &region, kNULL), "the source");
    Check(QdkDriver_ConstructTool(&_tool, type.type, _info, _sensor, alloc), "the tool");
    Check(QdkDriver_NewConfig(_tool, &_config, kNULL), "the new configuration");
}

Rig::~Rig()
{
    // The tool is stopped before it is destroyed, and goes before the objects it was set up with.
    // The stop status is ignored, since an exception leaving a destructor ends the program.
    if (_started) QdkDriver_Stop(_tool);
    if (_tool) QdkDriver_DestroyTool(_tool);
    kObject_Destroy(_config);
    kObject_Destroy(_sensor);
    kObject_Destroy(_info);
}

QdkParam Rig::Param(const std::string& key) const
{
    // A misspelled key throws here with its name, so the setters do not receive a null parameter.
    QdkParam param = QdkParams_Find(QdkToolCfg_Parameters(_config), key.c_str());
    if (!param) throw std::runtime_error("no parameter " + key);
    return param;
}

void Rig::Update()
{
    Check(QdkDriver_UpdateConfig(_tool, _config), "the update");
}

void Rig::SetInt(const std::string& key, k32s value)
{
    Check(QdkParam_SetInt(Param(key), value), key.c_str());
    Update();
}

void Rig::SetFloat(const std::string& key, k64f value)
{
    Check(QdkParam_SetFloat(Param(key), value), key.c_str());
    Update();
}

void Rig::EnableAll(bool enabled)
{
    // Measurements and data outputs are numbered separately, each from zero.
    for (kSize i = 0; i < QdkToolCfg_MeasurementCount(_config); ++i) EnableMeasurement(i, enabled);
    for (kSize i = 0; i < QdkToolCfg_OutputCount(_config); ++i) EnableDataOutput(i, enabled);
}

void Rig::EnableMeasurement(kSize index, bool enabled)
{
    Check(QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(_config, index), enabled ? kTRUE : kFALSE), "a measurement");
}

void Rig::EnableDataOutput(kSize index, bool enabled)
{
    Check(QdkToolDataOutputCfg_SetEnabled(QdkToolCfg_OutputAt(_config, index), enabled ? kTRUE : kFALSE), "a data output");
}

void Rig::Start()
{
    if (_started) QdkDriver_Stop(_tool);
    Check(QdkDriver_Start(_tool), "VStart");
    _started = true;
}

void Rig::Stop()
{
    if (_started) Check(QdkDriver_Stop(_tool), "VStop");
    _started = false;
}

std::unique_ptr<Frame> Rig::Run(const Surface* data, const std::vector<Anchor>& anchors,
                                const std::vector<FeatureInput>& features, const std::function<void()>& beforeProcess)
{
    QdkToolInput input = kNULL;
    QdkToolOutput output = kNULL;
    Check(QdkToolInput_Construct(&input, _config, kNULL), "the input");
    if (data)
    {
        kObject message = SurfaceMessage(*data);
        QdkInputItem item = kNULL;
        const kStatus status = QdkToolInput_AddItem(input, 0, QdkToolCfg_Source(_config), message, kNULL, kNULL, &item);
        // The status is kept aside so that the local reference is released on failure too, before
        // Check can throw.
        kObject_Destroy(message);
        Check(status, "an input item");
    }
    for (const Anchor& a : anchors) Check(QdkToolInput_SetAnchor(input, a.kind, kTRUE, a.hasValue, a.value), "an anchor");
    for (const FeatureInput& f : features)
    {
        QdkFeature feature = kNULL;
        Check(QdkFeature_Construct(&feature, QDK_FEATURE_TYPE_POINT, kNULL), "a feature");
        QdkFeature_SetPosition(feature, &f.position);
        const kStatus status = QdkToolInput_SetFeature(input, f.input, feature);
        kObject_Destroy(feature);
        Check(status, "a feature input");
    }
    Check(QdkToolOutput_Construct(&output, _config, _alloc), "the output");
    // Called once input and output are ready, so whatever it sets up meets the processing and not
    // the building of the frame.
    if (beforeProcess) beforeProcess();
    const kStatus status = QdkDriver_Process(_tool, input, output);
    // The status is stored unchecked, because a failing frame is an outcome a test may want to
    // examine. Input and output now belong to the Frame.
    return std::make_unique<Frame>(input, output, status);
}
}
