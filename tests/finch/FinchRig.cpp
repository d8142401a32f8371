#include "finch/FinchRig.h"

#include <Qdk/QdkFeature.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInput.h>
#include <Qdk/QdkToolOutput.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>
#include <kApi/kCoreLib.h>
#include <kApi/kPath.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace FinchTest
{
namespace
{
std::vector<std::string> g_log;

kStatus CaptureLog(const kChar* format, va_list args)
{
    char line[1024];
    vsnprintf(line, sizeof(line), format, args);
    g_log.emplace_back(line);
    return kOK;
}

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
        set->LoadFiles({QDK_FINCH_MODULE, QDK_HERON_MODULE});
        return set;
    }();
    return *modules;
}

const QdkHost::ToolType& ContourType()
{
    static const QdkHost::ToolType type = Modules().FindToolType("finch");
    return type;
}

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
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
    {
        const double xi = polygon[i].first, yi = polygon[i].second, xj = polygon[j].first, yj = polygon[j].second;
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

QdkGraphic Frame::Rendering(k32s index) const
{
    return QdkToolOutput_RenderingOf(_output, index);
}

kSize Frame::RenderingCount() const
{
    return QdkToolOutput_RenderingCount(_output);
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
    const QdkHost::ToolType& type = ContourType();
    Check(QdkDriver_Describe(type.type, &_info, kNULL), "VDescribe");
    Check(QdkSensorInfo_Construct(&_sensor, kNULL), "the sensor");
    const QdkRegion3d64f region{range.offset.x, range.offset.y, range.offset.z - 32767 * range.scale.z,
                                range.columns * range.scale.x, range.rows * range.scale.y, 65534 * range.scale.z, 0.0};
    Check(QdkSensorInfo_AddDataSource(_sensor, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &range.scale, &region, kNULL), "the source");
    Check(QdkDriver_ConstructTool(&_tool, type.type, _info, _sensor, alloc), "the tool");
    Check(QdkDriver_NewConfig(_tool, &_config, kNULL), "the new configuration");
    EnableAll();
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

kStatus Rig::Update()
{
    const kStatus status = QdkDriver_UpdateConfig(_tool, _config);
    // The platform restarts a running tool after every configuration change.
    if (_started)
    {
        QdkDriver_Stop(_tool);
        QdkDriver_Start(_tool);
    }
    return status;
}

void Rig::SetInt(const std::string& key, k32s value)
{
    Check(QdkParam_SetInt(Param(key), value), key.c_str());
    Check(Update(), "the update");
}

void Rig::SetFloat(const std::string& key, k64f value)
{
    Check(QdkParam_SetFloat(Param(key), value), key.c_str());
    Check(Update(), "the update");
}

void Rig::SetBool(const std::string& key, bool value)
{
    Check(QdkParam_SetBool(Param(key), value ? kTRUE : kFALSE), key.c_str());
    Check(Update(), "the update");
}

void Rig::SetString(const std::string& key, const std::string& value)
{
    Check(QdkParam_SetString(Param(key), value.c_str()), key.c_str());
    Check(Update(), "the update");
}

void Rig::EnableAll(bool feature)
{
    for (kSize i = 0; i < QdkToolCfg_MeasurementCount(_config); ++i)
        Check(QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(_config, i), kTRUE), "enabling");
    for (kSize i = 0; i < QdkToolCfg_FeatureCount(_config); ++i)
        Check(QdkFeatureCfg_SetEnabled(QdkToolCfg_FeatureAt(_config, i), feature ? kTRUE : kFALSE), "enabling");
}

void Rig::Start()
{
    Check(QdkDriver_Start(_tool), "VStart");
    _started = true;
}

std::unique_ptr<Frame> Rig::Run(const QdkHost::HeightMap& data, bool withData)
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
    Check(QdkToolOutput_Construct(&output, _config, _alloc), "the output");
    const kStatus status = QdkDriver_Process(_tool, input, output);
    return std::make_unique<Frame>(input, output, status);
}

void FinchFixture::SetUp()
{
    char pattern[] = "/tmp/finch-user-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _userDir = pattern;
    ASSERT_EQ(kPath_SetUserRoot(_userDir.c_str()), kOK);
    g_log.clear();
    ASSERT_EQ(kCoreLib_SetLogfHandler(CaptureLog), kOK);
}

void FinchFixture::TearDown()
{
    kCoreLib_SetLogfHandler(kNULL);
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

std::vector<std::string> FinchFixture::LogLines(const std::string& text) const
{
    std::vector<std::string> lines;
    for (const std::string& line : g_log)
        if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
}

void FinchFixture::ClearLog()
{
    g_log.clear();
}
}
