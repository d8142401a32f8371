/*
 * Loads tool modules, drives one tool type through configuration, start and processing, and turns
 * what it puts out into plain values that tests can compare. LoadType finds a type in the module
 * set shared by the whole program, and a Rig builds the tool and its configuration from it.
 * Setters change that configuration, Start comes before processing, and Rig::Process builds the
 * input and output objects for one run. Frame owns such a pair and reads results, graphics,
 * features and surfaces from the output. Setup calls that fail become exceptions through Check,
 * while the status of the processing itself goes back to the caller.
 */
#include "rig/ToolRig.h"

#include <Qdk/QdkFeature.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolInput.h>
#include <Qdk/QdkToolOutput.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>
#include <kApi/kCoreLib.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace QdkTestRig
{
namespace
{
// Copies the caller's heights and optional intensity into a new message, so the source buffers are
// not needed after the return. The caller owns the message and has to destroy it.
kObject SurfaceMessage(const SurfaceInput& s)
{
    QvSurfaceMsg message = kNULL;
    Check(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), s.columns, s.rows, kNULL), "a surface message");
    // Copies the grid as one block, so heights must hold columns * rows values, row after row. The
    // intensity copy below needs no sizeof because its cells are one byte.
    std::memcpy(kArray2_Data(QvSurfaceMsg_PointsArray(message)), s.heights, s.columns * s.rows * sizeof(k16s));
    if (s.intensity)
    {
        Check(QvSurfaceMsg_AllocateIntensity(message), "the intensity");
        std::memcpy(kArray2_Data(QvSurfaceMsg_IntensityArray(message)), s.intensity, s.columns * s.rows);
    }
    QvSurfaceMsg_SetScale(message, &s.scale);
    QvSurfaceMsg_SetOffset(message, &s.offset);
    return message;
}

// Global because the log handler is a plain function with no context argument; LogCapture reads
// and clears the same list.
std::vector<std::string> g_log;

kStatus CaptureLog(const kChar* format, va_list args)
{
    // A longer message is cut to 1023 characters plus the terminator, so a search for text near
    // the end of a very long line can miss.
    char line[1024];
    std::vsnprintf(line, sizeof(line), format, args);
    g_log.emplace_back(line);
    return kOK;
}
}

// Turns a status other than kOK into an exception whose text starts with what, so the message
// names the step that failed, as in "the tool failed with" and the status number.
void Check(kStatus status, const char* what)
{
    if (status != kOK) throw std::runtime_error(std::string(what) + " failed with " + std::to_string(status));
}

// The first successful call loads its paths and later calls get that same set, whatever paths they
// pass. If loading throws, the static stays uninitialised and the next call tries again.
const QdkHost::ModuleSet& LoadModules(const std::vector<std::string>& paths)
{
    static QdkHost::ModuleSet* modules = [&] {
        auto* set = new QdkHost::ModuleSet();   // kept to the end of the program
        set->LoadFiles(paths);
        return set;
    }();
    return *modules;
}

// Caches by type name alone. The returned reference stays valid as more types are added, because
// std::map does not move its elements.
const QdkHost::ToolType& LoadType(const std::vector<std::string>& paths, const std::string& typeName)
{
    static std::map<std::string, QdkHost::ToolType> types;
    auto it = types.find(typeName);
    if (it == types.end()) it = types.emplace(typeName, LoadModules(paths).FindToolType(typeName)).first;
    return it->second;
}

// Compares the full name and returns the first match, or nullptr when no module has it.
const QdkHost::Module* FindModule(const std::vector<std::string>& paths, const std::string& name)
{
    for (const QdkHost::Module& m : LoadModules(paths).Modules())
        if (m.name == name) return &m;
    return nullptr;
}

