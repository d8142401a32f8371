/*
 * Takes one tool of a loaded module through its life. The constructor describes the tool, gives it
 * a sensor with one surface source and creates the tool and its configuration; the setters and
 * AttachInput prepare it; Start, ProcessFrame for each frame and Stop run it; Release tears it
 * down. ProcessFrame turns stored height maps into messages, calls the tool, then prints its
 * records and writes its files from the same output. It also frees heights after their last
 * planned use, so frames have to run in rising order.
 */
#include "QdkHost.h"
#include "QdkHostText.h"

#include <Qdk/QdkDriver.h>
#include <Qdk/QdkFeature.h>
#include <Qdk/QdkGraphic.h>
#include <Qv/QvApi.h>
#include <kApi/kArray2.h>

#include <cstdint>
#include <cstring>
#include <ostream>

namespace QdkHost
{
namespace
{
std::string N(double value)
{
    return FormatNumber(value);
}

// Separated by blanks, as result lines are; ParamText uses commas instead, the form that
// parameters are entered in.
std::string Point(const kPoint3d64f& p)
{
    return N(p.x) + " " + N(p.y) + " " + N(p.z);
}

// Numbers, flags, regions and points come out in the form ParseParamValue reads, so a shown value
// can be entered again. Strings are the exception, as they gain quotes, and so is the dash for a
// null region, an empty point set or an unknown type.
std::string ParamText(QdkParam param)
{
    switch (QdkParam_Type(param))
    {
    case QDK_PARAM_TYPE_INT:
    case QDK_PARAM_TYPE_GEOMETRIC_FEATURE:
    case QDK_PARAM_TYPE_INPUT: return std::to_string(QdkParam_AsInt(param));
    case QDK_PARAM_TYPE_FLOAT: return N(QdkParam_AsFloat(param));
    case QDK_PARAM_TYPE_BOOL: return QdkParam_AsBool(param) ? "true" : "false";
    case QDK_PARAM_TYPE_STRING: return std::string("\"") + (QdkParam_AsString(param) ? QdkParam_AsString(param) : "") + "\"";
    case QDK_PARAM_TYPE_PROFILE_REGION:
        if (const QdkProfileRegion64f* r = QdkParam_AsProfileRegion(param))
            return N(r->x) + "," + N(r->z) + "," + N(r->width) + "," + N(r->height);
        return "-";
    case QDK_PARAM_TYPE_SURFACE_REGION:
        if (const QdkRegion3d64f* r = QdkParam_AsSurfaceRegion(param))
            return N(r->x) + "," + N(r->y) + "," + N(r->z) + "," + N(r->width) + "," + N(r->length) + "," + N(r->height) +
                   "," + N(r->zAngle);
        return "-";
    case QDK_PARAM_TYPE_SURFACE_REGION_2D:
        if (const QdkRegion2d64f* r = QdkParam_AsSurfaceRegion2D(param))
            return N(r->x) + "," + N(r->y) + "," + N(r->width) + "," + N(r->length);
        return "-";
    case QDK_PARAM_TYPE_POINT_SET_REGION:
    {
        std::string points;
        for (kSize i = 0; i < QdkParamPointSetRegion_PointCount(param); ++i)
        {
            const kPoint3d64f p = QdkParamPointSetRegion_PointAt(param, i);
            points += (i ? ";" : "") + N(p.x) + "," + N(p.y) + "," + N(p.z);
        }
        return points.empty() ? "-" : points;
    }
    default: return "-";
    }
}

const char* AnchorName(k32s kind)
{
    // Indexed by the anchor constant, so the order must follow the constants and each kind below
    // QDK_ANCHOR_COUNT needs an entry.
    static const char* names[] = {"x", "y", "z", "zAngle"};
    return kind >= 0 && kind < QDK_ANCHOR_COUNT ? names[kind] : "?";
}

// Since this throws, a handle held only by a local variable must be destroyed before the call or
// by a surrounding catch.
void Check(kStatus status, const std::string& what)
{
    if (status != kOK) throw Error(what + " failed with status " + std::to_string(status));
}

/* A surface message holding the map's heights (one reference, the caller's). */
kObject MakeSurfaceMessage(const HeightMap& map)
{
    QvSurfaceMsg message = kNULL;
    Check(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), map.columns, map.rows, kNULL), "building a surface message");
    kArray2 points = QvSurfaceMsg_PointsArray(message);
    // The copy below writes as many cells as the map has heights, so the message's array must have
    // that very count or memcpy would run past its end.
    if (!points || kArray2_Count(points) != map.heights.size())
    {
        kObject_Destroy(message);
        throw Error("building a surface message: the message has no grid of the map's size");
    }
    std::memcpy(kArray2_Data(points), map.heights.data(), map.heights.size() * sizeof(k16s));
    // A frame without its own scale and offset would run on the defaults and send wrong values.
    kStatus status = QvSurfaceMsg_SetScale(message, &map.scale);
    if (status == kOK) status = QvSurfaceMsg_SetOffset(message, &map.offset);
    // Nobody else knows the message yet, so it is destroyed here before Check throws.
    if (status != kOK)
    {
        kObject_Destroy(message);
        Check(status, "setting the surface message's scale and offset");
    }
    return message;
}
}

