/* Every data-message header at once. */
#ifndef QV_API_H
#define QV_API_H
#include <Qv/QvDataMsg.h>
#include <Qv/QvSurfaceMsg.h>
#include <Qv/QvProfileMsg.h>
#include <Qv/QvMeasureMsg.h>
#include <Qv/QvFeatureMsg.h>
#include <Qv/QvGenericMsg.h>
#endif
