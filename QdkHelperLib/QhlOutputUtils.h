/* Sending a frame's results: measurement values with their decisions, values with a rendering,
 * generated surfaces and profiles, text as generic data, and the "Selection" control parameter.
 *
 * Decisions: 0 valid, 2 missing or invalid (4, input unusable, is the caller's to send). The null
 * value is -DBL_MAX. Output index -1 means "not configured": nothing is sent and the result is 1,
 * except where stated. A measurement is configured and enabled when index is below the tool
 * configuration's measurement count (unsigned) and its configuration is enabled. Whatever a function
 * creates comes from the tool's allocator.
 *
 * Rendering ownership. QdkToolOutput_SetRendering takes over the reference it is given.
 * - Caller's graphic handed over (QhlOutputValueAndPoint, ...PointAdvanced, ...Circle): when the
 *   function returns 1 the output holds the graphic; on any failure the caller still holds exactly
 *   one reference. Index -1 touches nothing, so the caller keeps its graphic then.
 * - QhlOutputValueAndLine draws into the caller's graphic and never hands it over.
 * - QhlOutputValueAndGraphics hands the graphic over and leaves the caller its own reference.
 * - The functions that make their own graphic hand it over or release it. */
#ifndef QHL_OUTPUT_UTILS_H
#define QHL_OUTPUT_UTILS_H

#include <kApi/kApiDef.h>
#include <Qdk/QdkDef.h>

/* Centre, size and turn (degrees, counter-clockwise) of a rectangle in the XY plane. */
typedef struct QhlRotatedRect32f
{
    k32f centerX, centerY;
    k32f width, height;
    k32f angle;
} QhlRotatedRect32f;

/* ---- values ------------------------------------------------------------------------------------- */

/* valid 0 or a null value: the null value with decision 2; else the value with decision 0. */
kStatus QhlOutputValue(QdkTool tool, int index, k64f value, int valid, QdkToolOutput output);
/* The same for a configured and enabled measurement; otherwise 1 without sending. */
kStatus QhlOutputValueWithConfigCheck(QdkTool tool, int index, k64f value, int valid, QdkToolOutput output);
/* The value and decision to every enabled measurement; the first failure ends it. */
kStatus QhlOutputAllValues(QdkTool tool, QdkToolOutput output, k64f value, k8u decision);
/* A measurement message with the decision, the value unless it is null, and the position when given.
 * A measurement that the output does not send gives 1. */
kStatus QhlSetResultOnPoint(QdkToolOutput output, int index, k64f value, k8u decision, const kPoint3d64f* position);
kStatus QhlSetResultOnPointWithConfigCheck(QdkTool tool, QdkToolOutput output, int index, k64f value, k8u decision,
                                           const kPoint3d64f* position);

/* ---- values with a rendering ------------------------------------------------------------------ */

/* Index -1 gives -997; a measurement not configured or enabled gives 1. Sends as QhlOutputValue and
 * sets the graphic as the rendering; the caller keeps its reference. */
kStatus QhlOutputValueAndGraphics(QdkTool tool, int index, k64f value, int valid, QdkGraphic graphic, QdkToolOutput output);
/* valid: a vertical (type 1, at x = value) or horizontal (type 2, at y = value) guide line across the
 * region, width 2.0, 0xFFFFFF00, drawn into the graphic, and the value with decision 0 (a null value:
 * nothing drawn, decision 2). valid 0: nothing drawn, 0.0 with decision 2. The graphic stays the
 * caller's. */
kStatus QhlOutputValueAndLine(QdkTool tool, QdkGraphic graphic, int index, k64f value, int type, int valid,
                              const QdkRegion3d64f* region, QdkToolOutput output);
/* A new graphic of the non-null kPoint3d32f lists: pointsA, pointsB as point sets (size 2.0,
 * 0xFF0000FF), linesA to linesE as line sets (3.0, 0xFF0000FF), thickLinesA, thickLinesB (4.0,
 * 0xFFADD8E6). A value above 0 goes with decision 0, anything else as the null value with decision 2.
 * `unused` and `unusedRecord` are not read. */
kStatus QhlOutputValueAndPoints(QdkTool tool, int index, k64f value, int unused, kArrayList pointsA, kArrayList pointsB,
                                kArrayList linesA, kArrayList linesB, kArrayList linesC, kArrayList linesD, kArrayList linesE,
                                kPlane3d64f unusedRecord, kArrayList thickLinesA, kArrayList thickLinesB, QdkToolOutput output);
/* A new graphic with the region's rectangle and both diagonals lying on the plane (width 2.0,
 * 0xFF008000); the value with decision 0, a null value with decision 2. */
kStatus QhlOutputValueAndPlane(QdkTool tool, int index, k64f value, const QdkRegion3d64f* region, kPlane3d64f plane,
                               QdkToolOutput output);