ToolSession::ToolSession(const ToolType& type, const SurfaceGrid& range) : _type(type), _range(range)
{
    // A constructor that throws gets no destructor call, so the catch block has to release the
    // handles made so far.
    try
    {
        const kStatus described = QdkDriver_Describe(type.type, &_info, kNULL);
        Check(described, "VDescribe of " + type.name);

        // One surface data source whose measurement range is the grid of the first frame, with
        // the full raw height range.
        Check(QdkSensorInfo_Construct(&_sensorInfo, kNULL), "building the sensor information");
        // Raw heights run from -32767 to 32767, as -32768 means no data, which makes 65534 steps.
        // With scale.z 0.001 and offset.z 0 the region starts at z = -32.767 and is 65.534 high;
        // 1000 columns of 0.1 make it 100 wide. The last field is the angle about z.
        const QdkRegion3d64f region{range.offset.x, range.offset.y, range.offset.z - 32767 * range.scale.z,
                                    range.columns * range.scale.x, range.rows * range.scale.y, 65534 * range.scale.z, 0.0};
        QdkDataInfo dataInfo = kNULL;
        Check(QdkSensorInfo_AddDataSource(_sensorInfo, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &range.scale, &region, &dataInfo),
              "adding the data source");

        // The tool is built from the description and the sensor information, and the configuration
        // comes from the tool, so these two calls must stay last and in this order.
        Check(QdkDriver_ConstructTool(&_tool, type.type, _info, _sensorInfo, kNULL), "constructing a " + type.name + " tool");
        Check(QdkDriver_NewConfig(_tool, &_config, kNULL), "the new configuration of " + type.name);
    }
    catch (...)
    {
        Release();
        throw;
    }
}

ToolSession::~ToolSession()
{
    Release();
}

// Stops and destroys the tool before the configuration and the descriptions it was built from. It
// runs in the destructor and while an exception is under way, so it must not throw, and a failing
// stop is passed over.
void ToolSession::Release() noexcept
{
    if (_tool)
    {
        if (_started) QdkDriver_Stop(_tool);
        QdkDriver_DestroyTool(_tool);
    }
    // Handles and flag are reset, so a further call would not stop or destroy the same tool twice.
    _tool = kNULL;
    _started = false;
    kObject_Destroy(_config);
    _config = kNULL;
    kObject_Destroy(_sensorInfo);
    _sensorInfo = kNULL;
    kObject_Destroy(_info);
    _info = kNULL;
}

QdkParam ToolSession::FindParam(const std::string& key) const
{
    QdkParams params = QdkToolCfg_Parameters(_config);
    if (QdkParam param = QdkParams_Find(params, key.c_str())) return param;
    // Reached only when the lookup failed; the keys are gathered just for the message.
    std::vector<std::string> keys;
    for (kSize i = 0; i < QdkParams_Count(params); ++i) keys.push_back(QdkParam_Key(QdkParams_At(params, i)));
    throw Error("unknown parameter \"" + key + "\" of " + _type.name + " (parameters: " +
                (keys.empty() ? "none" : Join(keys, ", ")) + ")");
}

// Hands the changed configuration to the tool so that it can react before the next setting is
// made. SetParameter and SetEnabled both end here, and they look their items up anew each time
// instead of keeping handles across this call.
void ToolSession::Update()
{
    Check(QdkDriver_UpdateConfig(_tool, _config), "VUpdateConfigInstanced of " + _type.name);
}

