/* Tool information: what a tool type declares in VDescribe, kept in call order. */
#ifndef QDK_TOOL_INFO_H
#define QDK_TOOL_INFO_H

#include <Qdk/QdkDef.h>

kBeginHeader

/* ---- tool information ------------------------------------------------------------------- */

kFx(kStatus) QdkToolInfo_Construct(QdkToolInfo* info, kAlloc alloc);

kFx(kStatus) QdkToolInfo_SetLabel(QdkToolInfo info, const kChar* label);
kFx(kStatus) QdkToolInfo_SetTypeName(QdkToolInfo info, const kChar* typeName);
kFx(kStatus) QdkToolInfo_SetSourceType(QdkToolInfo info, QdkDataType type);
kFx(kStatus) QdkToolInfo_AddSourceOption(QdkToolInfo info, k32s source);
kFx(kStatus) QdkToolInfo_EnableAnchoring(QdkToolInfo info, k32s kind, kBool enable);   /* kinds 0..3 */
kFx(kStatus) QdkToolInfo_SetMultiRefFrameCompatible(QdkToolInfo info, kBool compatible);
kFx(kStatus) QdkToolInfo_EnableAutoVersion(QdkToolInfo info, kBool enable);
kFx(kStatus) QdkToolInfo_SetVersion(QdkToolInfo info, const kChar* version);
kFx(kStatus) QdkToolInfo_SetInternal(QdkToolInfo info);

kFx(const kChar*) QdkToolInfo_Label(QdkToolInfo info);        /* "" for null */
kFx(const kChar*) QdkToolInfo_TypeName(QdkToolInfo info);
kFx(QdkDataType) QdkToolInfo_SourceType(QdkToolInfo info);
kFx(kSize) QdkToolInfo_SourceOptionCount(QdkToolInfo info);
kFx(k32s) QdkToolInfo_SourceOptionAt(QdkToolInfo info, kSize index);
kFx(kBool) QdkToolInfo_AnchoringEnabled(QdkToolInfo info, k32s kind);
kFx(kBool) QdkToolInfo_MultiRefFrameCompatible(QdkToolInfo info);
kFx(kBool) QdkToolInfo_AutoVersionEnabled(QdkToolInfo info);
kFx(const kChar*) QdkToolInfo_Version(QdkToolInfo info);
kFx(kBool) QdkToolInfo_IsInternal(QdkToolInfo info);

/* ---- parameters ----------------------------------------------------------------------------
 * `defaultValue` points at a value of the type: k32s (int, geometric feature), k64f, kBool,
 * const kChar* text (string: pass the text itself), QdkProfileRegion64f, QdkRegion3d64f,
 * QdkRegion2d64f; null gives the type's zero default (a point-set region has none).
 * A key that is already declared gives kERROR_ALREADY_EXISTS. `paramInfo` may be null. */
kFx(kStatus) QdkToolInfo_AddParam(QdkToolInfo info, QdkParamType type, const kChar* key, const kChar* label,
                                  const void* defaultValue, QdkParamInfo* paramInfo);
kFx(QdkParamsInfo) QdkToolInfo_Params(QdkToolInfo info);

kFx(kStatus) QdkParamsInfo_AddParam(QdkParamsInfo params, QdkParamType type, const kChar* key, const kChar* label,
                                    const void* defaultValue, QdkParamInfo* paramInfo);
kFx(kStatus) QdkParamsInfo_AddInt(QdkParamsInfo params, const kChar* key, const kChar* label, k32s defaultValue, QdkParamInfo* paramInfo);
kFx(kStatus) QdkParamsInfo_AddFloat(QdkParamsInfo params, const kChar* key, const kChar* label, k64f defaultValue, QdkParamInfo* paramInfo);
kFx(kStatus) QdkParamsInfo_AddBool(QdkParamsInfo params, const kChar* key, const kChar* label, kBool defaultValue, QdkParamInfo* paramInfo);
kFx(kStatus) QdkParamsInfo_AddString(QdkParamsInfo params, const kChar* key, const kChar* label, const kChar* defaultValue, QdkParamInfo* paramInfo);
kFx(kStatus) QdkParamsInfo_AddProfileRegion(QdkParamsInfo params, const kChar* key, const kChar* label, const QdkProfileRegion64f* defaultValue, QdkParamInfo* paramInfo);
kFx(kStatus) QdkParamsInfo_AddSurfaceRegion(QdkParamsInfo params, const kChar* key, const kChar* label, const QdkRegion3d64f* defaultValue, QdkParamInfo* paramInfo);
kFx(kStatus) QdkParamsInfo_AddSurfaceRegion2D(QdkParamsInfo params, const kChar* key, const kChar* label, const QdkRegion2d64f* defaultValue, QdkParamInfo* paramInfo);
kFx(kStatus) QdkParamsInfo_AddGeometricFeature(QdkParamsInfo params, const kChar* key, const kChar* label, QdkParamInfo* paramInfo);  /* default -1 */
kFx(kStatus) QdkParamsInfo_AddPointSetRegion(QdkParamsInfo params, const kChar* key, const kChar* label, QdkParamInfo* paramInfo);

