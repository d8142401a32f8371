/* Internals of the data-message library, shared with the tool framework's sources. */
#ifndef QV_IMPL_H
#define QV_IMPL_H

#include <Qv/QvApi.h>
#include <Qdk/QdkDef.h>
#include <kApi/kApi.h>
#include <vector>
#include "QvObject.h"

namespace xqv
{
/* The state of every message kind. */
struct Msg : xobj::Impl
{
    explicit Msg(k32s k) : kind(k) {}
    k32s kind;
    QvPose3d64f pose = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};

struct SurfaceMsg : Msg
{
    SurfaceMsg() : Msg(QV_MSG_KIND_SURFACE) {}
    ~SurfaceMsg() override;
    kType pointType = nullptr;
    /* A grid nobody has asked for yet is only its shape: an output message is usually handed
     * the tool's own array next, and its declared intensity is often never read. SurfacePoints
     * and SurfaceIntensity make the zeroed grid when it is first needed. */
    kArray2 points = nullptr;
    kArray2 intensity = nullptr;
    bool pointsPending = false;
    bool intensityPending = false;
    kSize rows = 0;       /* the shape while the points are pending */
    kSize columns = 0;
    kPoint3d64f offset = {0, 0, 0};
    kPoint3d64f scale = {1, 1, 1};
    std::vector<kPoint3d64f> refs{kPoint3d64f{0, 0, 0}};
    k32s frame = 0;
    kAlloc alloc = nullptr;
};

struct ProfileMsg : Msg
{
    ProfileMsg() : Msg(QV_MSG_KIND_PROFILE) {}
    ~ProfileMsg() override;
    kType pointType = nullptr;
    kArray1 points = nullptr;
    kArray1 intensity = nullptr;
    kPoint3d64f offset = {0, 0, 0};
    kPoint3d64f scale = {1, 1, 1};
    kAlloc alloc = nullptr;
};

struct MeasureMsg : Msg
{
    MeasureMsg() : Msg(QV_MSG_KIND_MEASURE) {}
    k8u status = QDK_DECISION_MISSING;
    k64f value = k64F_NULL;
    bool hasPosition = false;
    kPoint3d64f position = {0, 0, 0};
};

struct GenericMsg : Msg
{
    GenericMsg() : Msg(QV_MSG_KIND_GENERIC) {}
    k32s type = 0;
    std::vector<k8u> buffer;
};

struct FeatureMsg : Msg
{
    FeatureMsg() : Msg(QV_MSG_KIND_FEATURE) {}
    k32s type = QDK_FEATURE_TYPE_POINT;
    kPoint3d64f position = {0, 0, 0};     /* point, line point, circle centre, plane point */
    kPoint3d64f direction = {0, 0, 0};    /* line */
    kPoint3d64f normal = {0, 0, 0};       /* circle and plane */
    k64f distance = 0;                    /* plane: origin distance */
    k64f radius = 0;                      /* circle */
};

kType DataMsgType();
kType SurfaceMsgType();
kType ProfileMsgType();
kType MeasureMsgType();
kType GenericMsgType();
kType FeatureMsgType();

/* The message state when `message` is a live message of the kind, else null. */
Msg* MsgOf(kObject message);
SurfaceMsg* Surface(kObject message);
ProfileMsg* Profile(kObject message);
MeasureMsg* Measure(kObject message);
GenericMsg* Generic(kObject message);
FeatureMsg* Feature(kObject message);

kStatus NewFeature(kObject* feature, k32s type, kAlloc alloc);

/* A surface message of width x length zero points (and zero intensity when asked) whose grids
 * are made only when first needed; what its API shows is that of QvSurfaceMsg_Construct (and
 * QvSurfaceMsg_AllocateIntensity). */
kStatus NewPendingSurface(kObject* message, kType pointType, kSize width, kSize length, bool intensity, kAlloc alloc);

/* The message's points (intensity), made zeroed now if still pending; null when there are none
 * or they cannot be made (they stay pending then). */
kArray2 SurfacePoints(SurfaceMsg* m);
kArray2 SurfaceIntensity(SurfaceMsg* m);
kStatus NewMeasure(kObject* message, kAlloc alloc);
}

#endif
