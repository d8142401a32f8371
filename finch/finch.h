/* finch's tool: contour matching ("Surface Contour Matching"), class finch. The outline of the
 * valid data of a surface gives the centre (X, Y) and a radius profile over the polar angle, whose
 * rotation against a taught master profile is the Z angle. Masters are files under "/user". */
#ifndef FINCH_H
#define FINCH_H

#include <Qdk/QdkTool.h>
#include <kApi/kArrayList.h>

#include <opencv2/core.hpp>

#define FINCH_EXPORT __attribute__((visibility("default")))

#define FINCH_MEASUREMENT_COUNT (3)

/* Pending master operations ("MasterOperation"). */
#define FINCH_OPERATION_NONE   (0)
#define FINCH_OPERATION_SAVE   (1)
#define FINCH_OPERATION_DELETE (2)

/* Longest profile taken: 0.001 degree per sample. A finer or zero resolution builds no profile. */
#define FINCH_MAX_PROFILE_LENGTH (360000)

/* The tool object: the framework's base first. VInit zeroes everything after it. */
typedef struct finchClass
{
    QdkToolClass base;
    k32s source;                    /* data source of the configuration */
    k32u columns, rows;             /* the current frame's input */
    kPoint3d64f offset, scale;      /* mm */
    QdkSurfaceInput inputItem;
    k64f angleRange;                /* "AngleRange", degrees */
    k64f angleResolution;           /* "AngleRecision", degrees */
    k32s pendingMasterOperation;    /* taken by the update, carried out by the next frame */
    kArrayList master;              /* k32f radius profile in use; null or empty when there is none */
    kArrayList masterFileList;      /* kString names listed in "MasterFile"; made by the update */
    k32s loadedMasterIndex;         /* entry of masterFileList whose profile is in master */
    k32s selectedMasterIndex;       /* "MasterFile" */
    k64f centreX, centreY;          /* mm, this frame */
    k64f angle;                     /* degrees, this frame */
    k32s smoothHalfWindow;          /* "SmoothHlfWnd", samples */
    kBool displayContour;           /* "DisplayDebug" */
    QdkGraphic graphics[FINCH_MEASUREMENT_COUNT];   /* X, Y, Angle renderings of one frame */
    kBool masterMissing;            /* the selected file was missing (reported once) */
} finchClass;

typedef finchClass* finch;

kBeginHeader

kStatus XoAsm_finch_Construct(kAssembly* assembly);
kStatus xxfinch_Register(kAssembly assembly);

kStatus finch_VRelease(QdkTool tool);
kStatus finch_VInit(QdkTool tool, kType type, kAlloc alloc);
const kChar* finch_VName(void);
kStatus finch_VDescribe(QdkToolInfo info);
kStatus finch_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus finch_VNewMeasurementConfigInstanced(QdkTool tool, QdkToolCfg config, QdkMeasurementCfg measurement);
kStatus finch_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus finch_VStart(QdkTool tool);
kStatus finch_VStop(QdkTool tool);
kStatus finch_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output);

kEndHeader

/* ---- profile ------------------------------------------------------------------------------ */

/* round(360 / resolution), or 0 when the resolution gives no usable profile (not above zero,
 * not finite, or finer than FINCH_MAX_PROFILE_LENGTH samples). */
kSize finch_ProfileLength(k64f resolution);

/* The radius profile of polar samples (two CV_64F matrices of equal length: radii in mm, angles
 * in degrees) in bins of `resolution` degrees, gaps interpolated, smoothed with the tool's half
 * window. `profile` is a kArrayList of k32f (refilled). -997 when no profile can be built. */
kStatus finch_ResampleContourInPolar(QdkTool tool, const cv::Mat& radii, const cv::Mat& angles, k64f resolution,
                                     kArrayList profile);

/* Centred moving average of 2h + 1 samples in place; the first and last h samples stay. */
void finch_SmoothProfile(kArrayList profile, k32s halfWindow);

/* The rotation in degrees of `profile` against `master` by circular cross-correlation over the
 * shifts that `range` allows at `resolution`. */
k64f finch_MatchProfile(kArrayList profile, kArrayList master, k64f range, k64f resolution);

/* Sends X, Y and Angle, each when configured and enabled; statuses not tested. Returns 1. */
kStatus finch_OutputMeasurements(QdkTool tool, QdkToolCfg config, QdkToolOutput output, const QdkRegion3d64f* region);

/* ---- master files ------------------------------------------------------------------------- */

kStatus finch_SerializeMaster(const kChar* path, kArrayList profile, const kPoint3d64f* scale, k64f resolution,
                              kAlloc allocator);
/* Reads a master into `profile` (refilled). A file version other than 0 gives 1 with the profile
 * empty. A sample count that does not belong to the file's resolution gives kERROR_FORMAT. */
kStatus finch_DeserializeMaster(const kChar* path, kArrayList profile, kPoint3d64f* scale, k64f* resolution,
                                kAlloc allocator);
kStatus finch_RegisterMaster(QdkTool tool, kArrayList profile);
kStatus finch_MasterNormal(QdkTool tool);
kStatus finch_DeleteMaster(QdkTool tool);

/* Empties master (keeping the list object). */
void finch_ClearMaster(finch self);
kSize finch_MasterLength(finch self);

#endif
