/* Data messages: surfaces, profiles, measurements, generic data and features. */
#include "QvImpl.h"
#include <cstring>

namespace xqv
{
SurfaceMsg::~SurfaceMsg()
{
    if (points) kObject_Destroy(points);
    if (intensity) kObject_Destroy(intensity);
}

ProfileMsg::~ProfileMsg()
{
    if (points) kObject_Destroy(points);
    if (intensity) kObject_Destroy(intensity);
}

kType DataMsgType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QvDataMsg"); });
}
kType SurfaceMsgType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QvSurfaceMsg", DataMsgType()); });
}
kType ProfileMsgType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QvProfileMsg", DataMsgType()); });
}
kType MeasureMsgType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QvMeasureMsg", DataMsgType()); });
}
kType GenericMsgType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QvGenericMsg", DataMsgType()); });
}
kType FeatureMsgType()
{
    // Features are messages too: a tool fills the same object through either name.
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QdkFeature", DataMsgType()); });
}

Msg* MsgOf(kObject message) { return xobj::Get<Msg>(message, DataMsgType()); }
SurfaceMsg* Surface(kObject message) { return xobj::Get<SurfaceMsg>(message, SurfaceMsgType()); }
ProfileMsg* Profile(kObject message) { return xobj::Get<ProfileMsg>(message, ProfileMsgType()); }
MeasureMsg* Measure(kObject message) { return xobj::Get<MeasureMsg>(message, MeasureMsgType()); }
GenericMsg* Generic(kObject message) { return xobj::Get<GenericMsg>(message, GenericMsgType()); }
FeatureMsg* Feature(kObject message) { return xobj::Get<FeatureMsg>(message, FeatureMsgType()); }

kStatus NewFeature(kObject* feature, k32s type, kAlloc alloc)
{
    if (!feature || type < QDK_FEATURE_TYPE_POINT || type > QDK_FEATURE_TYPE_PLANE) return kERROR_PARAMETER;
    FeatureMsg* impl = new (std::nothrow) FeatureMsg();
    if (impl) impl->type = type;
    return xobj::Make(feature, FeatureMsgType(), alloc, impl);
}

kStatus NewMeasure(kObject* message, kAlloc alloc)
{
    if (!message) return kERROR_PARAMETER;
    return xobj::Make(message, MeasureMsgType(), alloc, new (std::nothrow) MeasureMsg());
}

kStatus NewPendingSurface(kObject* message, kType pointType, kSize width, kSize length, bool intensity, kAlloc alloc)
{
    if (!message) return kERROR_PARAMETER;
    if (pointType != kTypeOf(k16s) && pointType != kTypeOf(kPoint3d16s)) return kERROR_FORMAT;
    // The sizes a grid of them would refuse are refused now.
    if (width != 0 && length > SIZE_MAX / width) return kERROR_PARAMETER;
    const kSize itemSize = pointType == kTypeOf(k16s) ? sizeof(k16s) : sizeof(kPoint3d16s);
    if (length * width > SIZE_MAX / itemSize) return kERROR_PARAMETER;
    SurfaceMsg* impl = new (std::nothrow) SurfaceMsg();
    if (!impl) return kERROR_MEMORY;
    impl->pointType = pointType;
    impl->alloc = alloc;
    impl->pointsPending = true;
    impl->intensityPending = intensity;
    impl->rows = length;
    impl->columns = width;
    return xobj::Make(message, SurfaceMsgType(), alloc, impl);
}

kArray2 SurfacePoints(SurfaceMsg* m)
{
    if (m->pointsPending)
    {
        kArray2 made = nullptr;
        if (kArray2_Construct(&made, m->pointType, m->rows, m->columns, m->alloc) != kOK) return nullptr;
        m->points = made;
        m->pointsPending = false;
    }
    return m->points;
}

kArray2 SurfaceIntensity(SurfaceMsg* m)
{
    if (m->intensityPending)
    {
        const kSize rows = m->pointsPending ? m->rows : kArray2_Length(m->points, 0);
        const kSize columns = m->pointsPending ? m->columns : kArray2_Length(m->points, 1);
        kArray2 made = nullptr;
        if (kArray2_Construct(&made, kTypeOf(k8u), rows, columns, m->alloc) != kOK) return nullptr;
        m->intensity = made;
        m->intensityPending = false;
    }
    return m->intensity;
}
}

