/* Sensor information, data information and the inputs of one frame. */
#include "QdkImpl.h"

namespace xqdk
{
kType SensorInfoType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QdkSensorInfo"); });
}

kType ToolInputType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QdkToolInput"); });
}
}

using namespace xqdk;

namespace
{
DataInfo* DI(QdkDataInfo info) { return xobj::Entry<DataInfo>(info); }
InputItem* Item(QdkInputItem item) { return xobj::Entry<InputItem>(item); }

/* Extra inputs declared by the configuration's tool information, or null without one. */
const std::vector<ParamInfo*>* DeclaredInputs(const ToolInput* in)
{
    if (!in->config) return nullptr;
    ToolCfg* c = CfgOf(in->config);
    ToolInfo* t = c ? InfoOf(c->info) : nullptr;
    return t ? &t->inputs : nullptr;
}

bool IndexAllowed(const ToolInput* in, kSize index)
{
    const std::vector<ParamInfo*>* declared = DeclaredInputs(in);
    return !declared || index <= declared->size();
}

InputItem* FindItem(const ToolInput* in, kSize index, k32s source, bool anySource)
{
    for (const auto& item : in->items)
    {
        if (item->index == index && (anySource || item->source == source)) return item.get();
    }
    return nullptr;
}

QdkDataType TypeOfMessage(kObject message)
{
    if (xqv::SurfaceMsg* s = xqv::Surface(message))
        return s->pointType == kTypeOf(kPoint3d16s) ? QDK_DATA_TYPE_RAW_SURFACE : QDK_DATA_TYPE_UNIFORM_SURFACE;
    if (xqv::ProfileMsg* p = xqv::Profile(message))
        return p->pointType == kTypeOf(kPoint16s) ? QDK_DATA_TYPE_RAW_PROFILE : QDK_DATA_TYPE_UNIFORM_PROFILE;
    return QDK_DATA_TYPE_NONE;
}

/* The grid of a surface item's message when its points are of `pointType`. */
xqv::SurfaceMsg* SurfaceOf(QdkInputItem item, kType pointType)
{
    InputItem* i = Item(item);
    xqv::SurfaceMsg* s = i ? xqv::Surface(i->message) : nullptr;
    return s && s->pointType == pointType && xqv::SurfacePoints(s) ? s : nullptr;
}

xqv::ProfileMsg* ProfileOf(QdkInputItem item, kType pointType)
{
    InputItem* i = Item(item);
    xqv::ProfileMsg* p = i ? xqv::Profile(i->message) : nullptr;
    return p && p->pointType == pointType && p->points ? p : nullptr;
}

const void* GridRow(kArray2 grid, kSize row)
{
    if (!grid) return nullptr;
    kSize rows = kArray2_Length(grid, 0), columns = kArray2_Length(grid, 1);
    if (row >= rows || columns == 0) return nullptr;
    return static_cast<const k8u*>(kArray2_Data(grid)) + row * columns * kArray2_ItemSize(grid);
}
}

/* ---- sensor information ---------------------------------------------------------------------------- */

kFx(kStatus) QdkSensorInfo_Construct(QdkSensorInfo* info, kAlloc alloc)
{
    kFAULT_POINT("QdkSensorInfo_Construct");
    if (!info) return kERROR_PARAMETER;
    return xobj::Make(info, SensorInfoType(), alloc, new (std::nothrow) SensorInfo());
}

kFx(kStatus) QdkSensorInfo_AddDataSource(QdkSensorInfo info, k32s source, QdkDataType type, const kPoint3d64f* scale,
                                         const QdkRegion3d64f* range, QdkDataInfo* dataInfo)
{
    kFAULT_POINT("QdkSensorInfo_AddDataSource");
    SensorInfo* s = SensorOf(info);
    if (!s || !scale || !range) return kERROR_PARAMETER;
    std::unique_ptr<DataInfo> d(new (std::nothrow) DataInfo());
    if (!d) return kERROR_MEMORY;
    d->type = type;
    d->source = source;
    d->scale = *scale;
    d->region = *range;
    DataInfo* raw = d.get();
    s->sources.push_back(std::move(d));
    if (dataInfo) *dataInfo = raw;
    return kOK;
}

kFx(kSize) QdkSensorInfo_DataSourceCount(QdkSensorInfo info)
{
    SensorInfo* s = SensorOf(info);
    return s ? s->sources.size() : 0;
}

