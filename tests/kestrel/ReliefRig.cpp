#include "kestrel/ReliefRig.h"

#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolOutput.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>
#include <kApi/kCoreLib.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace ReliefTest
{
namespace
{
void Check(kStatus status, const std::string& what)
{
    if (status != kOK) throw std::runtime_error(what + " failed with " + std::to_string(status));
}

const QdkHost::ModuleSet& Modules()
{
    static QdkHost::ModuleSet* modules = [] {
        auto* set = new QdkHost::ModuleSet();   // kept to the end of the program
        set->LoadFiles({QDK_TOOL_MODULE});
        return set;
    }();
    return *modules;
}

std::vector<std::string>& LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

kStatus CaptureLog(const kChar* format, va_list args)
{
    char line[1024];
    std::vsnprintf(line, sizeof(line), format, args);
    LogLines().emplace_back(line);
    return kOK;
}

kObject SurfaceMessage(const Surface& s)
{
    QvSurfaceMsg message = kNULL;
    Check(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), s.columns, s.rows, kNULL), "a surface message");
    std::memcpy(kArray2_Data(QvSurfaceMsg_PointsArray(message)), s.heights.data(), s.heights.size() * sizeof(k16s));
    if (!s.intensity.empty())
    {
        Check(QvSurfaceMsg_AllocateIntensity(message), "the intensity");
        std::memcpy(kArray2_Data(QvSurfaceMsg_IntensityArray(message)), s.intensity.data(), s.intensity.size());
    }
    QvSurfaceMsg_SetScale(message, &s.scale);
    QvSurfaceMsg_SetOffset(message, &s.offset);
    return message;
}
}

const QdkHost::ToolType& Type()
{
    static const QdkHost::ToolType type = [] {
        const std::vector<QdkHost::ToolType> types = Modules().ToolTypes();
        if (types.size() != 1) throw std::runtime_error("the module should hold one tool type");
        return types.front();
    }();
    return type;
}

const QdkHost::Module& Module()
{
    Type();
    return Modules().Modules().front();
}

QdkToolInfo Info()
{
    static QdkToolInfo info = [] {
        QdkToolInfo made = kNULL;
        Check(QdkDriver_Describe(Type().type, &made, kNULL), "VDescribe");
        return made;   // kept to the end of the program
    }();
    return info;
}

QdkReliefIO* ClassSlot()
{
    return static_cast<QdkReliefIO*>(kType_Static(Type().type));
}

LogCapture::LogCapture()
{
    LogLines().clear();
    kCoreLib_SetLogfHandler(CaptureLog);
}

LogCapture::~LogCapture()
{
    kCoreLib_SetLogfHandler(kNULL);
}

const std::vector<std::string>& LogCapture::Lines() const
{
    return LogLines();
}

void LogCapture::Clear()
{
    LogLines().clear();
}

TraceScope::TraceScope()
{
    QdkReliefIOTrace_Clear();
    QdkReliefIOTrace_Enable(kTRUE);
}

TraceScope::~TraceScope()
{
    QdkReliefIOTrace_Enable(kFALSE);
    QdkReliefIOTrace_Clear();
}

std::vector<std::string> TraceScope::Entries() const
{
    std::vector<std::string> entries;
    for (kSize i = 0; i < QdkReliefIOTrace_Count(); ++i) entries.emplace_back(QdkReliefIOTrace_At(i));
    return entries;
}