/* Declared parameters and inputs in call order. */
kFx(kSize) QdkParamsInfo_Count(QdkParamsInfo params);
kFx(QdkParamInfo) QdkParamsInfo_At(QdkParamsInfo params, kSize index);
kFx(QdkParamInfo) QdkParamsInfo_Find(QdkParamsInfo params, const kChar* key);

/* An extra input of another tool's data (dataType 5 surface, 0x201 point feature, ...). It is
 * declared as a parameter of type QDK_PARAM_TYPE_INPUT with that data type, so the parameter
 * setters apply to it; inputs are numbered from 1 in declaration order (0 is the data input). */
kFx(kStatus) QdkToolInfo_AddInput(QdkToolInfo info, QdkDataType dataType, const kChar* key, const kChar* label, QdkParamInfo* paramInfo);
kFx(kSize) QdkToolInfo_InputCount(QdkToolInfo info);                  /* declared extra inputs */
kFx(QdkParamInfo) QdkToolInfo_InputAt(QdkToolInfo info, kSize index);  /* 0 = first declared extra input */

/* ---- parameter information ---------------------------------------------------------------- */

kFx(kStatus) QdkParamInfo_SetLabel(QdkParamInfo info, const kChar* label);
kFx(kStatus) QdkParamInfo_SetIsOptional(QdkParamInfo info, kBool optional);
kFx(kStatus) QdkParamInfo_SetConfigOptional(QdkParamInfo info, kBool optional);
kFx(kStatus) QdkParamInfo_SetUnits(QdkParamInfo info, const kChar* units);
kFx(kStatus) QdkParamInfo_SetMinInt(QdkParamInfo info, k32s value);
kFx(kStatus) QdkParamInfo_SetMaxInt(QdkParamInfo info, k32s value);
kFx(kStatus) QdkParamInfo_SetMinFloat(QdkParamInfo info, k64f value);
kFx(kStatus) QdkParamInfo_SetMaxFloat(QdkParamInfo info, k64f value);
kFx(kStatus) QdkParamInfo_AddOptionInt(QdkParamInfo info, k32s value, const kChar* text);
kFx(kStatus) QdkParamInfo_ClearOptions(QdkParamInfo info);
kFx(kStatus) QdkParamInfo_SetDefault(QdkParamInfo info, k32s value);        /* int and geometric-feature defaults */
kFx(kStatus) QdkParamInfo_EnableSurfaceRegionZAngle(QdkParamInfo info);
kFx(kStatus) QdkParamInfo_AddDataType(QdkParamInfo info, QdkFeatureDataType type);

