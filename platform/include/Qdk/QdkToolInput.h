/* Sensor information, data information and the inputs of one frame. */
#ifndef QDK_TOOL_INPUT_H
#define QDK_TOOL_INPUT_H

#include <Qdk/QdkDef.h>

kBeginHeader

/* ---- sensor information: the sensor's data sources with their measurement ranges ---------- */

kFx(kStatus) QdkSensorInfo_Construct(QdkSensorInfo* info, kAlloc alloc);
/* Appends a data source: its id, data type, scale (mm per column, row, raw height unit) and
 * measurement range. `dataInfo` (may be null) receives its description. */
kFx(kStatus) QdkSensorInfo_AddDataSource(QdkSensorInfo info, k32s source, QdkDataType type, const kPoint3d64f* scale,
                                         const QdkRegion3d64f* range, QdkDataInfo* dataInfo);
kFx(kSize) QdkSensorInfo_DataSourceCount(QdkSensorInfo info);
kFx(QdkDataInfo) QdkSensorInfo_DataSource(QdkSensorInfo info, kSize index);    /* null out of range */
kFx(QdkDataInfo) QdkSensorInfo_FindDataSource(QdkSensorInfo info, k32s source); /* by id, or null */

/* ---- data information -------------------------------------------------------------------- */

kFx(QdkDataType) QdkDataInfo_Type(QdkDataInfo info);              /* 3, 4, 5, 6; 0 for null */
kFx(k32s) QdkDataInfo_Source(QdkDataInfo info);
kFx(const kPoint3d64f*) QdkDataInfo_Scale(QdkDataInfo info);       /* null for null */
kFx(QdkRegion3d64f) QdkDataInfo_Region(QdkDataInfo info);          /* the measurement range; zeros for null */
kFx(kStatus) QdkDataInfo_SetType(QdkDataInfo info, QdkDataType type);
kFx(kStatus) QdkDataInfo_SetScale(QdkDataInfo info, const kPoint3d64f* scale);
kFx(kStatus) QdkDataInfo_SetRegion(QdkDataInfo info, const QdkRegion3d64f* region);

/* ---- tool input --------------------------------------------------------------------------
 * Input indexes: 0 is the tool's data input (one item per data source), then 1, 2, ... the
 * extra inputs in the order the tool information declared them. */

/* `config` (may be null) gives the declared extra inputs; with it, an index beyond them is
 * refused with kERROR_PARAMETER. */
kFx(kStatus) QdkToolInput_Construct(QdkToolInput* input, QdkToolCfg config, kAlloc alloc);

kFx(QdkInputItem) QdkToolInput_Find(QdkToolInput input, k32s source);   /* item of the data input, or null */
kFx(QdkInputItem) QdkToolInput_Selected(QdkToolInput input);            /* the configured source's item, else the first; or null */
kFx(kSize) QdkToolInput_ItemCount(QdkToolInput input);                  /* items of the data input */
kFx(QdkInputItem) QdkToolInput_ItemAt(QdkToolInput input, kSize index);
kFx(kSize) QdkToolInput_InputCount(QdkToolInput input);                 /* 1 + declared extra inputs (with a config) */

/* The message of input `index`: at index 0 the item of `source`, at an extra input its item
 * (the source is not looked at there). No data: returns 1 with a null message. The message is
 * the input's; the caller does not release it. */
kFx(kStatus) QdkToolInput_InputDataAt(QdkToolInput input, kSize index, k32s source, kObject* message);
kFx(QdkInputItem) QdkToolInput_InputItemAt(QdkToolInput input, kSize index, k32s source);  /* or null */

/* Features of the feature inputs, numbered 0, 1, ... among the extra inputs of a feature type. */
kFx(QdkFeature) QdkToolInput_FeatureAt(QdkToolInput input, kSize index);   /* or null */
kFx(kSize) QdkToolInput_FeatureCount(QdkToolInput input);

/* Anchors, kinds 0 x, 1 y, 2 z, 3 angle about z. AnchorValue: the value when set, -DBL_MAX when
 * anchoring of that kind is enabled without a value, 0 when it is not enabled. IsAnchorSet is
 * true exactly when a value is there. AnchorPosition gives x, y, z by the same rule. */
kFx(kBool) QdkToolInput_IsAnchorEnabled(QdkToolInput input, k32s kind);
kFx(kBool) QdkToolInput_IsAnchorSet(QdkToolInput input, k32s kind);
kFx(k64f) QdkToolInput_AnchorValue(QdkToolInput input, k32s kind);
kFx(kPoint3d64f) QdkToolInput_AnchorPosition(QdkToolInput input);

/* ---- input items ---------------------------------------------------------------------------
 * An item views one data message (surface, raw surface, profile or raw profile). */

kFx(QdkDataInfo) QdkInputItem_Info(QdkInputItem item);
kFx(const kPoint3d64f*) QdkInputItem_Offset(QdkInputItem item);   /* null for null */
kFx(k32s) QdkInputItem_Source(QdkInputItem item);
kFx(kObject) QdkInputItem_Message(QdkInputItem item);

/* Surfaces: rows are contiguous, so row 0 reaches the whole grid. Rows out of range give null. */
kFx(kSize) QdkSurfaceInput_ColumnCount(QdkSurfaceInput item);
kFx(kSize) QdkSurfaceInput_RowCount(QdkSurfaceInput item);
kFx(const k16s*) QdkSurfaceInput_RangeRowAt(QdkSurfaceInput item, kSize row);
kFx(const k8u*) QdkSurfaceInput_IntensityRowAt(QdkSurfaceInput item, kSize row);    /* null without intensity */

kFx(kSize) QdkRawSurfaceInput_ColumnCount(QdkRawSurfaceInput item);
kFx(kSize) QdkRawSurfaceInput_RowCount(QdkRawSurfaceInput item);
kFx(const kPoint3d16s*) QdkRawSurfaceInput_RangeRowAt(QdkRawSurfaceInput item, kSize row);
kFx(const k8u*) QdkRawSurfaceInput_IntensityRowAt(QdkRawSurfaceInput item, kSize row);

kFx(kSize) QdkProfileInput_Count(QdkProfileInput item);
kFx(const k16s*) QdkProfileInput_Ranges(QdkProfileInput item);
kFx(const k8u*) QdkProfileInput_Intensities(QdkProfileInput item);                  /* null without intensity */
kFx(kSize) QdkRawProfileInput_Count(QdkRawProfileInput item);
kFx(const kPoint16s*) QdkRawProfileInput_Ranges(QdkRawProfileInput item);
kFx(const k8u*) QdkRawProfileInput_Intensities(QdkRawProfileInput item);

kEndHeader

#endif
