// Writes point, line and plane results to a tool's output and converts lines between
// point-and-direction and slope-and-intercept form. The point and line senders fill a message
// obtained from the output, while the plane sender fills a feature object after consulting the
// tool configuration. The two slope readers share SlopeIntercept and differ only in the coordinate
// they pass.
#define QO_SOURCE_PATH "QdkHelperLib/QhlFeatureUtils"

#include <QdkHelperLib/QhlFeatureUtils.h>

#include <Qdk/QdkFeature.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolOutput.h>
#include <Qv/QvFeatureMsg.h>

#include <cmath>

namespace
{
/* Point and direction of a line feature; the direction is read first. */
kStatus ReadLine(const void* lineFeature, kPoint3d64f* point, kPoint3d64f* direction)
{
    QdkLineFeature feature = const_cast<void*>(lineFeature);
    kStatus status = QdkLineFeature_Direction(feature, direction);
    if (status != kOK) return status;
    return QdkLineFeature_Point(feature, point);
}

/* Slope and intercept of a line in the plane of x and the coordinate `along` picks. */
kStatus SlopeIntercept(const void* lineFeature, k64f* slope, k64f* intercept, k64f kPoint3d64f::*along)
{
    if (!slope || !intercept) return kERROR_PARAMETER;
    kPoint3d64f p, d;
    kStatus status = ReadLine(lineFeature, &p, &d);
    if (status != kOK) return status;
    // A vertical line has no slope.
    if (d.x == 0.0) return kERROR_PARAMETER;
    // Direction (2, 1, 0) through point (4, 5, 0) along y gives slope 0.5 and intercept 5 - 0.5 *
    // 4 = 3.
    k64f m = d.*along / d.x;
    *slope = m;
    *intercept = p.*along - m * p.x;
    return kOK;
}
}

kStatus QhlSendFeaturePoint(QdkToolOutput output, int index, const kPoint3d64f* position)
{
    kObject message = kNULL;
    kStatus status = QdkToolOutput_InitFeatureAt(output, index, &message);
    if (status != kOK) return status;
    // Success without a message means there is nothing to fill in, so it is not an error.
    if (!message) return kOK;
    return QvFeatureMsg_SetPosition(message, position);
}

kStatus QhlSendFeatureLine(QdkToolOutput output, int index, const kPoint3d64f* position, const kPoint3d64f* direction)
{
    kObject message = kNULL;
    kStatus status = QdkToolOutput_InitFeatureAt(output, index, &message);
    if (status != kOK) return status;
    if (!message) return kOK;
    status = QvFeatureMsg_SetPosition(message, position);
    if (status != kOK) return status;
    return QvLineFeatureMsg_SetDirection(message, direction);
}

kStatus QhlSendFeaturePlane(void* toolConfig, QdkToolOutput output, unsigned int index, const kPlane3d64f* plane)
{
    // The bound is tested first, so no configuration is fetched for an index past the end. A
    // disabled feature succeeds even with a null plane.
    if (index >= QdkToolCfg_FeatureCount(toolConfig) || !QdkFeatureCfg_Enabled(QdkToolCfg_FeatureAt(toolConfig, index))) return kOK;
    if (!plane) return kERROR_PARAMETER;

    QdkFeature feature = QdkToolOutput_FeatureAt(output, static_cast<k32s>(index));
    // 0 is a failure status; kOK is 1.
    if (!feature || QdkFeature_Type(feature) != QDK_FEATURE_TYPE_PLANE) return 0;

    const kPoint3d64f& n = plane->normal;
    const kPoint3d64f& p = plane->point;
    // Normal dot point: (0, 0, 1) and (3, 4, 5) give 5. It is a true distance only for a normal of
    // length 1, and is negative when the normal points toward the origin.
    kStatus status = QdkPlaneFeature_SetOriginDistance(feature, n.x * p.x + n.y * p.y + n.z * p.z);
    if (status != kOK) return status;
    return QdkPlaneFeature_SetNormal(feature, &n);
}

kStatus QhlGetSlopeInterceptFromFeatureLine(const void* lineFeature, k64f* slope, k64f* intercept)
{
    return SlopeIntercept(lineFeature, slope, intercept, &kPoint3d64f::y);
}

kStatus QhlGetSlopeInterceptFromProfileFeatureLine(const void* lineFeature, k64f* slope, k64f* intercept)
{
    return SlopeIntercept(lineFeature, slope, intercept, &kPoint3d64f::z);
}

kStatus QhlGetFeatureLineFromSlopeIntercept(k64f slope, k64f intercept, kPoint3d64f* point, kPoint3d64f* direction)
{
    // A null input succeeds and leaves point and direction untouched.
    if (slope == k64F_NULL || intercept == k64F_NULL) return kOK;
    if (!point || !direction) return kERROR_PARAMETER;
    // Going through the angle gives a direction of length 1 with positive x: slope 1 gives about
    // (0.707, 0.707, 0).
    k64f a = std::atan(slope);
    *point = {0.0, intercept, 0.0};
    *direction = {std::cos(a), std::sin(a), 0.0};
    return kOK;
}