void ToolSession::SetParameter(const std::string& key, const std::string& value)
{
    QdkParam param = FindParam(key);
    const QdkParamType type = QdkParam_Type(param);
    std::vector<ParamOption> options;
    QdkParamInfo info = QdkParam_Info(param);
    // Options let the user name an integer by its text. One without text cannot be named and is
    // left out, though its number can still be entered.
    for (kSize i = 0; i < QdkParamInfo_OptionCount(info); ++i)
    {
        const kChar* text = QdkParamInfo_OptionTextAt(info, i);
        if (text) options.push_back(ParamOption{text, QdkParamInfo_OptionValueAt(info, i)});
    }
    const ParamValue v = ParseParamValue(key, type, value, options);
    kStatus status = kOK;
    switch (type)
    {
    case QDK_PARAM_TYPE_INT:
    case QDK_PARAM_TYPE_GEOMETRIC_FEATURE:
    case QDK_PARAM_TYPE_INPUT: status = QdkParam_SetInt(param, v.integer); break;
    case QDK_PARAM_TYPE_FLOAT: status = QdkParam_SetFloat(param, v.number); break;
    case QDK_PARAM_TYPE_BOOL: status = QdkParam_SetBool(param, v.flag ? kTRUE : kFALSE); break;
    case QDK_PARAM_TYPE_STRING: status = QdkParam_SetString(param, v.text.c_str()); break;
    case QDK_PARAM_TYPE_PROFILE_REGION:
    {
        // ParseParamValue has made sure of exactly four numbers, in the order x, z, width, height.
        const QdkProfileRegion64f region{v.numbers[0], v.numbers[1], v.numbers[2], v.numbers[3]};
        status = QdkParam_SetProfileRegion(param, &region);
        break;
    }
    case QDK_PARAM_TYPE_SURFACE_REGION:
    {
        // Seven numbers here: x, y, z, width, length, height, zAngle.
        const QdkRegion3d64f region{v.numbers[0], v.numbers[1], v.numbers[2], v.numbers[3], v.numbers[4], v.numbers[5], v.numbers[6]};
        status = QdkParam_SetSurfaceRegion(param, &region);
        break;
    }
    case QDK_PARAM_TYPE_SURFACE_REGION_2D:
    {
        const QdkRegion2d64f region{v.numbers[0], v.numbers[1], v.numbers[2], v.numbers[3]};
        status = QdkParam_SetSurfaceRegion2D(param, &region);
        break;
    }
    case QDK_PARAM_TYPE_POINT_SET_REGION:
        // The count is set first so that each index exists when its point is written. The loop
        // ends at the first failing status, which Check then reports.
        status = QdkParamPointSetRegion_SetPointCount(param, v.points.size());
        for (kSize i = 0; status == kOK && i < v.points.size(); ++i) status = QdkParamPointSetRegion_SetPointAt(param, i, v.points[i]);
        break;
    // ParseParamValue refuses the same types earlier, so this is reached only if the two switches
    // fall out of step.
    default: throw Error("parameter \"" + key + "\" has a type the host cannot set");
    }
    Check(status, "setting parameter \"" + key + "\"");
    Update();
}

// Accepts an item name, a name with its kind in front, or all. A plain name is looked for among
// measurements, then features, then outputs, and only the first group with a match is changed; in
// that group every item of the name is switched. "feature:all" switches the features alone.
void ToolSession::SetEnabled(const std::string& name, bool enabled)
{
    std::string kind;
    std::string item = name;
    const auto colon = name.find(':');
    // The first colon always ends a kind, so an item whose own name has a colon needs the prefix:
    // "output:a:b" means the output a:b.
    if (colon != std::string::npos)
    {
        kind = name.substr(0, colon);
        item = name.substr(colon + 1);
        if (kind != "measurement" && kind != "feature" && kind != "output")
        {
            throw Error("unknown output kind \"" + kind + "\" in \"" + name + "\" (measurement, feature or output)");
        }
    }
    const kBool flag = enabled ? kTRUE : kFALSE;
    const bool all = item == "all";
    bool found = false;
    kStatus status = kOK;

    if (kind.empty() || kind == "measurement")
    {
        for (kSize i = 0; i < QdkToolCfg_MeasurementCount(_config); ++i)
        {
            QdkMeasurementCfg m = QdkToolCfg_MeasurementAt(_config, i);
            if (all || item == QdkMeasurementCfg_Name(m))
            {
                // After a failure the remaining items are left as they are but still count as
                // found, so the user sees the status and not an unknown name.
                if (status == kOK) status = QdkMeasurementCfg_SetEnabled(m, flag);
                found = true;
            }
        }
    }
    // A plain name already found among the measurements skips this group, while all goes through
    // each group.
    if ((kind.empty() && (!found || all)) || kind == "feature")
    {
        for (kSize i = 0; i < QdkToolCfg_FeatureCount(_config); ++i)
        {
            QdkFeatureCfg f = QdkToolCfg_FeatureAt(_config, i);
            if (all || item == QdkFeatureCfg_Name(f))
            {
                if (status == kOK) status = QdkFeatureCfg_SetEnabled(f, flag);
                found = true;
            }
        }
    }
    if ((kind.empty() && (!found || all)) || kind == "output")
    {
        for (kSize i = 0; i < QdkToolCfg_OutputCount(_config); ++i)
        {
            QdkToolDataOutputCfg o = QdkToolCfg_OutputAt(_config, i);
            if (all || item == QdkToolDataOutputCfg_Name(o))
            {
                if (status == kOK) status = QdkToolDataOutputCfg_SetEnabled(o, flag);
                found = true;
            }
        }
    }
    // The word all is accepted even when there is nothing to switch, so a tool without outputs
    // raises no error.
    if (!found && !all)
    {
        throw Error("unknown output \"" + name + "\" of " + _type.name);
    }
    Check(status, std::string(enabled ? "enabling" : "disabling") + " \"" + name + "\"");
    Update();
}