namespace
{
const kPoint3d64f kZero3d = {0, 0, 0};

kPoint3d64f Add(const kPoint3d64f& a, const kPoint3d64f& b) { return kPoint3d64f{a.x + b.x, a.y + b.y, a.z + b.z}; }

bool IsSurfacePointType(kType type) { return type == kTypeOf(k16s) || type == kTypeOf(kPoint3d16s); }
bool IsProfilePointType(kType type) { return type == kTypeOf(k16s) || type == kTypeOf(kPoint16s); }

/* Replaces a held array by `array`, either shared or copied with the message's allocator. */
kStatus Adopt(kObject* slot, kObject array, bool copy, kAlloc alloc)
{
    kObject held = array;
    if (copy)
    {
        kStatus status = kObject_Clone(&held, array, alloc);
        if (status != kOK) return status;
    }
    else
    {
        kStatus status = kObject_Share(array);
        if (status != kOK) return status;
    }
    if (*slot) kObject_Destroy(*slot);
    *slot = held;
    return kOK;
}

kSize Rows(kArray2 a) { return a ? kArray2_Length(a, 0) : 0; }
kSize Columns(kArray2 a) { return a ? kArray2_Length(a, 1) : 0; }
kSize Rows(const xqv::SurfaceMsg* m) { return m->pointsPending ? m->rows : Rows(m->points); }
kSize Columns(const xqv::SurfaceMsg* m) { return m->pointsPending ? m->columns : Columns(m->points); }

/* What differs between a surface's grids and a profile's lists; a null array has no cells. */
struct Grid
{
    using Msg = xqv::SurfaceMsg;
    static Msg* Of(kObject message) { return xqv::Surface(message); }
    static kType Class() { return kTypeOf(kArray2); }
    static kType ItemType(kObject a) { return kArray2_ItemType(a); }
    static bool SameShape(kObject a, const Msg* m) { return Rows(a) == Rows(m) && Columns(a) == Columns(m); }
    static kStatus NewLike(kObject* made, kType type, const Msg* m, kAlloc alloc)
    {
        return kArray2_Construct(made, type, Rows(m), Columns(m), alloc);
    }
    static void PointsHeld(Msg* m) { m->pointsPending = false; }
    static void IntensityHeld(Msg* m) { m->intensityPending = false; }
};

struct List
{
    using Msg = xqv::ProfileMsg;
    static Msg* Of(kObject message) { return xqv::Profile(message); }
    static kType Class() { return kTypeOf(kArray1); }
    static kType ItemType(kObject a) { return kArray1_ItemType(a); }
    static kSize Count(kObject a) { return a ? kArray1_Length(a) : 0; }
    static bool SameShape(kObject a, const Msg* m) { return Count(a) == Count(m->points); }
    static kStatus NewLike(kObject* made, kType type, const Msg* m, kAlloc alloc)
    {
        return kArray1_Construct(made, type, Count(m->points), alloc);
    }
    static void PointsHeld(Msg*) {}
    static void IntensityHeld(Msg*) {}
};

template <class Shape>
kStatus SetPoints(kObject message, kObject points, bool copy)
{
    typename Shape::Msg* m = Shape::Of(message);
    if (!m || !xobj::Is(points, Shape::Class())) return kERROR_PARAMETER;
    if (Shape::ItemType(points) != m->pointType) return kERROR_FORMAT;
    const bool resized = !Shape::SameShape(points, m);
    kStatus status = Adopt(&m->points, points, copy, m->alloc);
    if (status != kOK) return status;
    Shape::PointsHeld(m);
    // An intensity of the old size no longer describes the points.
    if (resized)
    {
        if (m->intensity) kObject_Destroy(m->intensity);
        m->intensity = nullptr;
        Shape::IntensityHeld(m);
    }
    return kOK;
}

template <class Shape>
kStatus SetIntensity(kObject message, kObject intensity, bool copy)
{
    typename Shape::Msg* m = Shape::Of(message);
    if (!m || !xobj::Is(intensity, Shape::Class())) return kERROR_PARAMETER;
    if (Shape::ItemType(intensity) != kTypeOf(k8u)) return kERROR_FORMAT;
    if (!Shape::SameShape(intensity, m)) return kERROR_MISMATCH;
    kStatus status = Adopt(&m->intensity, intensity, copy, m->alloc);
    if (status == kOK) Shape::IntensityHeld(m);
    return status;
}

template <class Shape>
kStatus AllocateIntensity(kObject message)
{
    typename Shape::Msg* m = Shape::Of(message);
    if (!m) return kERROR_PARAMETER;
    kObject intensity = nullptr;
    kStatus status = Shape::NewLike(&intensity, kTypeOf(k8u), m, m->alloc);
    if (status != kOK) return status;
    if (m->intensity) kObject_Destroy(m->intensity);
    m->intensity = intensity;
    Shape::IntensityHeld(m);
    return kOK;
}

/* A message of the shape with `count` points (rows x columns for a grid). */
template <class Shape, class NewPoints>
kStatus Construct(kObject* message, kType pointType, bool pointTypeOk, kType messageType, kAlloc alloc, NewPoints&& newPoints)
{
    if (!message) return kERROR_PARAMETER;
    if (!pointTypeOk) return kERROR_FORMAT;
    typename Shape::Msg* impl = new (std::nothrow) typename Shape::Msg();
    if (!impl) return kERROR_MEMORY;
    impl->pointType = pointType;
    impl->alloc = alloc;
    kStatus status = newPoints(&impl->points);
    if (status != kOK)
    {
        delete impl;
        return status;
    }
    return xobj::Make(message, messageType, alloc, impl);
}

template <class Shape>
kStatus SetPoint(kObject message, kPoint3d64f Shape::Msg::*field, const kPoint3d64f* value)
{
    typename Shape::Msg* m = Shape::Of(message);
    if (!m || !value) return kERROR_PARAMETER;
    m->*field = *value;
    return kOK;
}

template <class Shape>
kPoint3d64f PointOf(kObject message, kPoint3d64f Shape::Msg::*field)
{
    typename Shape::Msg* m = Shape::Of(message);
    return m ? m->*field : kZero3d;
}
}