kFx(const kChar*) QdkParamInfo_Key(QdkParamInfo info);      /* "" for null */
kFx(const kChar*) QdkParamInfo_Label(QdkParamInfo info);
kFx(QdkParamType) QdkParamInfo_Type(QdkParamInfo info);     /* -1 for null */
kFx(QdkDataType) QdkParamInfo_DataType(QdkParamInfo info);  /* inputs: the declared data type */
kFx(kBool) QdkParamInfo_IsOptional(QdkParamInfo info);
kFx(kBool) QdkParamInfo_ConfigOptional(QdkParamInfo info);
kFx(const kChar*) QdkParamInfo_Units(QdkParamInfo info);
kFx(kBool) QdkParamInfo_HasMinInt(QdkParamInfo info);
kFx(kBool) QdkParamInfo_HasMaxInt(QdkParamInfo info);
kFx(kBool) QdkParamInfo_HasMinFloat(QdkParamInfo info);
kFx(kBool) QdkParamInfo_HasMaxFloat(QdkParamInfo info);
kFx(k32s) QdkParamInfo_MinInt(QdkParamInfo info);
kFx(k32s) QdkParamInfo_MaxInt(QdkParamInfo info);
kFx(k64f) QdkParamInfo_MinFloat(QdkParamInfo info);
kFx(k64f) QdkParamInfo_MaxFloat(QdkParamInfo info);
kFx(kSize) QdkParamInfo_OptionCount(QdkParamInfo info);
kFx(k32s) QdkParamInfo_OptionValueAt(QdkParamInfo info, kSize index);
kFx(const kChar*) QdkParamInfo_OptionTextAt(QdkParamInfo info, kSize index);
kFx(kBool) QdkParamInfo_SurfaceRegionZAngleEnabled(QdkParamInfo info);
kFx(kSize) QdkParamInfo_DataTypeCount(QdkParamInfo info);
kFx(QdkFeatureDataType) QdkParamInfo_DataTypeAt(QdkParamInfo info, kSize index);
/* Defaults: each getter gives 0 (or null) when the type differs. */
kFx(k32s) QdkParamInfo_DefaultInt(QdkParamInfo info);
kFx(k64f) QdkParamInfo_DefaultFloat(QdkParamInfo info);
kFx(kBool) QdkParamInfo_DefaultBool(QdkParamInfo info);
kFx(const kChar*) QdkParamInfo_DefaultString(QdkParamInfo info);
kFx(const QdkProfileRegion64f*) QdkParamInfo_DefaultProfileRegion(QdkParamInfo info);
kFx(const QdkRegion3d64f*) QdkParamInfo_DefaultSurfaceRegion(QdkParamInfo info);
kFx(const QdkRegion2d64f*) QdkParamInfo_DefaultSurfaceRegion2D(QdkParamInfo info);

/* ---- outputs -------------------------------------------------------------------------------
 * Measurements (kind 10), features (0x201 point, 0x202 line, 0x203 circle, 0x204 plane) and data
 * outputs (5 surface, 6 raw surface, 3 profile, 4 raw profile, 12 generic), in call order.
 * Each kind is numbered on its own: measurement i, feature i, data output i. */
kFx(kStatus) QdkToolInfo_AddOutput(QdkToolInfo info, QdkDataType kind, const kChar* key, const kChar* label, QdkToolOutputInfo* outputInfo);
kFx(kStatus) QdkToolInfo_AddMeasurement(QdkToolInfo info, const kChar* name, QdkMeasurementInfo* measurementInfo);  /* label = name */
kFx(kStatus) QdkToolInfo_AddFeature(QdkToolInfo info, QdkDataType kind, const kChar* key, const kChar* label, QdkFeatureInfo* featureInfo);

kFx(kSize) QdkToolInfo_OutputCount(QdkToolInfo info);                 /* every declared output */
kFx(QdkToolOutputInfo) QdkToolInfo_OutputAt(QdkToolInfo info, kSize index);
kFx(kSize) QdkToolInfo_MeasurementCount(QdkToolInfo info);
kFx(QdkMeasurementInfo) QdkToolInfo_MeasurementAt(QdkToolInfo info, kSize index);
kFx(kSize) QdkToolInfo_FeatureCount(QdkToolInfo info);
kFx(QdkFeatureInfo) QdkToolInfo_FeatureAt(QdkToolInfo info, kSize index);
kFx(kSize) QdkToolInfo_DataOutputCount(QdkToolInfo info);
kFx(QdkToolDataOutputInfo) QdkToolInfo_DataOutputAt(QdkToolInfo info, kSize index);

kFx(kStatus) QdkMeasurementInfo_SetValueType(QdkMeasurementInfo info, k32s valueType);
kFx(k32s) QdkMeasurementInfo_ValueType(QdkMeasurementInfo info);
kFx(kStatus) QdkToolDataOutputInfo_SetHasIntensity(QdkToolDataOutputInfo info, kBool hasIntensity);
kFx(kBool) QdkToolDataOutputInfo_HasIntensity(QdkToolDataOutputInfo info);
kFx(kStatus) QdkToolOutputInfo_SetLabel(QdkToolOutputInfo info, const kChar* label);

kFx(QdkDataType) QdkToolOutputInfo_Kind(QdkToolOutputInfo info);     /* -1 for null */
kFx(const kChar*) QdkToolOutputInfo_Key(QdkToolOutputInfo info);
kFx(const kChar*) QdkToolOutputInfo_Label(QdkToolOutputInfo info);
kFx(k32s) QdkToolOutputInfo_KindIndex(QdkToolOutputInfo info);       /* its number among outputs of its kind */

kEndHeader

#endif