kFx(QdkDataInfo) QdkSensorInfo_DataSource(QdkSensorInfo info, kSize index)
{
    SensorInfo* s = SensorOf(info);
    return s && index < s->sources.size() ? s->sources[index].get() : nullptr;
}

kFx(QdkDataInfo) QdkSensorInfo_FindDataSource(QdkSensorInfo info, k32s source)
{
    SensorInfo* s = SensorOf(info);
    if (!s) return nullptr;
    for (const auto& d : s->sources)
    {
        if (d->source == source) return d.get();
    }
    return nullptr;
}

/* ---- data information ----------------------------------------------------------------------------- */

kFx(QdkDataType) QdkDataInfo_Type(QdkDataInfo info) { DataInfo* d = DI(info); return d ? d->type : QDK_DATA_TYPE_NONE; }
kFx(k32s) QdkDataInfo_Source(QdkDataInfo info) { DataInfo* d = DI(info); return d ? d->source : 0; }
kFx(const kPoint3d64f*) QdkDataInfo_Scale(QdkDataInfo info) { DataInfo* d = DI(info); return d ? &d->scale : nullptr; }

kFx(QdkRegion3d64f) QdkDataInfo_Region(QdkDataInfo info)
{
    DataInfo* d = DI(info);
    if (d) return d->region;
    QdkRegion3d64f none = {0, 0, 0, 0, 0, 0, 0};
    return none;
}

kFx(kStatus) QdkDataInfo_SetType(QdkDataInfo info, QdkDataType type)
{
    kFAULT_POINT("QdkDataInfo_SetType");
    DataInfo* d = DI(info);
    if (!d) return kERROR_PARAMETER;
    d->type = type;
    return kOK;
}

kFx(kStatus) QdkDataInfo_SetScale(QdkDataInfo info, const kPoint3d64f* scale)
{
    kFAULT_POINT("QdkDataInfo_SetScale");
    DataInfo* d = DI(info);
    if (!d || !scale) return kERROR_PARAMETER;
    d->scale = *scale;
    return kOK;
}

kFx(kStatus) QdkDataInfo_SetRegion(QdkDataInfo info, const QdkRegion3d64f* region)
{
    kFAULT_POINT("QdkDataInfo_SetRegion");
    DataInfo* d = DI(info);
    if (!d || !region) return kERROR_PARAMETER;
    d->region = *region;
    return kOK;
}

/* ---- tool input ------------------------------------------------------------------------------------ */

kFx(kStatus) QdkToolInput_Construct(QdkToolInput* input, QdkToolCfg config, kAlloc alloc)
{
    kFAULT_POINT("QdkToolInput_Construct");
    if (!input || (config && !CfgOf(config))) return kERROR_PARAMETER;
    std::unique_ptr<ToolInput> in(new (std::nothrow) ToolInput());
    if (!in) return kERROR_MEMORY;
    if (config)
    {
        kStatus status = kObject_Share(config);
        if (status != kOK) return status;
        in->config = config;
    }
    return xobj::Make(input, ToolInputType(), alloc, in.release());
}

kFx(kStatus) QdkToolInput_AddItem(QdkToolInput input, kSize index, k32s source, kObject message,
                                  const kPoint3d64f* offset, QdkDataInfo dataInfo, QdkInputItem* item)
{
    kFAULT_POINT("QdkToolInput_AddItem");
    ToolInput* in = InputOf(input);
    QdkDataType type = TypeOfMessage(message);
    if (!in || type == QDK_DATA_TYPE_NONE || (dataInfo && !DI(dataInfo))) return kERROR_PARAMETER;
    if (!IndexAllowed(in, index)) return kERROR_PARAMETER;
    std::unique_ptr<InputItem> made(new (std::nothrow) InputItem());
    if (!made) return kERROR_MEMORY;
    kStatus status = kObject_Share(message);
    if (status != kOK) return status;
    InputItem* i = made.get();
    i->index = index;
    i->source = source;
    i->message = message;

    bool surface = type == QDK_DATA_TYPE_UNIFORM_SURFACE || type == QDK_DATA_TYPE_RAW_SURFACE;
    kPoint3d64f scale = surface ? QvSurfaceMsg_Scale(message) : QvProfileMsg_Scale(message);
    kPoint3d64f own = surface ? QvSurfaceMsg_OffsetWithRef(message) : QvProfileMsg_Offset(message);
    i->offset = offset ? *offset : own;
    if (dataInfo) i->info = *DI(dataInfo);
    else
    {
        // The message's extent and the whole raw height range.
        kSize columns = surface ? QvSurfaceMsg_Width(message) : QvProfileMsg_PointCount(message);
        kSize rows = surface ? QvSurfaceMsg_Length(message) : 0;
        i->info.region.x = own.x;
        i->info.region.y = surface ? own.y : 0;
        i->info.region.z = own.z - 32767.0 * scale.z;
        i->info.region.width = static_cast<k64f>(columns) * scale.x;
        i->info.region.length = static_cast<k64f>(rows) * scale.y;
        i->info.region.height = 65534.0 * scale.z;
        i->info.region.zAngle = 0;
    }
    i->info.magic = DataInfo::kMagic;
    i->info.type = type;
    i->info.source = source;
    i->info.scale = scale;

    for (auto it = in->items.begin(); it != in->items.end(); ++it)
    {
        if ((*it)->index == index && (*it)->source == source)
        {
            in->items.erase(it);
            break;
        }
    }
    in->items.push_back(std::move(made));
    if (item) *item = i;
    return kOK;
}

