/* Turns what the tool framework hands a tool into the vision library's types. Every function
 * throws Qo::Exception on failure. */
#ifndef QHL_QVL_RELATED_UTILS_H
#define QHL_QVL_RELATED_UTILS_H

#include <Qdk/QdkDef.h>
#include <QdkVisionLib/Common/Common.h>
#include <QdkVisionLib/Alignment/Anchor.h>

/* The anchor inputs 0..3 into x, y, z, zAngle; an anchor that is not set gives the null value. */
void QhlSetQvlAnchor(void* toolInput, Qvl::Anchor* anchor);

/* Field by field: length becomes height and height becomes depth; nothing is converted. */
void QhlRegionToQvlRegion(const QdkRegion3d64f* region, Qvl::Region3d<double>* out);

/* Replaces the surface's layers by the message's heights and, when it has them, its intensity.
 * copy 0 shares the message's arrays (one more reference each); otherwise they are cloned with
 * `allocator`. */
void QhlGetQvlSurfaceFromMsg(void* tool, void* surfaceMsg, Qvl::Surface* surface, int copy, void* allocator);

/* Replaces the profile's layers, offset and scale by those of the message. */
void QhlGetQvlProfileFromMsg(void* tool, void* profileMsg, Qvl::Profile* profile, int copy, void* allocator);

/* Appends the message's points layer, then its intensity layer when it has one. The profile's
 * offset and scale must equal the message's (x and z) exactly. */
void QhlAppendMsgToQvlProfile(void* tool, void* profileMsg, Qvl::Profile* profile, int copy, void* allocator);

#endif