/* ---- every message ------------------------------------------------------------------------ */

kFx(k32s) QvDataMsg_Kind(QvDataMsg message)
{
    xqv::Msg* m = xqv::MsgOf(message);
    return m ? m->kind : QV_MSG_KIND_NONE;
}

kFx(kPoint3d64f) QvDataMsg_Offset(QvDataMsg message)
{
    if (xqv::SurfaceMsg* s = xqv::Surface(message)) return s->offset;
    if (xqv::ProfileMsg* p = xqv::Profile(message)) return p->offset;
    return kZero3d;
}

kFx(QvPose3d64f) QvDataMsg_Pose(QvDataMsg message)
{
    xqv::Msg* m = xqv::MsgOf(message);
    if (m) return m->pose;
    QvPose3d64f identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    return identity;
}

kFx(kStatus) QvDataMsg_SetPose(QvDataMsg message, const QvPose3d64f* pose)
{
    kFAULT_POINT("QvDataMsg_SetPose");
    xqv::Msg* m = xqv::MsgOf(message);
    if (!m || !pose) return kERROR_PARAMETER;
    m->pose = *pose;
    return kOK;
}

kFx(kStatus) QvDataMsg_CopyPose(QvDataMsg message, QvDataMsg source)
{
    kFAULT_POINT("QvDataMsg_CopyPose");
    xqv::Msg* m = xqv::MsgOf(message);
    xqv::Msg* s = xqv::MsgOf(source);
    if (!m || !s) return kERROR_PARAMETER;
    m->pose = s->pose;
    return kOK;
}

/* ---- surfaces ------------------------------------------------------------------------------- */

kFx(kStatus) QvSurfaceMsg_Construct(QvSurfaceMsg* message, kType pointType, kSize width, kSize length, kAlloc alloc)
{
    kFAULT_POINT("QvSurfaceMsg_Construct");
    return Construct<Grid>(message, pointType, IsSurfacePointType(pointType), xqv::SurfaceMsgType(), alloc,
                           [&](kArray2* points) { return kArray2_Construct(points, pointType, length, width, alloc); });
}