kFx(kStatus) QdkToolInput_SetSelectedSource(QdkToolInput input, k32s source)
{
    kFAULT_POINT("QdkToolInput_SetSelectedSource");
    ToolInput* in = InputOf(input);
    if (!in) return kERROR_PARAMETER;
    in->hasSelected = true;
    in->selected = source;
    return kOK;
}

kFx(kStatus) QdkToolInput_SetAnchor(QdkToolInput input, k32s kind, kBool enabled, kBool hasValue, k64f value)
{
    kFAULT_POINT("QdkToolInput_SetAnchor");
    ToolInput* in = InputOf(input);
    if (!in || kind < 0 || kind >= QDK_ANCHOR_COUNT) return kERROR_PARAMETER;
    Anchor& a = in->anchors[kind];
    a.enabled = enabled != kFALSE;
    a.hasValue = a.enabled && hasValue != kFALSE;
    a.value = a.hasValue ? value : 0;
    return kOK;
}

kFx(kStatus) QdkToolInput_SetFeature(QdkToolInput input, kSize index, QdkFeature feature)
{
    kFAULT_POINT("QdkToolInput_SetFeature");
    ToolInput* in = InputOf(input);
    if (!in || index == 0 || !xqv::Feature(feature) || !IndexAllowed(in, index)) return kERROR_PARAMETER;
    kStatus status = kObject_Share(feature);
    if (status != kOK) return status;
    auto it = in->features.find(index);
    if (it != in->features.end())
    {
        kObject_Destroy(it->second);
        it->second = feature;
    }
    else in->features[index] = feature;
    return kOK;
}

kFx(QdkInputItem) QdkToolInput_Find(QdkToolInput input, k32s source)
{
    ToolInput* in = InputOf(input);
    return in ? FindItem(in, 0, source, false) : nullptr;
}

kFx(QdkInputItem) QdkToolInput_Selected(QdkToolInput input)
{
    ToolInput* in = InputOf(input);
    if (!in) return nullptr;
    if (in->hasSelected) return FindItem(in, 0, in->selected, false);
    if (ToolCfg* c = CfgOf(in->config))
    {
        if (InputItem* i = FindItem(in, 0, c->source, false)) return i;
    }
    return FindItem(in, 0, 0, true);
}

kFx(kSize) QdkToolInput_ItemCount(QdkToolInput input)
{
    ToolInput* in = InputOf(input);
    if (!in) return 0;
    kSize n = 0;
    for (const auto& i : in->items) n += i->index == 0 ? 1 : 0;
    return n;
}

kFx(QdkInputItem) QdkToolInput_ItemAt(QdkToolInput input, kSize index)
{
    ToolInput* in = InputOf(input);
    if (!in) return nullptr;
    kSize n = 0;
    for (const auto& i : in->items)
    {
        if (i->index != 0) continue;
        if (n++ == index) return i.get();
    }
    return nullptr;
}