/* valid: guide lines of the measurement type at the point (QhlGraphicAddMeasurementLines, the value
 * as the angle), the rendering, then the value with decision 0 (null: decision 2). valid 0: the
 * rendering and the null value with decision 2. */
kStatus QhlOutputValueAndPoint(QdkTool tool, QdkGraphic graphic, int index, k64f value, int type, int valid,
                               const QdkRegion3d64f* region, kPoint3d64f point, QdkToolOutput output);
/* With valid and drawPoint set, the point first (size 3.0, 0xFFFFFF00); then QhlOutputValueAndPoint. */
kStatus QhlOutputValueAndPointAdvanced(QdkTool tool, QdkGraphic graphic, int index, k64f value, int type, int valid,
                                       const QdkRegion3d64f* region, kPoint3d64f point, QdkToolOutput output, int drawPoint);
/* QhlOutputValueAndPoint at the centre with the full circle (width 2.0, 0xFF00FFFF) added. */
kStatus QhlOutputValueAndCircle(QdkTool tool, QdkGraphic graphic, int index, k64f value, int type, int valid,
                                const QdkRegion3d64f* region, kPoint3d64f centre, k64f radius, QdkToolOutput output);
/* A new graphic with the closed outline of the rectangle at z 0 (width 2.0, the colour), sent through
 * QhlOutputValueAndGraphics. */
kStatus QhlOutputValueAndRotatedRect(QdkTool tool, int index, k64f value, int valid, const QhlRotatedRect32f* rect,
                                     k32u colour, QdkToolOutput output);
/* A new graphic with the text at the position; a measurement not configured or enabled gives 1.
 * valid and a non-null value: decision 0; otherwise the null value with decision 2. */
kStatus QhlOutputValueAndLabel(QdkTool tool, int index, k64f value, int valid, const kChar* text,
                               const kPoint3d64f* position, QdkToolOutput output);

/* ---- generated data --------------------------------------------------------------------------- */

/* *offset with x and y moved by the data message's offset minus the input item's; unchanged without
 * an input item. */
kPoint3d64f QhlAdjustOffsetForPose(void* inputItem, void* dataMsg, const kPoint3d64f* offset);
/* Fills a surface message with a 2 x 2 null surface (k16s or kPoint3d16s), offset 0 and scale 1.
 * A null message or another point type gives -997. */
kStatus QhlSendNullSurface(void* surfaceMsg);
/* Sends a k16s surface (raw: kPoint3d16s) at data output `index`, with the source message's pose,
 * pose-adjusted offset and frame of reference when given, and a k8u intensity when given. Without a
 * usable points array a 2 x 2 null surface goes out and the result is 0. The caller keeps its
 * references to the arrays. */
kStatus QhlCreateSurface(void* inputItem, QdkToolOutput output, int index, kArray2 points, const kPoint3d64f* offset,
                         const kPoint3d64f* scale, void* sourceMsg);
kStatus QhlCreateSurfaceAndIntensity(void* inputItem, QdkToolOutput output, int index, kArray2 points, kArray2 intensity,
                                     const kPoint3d64f* offset, const kPoint3d64f* scale, void* sourceMsg);
kStatus QhlCreateRawSurfaceAndIntensity(void* inputItem, QdkToolOutput output, int index, kArray2 points, kArray2 intensity,
                                        const kPoint3d64f* offset, const kPoint3d64f* scale, void* sourceMsg);
/* Sends a profile of k16s or kPoint16s points; without a usable array an empty profile (with the
 * source's pose) and 1. A profile output of another point type gives -984. `inputItem` is not read. */
kStatus QhlCreateProfileAndIntensity(void* inputItem, QdkToolOutput output, int index, kArray1 points, kArray1 intensity,
                                     const kPoint3d64f* offset, const kPoint3d64f* scale, void* sourceMsg);
kStatus QhlCreateProfile(void* inputItem, QdkToolOutput output, int index, kArray1 points, const kPoint3d64f* offset,
                         const kPoint3d64f* scale, void* sourceMsg);
/* The text with its terminating zero as generic data output `index`. An index outside the data
 * outputs gives -997, a disabled output 1, a null text an empty message and 0. */
kStatus QhlSendOutputString(QdkTool tool, int index, const kChar* text, QdkToolOutput output);

/* ---- control parameter "Selection" ------------------------------------------------------------ */

/* Declares the optional integer parameter "Selection": 0 "Custom", 1 "Enable All", 2 "Disable All". */
kStatus QhlControlOutputs_Describe(QdkToolInfo toolInfo);
/* "Enable All" or "Disable All" acts on every measurement once; the parameter then reads 0 again. */
kStatus QhlControlOutputs_UpdateConfig(QdkToolCfg toolConfig);

#endif