// Calls raw with column first, then row, and stores row after row: with 4 columns, column 1 of row
// 2 lands at index 2 * 4 + 1 = 9.
QdkHost::HeightMap MakeMap(kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset,
                           const std::function<k16s(kSize, kSize)>& raw)
{
    QdkHost::HeightMap map;
    map.columns = columns;
    map.rows = rows;
    map.scale = scale;
    map.offset = offset;
    map.heights.resize(columns * rows);
    for (kSize r = 0; r < rows; ++r)
        for (kSize c = 0; c < columns; ++c) map.heights[r * columns + c] = raw(c, r);
    return map;
}

QdkRegion3d64f CellRegion(const QdkHost::HeightMap& map, double c0, double r0, double c1, double r1, double zMin, double zMax)
{
    const double x0 = map.offset.x + (c0 - 0.3) * map.scale.x;
    const double y0 = map.offset.y + (r0 - 0.3) * map.scale.y;
    return QdkRegion3d64f{x0, y0, zMin, (c1 - c0 + 0.6) * map.scale.x, (r1 - r0 + 0.6) * map.scale.y, zMax - zMin, 0.0};
}

// An empty intensity function leaves the intensity vector empty, which InputOf later passes on as
// no intensity.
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

// Writes one parameter as a line with a fixed order of parts, so two descriptions can be compared
// as text. A required float with default 2.5, minimum 0 and units mm ends in: default 2.5 min 0
// units "mm" required.
std::string ParamLine(QdkParamInfo p)
{
    auto number = [](double v) {
        char text[64];
        // %g keeps six significant digits, so 1234567 becomes 1.23457e+06 and values that differ
        // further down print alike.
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
    // Limits are printed when the parameter reports having them, so a missing limit cannot be
    // mistaken for a limit of 0.
    if (QdkParamInfo_HasMinInt(p)) line += " min " + std::to_string(QdkParamInfo_MinInt(p));
    if (QdkParamInfo_HasMaxInt(p)) line += " max " + std::to_string(QdkParamInfo_MaxInt(p));
    if (QdkParamInfo_HasMinFloat(p)) line += " min " + number(QdkParamInfo_MinFloat(p));
    if (QdkParamInfo_HasMaxFloat(p)) line += " max " + number(QdkParamInfo_MaxFloat(p));
    if (*QdkParamInfo_Units(p)) line += std::string(" units \"") + QdkParamInfo_Units(p) + "\"";
    line += QdkParamInfo_IsOptional(p) ? " optional" : " required";
    for (kSize o = 0; o < QdkParamInfo_OptionCount(p); ++o)
    {
        // The first option brings the heading and later ones a bar, giving for example: options
        // 0=Min|1=Max.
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

std::vector<std::string> ParamKeys(QdkToolInfo info)
{
    std::vector<std::string> keys;
    QdkParamsInfo params = QdkToolInfo_Params(info);
    for (kSize i = 0; i < QdkParamsInfo_Count(params); ++i) keys.emplace_back(QdkParamInfo_Key(QdkParamsInfo_At(params, i)));
    return keys;
}

std::vector<std::string> OutputLines(QdkToolInfo info)
{
    std::vector<std::string> lines;
    for (kSize i = 0; i < QdkToolInfo_OutputCount(info); ++i)
    {
        QdkToolOutputInfo o = QdkToolInfo_OutputAt(info, i);
        const QdkDataType kind = QdkToolOutputInfo_Kind(o);
        std::string line = std::to_string(kind) + " " + QdkToolOutputInfo_Key(o) + " \"" + QdkToolOutputInfo_Label(o) + "\"";
        // The test of the kind comes first, so the intensity query is reached only for uniform
        // surface outputs.
        if (kind == QDK_DATA_TYPE_UNIFORM_SURFACE && QdkToolDataOutputInfo_HasIntensity(o)) line += " intensity";
        lines.push_back(line);
    }
    return lines;
}

// Borrows the heights instead of copying them; the map must stay alive and unchanged until
// Rig::Process has copied them into a message.
SurfaceInput InputOf(const QdkHost::HeightMap& map, kSize index)
{
    return SurfaceInput{index, map.columns, map.rows, map.scale, map.offset, map.heights.data(), nullptr};
}

SurfaceInput InputOf(const Surface& surface, kSize index)
{
    // SurfaceMessage decides by null whether to allocate intensity, so an empty vector is turned
    // into null explicitly. The pointers are borrowed here too.
    const k8u* intensity = surface.intensity.empty() ? nullptr : surface.intensity.data();
    return SurfaceInput{index, surface.columns, surface.rows, surface.scale, surface.offset, surface.heights.data(), intensity};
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

// Expects exactly one result with this index. A different count records a test failure but does
// not stop the test: with no match the initial value of found comes back, with several the last
// one.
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

// Records no failure, unlike At, so it suits tests that a result is absent.
bool Frame::Has(k32s index) const
{
    for (const Result& r : Results())
        if (r.index == index) return true;
    return false;
}

// Hands the graphic on without adding a reference, so use it while this Frame is alive.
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

kSize Frame::RecordCount() const
{
    return QdkToolOutput_RecordCount(_output);
}

std::vector<Feature> Frame::FeatureRecords() const
{
    std::vector<Feature> features;
    for (kSize i = 0; i < QdkToolOutput_FeatureRecordCount(_output); ++i)
    {
        Feature f{};
        QdkFeature feature = QdkToolOutput_FeatureRecordAt(_output, i, &f.index);
        f.type = QdkFeature_Type(feature);
        // The position is read for points, the normal and distance for planes; fields that do not
        // apply to the type keep their initial values.
        if (f.type == QDK_FEATURE_TYPE_POINT) f.position = QdkPointFeature_Position(feature);
        if (f.type == QDK_FEATURE_TYPE_PLANE)
        {
            QdkPlaneFeature_Normal(feature, &f.normal);
            f.distance = QdkPlaneFeature_OriginDistance(feature);
        }
        features.push_back(f);
    }
    return features;
}

// Reads the position of each record without looking at its type, so it is meant for tools whose
// records are points. FeatureRecords tells the types apart.
std::vector<std::pair<k32s, kPoint3d64f>> Frame::PointFeatures() const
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

// Copies the cells out of the messages, so the returned surfaces outlive the Frame. Each data item
// is read as a surface message.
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
        // An empty surface may come without storage.
        if (data) s.heights.assign(data, data + s.columns * s.rows);
        // Kept apart from the vector because an empty surface can have intensity and still no
        // cells to copy.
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

SentSurface Frame::SurfaceAt(k32s index) const
{
    SentSurface found;
    int count = 0;
    for (SentSurface& s : Surfaces())
    {
        if (s.index != index) continue;
        // Moving is fine here: the list from Surfaces is a temporary that lives until the loop
        // ends.
        found = std::move(s);
        ++count;
    }
    EXPECT_EQ(count, 1) << "surfaces at data output " << index;
    return found;
}

// Takes just the grid size, scale and offset from range; its heights are not read.
Rig::Rig(const QdkHost::ToolType& type, const QdkHost::HeightMap& range, kAlloc alloc) : _alloc(alloc)
{
    Construct(type, range.columns, range.rows, range.scale, range.offset);
}

Rig::Rig(const QdkHost::ToolType& type, const Surface& range, kAlloc alloc) : _alloc(alloc)
{
    Construct(type, range.columns, range.rows, range.scale, range.offset);
}

Rig::Rig(const QdkHost::ToolType& type, QdkToolInfo info, const Surface& range, kAlloc alloc) : _alloc(alloc)
{
    // Adds a reference to balance the destroy in ~Rig, so the caller keeps its own. With _info
    // set, Construct skips the describe step.
    Check(kObject_Share(info), "the information");
    _info = info;
    Construct(type, range.columns, range.rows, range.scale, range.offset);
}

// The order matters: the tool is built from the information and the sensor, and the configuration
// comes from the tool.
void Rig::Construct(const QdkHost::ToolType& type, kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset)
{
    if (!_info) Check(QdkDriver_Describe(type.type, &_info, kNULL), "VDescribe");
    Check(QdkSensorInfo_Construct(&_sensor, kNULL), "the sensor");
    // The whole 16-bit height range of the grid.
    const QdkRegion3d64f region{offset.x, offset.y, offset.z - 32767 * scale.z, columns * scale.x, rows * scale.y,
                                65534 * scale.z, 0.0};
    Check(QdkSensorInfo_AddDataSource(_sensor, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &scale, &region, kNULL), "the source");
    Check(QdkDriver_ConstructTool(&_tool, type.type, _info, _sensor, _alloc), "the tool");
    Check(QdkDriver_NewConfig(_tool, &_config, kNULL), "the new configuration");
}

// Stops the tool before destroying it, and destroys it before the objects it was built from. The
// stop status is not passed to Check, since an exception leaving a destructor would end the
// program.
Rig::~Rig()
{
    if (_started) QdkDriver_Stop(_tool);
    if (_tool) QdkDriver_DestroyTool(_tool);
    kObject_Destroy(_config);
    kObject_Destroy(_sensor);
    kObject_Destroy(_info);
}

// Throws on an unknown key, so the setters can use the result without a null test.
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

// A rejected value throws before Commit is reached; the other setters follow the same pattern.
void Rig::SetInt(const std::string& key, k32s value)
{
    Check(QdkParam_SetInt(Param(key), value), key.c_str());
    Commit();
}

void Rig::SetFloat(const std::string& key, k64f value)
{
    Check(QdkParam_SetFloat(Param(key), value), key.c_str());
    Commit();
}

void Rig::SetBool(const std::string& key, bool value)
{
    Check(QdkParam_SetBool(Param(key), value ? kTRUE : kFALSE), key.c_str());
    Commit();
}

void Rig::SetString(const std::string& key, const std::string& value)
{
    Check(QdkParam_SetString(Param(key), value.c_str()), key.c_str());
    Commit();
}

void Rig::SetRegion(const std::string& key, const QdkRegion3d64f& region)
{
    Check(QdkParam_SetSurfaceRegion(Param(key), &region), key.c_str());
    Commit();
}

void Rig::SetRegion2D(const std::string& key, const QdkRegion2d64f& region)
{
    Check(QdkParam_SetSurfaceRegion2D(Param(key), &region), key.c_str());
    Commit();
}

// Covers measurements and data outputs; features are switched separately by EnableFeatures.
void Rig::EnableAll(bool enabled)
{
    EnableMeasurements(enabled);
    for (kSize i = 0; i < QdkToolCfg_OutputCount(_config); ++i) EnableDataOutput(i, enabled);
}

void Rig::EnableMeasurement(kSize index, bool enabled)
{
    Check(QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(_config, index), enabled ? kTRUE : kFALSE), "a measurement");
}

// Sets the whole selection, turning off what is not listed: positions 0 and 2 among four
// measurements give on, off, on, off. A position past the end has no effect.
void Rig::EnableMeasurements(const std::vector<kSize>& positions)
{
    for (kSize i = 0; i < QdkToolCfg_MeasurementCount(_config); ++i)
    {
        bool on = false;
        for (kSize p : positions) on = on || p == i;
        EnableMeasurement(i, on);
    }
}

void Rig::EnableMeasurements(bool enabled)
{
    for (kSize i = 0; i < QdkToolCfg_MeasurementCount(_config); ++i) EnableMeasurement(i, enabled);
}

void Rig::EnableFeatures(bool enabled)
{
    for (kSize i = 0; i < QdkToolCfg_FeatureCount(_config); ++i)
        Check(QdkFeatureCfg_SetEnabled(QdkToolCfg_FeatureAt(_config, i), enabled ? kTRUE : kFALSE), "a feature");
}

void Rig::EnableDataOutput(kSize index, bool enabled)
{
    Check(QdkToolDataOutputCfg_SetEnabled(QdkToolCfg_OutputAt(_config, index), enabled ? kTRUE : kFALSE), "a data output");
}

void Rig::Start()
{
    Check(QdkDriver_Start(_tool), "VStart");
    // Set after the check, so a failed start does not make the destructor stop the tool.
    _started = true;
}

void Rig::Stop()
{
    if (_started) Check(QdkDriver_Stop(_tool), "VStop");
    _started = false;
}

// Returns the tool's own status so that tests can examine a failing run, while trouble in
// preparing the run throws. The objects stored through input and output are left for the caller to
// destroy.
kStatus Rig::Process(const Inputs& inputs, QdkToolInput* input, QdkToolOutput* output)
{
    Check(QdkToolInput_Construct(input, _config, kNULL), "the input");
    for (const SurfaceInput& s : inputs.surfaces)
    {
        kObject message = SurfaceMessage(s);
        QdkInputItem item = kNULL;
        // Input 0 uses the source chosen in the configuration, and further inputs use source 0.
        const k32s source = s.index == 0 ? QdkToolCfg_Source(_config) : 0;
        const kStatus status = QdkToolInput_AddItem(*input, s.index, source, message, kNULL, kNULL, &item);
        // Released before the status is checked, because Check may throw and would skip the
        // release. The feature below is handled the same way.
        kObject_Destroy(message);
        Check(status, "an input item");
    }
    for (const Anchor& a : inputs.anchors) Check(QdkToolInput_SetAnchor(*input, a.kind, kTRUE, a.hasValue, a.value), "an anchor");
    for (const FeatureInput& f : inputs.features)
    {
        QdkFeature feature = kNULL;
        Check(QdkFeature_Construct(&feature, QDK_FEATURE_TYPE_POINT, kNULL), "a feature");
        QdkFeature_SetPosition(feature, &f.position);
        const kStatus status = QdkToolInput_SetFeature(*input, f.input, feature);
        kObject_Destroy(feature);
        Check(status, "a feature input");
    }
    Check(QdkToolOutput_Construct(output, _config, _alloc), "the output");
    // Armed after the input and output exist, so their construction cannot trigger the fault. The
    // optional disarms it on return, once the processing status has been obtained.
    std::optional<ArmedFault> armed;
    if (inputs.fault) armed.emplace(inputs.fault->call, inputs.fault->nth, inputs.fault->status);
    return QdkDriver_Process(_tool, *input, *output);
}

// Clears lines left by an earlier capture before installing the handler. Captures share one list
// and one handler, so they must not overlap.
LogCapture::LogCapture()
{
    g_log.clear();
    Check(kCoreLib_SetLogfHandler(CaptureLog), "the log handler");
}

// Sets the handler to null rather than restoring a previous one; the captured lines stay until the
// next capture clears them.
LogCapture::~LogCapture()
{
    kCoreLib_SetLogfHandler(kNULL);
}

// Selects lines containing text anywhere, with case respected, in the order they were logged.
std::vector<std::string> LogCapture::Lines(const std::string& text) const
{
    std::vector<std::string> lines;
    for (const std::string& line : g_log)
        if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
}

// Returns a copy, which later logging or Clear does not change.
std::vector<std::string> LogCapture::Lines() const
{
    return g_log;
}

void LogCapture::Clear()
{
    g_log.clear();
}

// The fault state is global: a second ArmedFault replaces the first, and the end of either one
// resets it.
ArmedFault::ArmedFault(const char* call, k64u nth, kStatus status)
{
    kFault_Reset();
    kFault_Arm(call, nth, status);
}

ArmedFault::~ArmedFault()
{
    kFault_Reset();
}

// Returns the status instead of throwing, so the failure itself can be tested. The information is
// set to null beforehand, giving the caller a defined value if describing fails early; the fault
// is reset on return.
kStatus DescribeWithFault(const QdkHost::ToolType& type, const char* call, k64u nth, kStatus status, QdkToolInfo* info)
{
    ArmedFault armed(call, nth, status);
    *info = kNULL;
    return QdkDriver_Describe(type.type, info, kNULL);
}
}