std::vector<std::string> TraceScope::Take()
{
    std::vector<std::string> entries = Entries();
    QdkReliefIOTrace_Clear();
    return entries;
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
    if (intensity) s.intensity.resize(columns * rows);
    for (kSize r = 0; r < rows; ++r)
    {
        for (kSize c = 0; c < columns; ++c)
        {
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
        kObject message = QdkToolOutput_DataAt(_output, i, &sent.index);
        Surface& s = sent.surface;
        s.columns = QvSurfaceMsg_Width(message);
        s.rows = QvSurfaceMsg_Length(message);
        s.scale = QvSurfaceMsg_Scale(message);
        s.offset = QvSurfaceMsg_Offset(message);
        const k16s* data = static_cast<const k16s*>(kArray2_Data(QvSurfaceMsg_PointsArray(message)));
        if (data) s.heights.assign(data, data + s.columns * s.rows);
        sent.hasIntensity = QvSurfaceMsg_HasIntensity(message);
        if (sent.hasIntensity && s.columns != 0 && s.rows != 0)
        {
            const k8u* in = static_cast<const k8u*>(kArray2_Data(QvSurfaceMsg_IntensityArray(message)));
            s.intensity.assign(in, in + s.columns * s.rows);
        }
        surfaces.push_back(std::move(sent));
    }
    return surfaces;
}

Rig::Rig(const Surface& range)
{
    Check(QdkSensorInfo_Construct(&_sensor, kNULL), "the sensor");
    const QdkRegion3d64f region{range.offset.x, range.offset.y, range.offset.z - 32767 * range.scale.z,
                                range.columns * range.scale.x, range.rows * range.scale.y, 65534 * range.scale.z, 0.0};
    Check(QdkSensorInfo_AddDataSource(_sensor, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &range.scale, &region, kNULL), "the source");
    Check(QdkDriver_ConstructTool(&_tool, Type().type, Info(), _sensor, kNULL), "the tool");
    Check(QdkDriver_NewConfig(_tool, &_config, kNULL), "the new configuration");
    for (kSize i = 0; i < QdkToolCfg_MeasurementCount(_config); ++i)
        Check(QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(_config, i), kTRUE), "a measurement");
    for (kSize i = 0; i < QdkToolCfg_OutputCount(_config); ++i)
        Check(QdkToolDataOutputCfg_SetEnabled(QdkToolCfg_OutputAt(_config, i), kTRUE), "a data output");
}

Rig::~Rig()
{
    if (_tool) QdkDriver_DestroyTool(_tool);
    kObject_Destroy(_config);
    kObject_Destroy(_sensor);
}

QdkReliefIO Rig::Element() const
{
    return *reinterpret_cast<QdkReliefIO*>(reinterpret_cast<kByte*>(_tool) + sizeof(QdkToolClass));
}

QdkParam Rig::Param(const std::string& key) const
{
    QdkParam param = QdkParams_Find(QdkToolCfg_Parameters(_config), key.c_str());
    if (!param) throw std::runtime_error("no parameter " + key);
    return param;
}

kStatus Rig::Update()
{
    return QdkDriver_UpdateConfig(_tool, _config);
}

kStatus Rig::SetBool(const std::string& key, bool value)
{
    Check(QdkParam_SetBool(Param(key), value ? kTRUE : kFALSE), key);
    return Update();
}

kStatus Rig::SetInt(const std::string& key, k32s value)
{
    Check(QdkParam_SetInt(Param(key), value), key);
    return Update();
}

kStatus Rig::SetFloat(const std::string& key, k64f value)
{
    Check(QdkParam_SetFloat(Param(key), value), key);
    return Update();
}

std::unique_ptr<Frame> Rig::Run(const Surface* data, const std::vector<Anchor>& anchors)
{
    QdkToolInput input = kNULL;
    QdkToolOutput output = kNULL;
    Check(QdkToolInput_Construct(&input, _config, kNULL), "the input");
    if (data)
    {
        kObject message = SurfaceMessage(*data);
        QdkInputItem item = kNULL;
        const kStatus status = QdkToolInput_AddItem(input, 0, QdkToolCfg_Source(_config), message, kNULL, kNULL, &item);
        kObject_Destroy(message);
        Check(status, "an input item");
    }
    for (const Anchor& a : anchors) Check(QdkToolInput_SetAnchor(input, a.kind, kTRUE, a.hasValue, a.value), "an anchor");
    Check(QdkToolOutput_Construct(&output, _config, kNULL), "the output");
    const kStatus status = QdkDriver_Process(_tool, input, output);
    return std::make_unique<Frame>(input, output, status);
}

std::vector<std::string> ParamKeys(QdkToolInfo info)
{
    std::vector<std::string> keys;
    QdkParamsInfo params = QdkToolInfo_Params(info);
    for (kSize i = 0; i < QdkParamsInfo_Count(params); ++i) keys.emplace_back(QdkParamInfo_Key(QdkParamsInfo_At(params, i)));
    return keys;
}
}
