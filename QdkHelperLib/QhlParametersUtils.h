/* A registry of parameter definitions that a tool fills, edits, and then declares to the tool
 * framework in one call; and null-safe wrappers around the framework's parameter accessors. */
#ifndef QHL_PARAMETERS_UTILS_H
#define QHL_PARAMETERS_UTILS_H

#include <kApi/kApiDef.h>
#include <Qdk/QdkDef.h>

/* The registry; the caller provides the record. `names` lists the names (kString) in the order of
 * adding; `definitions` maps each name (the same kString object) to its definition. */
typedef struct QdkHelper_Parameters
{
    kArrayList names;
    kMap definitions;
} QdkHelper_Parameters;

/* One definition, owned by the registry. */
typedef struct QdkHelper_ParameterDefinition
{
    int type;                  /* 0 int, 1 float, 2 bool, 4 profile region, 5 surface region,
                                  6 surface region 2-D, 7 geometric feature */
    int optional;
    kString label;
    k32s defaultInt;
    k64f defaultFloat;
    kObject ownedObject;       /* released with the definition */
    kBool defaultBool;
    struct
    {
        k64f x, y, z, width, height, length, zAngle;   /* height before length */
    } defaultRegion;
    int enableZAngle;
    kMap options;              /* k32s value -> kString text; null while there are none */
    kArrayList featureTypes;   /* QdkFeatureDataType; null while there are none */
} QdkHelper_ParameterDefinition;

kStatus QdkHelper_Parameters_Construct(QdkHelper_Parameters* params);
kStatus QdkHelper_Parameters_Destroy(QdkHelper_Parameters* params);
kStatus QdkHelper_Parameter_Destroy(QdkHelper_ParameterDefinition* def);

/* Adds a definition. A name that is already there keeps its place and gets the new definition;
 * the old one is destroyed. */
QdkHelper_ParameterDefinition* QdkHelper_AddParameter(QdkHelper_Parameters* params, const char* name, const char* label,
                                                      int type, int optional);
QdkHelper_ParameterDefinition* QdkHelper_AddParameterBool(QdkHelper_Parameters* params, const char* name, const char* label,
                                                          int optional, kBool defaultValue);
QdkHelper_ParameterDefinition* QdkHelper_AddParameterInt(QdkHelper_Parameters* params, const char* name, const char* label,
                                                         int optional, k32s defaultValue);
QdkHelper_ParameterDefinition* QdkHelper_AddParameterFloat(QdkHelper_Parameters* params, const char* name, const char* label,
                                                           int optional, k64f defaultValue);
QdkHelper_ParameterDefinition* QdkHelper_AddParameterSurfaceRegion(QdkHelper_Parameters* params, const char* name,
                                                                   const char* label, int optional,
                                                                   const QdkRegion3d64f* defaultValue, int enableZAngle);
QdkHelper_ParameterDefinition* QdkHelper_AddParameterFeature(QdkHelper_Parameters* params, const char* name, const char* label,
                                                             int optional);
/* Copies the region into defaultRegion and clears enableZAngle. */
kStatus QdkHelper_Parameters_SetParameterDefaultSurfaceRegion(QdkHelper_ParameterDefinition* def, const QdkRegion3d64f* region);

/* Returns 1, whether or not the parameter existed. */
kStatus QdkHelper_RemoveParameter(QdkHelper_Parameters* params, const char* name);

kStatus QdkHelper_AddOptionInt(QdkHelper_ParameterDefinition* def, k32s value, const char* text);
/* These return 1, or 0 when the named parameter does not exist. */
kStatus QdkHelper_AddOptionName(QdkHelper_Parameters* params, const char* name, k32s value, const char* text);
kStatus QdkHelper_ChangeOptionName(QdkHelper_Parameters* params, const char* name, k32s value, const char* text);
kStatus QdkHelper_RemoveOption(QdkHelper_Parameters* params, const char* name, k32s value);
/* Replaces the label; the name stays. */
kStatus QdkHelper_ChangeParameterName(QdkHelper_Parameters* params, const char* name, const char* label);
kStatus QdkHelper_SetOptional(QdkHelper_Parameters* params, const char* name, int optional);

kStatus QdkHelper_AddFeatureType(QdkHelper_ParameterDefinition* def, QdkFeatureDataType type);
kStatus QdkHelper_AddMeasurement(void);

/* Declares every parameter in the order of adding, then destroys the registry. */
kStatus QdkHelper_DescribeFromParameters(QdkToolInfo toolInfo, QdkHelper_Parameters* params);

/* Null-safe accessors: with a null parameter the getters return the fallback, Retrieve leaves
 * *out alone and returns 0, and the setters do nothing. The setters always return 1. */
kStatus QdkHelper_QdkParam_SetUsed(QdkParam param, kBool used);
kBool QdkHelper_QdkParam_AsBool(QdkParam param, kBool fallback);
kStatus QdkHelper_QdkParam_RetrieveBool(QdkParam param, kBool* out);
kStatus QdkHelper_QdkParam_SetBool(QdkParam param, kBool value);
k32s QdkHelper_QdkParam_AsInt(QdkParam param, k32s fallback);
kStatus QdkHelper_QdkParam_RetrieveInt(QdkParam param, k32s* out);
kStatus QdkHelper_QdkParam_SetInt(QdkParam param, k32s value);
k64f QdkHelper_QdkParam_AsFloat(QdkParam param, k64f fallback);
kStatus QdkHelper_QdkParam_RetrieveFloat(QdkParam param, k64f* out);
kStatus QdkHelper_QdkParam_SetFloat(QdkParam param, k64f value);
const QdkProfileRegion64f* QdkHelper_QdkParam_AsProfileRegion(QdkParam param, const QdkProfileRegion64f* fallback);
kStatus QdkHelper_QdkParam_RetrieveProfileRegion(QdkParam param, QdkProfileRegion64f* out);
kStatus QdkHelper_QdkParam_SetProfileRegion(QdkParam param, const QdkProfileRegion64f* value);
const QdkRegion3d64f* QdkHelper_QdkParam_AsSurfaceRegion(QdkParam param, const QdkRegion3d64f* fallback);
kStatus QdkHelper_QdkParam_RetrieveSurfaceRegion(QdkParam param, QdkRegion3d64f* out);
kStatus QdkHelper_QdkParam_SetSurfaceRegion(QdkParam param, const QdkRegion3d64f* value);

#endif
