/* Sending geometric features (point, line, plane) as tool outputs, and converting between a line
 * feature and the slope-intercept form of a line (y = slope * x + intercept for a surface line,
 * z = slope * x + intercept for a profile line). */
#ifndef QHL_FEATURE_UTILS_H
#define QHL_FEATURE_UTILS_H

#include <kApi/kApiDef.h>
#include <Qdk/QdkDef.h>

/* The feature of output `index` at the position; a feature the output does not send gives 1. */
kStatus QhlSendFeaturePoint(QdkToolOutput output, int index, const kPoint3d64f* position);
/* The same with the line's direction. */
kStatus QhlSendFeatureLine(QdkToolOutput output, int index, const kPoint3d64f* position, const kPoint3d64f* direction);
/* The plane feature of output `index`: origin distance normal . point and the normal, both as given
 * (the normal is expected to be a unit normal). A feature index outside the configuration or a
 * disabled feature gives 1 without sending; no feature at the index or one that is not a plane
 * gives 0. */
kStatus QhlSendFeaturePlane(void* toolConfig, QdkToolOutput output, unsigned int index, const kPlane3d64f* plane);
/* slope = d.y / d.x and intercept = p.y - slope * p.x of a line feature. A direction with d.x = 0
 * (a vertical line) gives -997; nothing is written on a failure. */
kStatus QhlGetSlopeInterceptFromFeatureLine(const void* lineFeature, k64f* slope, k64f* intercept);
/* The profile form: slope = d.z / d.x, intercept = p.z - slope * p.x. */
kStatus QhlGetSlopeInterceptFromProfileFeatureLine(const void* lineFeature, k64f* slope, k64f* intercept);
/* The point (0, intercept, 0) and the unit direction (cos a, sin a, 0), a = atan(slope). A null
 * slope or intercept writes nothing and returns 1. */
kStatus QhlGetFeatureLineFromSlopeIntercept(k64f slope, k64f intercept, kPoint3d64f* point, kPoint3d64f* direction);

#endif
