/* Handles, records and codes of the tool framework. */
#ifndef QDK_DEF_H
#define QDK_DEF_H

#include <kApi/kApiDef.h>
#include <kApi/kObject.h>

kBeginHeader

/* Handles. Every one is a pointer; a null handle gives -997 from an operation and 0 or null
 * from a getter. The kObject ones are reference-counted platform objects; the others are
 * entries owned by the object they come from and live as long as it. */
typedef kObject QdkTool;                 /* tool object (kObject, owned by the framework) */
typedef kObject QdkToolInfo;             /* tool information of a tool type (kObject) */
typedef void*   QdkParamsInfo;           /* parameter declarations of a tool information */
typedef void*   QdkParamInfo;            /* one declared parameter or input */
typedef void*   QdkToolOutputInfo;       /* one declared output (measurement, feature, data) */
typedef QdkToolOutputInfo QdkMeasurementInfo;
typedef QdkToolOutputInfo QdkFeatureInfo;
typedef QdkToolOutputInfo QdkToolDataOutputInfo;
typedef kObject QdkToolCfg;              /* tool configuration (kObject) */
typedef void*   QdkParams;               /* the parameters of a configuration */
typedef void*   QdkParam;                /* one configured parameter or input entry */
typedef void*   QdkMeasurementCfg;
typedef void*   QdkFeatureCfg;
typedef void*   QdkToolDataOutputCfg;
typedef kObject QdkSensorInfo;           /* sensor information (kObject) */
typedef void*   QdkDataInfo;             /* description of one data source or input item */
typedef kObject QdkToolInput;            /* the inputs of one frame (kObject) */
typedef void*   QdkInputItem;            /* one data item of an input */
typedef QdkInputItem QdkSurfaceInput;
typedef QdkInputItem QdkRawSurfaceInput;
typedef QdkInputItem QdkProfileInput;
typedef QdkInputItem QdkRawProfileInput;
typedef kObject QdkToolOutput;           /* the recording outputs of one frame (kObject) */
typedef kObject QdkFeature;              /* point, line, circle or plane feature (kObject; also a QvFeatureMsg) */
typedef QdkFeature QdkPointFeature;
typedef QdkFeature QdkLineFeature;
typedef QdkFeature QdkCircleFeature;
typedef QdkFeature QdkPlaneFeature;
typedef kObject QdkGraphic;
typedef kObject QdkGraphicPointSet;
typedef kObject QdkGraphicLineSet;
typedef kObject QdkGraphicPlane;
typedef kObject QdkGraphicLabel;
typedef kObject QdkFileContent;          /* bytes read by QdkFile_Read (kObject) */

/* A surface region: x, y, z of its low corner, its extents and a turn about z in degrees. */
typedef struct QdkRegion3d64f
{
    k64f x, y, z, width, length, height, zAngle;
} QdkRegion3d64f;

/* A 2-D surface region; x and y are its centre. */
typedef struct QdkRegion2d64f
{
    k64f x, y, width, length;
} QdkRegion2d64f;

/* A profile region in the X-Z plane. */
typedef struct QdkProfileRegion64f
{
    k64f x, z, width, height;
} QdkProfileRegion64f;

/* Parameter types (QdkToolInfo_AddParam). */
typedef k32s QdkParamType;
#define QDK_PARAM_TYPE_INT                 (0)
#define QDK_PARAM_TYPE_FLOAT               (1)
#define QDK_PARAM_TYPE_BOOL                (2)
#define QDK_PARAM_TYPE_STRING              (3)
#define QDK_PARAM_TYPE_PROFILE_REGION      (4)   /* QdkProfileRegion64f */
#define QDK_PARAM_TYPE_SURFACE_REGION      (5)   /* QdkRegion3d64f */
#define QDK_PARAM_TYPE_SURFACE_REGION_2D   (6)   /* QdkRegion2d64f */
#define QDK_PARAM_TYPE_GEOMETRIC_FEATURE   (7)   /* k32s feature selection, -1 none */
#define QDK_PARAM_TYPE_POINT_SET_REGION    (10)  /* a point list with mode, projection, size, constant z */
#define QDK_PARAM_TYPE_INPUT               (11)  /* an extra input (QdkToolInfo_AddInput); k32s source, -1 none */