void ToolSession::SetAnchor(k32s kind, const AnchorSetting& anchor)
{
    if (kind < 0 || kind >= QDK_ANCHOR_COUNT) throw Error("unknown anchor kind " + std::to_string(kind));
    // A second call for the same kind replaces the first. No Update follows, because anchors
    // travel with the input of each frame and not with the configuration.
    _anchors[kind] = anchor;
}

void ToolSession::AttachInput(kSize index, InputFrames frames)
{
    // ProcessFrame takes the frame number modulo the number of maps, so an empty list would divide
    // by zero there.
    if (frames.maps.empty()) throw Error("input " + std::to_string(index) + " has no frames");
    // The tool information counts only the inputs beyond the data input, hence the 1: a tool with
    // two further inputs accepts the indexes 0 to 2.
    const kSize inputCount = 1 + QdkToolInfo_InputCount(_info);
    if (index >= inputCount)
    {
        throw Error("input " + std::to_string(index) + " does not exist: " + _type.name + " has " +
                    std::to_string(inputCount) + " input" + (inputCount == 1 ? "" : "s") + " (0 is its data input)");
    }
    _inputs[index] = std::move(frames);
}

// Counts the data input alone and gives 0 when it is not attached; the other inputs repeat their
// frames as needed.
kSize ToolSession::AttachedFrameCount() const
{
    auto it = _inputs.find(0);
    return it == _inputs.end() ? 0 : it->second.maps.size();
}

void ToolSession::Start()
{
    Check(QdkDriver_Start(_tool), "VStart of " + _type.name);
    // Set only after success, so Release does not stop a tool whose start failed.
    _started = true;
}

void ToolSession::Stop()
{
    if (!_started) return;
    // Cleared before the call, so a stop that fails is not tried again by Release. A Stop without
    // a running tool does nothing.
    _started = false;
    Check(QdkDriver_Stop(_tool), "VStop of " + _type.name);
}

void ToolSession::ProcessFrame(kSize n, std::ostream& out)
{
    // Declared outside the try block so that the normal end and the catch block can both release
    // them.
    QdkToolInput input = kNULL;
    QdkToolOutput output = kNULL;
    kObject data = kNULL;
    try
    {
        Check(QdkToolInput_Construct(&input, _config, kNULL), "building the tool input");
        for (auto& [index, frames] : _inputs)
        {
            // An input with fewer frames starts over: with 3 maps, frame 7 uses map 1.
            HeightMap& map = frames.maps[n % frames.maps.size()];
            // A freed map keeps its columns and rows but has no heights, so the mismatch reveals a
            // frame asked for after the map's last planned use.
            if (map.heights.size() != map.columns * map.rows)
            {
                throw Error("frame " + std::to_string(n) + " of input " + std::to_string(index) + " was already released");
            }
            kObject message = MakeSurfaceMessage(map);
            // The message has its own copy, so the heights can go once no later frame returns to
            // this map. With a limit of 10 and 3 maps, frame 6 keeps map 0 because 10 - 6 = 4 is
            // more than 3 and frame 9 needs it, while frame 7 frees map 1. The swap gives the
            // memory back, which clear would not.
            if (_frameLimit - n <= frames.maps.size()) std::vector<k16s>().swap(map.heights);
            QdkInputItem item = kNULL;
            // Only the data input takes its source from the configuration; the others pass 0. The
            // local reference to a further input's message is destroyed right after this call, so
            // the tool input has to hold its own.
            const kStatus status = QdkToolInput_AddItem(input, index, index == 0 ? QdkToolCfg_Source(_config) : 0, message,
                                                        kNULL, kNULL, &item);
            // The data input's surface is kept for the pictures of the frame.
            if (index == 0 && status == kOK) data = message;
            else kObject_Destroy(message);
            // Checked only once the message is either kept in data or destroyed, so a throw here
            // leaks nothing.
            Check(status, "attaching a surface to input " + std::to_string(index));
        }
        for (const auto& [kind, anchor] : _anchors)
        {
            // Only kinds that the user listed are set. An anchor given as none is passed as
            // enabled, without a position and with the value 0.
            Check(QdkToolInput_SetAnchor(input, kind, kTRUE, anchor.hasValue ? kTRUE : kFALSE, anchor.value),
                  std::string("setting the ") + AnchorName(kind) + " anchor");
        }
        Check(QdkToolOutput_Construct(&output, _config, kNULL), "building the tool output");

        // The status is held back until the records are printed and the files written, so a frame
        // on which the tool fails still shows what it had put out. An Error from writing the files
        // comes first and hides that status.
        const kStatus status = QdkDriver_Process(_tool, input, output);
        PrintOutputs(n, output, out);
        WriteFiles(n, output, data);
        Check(status, "VProcess of " + _type.name + " on frame " + std::to_string(n));
    }
    catch (...)
    {
        kObject_Destroy(output);
        kObject_Destroy(input);
        kObject_Destroy(data);
        throw;
    }
    kObject_Destroy(output);
    kObject_Destroy(input);
    kObject_Destroy(data);
}