kFx(kSize) QdkToolInput_InputCount(QdkToolInput input)
{
    ToolInput* in = InputOf(input);
    if (!in) return 0;
    if (const std::vector<ParamInfo*>* declared = DeclaredInputs(in)) return declared->size() + 1;
    kSize highest = 0;
    for (const auto& i : in->items) highest = i->index > highest ? i->index : highest;
    for (const auto& f : in->features) highest = f.first > highest ? f.first : highest;
    return highest + 1;
}

kFx(kStatus) QdkToolInput_InputDataAt(QdkToolInput input, kSize index, k32s source, kObject* message)
{
    kFAULT_POINT("QdkToolInput_InputDataAt");
    ToolInput* in = InputOf(input);
    if (!in || !message) return kERROR_PARAMETER;
    if (!IndexAllowed(in, index)) return kERROR_PARAMETER;
    InputItem* item = FindItem(in, index, source, index != 0);
    *message = item ? item->message : nullptr;
    return kOK;
}

kFx(QdkInputItem) QdkToolInput_InputItemAt(QdkToolInput input, kSize index, k32s source)
{
    ToolInput* in = InputOf(input);
    return in ? FindItem(in, index, source, index != 0) : nullptr;
}

kFx(QdkFeature) QdkToolInput_FeatureAt(QdkToolInput input, kSize index)
{
    ToolInput* in = InputOf(input);
    if (!in) return nullptr;
    if (const std::vector<ParamInfo*>* declared = DeclaredInputs(in))
    {
        kSize n = 0;
        for (kSize i = 0; i < declared->size(); ++i)
        {
            if (!QDK_DATA_TYPE_IS_FEATURE((*declared)[i]->dataType)) continue;
            if (n++ != index) continue;
            auto it = in->features.find(i + 1);
            return it != in->features.end() ? it->second : nullptr;
        }
        return nullptr;
    }
    kSize n = 0;
    for (const auto& f : in->features)
    {
        if (n++ == index) return f.second;
    }
    return nullptr;
}

kFx(kSize) QdkToolInput_FeatureCount(QdkToolInput input)
{
    ToolInput* in = InputOf(input);
    if (!in) return 0;
    if (const std::vector<ParamInfo*>* declared = DeclaredInputs(in))
    {
        kSize n = 0;
        for (const ParamInfo* p : *declared) n += QDK_DATA_TYPE_IS_FEATURE(p->dataType) ? 1 : 0;
        return n;
    }
    return in->features.size();
}

kFx(kBool) QdkToolInput_IsAnchorEnabled(QdkToolInput input, k32s kind)
{
    ToolInput* in = InputOf(input);
    return in && kind >= 0 && kind < QDK_ANCHOR_COUNT && in->anchors[kind].enabled ? kTRUE : kFALSE;
}

kFx(kBool) QdkToolInput_IsAnchorSet(QdkToolInput input, k32s kind)
{
    ToolInput* in = InputOf(input);
    return in && kind >= 0 && kind < QDK_ANCHOR_COUNT && in->anchors[kind].hasValue ? kTRUE : kFALSE;
}

kFx(k64f) QdkToolInput_AnchorValue(QdkToolInput input, k32s kind)
{
    ToolInput* in = InputOf(input);
    if (!in || kind < 0 || kind >= QDK_ANCHOR_COUNT) return 0;
    const Anchor& a = in->anchors[kind];
    if (!a.enabled) return 0;
    return a.hasValue ? a.value : k64F_NULL;
}

kFx(kPoint3d64f) QdkToolInput_AnchorPosition(QdkToolInput input)
{
    kPoint3d64f p = {QdkToolInput_AnchorValue(input, QDK_ANCHOR_X), QdkToolInput_AnchorValue(input, QDK_ANCHOR_Y),
                     QdkToolInput_AnchorValue(input, QDK_ANCHOR_Z)};
    return p;
}

/* ---- items ---------------------------------------------------------------------------------------- */

kFx(QdkDataInfo) QdkInputItem_Info(QdkInputItem item)
{
    InputItem* i = Item(item);
    return i ? &i->info : nullptr;
}

kFx(const kPoint3d64f*) QdkInputItem_Offset(QdkInputItem item)
{
    InputItem* i = Item(item);
    return i ? &i->offset : nullptr;
}

kFx(k32s) QdkInputItem_Source(QdkInputItem item)
{
    InputItem* i = Item(item);
    return i ? i->source : 0;
}

kFx(kObject) QdkInputItem_Message(QdkInputItem item)
{
    InputItem* i = Item(item);
    return i ? i->message : nullptr;
}

