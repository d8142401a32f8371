/* Tool configurations: parameter values with used flags, and the measurement, feature and data
 * output configurations, each with a name and an enabled flag. */
#ifndef QDK_TOOL_CFG_H
#define QDK_TOOL_CFG_H

#include <Qdk/QdkDef.h>

kBeginHeader

/* A configuration of the tool type described by `info`: every declared parameter and input with
 * its declared default (all used), every declared measurement, feature and data output with its
 * declared key as name, disabled. The configuration keeps a reference to the information. */
kFx(kStatus) QdkToolCfg_Construct(QdkToolCfg* config, QdkToolInfo info, kAlloc alloc);

kFx(QdkToolInfo) QdkToolCfg_Info(QdkToolCfg config);
kFx(const kChar*) QdkToolCfg_Name(QdkToolCfg config);       /* "" for null */
kFx(kStatus) QdkToolCfg_SetName(QdkToolCfg config, const kChar* name);
kFx(k32s) QdkToolCfg_Source(QdkToolCfg config);             /* data source id, 0 by default */
kFx(kStatus) QdkToolCfg_SetSource(QdkToolCfg config, k32s source);
kFx(kStatus) QdkToolCfg_SetAllUsed(QdkToolCfg config);      /* marks every parameter used */

kFx(QdkParams) QdkToolCfg_Parameters(QdkToolCfg config);

/* Measurements, in declaration and append order. */
kFx(kSize) QdkToolCfg_MeasurementCount(QdkToolCfg config);
kFx(QdkMeasurementCfg) QdkToolCfg_MeasurementAt(QdkToolCfg config, kSize index);       /* null out of range */
kFx(kStatus) QdkToolCfg_AddMeasurement(QdkToolCfg config, const kChar* name, QdkMeasurementCfg* measurement); /* any name; appended */
kFx(kStatus) QdkToolCfg_RemoveMeasurement(QdkToolCfg config, kSize index);              /* later ones shift down */
kFx(k32s) QdkToolCfg_MeasurementIndexByName(QdkToolCfg config, const kChar* name);      /* -1 when absent */

kFx(const kChar*) QdkMeasurementCfg_Name(QdkMeasurementCfg measurement);
kFx(kStatus) QdkMeasurementCfg_SetName(QdkMeasurementCfg measurement, const kChar* name);
kFx(kBool) QdkMeasurementCfg_Enabled(QdkMeasurementCfg measurement);
kFx(kStatus) QdkMeasurementCfg_SetEnabled(QdkMeasurementCfg measurement, kBool enabled);
kFx(k32s) QdkMeasurementCfg_Id(QdkMeasurementCfg measurement);         /* unique in the configuration, from 0 */
kFx(kStatus) QdkMeasurementCfg_SetId(QdkMeasurementCfg measurement, k32s id);
kFx(k32s) QdkMeasurementCfg_ValueType(QdkMeasurementCfg measurement);  /* the declared one, 0 for an added name */

/* Features. */
kFx(kSize) QdkToolCfg_FeatureCount(QdkToolCfg config);
kFx(QdkFeatureCfg) QdkToolCfg_FeatureAt(QdkToolCfg config, kSize index);
kFx(const kChar*) QdkFeatureCfg_Name(QdkFeatureCfg feature);
kFx(kStatus) QdkFeatureCfg_SetName(QdkFeatureCfg feature, const kChar* name);
kFx(kBool) QdkFeatureCfg_Enabled(QdkFeatureCfg feature);
kFx(kStatus) QdkFeatureCfg_SetEnabled(QdkFeatureCfg feature, kBool enabled);
kFx(QdkDataType) QdkFeatureCfg_Kind(QdkFeatureCfg feature);
kFx(k32s) QdkFeatureCfg_Id(QdkFeatureCfg feature);

/* Data outputs. */
kFx(kSize) QdkToolCfg_OutputCount(QdkToolCfg config);
kFx(QdkToolDataOutputCfg) QdkToolCfg_OutputAt(QdkToolCfg config, kSize index);
kFx(const kChar*) QdkToolDataOutputCfg_Name(QdkToolDataOutputCfg output);
kFx(kStatus) QdkToolDataOutputCfg_SetName(QdkToolDataOutputCfg output, const kChar* name);
kFx(kBool) QdkToolDataOutputCfg_Enabled(QdkToolDataOutputCfg output);
kFx(kStatus) QdkToolDataOutputCfg_SetEnabled(QdkToolDataOutputCfg output, kBool enabled);
kFx(QdkDataType) QdkToolDataOutputCfg_Kind(QdkToolDataOutputCfg output);
kFx(k32s) QdkToolDataOutputCfg_Id(QdkToolDataOutputCfg output);