/* Data types: data source type, input and output kinds (QdkDataInfo_Type, QdkToolInfo_AddOutput). */
typedef k32s QdkDataType;
#define QDK_DATA_TYPE_NONE                 (0)
#define QDK_DATA_TYPE_UNIFORM_PROFILE      (3)
#define QDK_DATA_TYPE_RAW_PROFILE          (4)
#define QDK_DATA_TYPE_UNIFORM_SURFACE      (5)
#define QDK_DATA_TYPE_RAW_SURFACE          (6)
#define QDK_DATA_TYPE_MEASUREMENT          (10)
#define QDK_DATA_TYPE_GENERIC              (12)
#define QDK_DATA_TYPE_FEATURE_POINT        (0x201)
#define QDK_DATA_TYPE_FEATURE_LINE         (0x202)
#define QDK_DATA_TYPE_FEATURE_CIRCLE       (0x203)
#define QDK_DATA_TYPE_FEATURE_PLANE        (0x204)
#define QDK_DATA_TYPE_IS_FEATURE(T)        (((T) & 0xFF00) == 0x200)

/* Feature types (QdkFeature_Type) and feature data types of geometric-feature parameters. */
typedef k32s QdkFeatureDataType;
#define QDK_FEATURE_TYPE_POINT             (0)
#define QDK_FEATURE_TYPE_LINE              (1)
#define QDK_FEATURE_TYPE_CIRCLE            (2)
#define QDK_FEATURE_TYPE_PLANE             (3)

/* Measurement value types (QdkMeasurementInfo_SetValueType). */
#define QDK_VALUE_TYPE_OTHER               (0)
#define QDK_VALUE_TYPE_X                   (1)
#define QDK_VALUE_TYPE_Y                   (2)
#define QDK_VALUE_TYPE_Z                   (3)
#define QDK_VALUE_TYPE_X_ANGLE             (4)
#define QDK_VALUE_TYPE_Y_ANGLE             (5)
#define QDK_VALUE_TYPE_ANGLE               (6)

/* Anchor kinds (QdkToolInfo_EnableAnchoring, QdkToolInput_IsAnchorSet). */
#define QDK_ANCHOR_X                       (0)
#define QDK_ANCHOR_Y                       (1)
#define QDK_ANCHOR_Z                       (2)
#define QDK_ANCHOR_Z_ANGLE                 (3)
#define QDK_ANCHOR_COUNT                   (4)

/* Measurement decisions (QdkToolOutput_SetResult). */
#define QDK_DECISION_VALID                 (0)
#define QDK_DECISION_MISSING               (2)
#define QDK_DECISION_INPUT_UNUSABLE        (4)

/* Tool method slots. */
#define QDK_METHOD_VRELEASE                         (0)
#define QDK_METHOD_VNAME                            (9)
#define QDK_METHOD_VDESCRIBE                        (10)
#define QDK_METHOD_VINIT                            (11)
#define QDK_METHOD_VNEW_MEASUREMENT_CONFIG          (13)
#define QDK_METHOD_VIS_VISIBLE                      (18)
#define QDK_METHOD_VSTART                           (19)
#define QDK_METHOD_VSTOP                            (20)
#define QDK_METHOD_VPROCESS                         (21)
#define QDK_METHOD_VNEW_TOOL_CONFIG_INSTANCED       (22)
#define QDK_METHOD_VNEW_MEASUREMENT_CONFIG_INSTANCED (23)
#define QDK_METHOD_VUPDATE_CONFIG_INSTANCED         (26)
#define QDK_METHOD_VCALC_DATA_OUTPUT_REGION_INSTANCED (27)
#define QDK_METHOD_COUNT                            (28)

kEndHeader

#endif
