/* The outputs of one frame. The output records everything a tool sends, in order, so that the
 * host and tests can read it back. */
#ifndef QDK_TOOL_OUTPUT_H
#define QDK_TOOL_OUTPUT_H

#include <Qdk/QdkDef.h>

kBeginHeader

/* A recording output for `config` (one reference kept), whose messages come from `alloc`. */
kFx(kStatus) QdkToolOutput_Construct(QdkToolOutput* output, QdkToolCfg config, kAlloc alloc);
kFx(QdkToolCfg) QdkToolOutput_Config(QdkToolOutput output);

/* ---- what a tool calls -------------------------------------------------------------------
 * Measurement and data indexes are positions among the configuration's measurements or data
 * outputs. A feature is sent by its output index: the features follow the measurements, so
 * feature k has output index (measurement count + k). An index outside them (-1 included)
 * gives kERROR_PARAMETER from SetResult and SetRendering; the Init calls then give status 1 with
 * a null message, as they do for a disabled output. */

/* A result for a disabled measurement is recorded too, marked as not enabled. */
kFx(kStatus) QdkToolOutput_SetResult(QdkToolOutput output, k32s index, k64f value, k32s decision);
/* Takes over the caller's reference on success; on failure the caller still owns the graphic.
 * A null graphic sends the measurement without a drawing: it is recorded with a null object. */
kFx(kStatus) QdkToolOutput_SetRendering(QdkToolOutput output, k32s index, QdkGraphic graphic);

/* A measurement message (QvMeasureMsg) for measurement `index`: value null, decision 2. */
kFx(kStatus) QdkToolOutput_InitMeasurementAt(QdkToolOutput output, k32s index, kObject* message);
/* Data messages of the configured data output `index`; the output owns them. */
kFx(kStatus) QdkToolOutput_InitSurfaceAt(QdkToolOutput output, k32s index, kSize width, kSize length, kObject* message);
kFx(kStatus) QdkToolOutput_InitRawSurfaceAt(QdkToolOutput output, k32s index, kSize width, kSize length, kObject* message);
kFx(kStatus) QdkToolOutput_InitProfileAt(QdkToolOutput output, k32s index, kSize count, kObject* message);   /* k16s points */
kFx(kStatus) QdkToolOutput_InitRawProfileAt(QdkToolOutput output, k32s index, kSize count, kObject* message); /* kPoint16s points */
kFx(kStatus) QdkToolOutput_InitGenericDataAt(QdkToolOutput output, k32s index, k32s type, kSize size, kObject* message);
/* The feature message of the feature at output `index` (measurement count + its position), of
 * the type its declaration gives. */
kFx(kStatus) QdkToolOutput_InitFeatureAt(QdkToolOutput output, k32s index, kObject* message);
/* The feature of enabled feature `position` among the features (the index of QdkToolCfg_FeatureAt,
 * not an output index), or null; made on first use, the same object InitFeatureAt gives. */
kFx(QdkFeature) QdkToolOutput_FeatureAt(QdkToolOutput output, k32s position);

/* ---- read-back ------------------------------------------------------------------------------ */

typedef k32s QdkOutputRecordKind;
#define QDK_OUTPUT_RECORD_RESULT       (0)   /* SetResult: index, value, decision */
#define QDK_OUTPUT_RECORD_RENDERING    (1)   /* SetRendering: index, object = the graphic or null */
#define QDK_OUTPUT_RECORD_MEASUREMENT  (2)   /* InitMeasurementAt: index, object = QvMeasureMsg */
#define QDK_OUTPUT_RECORD_FEATURE      (3)   /* InitFeatureAt or FeatureAt: the output index, object = QdkFeature */
#define QDK_OUTPUT_RECORD_DATA         (4)   /* Init*At of a data output: index, object = the message */

typedef struct QdkOutputRecord
{
    QdkOutputRecordKind kind;
    k32s index;
    k64f value;          /* results */
    k32s decision;       /* results */
    kBool enabled;       /* whether the configuration had the output enabled */
    kObject object;      /* owned by the output */
} QdkOutputRecord;

kFx(kSize) QdkToolOutput_RecordCount(QdkToolOutput output);
kFx(kStatus) QdkToolOutput_RecordAt(QdkToolOutput output, kSize index, QdkOutputRecord* record);

kFx(kSize) QdkToolOutput_ResultCount(QdkToolOutput output);
kFx(kStatus) QdkToolOutput_ResultAt(QdkToolOutput output, kSize position, k32s* index, k64f* value, k32s* decision);
kFx(kSize) QdkToolOutput_RenderingCount(QdkToolOutput output);
kFx(QdkGraphic) QdkToolOutput_RenderingAt(QdkToolOutput output, kSize position, k32s* index);
kFx(QdkGraphic) QdkToolOutput_RenderingOf(QdkToolOutput output, k32s index);   /* the last for that measurement, or null */
kFx(kSize) QdkToolOutput_FeatureRecordCount(QdkToolOutput output);
/* `index` receives the feature's output index, whichever call made it. */
kFx(QdkFeature) QdkToolOutput_FeatureRecordAt(QdkToolOutput output, kSize position, k32s* index);
kFx(kSize) QdkToolOutput_DataCount(QdkToolOutput output);
kFx(kObject) QdkToolOutput_DataAt(QdkToolOutput output, kSize position, k32s* index);
kFx(kStatus) QdkToolOutput_Clear(QdkToolOutput output);   /* drops every record, for the next frame */

kEndHeader

#endif