kFx(kSize) QvSurfaceMsg_Width(QvSurfaceMsg message)
{
    xqv::SurfaceMsg* m = xqv::Surface(message);
    return m ? Columns(m) : 0;
}

kFx(kSize) QvSurfaceMsg_Length(QvSurfaceMsg message)
{
    xqv::SurfaceMsg* m = xqv::Surface(message);
    return m ? Rows(m) : 0;
}

kFx(kType) QvSurfaceMsg_PointType(QvSurfaceMsg message)
{
    xqv::SurfaceMsg* m = xqv::Surface(message);
    return m ? m->pointType : nullptr;
}

kFx(kArray2) QvSurfaceMsg_PointsArray(QvSurfaceMsg message)
{
    xqv::SurfaceMsg* m = xqv::Surface(message);
    return m ? xqv::SurfacePoints(m) : nullptr;
}

kFx(kArray2) QvSurfaceMsg_Ranges(QvSurfaceMsg message) { return QvSurfaceMsg_PointsArray(message); }

kFx(kArray2) QvSurfaceMsg_IntensityArray(QvSurfaceMsg message)
{
    xqv::SurfaceMsg* m = xqv::Surface(message);
    return m ? xqv::SurfaceIntensity(m) : nullptr;
}

kFx(kBool) QvSurfaceMsg_HasIntensity(QvSurfaceMsg message)
{
    xqv::SurfaceMsg* m = xqv::Surface(message);
    return m && (m->intensity || m->intensityPending) ? kTRUE : kFALSE;
}

kFx(kStatus) QvSurfaceMsg_AllocateIntensity(QvSurfaceMsg message)
{
    kFAULT_POINT("QvSurfaceMsg_AllocateIntensity");
    return AllocateIntensity<Grid>(message);
}

kFx(kStatus) QvSurfaceMsg_SetPointsArray(QvSurfaceMsg message, kArray2 points)
{
    kFAULT_POINT("QvSurfaceMsg_SetPointsArray");
    return SetPoints<Grid>(message, points, false);
}

kFx(kStatus) QvSurfaceMsg_CopyPointsArray(QvSurfaceMsg message, kArray2 points)
{
    kFAULT_POINT("QvSurfaceMsg_CopyPointsArray");
    return SetPoints<Grid>(message, points, true);
}

kFx(kStatus) QvSurfaceMsg_SetIntensityArray(QvSurfaceMsg message, kArray2 intensity)
{
    kFAULT_POINT("QvSurfaceMsg_SetIntensityArray");
    return SetIntensity<Grid>(message, intensity, false);
}

kFx(kStatus) QvSurfaceMsg_CopyIntensityArray(QvSurfaceMsg message, kArray2 intensity)
{
    kFAULT_POINT("QvSurfaceMsg_CopyIntensityArray");
    return SetIntensity<Grid>(message, intensity, true);
}

kFx(kPoint3d64f) QvSurfaceMsg_Scale(QvSurfaceMsg message) { return PointOf<Grid>(message, &xqv::SurfaceMsg::scale); }

kFx(kPoint3d64f) QvSurfaceMsg_Offset(QvSurfaceMsg message) { return PointOf<Grid>(message, &xqv::SurfaceMsg::offset); }

kFx(kStatus) QvSurfaceMsg_SetScale(QvSurfaceMsg message, const kPoint3d64f* scale)
{
    kFAULT_POINT("QvSurfaceMsg_SetScale");
    return SetPoint<Grid>(message, &xqv::SurfaceMsg::scale, scale);
}

kFx(kStatus) QvSurfaceMsg_SetOffset(QvSurfaceMsg message, const kPoint3d64f* offset)
{
    kFAULT_POINT("QvSurfaceMsg_SetOffset");
    return SetPoint<Grid>(message, &xqv::SurfaceMsg::offset, offset);
}

kFx(kSize) QvSurfaceMsg_RefCount(QvSurfaceMsg message)
{
    xqv::SurfaceMsg* m = xqv::Surface(message);
    return m ? m->refs.size() : 0;
}