kFx(kSize) QdkSurfaceInput_ColumnCount(QdkSurfaceInput item)
{
    xqv::SurfaceMsg* s = SurfaceOf(item, kTypeOf(k16s));
    return s ? kArray2_Length(s->points, 1) : 0;
}

kFx(kSize) QdkSurfaceInput_RowCount(QdkSurfaceInput item)
{
    xqv::SurfaceMsg* s = SurfaceOf(item, kTypeOf(k16s));
    return s ? kArray2_Length(s->points, 0) : 0;
}

kFx(const k16s*) QdkSurfaceInput_RangeRowAt(QdkSurfaceInput item, kSize row)
{
    xqv::SurfaceMsg* s = SurfaceOf(item, kTypeOf(k16s));
    return s ? static_cast<const k16s*>(GridRow(s->points, row)) : nullptr;
}

kFx(const k8u*) QdkSurfaceInput_IntensityRowAt(QdkSurfaceInput item, kSize row)
{
    xqv::SurfaceMsg* s = SurfaceOf(item, kTypeOf(k16s));
    return s ? static_cast<const k8u*>(GridRow(xqv::SurfaceIntensity(s), row)) : nullptr;
}

kFx(kSize) QdkRawSurfaceInput_ColumnCount(QdkRawSurfaceInput item)
{
    xqv::SurfaceMsg* s = SurfaceOf(item, kTypeOf(kPoint3d16s));
    return s ? kArray2_Length(s->points, 1) : 0;
}

kFx(kSize) QdkRawSurfaceInput_RowCount(QdkRawSurfaceInput item)
{
    xqv::SurfaceMsg* s = SurfaceOf(item, kTypeOf(kPoint3d16s));
    return s ? kArray2_Length(s->points, 0) : 0;
}

kFx(const kPoint3d16s*) QdkRawSurfaceInput_RangeRowAt(QdkRawSurfaceInput item, kSize row)
{
    xqv::SurfaceMsg* s = SurfaceOf(item, kTypeOf(kPoint3d16s));
    return s ? static_cast<const kPoint3d16s*>(GridRow(s->points, row)) : nullptr;
}

kFx(const k8u*) QdkRawSurfaceInput_IntensityRowAt(QdkRawSurfaceInput item, kSize row)
{
    xqv::SurfaceMsg* s = SurfaceOf(item, kTypeOf(kPoint3d16s));
    return s ? static_cast<const k8u*>(GridRow(xqv::SurfaceIntensity(s), row)) : nullptr;
}

kFx(kSize) QdkProfileInput_Count(QdkProfileInput item)
{
    xqv::ProfileMsg* p = ProfileOf(item, kTypeOf(k16s));
    return p ? kArray1_Length(p->points) : 0;
}

kFx(const k16s*) QdkProfileInput_Ranges(QdkProfileInput item)
{
    xqv::ProfileMsg* p = ProfileOf(item, kTypeOf(k16s));
    return p && kArray1_Length(p->points) ? static_cast<const k16s*>(kArray1_Data(p->points)) : nullptr;
}

kFx(const k8u*) QdkProfileInput_Intensities(QdkProfileInput item)
{
    xqv::ProfileMsg* p = ProfileOf(item, kTypeOf(k16s));
    return p && p->intensity && kArray1_Length(p->intensity) ? static_cast<const k8u*>(kArray1_Data(p->intensity)) : nullptr;
}

kFx(kSize) QdkRawProfileInput_Count(QdkRawProfileInput item)
{
    xqv::ProfileMsg* p = ProfileOf(item, kTypeOf(kPoint16s));
    return p ? kArray1_Length(p->points) : 0;
}

kFx(const kPoint16s*) QdkRawProfileInput_Ranges(QdkRawProfileInput item)
{
    xqv::ProfileMsg* p = ProfileOf(item, kTypeOf(kPoint16s));
    return p && kArray1_Length(p->points) ? static_cast<const kPoint16s*>(kArray1_Data(p->points)) : nullptr;
}

kFx(const k8u*) QdkRawProfileInput_Intensities(QdkRawProfileInput item)
{
    xqv::ProfileMsg* p = ProfileOf(item, kTypeOf(kPoint16s));
    return p && p->intensity && kArray1_Length(p->intensity) ? static_cast<const k8u*>(kArray1_Data(p->intensity)) : nullptr;
}