void ToolSession::SetOutputFiles(const OutputFiles& files)
{
    // Only pictures need the colours; saving data outputs works without heron. The test precedes
    // the directories, so a failure leaves the earlier ones in place.
    if (!files.draw.empty() || !files.drawEach.empty())
    {
        _toColor = SystemToColor();
        if (!_toColor) throw Error("drawing needs the helper library's spectrum: load heron");
    }
    // An empty path resets the pointer, and WriteFiles takes a null pointer to mean that this kind
    // of file is not wanted.
    _drawDirectory = files.draw.empty() ? nullptr : std::make_unique<OutputDirectory>(files.draw);
    _drawEachDirectory = files.drawEach.empty() ? nullptr : std::make_unique<OutputDirectory>(files.drawEach);
    _saveDirectory = files.saveOutputs.empty() ? nullptr : std::make_unique<OutputDirectory>(files.saveOutputs);
}

void ToolSession::WriteFiles(kSize n, QdkToolOutput output, kObject data) const
{
    if (!_drawDirectory && !_drawEachDirectory && !_saveDirectory) return;
    std::vector<QdkOutputRecord> records;
    for (kSize r = 0; r < QdkToolOutput_RecordCount(output); ++r)
    {
        QdkOutputRecord record{};
        // Records that cannot be read are passed over, as in PrintOutputs, so the files cover the
        // same records as the printed lines.
        if (QdkToolOutput_RecordAt(output, r, &record) == kOK) records.push_back(record);
    }

    if (_drawDirectory || _drawEachDirectory)
    {
        // Without a data input the picture is the sensor's grid, all null.
        SurfaceView view;
        view.grid = _range;
        kArray2 points = data ? QvSurfaceMsg_PointsArray(data) : kNULL;
        // The picture reads width * length cells of 16 bits, so the point type and the count must
        // both agree before the array is used. If they do not, the view stays on the sensor's
        // grid.
        if (points && QvSurfaceMsg_PointType(data) == kTypeOf(k16s) && QvSurfaceMsg_Width(data) > 0 && QvSurfaceMsg_Length(data) > 0 &&
            kArray2_Count(points) == QvSurfaceMsg_Width(data) * QvSurfaceMsg_Length(data))
        {
            view.cells = static_cast<const k16s*>(kArray2_Data(points));
            view.grid = SurfaceGrid{QvSurfaceMsg_Width(data), QvSurfaceMsg_Length(data), QvSurfaceMsg_Scale(data),
                                    QvSurfaceMsg_OffsetWithRef(data)};
        }
        // Stays free of graphics until the loop below is done, because each single picture starts
        // as a copy of it. Drawing the combined picture in the same loop would carry earlier
        // graphics into later single ones.
        FramePicture picture(view, _toColor);
        for (const QdkOutputRecord& record : records)
        {
            if (record.kind != QDK_OUTPUT_RECORD_RENDERING || !record.object) continue;
            if (_drawEachDirectory)
            {
                FramePicture one(picture);
                one.Draw(record.object);
                // Graphics share one index that counts measurements first and features after them.
                // With 3 measurements, index 2 is a measurement and index 4 is the feature at
                // position 1.
                const bool measurement = record.index >= 0 && static_cast<kSize>(record.index) < QdkToolCfg_MeasurementCount(_config);
                const std::string name = measurement ? MeasurementName(record.index) : FeatureName(record.index);
                _drawEachDirectory->Write(FileName(n, record.index, name) + ".png", one.EncodePng());
            }
        }
        if (_drawDirectory)
        {
            // All graphics of the frame go into one picture in record order. The file is written
            // even when there are none, so each frame that gets here has its picture.
            for (const QdkOutputRecord& record : records)
            {
                if (record.kind == QDK_OUTPUT_RECORD_RENDERING && record.object) picture.Draw(record.object);
            }
            _drawDirectory->Write(FileName(n) + ".png", picture.EncodePng());
        }
    }

    if (_saveDirectory)
    {
        for (const QdkOutputRecord& record : records)
        {
            // Only surfaces are saved; profiles, generic messages and records without an object
            // have no file.
            if (record.kind != QDK_OUTPUT_RECORD_DATA || !record.object || QvDataMsg_Kind(record.object) != QV_MSG_KIND_SURFACE) continue;
            kObject surface = record.object;
            const kSize columns = QvSurfaceMsg_Width(surface);
            const kSize rows = QvSurfaceMsg_Length(surface);
            kArray2 points = QvSurfaceMsg_PointsArray(surface);
            // A surface without cells gives no file and no error.
            if (columns == 0 || rows == 0) continue;
            const std::string name = FileName(n, record.index, DataName(record.index));
            // A picture can fall back to an empty grid, but saved data cannot, so a wrong type or
            // size is an Error here.
            if (!points || QvSurfaceMsg_PointType(surface) != kTypeOf(k16s) || kArray2_Count(points) != columns * rows)
            {
                throw Error("frame " + std::to_string(n) + " data " + std::to_string(record.index) +
                            ": only a surface of 16-bit heights can be saved");
            }
            _saveDirectory->Write(name + ".png", EncodePngHeightMap(static_cast<const k16s*>(kArray2_Data(points)), columns, rows));
            // Shares its base name with the PNG and carries the scale and offset. The offset comes
            // from QvSurfaceMsg_OffsetWithRef, while the printed data line shows
            // QvSurfaceMsg_Offset, so the two need not agree.
            _saveDirectory->Write(name + ".txt", SidecarText(QvSurfaceMsg_Scale(surface), QvSurfaceMsg_OffsetWithRef(surface)));
        }
    }
}