kFx(kStatus) QvSurfaceMsg_SetRefOffset(QvSurfaceMsg message, kSize index, const kPoint3d64f* refOffset)
{
    kFAULT_POINT("QvSurfaceMsg_SetRefOffset");
    // Bounded, so that a wild index cannot make the message huge.
    const kSize kMaxRefs = 256;
    xqv::SurfaceMsg* m = xqv::Surface(message);
    if (!m || !refOffset || index >= kMaxRefs) return kERROR_PARAMETER;
    if (index >= m->refs.size()) m->refs.resize(index + 1, kZero3d);
    m->refs[index] = *refOffset;
    return kOK;
}

kFx(kPoint3d64f) QvSurfaceMsg_RefOffset(QvSurfaceMsg message, kSize index)
{
    xqv::SurfaceMsg* m = xqv::Surface(message);
    return m && index < m->refs.size() ? m->refs[index] : kZero3d;
}

kFx(kPoint3d64f) QvSurfaceMsg_OffsetWithRef(QvSurfaceMsg message)
{
    xqv::SurfaceMsg* m = xqv::Surface(message);
    if (!m) return kZero3d;
    return m->refs.empty() ? m->offset : Add(m->offset, m->refs[0]);
}

kFx(kStatus) QvSurfaceMsg_OffsetForRef(QvSurfaceMsg message, k32s index, kPoint3d64f* offset)
{
    kFAULT_POINT("QvSurfaceMsg_OffsetForRef");
    xqv::SurfaceMsg* m = xqv::Surface(message);
    if (!m || !offset || index < 0 || static_cast<kSize>(index) >= m->refs.size()) return kERROR_PARAMETER;
    *offset = Add(m->offset, m->refs[static_cast<kSize>(index)]);
    return kOK;
}

kFx(k32s) QvSurfaceMsg_FrameOfReference(QvSurfaceMsg message)
{
    xqv::SurfaceMsg* m = xqv::Surface(message);
    return m ? m->frame : 0;
}

kFx(kStatus) QvSurfaceMsg_SetFrameOfReference(QvSurfaceMsg message, k32s frame)
{
    kFAULT_POINT("QvSurfaceMsg_SetFrameOfReference");
    xqv::SurfaceMsg* m = xqv::Surface(message);
    if (!m) return kERROR_PARAMETER;
    m->frame = frame;
    return kOK;
}

/* ---- profiles -------------------------------------------------------------------------------- */

kFx(kStatus) QvProfileMsg_Construct(QvProfileMsg* message, kType pointType, kSize count, kAlloc alloc)
{
    kFAULT_POINT("QvProfileMsg_Construct");
    return Construct<List>(message, pointType, IsProfilePointType(pointType), xqv::ProfileMsgType(), alloc,
                           [&](kArray1* points) { return kArray1_Construct(points, pointType, count, alloc); });
}

kFx(kSize) QvProfileMsg_PointCount(QvProfileMsg message)
{
    xqv::ProfileMsg* m = xqv::Profile(message);
    return m && m->points ? kArray1_Length(m->points) : 0;
}

kFx(kType) QvProfileMsg_PointType(QvProfileMsg message)
{
    xqv::ProfileMsg* m = xqv::Profile(message);
    return m ? m->pointType : nullptr;
}

kFx(kArray1) QvProfileMsg_PointsArray(QvProfileMsg message)
{
    xqv::ProfileMsg* m = xqv::Profile(message);
    return m ? m->points : nullptr;
}

kFx(kArray1) QvProfileMsg_IntensityArray(QvProfileMsg message)
{
    xqv::ProfileMsg* m = xqv::Profile(message);
    return m ? m->intensity : nullptr;
}

kFx(kBool) QvProfileMsg_HasIntensity(QvProfileMsg message)
{
    xqv::ProfileMsg* m = xqv::Profile(message);
    return m && m->intensity ? kTRUE : kFALSE;
}

kFx(kStatus) QvProfileMsg_AllocateIntensity(QvProfileMsg message)
{
    kFAULT_POINT("QvProfileMsg_AllocateIntensity");
    return AllocateIntensity<List>(message);
}

kFx(kStatus) QvProfileMsg_SetPointsArray(QvProfileMsg message, kArray1 points)
{
    kFAULT_POINT("QvProfileMsg_SetPointsArray");
    return SetPoints<List>(message, points, false);
}

kFx(kStatus) QvProfileMsg_CopyPointsArray(QvProfileMsg message, kArray1 points)
{
    kFAULT_POINT("QvProfileMsg_CopyPointsArray");
    return SetPoints<List>(message, points, true);
}