/* ---- parameters ------------------------------------------------------------------------------ */

kFx(kSize) QdkParams_Count(QdkParams params);
kFx(QdkParam) QdkParams_At(QdkParams params, kSize index);
kFx(QdkParam) QdkParams_Find(QdkParams params, const kChar* key);   /* null when absent */

kFx(const kChar*) QdkParam_Key(QdkParam param);        /* "" for null */
kFx(QdkParamType) QdkParam_Type(QdkParam param);       /* -1 for null */
/* The parameter's own copy of its declaration (label, limits, options), which a tool may edit. */
kFx(QdkParamInfo) QdkParam_Info(QdkParam param);
kFx(kBool) QdkParam_Used(QdkParam param);
kFx(kStatus) QdkParam_SetUsed(QdkParam param, kBool used);

/* Getters give 0 (or null) for a null parameter or one they cannot read; setters give
 * kERROR_PARAMETER for a null parameter or value and kERROR_MISMATCH for another type.
 * AsInt reads int, geometric-feature, input and bool parameters; AsFloat float and the int
 * kinds; AsBool bool and int. SetInt writes the int kinds. */
kFx(k32s) QdkParam_AsInt(QdkParam param);
kFx(k64f) QdkParam_AsFloat(QdkParam param);
kFx(kBool) QdkParam_AsBool(QdkParam param);
kFx(const kChar*) QdkParam_AsString(QdkParam param);
kFx(const QdkProfileRegion64f*) QdkParam_AsProfileRegion(QdkParam param);
kFx(const QdkRegion3d64f*) QdkParam_AsSurfaceRegion(QdkParam param);
kFx(const QdkRegion2d64f*) QdkParam_AsSurfaceRegion2D(QdkParam param);
kFx(kStatus) QdkParam_SetInt(QdkParam param, k32s value);
kFx(kStatus) QdkParam_SetFloat(QdkParam param, k64f value);
kFx(kStatus) QdkParam_SetBool(QdkParam param, kBool value);
kFx(kStatus) QdkParam_SetString(QdkParam param, const kChar* value);
kFx(kStatus) QdkParam_SetProfileRegion(QdkParam param, const QdkProfileRegion64f* value);
kFx(kStatus) QdkParam_SetSurfaceRegion(QdkParam param, const QdkRegion3d64f* value);
kFx(kStatus) QdkParam_SetSurfaceRegion2D(QdkParam param, const QdkRegion2d64f* value);

/* Point-set region parameters (type 10). SetPointCount keeps the points below the new count and
 * zeroes new ones; PointAt out of range gives the null point (-DBL_MAX each). */
kFx(kStatus) QdkParamPointSetRegion_SetMode(QdkParam param, k32s mode);
kFx(kStatus) QdkParamPointSetRegion_SetProjection(QdkParam param, k32s projection);
kFx(kStatus) QdkParamPointSetRegion_SetPointSize(QdkParam param, k32s size);
kFx(kStatus) QdkParamPointSetRegion_SetConstantZ(QdkParam param, k64f z);
kFx(kStatus) QdkParamPointSetRegion_SetPointCount(QdkParam param, kSize count);
kFx(kStatus) QdkParamPointSetRegion_SetPointAt(QdkParam param, kSize index, kPoint3d64f point);
kFx(k32s) QdkParamPointSetRegion_Mode(QdkParam param);
kFx(k32s) QdkParamPointSetRegion_Projection(QdkParam param);
kFx(k32s) QdkParamPointSetRegion_PointSize(QdkParam param);
kFx(k64f) QdkParamPointSetRegion_ConstantZ(QdkParam param);
kFx(kSize) QdkParamPointSetRegion_PointCount(QdkParam param);
kFx(kPoint3d64f) QdkParamPointSetRegion_PointAt(QdkParam param, kSize index);

kEndHeader

#endif