std::string ToolSession::MeasurementName(k32s i) const
{
    // A negative index is caught before the cast, which would turn it into a huge position.
    QdkMeasurementCfg m = i >= 0 ? QdkToolCfg_MeasurementAt(_config, static_cast<kSize>(i)) : kNULL;
    return m ? QdkMeasurementCfg_Name(m) : "?";
}

// Feature records carry output indexes, which count the measurements first.
std::string ToolSession::FeatureName(k32s i) const
{
    // Computed in signed 64 bits so that a too small index turns negative instead of wrapping:
    // index 1 with 3 measurements gives -2 and the name "?".
    const k64s position = static_cast<k64s>(i) - static_cast<k64s>(QdkToolCfg_MeasurementCount(_config));
    QdkFeatureCfg f = position >= 0 ? QdkToolCfg_FeatureAt(_config, static_cast<kSize>(position)) : kNULL;
    return f ? QdkFeatureCfg_Name(f) : "?";
}

std::string ToolSession::DataName(k32s i) const
{
    // Data records count the data outputs from 0, so nothing is subtracted here, unlike in
    // FeatureName.
    QdkToolDataOutputCfg o = i >= 0 ? QdkToolCfg_OutputAt(_config, static_cast<kSize>(i)) : kNULL;
    return o ? QdkToolDataOutputCfg_Name(o) : "?";
}