kFx(kStatus) QvProfileMsg_SetIntensityArray(QvProfileMsg message, kArray1 intensity)
{
    kFAULT_POINT("QvProfileMsg_SetIntensityArray");
    return SetIntensity<List>(message, intensity, false);
}

kFx(kStatus) QvProfileMsg_CopyIntensityArray(QvProfileMsg message, kArray1 intensity)
{
    kFAULT_POINT("QvProfileMsg_CopyIntensityArray");
    return SetIntensity<List>(message, intensity, true);
}

kFx(kPoint3d64f) QvProfileMsg_Offset(QvProfileMsg message) { return PointOf<List>(message, &xqv::ProfileMsg::offset); }

kFx(kPoint3d64f) QvProfileMsg_Scale(QvProfileMsg message) { return PointOf<List>(message, &xqv::ProfileMsg::scale); }

kFx(kStatus) QvProfileMsg_SetOffset(QvProfileMsg message, const kPoint3d64f* offset)
{
    kFAULT_POINT("QvProfileMsg_SetOffset");
    return SetPoint<List>(message, &xqv::ProfileMsg::offset, offset);
}

kFx(kStatus) QvProfileMsg_SetScale(QvProfileMsg message, const kPoint3d64f* scale)
{
    kFAULT_POINT("QvProfileMsg_SetScale");
    return SetPoint<List>(message, &xqv::ProfileMsg::scale, scale);
}

/* ---- measurements ------------------------------------------------------------------------------ */

kFx(kStatus) QvMeasureMsg_Construct(QvMeasureMsg* message, kAlloc alloc)
{
    kFAULT_POINT("QvMeasureMsg_Construct");
    return xqv::NewMeasure(message, alloc);
}

kFx(kStatus) QvMeasureMsg_SetStatus(QvMeasureMsg message, k8u decision)
{
    kFAULT_POINT("QvMeasureMsg_SetStatus");
    xqv::MeasureMsg* m = xqv::Measure(message);
    if (!m) return kERROR_PARAMETER;
    m->status = decision;
    return kOK;
}

kFx(kStatus) QvMeasureMsg_SetValue(QvMeasureMsg message, k64f value)
{
    kFAULT_POINT("QvMeasureMsg_SetValue");
    xqv::MeasureMsg* m = xqv::Measure(message);
    if (!m) return kERROR_PARAMETER;
    m->value = value;
    return kOK;
}

kFx(kStatus) QvMeasureMsg_SetResultPosition(QvMeasureMsg message, const kPoint3d64f* position)
{
    kFAULT_POINT("QvMeasureMsg_SetResultPosition");
    xqv::MeasureMsg* m = xqv::Measure(message);
    if (!m || !position) return kERROR_PARAMETER;
    m->position = *position;
    m->hasPosition = true;
    return kOK;
}

kFx(k8u) QvMeasureMsg_Status(QvMeasureMsg message)
{
    xqv::MeasureMsg* m = xqv::Measure(message);
    return m ? m->status : 0;
}

kFx(k64f) QvMeasureMsg_Value(QvMeasureMsg message)
{
    xqv::MeasureMsg* m = xqv::Measure(message);
    return m ? m->value : k64F_NULL;
}

kFx(kBool) QvMeasureMsg_HasResultPosition(QvMeasureMsg message)
{
    xqv::MeasureMsg* m = xqv::Measure(message);
    return m && m->hasPosition ? kTRUE : kFALSE;
}

kFx(kPoint3d64f) QvMeasureMsg_ResultPosition(QvMeasureMsg message)
{
    xqv::MeasureMsg* m = xqv::Measure(message);
    return m ? m->position : kZero3d;
}

/* ---- generic data --------------------------------------------------------------------------------- */

kFx(kStatus) QvGenericMsg_Construct(QvGenericMsg* message, k32s type, kSize size, kAlloc alloc)
{
    kFAULT_POINT("QvGenericMsg_Construct");
    if (!message) return kERROR_PARAMETER;
    xqv::GenericMsg* impl = new (std::nothrow) xqv::GenericMsg();
    if (!impl) return kERROR_MEMORY;
    try
    {
        impl->buffer.assign(size, 0);
    }
    catch (...)
    {
        delete impl;
        return kERROR_MEMORY;
    }
    impl->type = type;
    return xobj::Make(message, xqv::GenericMsgType(), alloc, impl);
}

