#include "wren/WrenRig.h"

#include <Qdk/QdkFeature.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInput.h>
#include <Qdk/QdkToolOutput.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace WrenTest
{
namespace
{
void Check(kStatus status, const char* what)
{
    if (status != kOK) throw std::runtime_error(std::string(what) + " failed with " + std::to_string(status));
}

kObject SurfaceMessage(const QdkHost::HeightMap& map)
{
    QvSurfaceMsg message = kNULL;
    Check(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), map.columns, map.rows, kNULL), "a surface message");
    std::memcpy(kArray2_Data(QvSurfaceMsg_PointsArray(message)), map.heights.data(), map.heights.size() * sizeof(k16s));
    QvSurfaceMsg_SetScale(message, &map.scale);
    QvSurfaceMsg_SetOffset(message, &map.offset);
    return message;
}
}

const QdkHost::ModuleSet& Modules()
{
    static QdkHost::ModuleSet* modules = [] {
        auto* set = new QdkHost::ModuleSet();   // kept to the end of the program
        set->LoadFiles({QDK_WREN_MODULE, QDK_HERON_MODULE});
        return set;
    }();
    return *modules;
}

const QdkHost::ToolType& HoleType()
{
    static const QdkHost::ToolType type = Modules().FindToolType("SurfaceHoleAdvanced");
    return type;
}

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
            map.heights[r * columns + c] =
                std::isnan(value) ? k16S_NULL : static_cast<k16s>(std::lround((value - offset.z) / map.scale.z));
        }
    }
    return map;
}

std::function<double(double, double)> Hole(double cx, double cy, double r, double depth, double level)
{
    return [=](double x, double y) {
        if (std::hypot(x - cx, y - cy) < r) return depth < 0 ? std::nan("") : level - depth;
        return level;
    };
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

Result Frame::At(k32s index) const
{
    Result found{-1, 0, -1};
    int count = 0;
    for (const Result& r : Results())
    {
        if (r.index != index) continue;
        found = r;
        ++count;
    }
    EXPECT_EQ(count, 1) << "results of measurement " << index;
    return found;
}

bool Frame::Has(k32s index) const
{
    for (const Result& r : Results())
        if (r.index == index) return true;
    return false;
}

QdkGraphic Frame::Rendering(k32s index) const
{
    return QdkToolOutput_RenderingOf(_output, index);
}

kSize Frame::RenderingCount() const
{
    return QdkToolOutput_RenderingCount(_output);
}

std::vector<std::pair<k32s, QdkGraphic>> Frame::Renderings() const
{
    std::vector<std::pair<k32s, QdkGraphic>> renderings;
    for (kSize i = 0; i < QdkToolOutput_RenderingCount(_output); ++i)
    {
        k32s index = -1;
        QdkGraphic graphic = QdkToolOutput_RenderingAt(_output, i, &index);
        renderings.emplace_back(index, graphic);
    }
    return renderings;
}

std::vector<std::pair<k32s, kPoint3d64f>> Frame::Features() const
{
    std::vector<std::pair<k32s, kPoint3d64f>> features;
    for (kSize i = 0; i < QdkToolOutput_FeatureRecordCount(_output); ++i)
    {
        k32s index = -1;
        QdkFeature feature = QdkToolOutput_FeatureRecordAt(_output, i, &index);
        features.emplace_back(index, QdkPointFeature_Position(feature));
    }
    return features;
}

Rig::Rig(const QdkHost::HeightMap& range, kAlloc alloc) : _alloc(alloc)
{
    const QdkHost::ToolType& type = HoleType();
    Check(QdkDriver_Describe(type.type, &_info, kNULL), "VDescribe");
    Check(QdkSensorInfo_Construct(&_sensor, kNULL), "the sensor");
    const QdkRegion3d64f region{range.offset.x, range.offset.y, range.offset.z - 32767 * range.scale.z,
                                range.columns * range.scale.x, range.rows * range.scale.y, 65534 * range.scale.z, 0.0};
    Check(QdkSensorInfo_AddDataSource(_sensor, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &range.scale, &region, kNULL), "the source");
    Check(QdkDriver_ConstructTool(&_tool, type.type, _info, _sensor, alloc), "the tool");
    Check(QdkDriver_NewConfig(_tool, &_config, kNULL), "the new configuration");
}

Rig::~Rig()
{
    if (_started) QdkDriver_Stop(_tool);
    if (_tool) QdkDriver_DestroyTool(_tool);
    kObject_Destroy(_config);
    kObject_Destroy(_sensor);
    kObject_Destroy(_info);
}

QdkParam Rig::Param(const std::string& key) const
{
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

void Rig::SetBool(const std::string& key, bool value)
{
    Check(QdkParam_SetBool(Param(key), value ? kTRUE : kFALSE), key.c_str());
    Update();
}

void Rig::SetRegion(const std::string& key, const QdkRegion3d64f& region)
{
    Check(QdkParam_SetSurfaceRegion(Param(key), &region), key.c_str());
    Update();
}

void Rig::SetRegion2D(const std::string& key, const QdkRegion2d64f& region)
{
    Check(QdkParam_SetSurfaceRegion2D(Param(key), &region), key.c_str());
    Update();
}

void Rig::Enable(const std::vector<kSize>& positions, bool feature)
{
    for (kSize i = 0; i < QdkToolCfg_MeasurementCount(_config); ++i)
    {
        bool on = false;
        for (kSize p : positions) on = on || p == i;
        Check(QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(_config, i), on ? kTRUE : kFALSE), "enabling");
    }
    for (kSize i = 0; i < QdkToolCfg_FeatureCount(_config); ++i)
        Check(QdkFeatureCfg_SetEnabled(QdkToolCfg_FeatureAt(_config, i), feature ? kTRUE : kFALSE), "enabling");
}

void Rig::Start()
{
    Check(QdkDriver_Start(_tool), "VStart");
    _started = true;
}

std::unique_ptr<Frame> Rig::Run(const QdkHost::HeightMap& data, const std::vector<Anchor>& anchors, bool withData)
{
    QdkToolInput input = kNULL;
    QdkToolOutput output = kNULL;
    Check(QdkToolInput_Construct(&input, _config, kNULL), "the input");
    if (withData)
    {
        kObject message = SurfaceMessage(data);
        QdkInputItem item = kNULL;
        const kStatus status = QdkToolInput_AddItem(input, 0, QdkToolCfg_Source(_config), message, kNULL, kNULL, &item);
        kObject_Destroy(message);
        Check(status, "an input item");
    }
    for (const Anchor& a : anchors) Check(QdkToolInput_SetAnchor(input, a.kind, kTRUE, a.hasValue, a.value), "an anchor");
    Check(QdkToolOutput_Construct(&output, _config, _alloc), "the output");
    const kStatus status = QdkDriver_Process(_tool, input, output);
    return std::make_unique<Frame>(input, output, status);
}
}