// Writes one line for each readable record of a known kind, in the order of the output. Each
// starts with the frame number, and the index is printed as the record holds it, beside the name
// looked up in the configuration.
void ToolSession::PrintOutputs(kSize n, QdkToolOutput output, std::ostream& out) const
{
    const std::string frame = "frame " + std::to_string(n) + " ";
    auto measurementName = [&](k32s i) { return MeasurementName(i); };
    auto featureName = [&](k32s i) { return FeatureName(i); };
    auto dataName = [&](k32s i) { return DataName(i); };

    for (kSize r = 0; r < QdkToolOutput_RecordCount(output); ++r)
    {
        QdkOutputRecord record{};
        if (QdkToolOutput_RecordAt(output, r, &record) != kOK) continue;
        const std::string index = std::to_string(record.index);
        switch (record.kind)
        {
        // A result record holds its value and decision itself, while a measurement record has them
        // in a message. Both give the same line layout, so a reader of the output need not tell
        // them apart.
        case QDK_OUTPUT_RECORD_RESULT:
            out << frame << "measurement " << index << " " << measurementName(record.index) << " " << N(record.value) << " "
                << record.decision << "\n";
            break;
        case QDK_OUTPUT_RECORD_MEASUREMENT:
            out << frame << "measurement " << index << " " << measurementName(record.index) << " "
                << N(QvMeasureMsg_Value(record.object)) << " " << static_cast<int>(QvMeasureMsg_Status(record.object)) << "\n";
            break;
        case QDK_OUTPUT_RECORD_RENDERING:
            // A graphic record may come without an object; the counts below need one, so the line
            // says none instead.
            if (!record.object)
            {
                out << frame << "graphic " << index << " none\n";
                break;
            }
            out << frame << "graphic " << index << " pointsets " << QdkGraphic_PointSetCount(record.object) << " linesets "
                << QdkGraphic_LineSetCount(record.object) << " planes " << QdkGraphic_PlaneCount(record.object) << " labels "
                << QdkGraphic_LabelCount(record.object) << "\n";
            break;
        case QDK_OUTPUT_RECORD_FEATURE:
        {
            QdkFeature feature = record.object;
            out << frame << "feature " << index << " " << featureName(record.index) << " ";
            switch (QdkFeature_Type(feature))
            {
            case QDK_FEATURE_TYPE_POINT: out << "point " << Point(QdkPointFeature_Position(feature)); break;
            case QDK_FEATURE_TYPE_LINE:
            {
                // Zero-filled first, so a coordinate that the getters do not write is printed as
                // 0.
                kPoint3d64f point{}, direction{};
                QdkLineFeature_Point(feature, &point);
                QdkLineFeature_Direction(feature, &direction);
                out << "line " << Point(point) << " direction " << Point(direction);
                break;
            }
            case QDK_FEATURE_TYPE_CIRCLE:
            {
                kPoint3d64f centre{}, normal{};
                QdkCircleFeature_Center(feature, &centre);
                QdkCircleFeature_Normal(feature, &normal);
                out << "circle " << Point(centre) << " normal " << Point(normal) << " radius " << N(QdkCircleFeature_Radius(feature));
                break;
            }
            case QDK_FEATURE_TYPE_PLANE:
            {
                kPoint3d64f normal{};
                QdkPlaneFeature_Normal(feature, &normal);
                out << "plane normal " << Point(normal) << " distance " << N(QdkPlaneFeature_OriginDistance(feature));
                break;
            }
            default: out << "unknown"; break;
            }
            out << "\n";
            break;
        }
        case QDK_OUTPUT_RECORD_DATA:
        {
            kObject message = record.object;
            out << frame << "data " << index << " " << dataName(record.index) << " ";
            switch (QvDataMsg_Kind(message))
            {
            case QV_MSG_KIND_SURFACE:
            {
                // Stays 0 for a surface of another point type, whose cells cannot be read as
                // 16-bit heights.
                kSize valid = 0;
                kArray2 points = QvSurfaceMsg_PointsArray(message);
                if (QvSurfaceMsg_PointType(message) == kTypeOf(k16s) && points)
                {
                    const k16s* cells = static_cast<const k16s*>(kArray2_Data(points));
                    // The comparison yields 0 or 1, so the sum is the number of cells that hold
                    // data.
                    for (kSize i = 0; i < kArray2_Count(points); ++i) valid += cells[i] != k16S_NULL;
                }
                out << "surface " << QvSurfaceMsg_Width(message) << " " << QvSurfaceMsg_Length(message) << " valid " << valid
                    << " offset " << Point(QvSurfaceMsg_Offset(message)) << " scale " << Point(QvSurfaceMsg_Scale(message));
                break;
            }
            case QV_MSG_KIND_PROFILE:
                out << "profile " << QvProfileMsg_PointCount(message) << " offset " << Point(QvProfileMsg_Offset(message))
                    << " scale " << Point(QvProfileMsg_Scale(message));
                break;
            case QV_MSG_KIND_GENERIC:
                out << "generic type " << QvGenericMsg_Type(message) << " size " << QvGenericMsg_Size(message);
                break;
            // A message of another kind still gets a line, with its kind as a number.
            default: out << "kind " << QvDataMsg_Kind(message); break;
            }
            out << "\n";
            break;
        }
        default: break;
        }
    }
}