kFx(kStatus) QvGenericMsg_SetBuffer(QvGenericMsg message, const void* data)
{
    kFAULT_POINT("QvGenericMsg_SetBuffer");
    xqv::GenericMsg* m = xqv::Generic(message);
    if (!m || (!data && !m->buffer.empty())) return kERROR_PARAMETER;
    if (!m->buffer.empty()) std::memcpy(m->buffer.data(), data, m->buffer.size());
    return kOK;
}

kFx(const void*) QvGenericMsg_Buffer(QvGenericMsg message)
{
    xqv::GenericMsg* m = xqv::Generic(message);
    return m && !m->buffer.empty() ? m->buffer.data() : nullptr;
}

kFx(kSize) QvGenericMsg_Size(QvGenericMsg message)
{
    xqv::GenericMsg* m = xqv::Generic(message);
    return m ? m->buffer.size() : 0;
}

kFx(k32s) QvGenericMsg_Type(QvGenericMsg message)
{
    xqv::GenericMsg* m = xqv::Generic(message);
    return m ? m->type : 0;
}

/* ---- features ------------------------------------------------------------------------------------- */

kFx(kStatus) QvFeatureMsg_SetPosition(QvFeatureMsg message, const kPoint3d64f* position)
{
    kFAULT_POINT("QvFeatureMsg_SetPosition");
    xqv::FeatureMsg* m = xqv::Feature(message);
    if (!m || !position) return kERROR_PARAMETER;
    m->position = *position;
    return kOK;
}

kFx(kPoint3d64f) QvFeatureMsg_Position(QvFeatureMsg message)
{
    xqv::FeatureMsg* m = xqv::Feature(message);
    return m ? m->position : kZero3d;
}

kFx(k32s) QvFeatureMsg_Type(QvFeatureMsg message)
{
    xqv::FeatureMsg* m = xqv::Feature(message);
    return m ? m->type : -1;
}

kFx(kStatus) QvLineFeatureMsg_SetDirection(QvLineFeatureMsg message, const kPoint3d64f* direction)
{
    kFAULT_POINT("QvLineFeatureMsg_SetDirection");
    xqv::FeatureMsg* m = xqv::Feature(message);
    if (!m || !direction) return kERROR_PARAMETER;
    if (m->type != QDK_FEATURE_TYPE_LINE) return kERROR_MISMATCH;
    m->direction = *direction;
    return kOK;
}

kFx(kPoint3d64f) QvLineFeatureMsg_Direction(QvLineFeatureMsg message)
{
    xqv::FeatureMsg* m = xqv::Feature(message);
    return m ? m->direction : kZero3d;
}

kFx(kStatus) QvPlaneFeatureMsg_SetNormal(QvPlaneFeatureMsg message, const kPoint3d64f* normal)
{
    kFAULT_POINT("QvPlaneFeatureMsg_SetNormal");
    xqv::FeatureMsg* m = xqv::Feature(message);
    if (!m || !normal) return kERROR_PARAMETER;
    if (m->type != QDK_FEATURE_TYPE_PLANE) return kERROR_MISMATCH;
    m->normal = *normal;
    return kOK;
}

kFx(kStatus) QvPlaneFeatureMsg_SetDistance(QvPlaneFeatureMsg message, k64f distance)
{
    kFAULT_POINT("QvPlaneFeatureMsg_SetDistance");
    xqv::FeatureMsg* m = xqv::Feature(message);
    if (!m) return kERROR_PARAMETER;
    if (m->type != QDK_FEATURE_TYPE_PLANE) return kERROR_MISMATCH;
    m->distance = distance;
    return kOK;
}

kFx(kPoint3d64f) QvPlaneFeatureMsg_Normal(QvPlaneFeatureMsg message)
{
    xqv::FeatureMsg* m = xqv::Feature(message);
    return m ? m->normal : kZero3d;
}

kFx(k64f) QvPlaneFeatureMsg_Distance(QvPlaneFeatureMsg message)
{
    xqv::FeatureMsg* m = xqv::Feature(message);
    return m ? m->distance : 0;
}