// Fixed facts come from the tool's description, and values, names and enabled flags from the
// configuration, so the text reflects the settings made up to this call.
void ToolSession::Describe(std::ostream& out) const
{
    out << "tool " << _type.name << " class " << _type.className << " module " << _type.module << "\n";
    out << "label " << QdkToolInfo_Label(_info) << "\n";
    out << "typename " << QdkToolInfo_TypeName(_info) << "\n";
    out << "source type " << QdkToolInfo_SourceType(_info) << " options";
    for (kSize i = 0; i < QdkToolInfo_SourceOptionCount(_info); ++i) out << " " << QdkToolInfo_SourceOptionAt(_info, i);
    out << "\n";
    out << "anchoring";
    bool anyAnchor = false;
    for (k32s kind = 0; kind < QDK_ANCHOR_COUNT; ++kind)
    {
        if (QdkToolInfo_AnchoringEnabled(_info, kind))
        {
            out << " " << AnchorName(kind);
            anyAnchor = true;
        }
    }
    // Without any anchor the line says none, so it does not end in an empty list.
    out << (anyAnchor ? "" : " none") << "\n";

    QdkParams params = QdkToolCfg_Parameters(_config);
    for (kSize i = 0; i < QdkParams_Count(params); ++i)
    {
        QdkParam param = QdkParams_At(params, i);
        QdkParamInfo info = QdkParam_Info(param);
        const QdkParamType type = QdkParam_Type(param);
        out << "parameter " << QdkParam_Key(param) << " type " << ParamTypeName(type) << " label \"" << QdkParamInfo_Label(info)
            << "\" value " << ParamText(param) << " used " << (QdkParam_Used(param) ? 1 : 0);
        // Units that are null or empty are left out altogether.
        if (QdkParamInfo_Units(info) && *QdkParamInfo_Units(info)) out << " units \"" << QdkParamInfo_Units(info) << "\"";
        // Integer and float limits are asked for separately but printed with the same words; the
        // type earlier in the line tells which they are.
        if (QdkParamInfo_HasMinInt(info)) out << " min " << QdkParamInfo_MinInt(info);
        if (QdkParamInfo_HasMaxInt(info)) out << " max " << QdkParamInfo_MaxInt(info);
        if (QdkParamInfo_HasMinFloat(info)) out << " min " << N(QdkParamInfo_MinFloat(info));
        if (QdkParamInfo_HasMaxFloat(info)) out << " max " << N(QdkParamInfo_MaxFloat(info));
        if (type == QDK_PARAM_TYPE_INPUT) out << " datatype " << QdkParamInfo_DataType(info);
        for (kSize o = 0; o < QdkParamInfo_OptionCount(info); ++o)
        {
            // The first option brings the heading and the later ones a bar: options 0="A"|1="B".
            // Either the number or the text can be given to SetParameter.
            out << (o ? "|" : " options ") << QdkParamInfo_OptionValueAt(info, o) << "=\"" << QdkParamInfo_OptionTextAt(info, o) << "\"";
        }
        out << "\n";
    }
    for (kSize i = 0; i < QdkToolCfg_MeasurementCount(_config); ++i)
    {
        QdkMeasurementCfg m = QdkToolCfg_MeasurementAt(_config, i);
        out << "measurement " << i << " " << QdkMeasurementCfg_Name(m) << " valuetype " << QdkMeasurementCfg_ValueType(m)
            << " enabled " << (QdkMeasurementCfg_Enabled(m) ? 1 : 0) << "\n";
    }
    for (kSize i = 0; i < QdkToolCfg_FeatureCount(_config); ++i)
    {
        QdkFeatureCfg f = QdkToolCfg_FeatureAt(_config, i);
        // The output index is what a frame's feature line shows.
        out << "feature " << i << " " << QdkFeatureCfg_Name(f) << " kind " << QdkFeatureCfg_Kind(f) << " enabled "
            << (QdkFeatureCfg_Enabled(f) ? 1 : 0) << " output " << QdkToolCfg_MeasurementCount(_config) + i << "\n";
    }
    // Data outputs are numbered from 0 on their own, and a frame's data lines and saved files use
    // the same index.
    for (kSize i = 0; i < QdkToolCfg_OutputCount(_config); ++i)
    {
        QdkToolDataOutputCfg o = QdkToolCfg_OutputAt(_config, i);
        out << "data " << i << " " << QdkToolDataOutputCfg_Name(o) << " kind " << QdkToolDataOutputCfg_Kind(o) << " enabled "
            << (QdkToolDataOutputCfg_Enabled(o) ? 1 : 0) << "\n";
    }
}
}
