/*
 * Finds the largest patch of valid data in a surface frame, reports its centroid as X and Y, and
 * reports its rotation against a taught radius profile as an angle. finch_VDescribe declares the
 * parameters and outputs, finch_VStart copies the parameters into the tool object, and
 * finch_VProcess works from those copies. A request to save or delete a master waits in
 * pendingMasterOperation and is carried out inside a frame, once that frame's profile exists.
 * Failures inside a frame are thrown as EarlyEnd, and FrameData then frees whatever the frame
 * still owns.
 */
#include "finch.h"
#include "QdkCvUtils.h"

#include <QdkFrame.h>
#include <QdkHelperLib/QhlFeatureUtils.h>
#include <QdkHelperLib/QhlGraphicUtils.h>
#include <QdkHelperLib/QhlOutputUtils.h>
#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolInput.h>
#include <Qdk/QdkToolOutput.h>
#include <kApi/kArrayList.h>
#include <kApi/kCoreLib.h>

#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cstring>
#include <exception>
#include <vector>

kAssembly xxXoAsm_finch_assembly = kNULL;
kType xxfinch_type = kNULL;

QDK_FRAME_ENTRY_POINTS(XoAsm_finch_Construct, "1.0.0.0", "6.1.32.12")

kStatus XoAsm_finch_Construct(kAssembly* assembly)
{
    // The literal 1 after dependencies in info is the length of this array, so adding a library
    // means changing both.
    static const kAssemblyConstructFx dependencies[] = {QdkLib_Construct};
    const QdkFrame::AssemblyInfo info{"XoAsm_finch", kPlugin_AssemblyVersion(), kPlugin_PlatformVersion(),
                                      dependencies, 1, xxfinch_Register, "finch"};
    return QdkFrame::ConstructAssembly(assembly, &xxXoAsm_finch_assembly, info);
}

// This class has always had its base checked under the prefix "Tool".
kStatus xxfinch_Register(kAssembly assembly)
{
    const QdkFrame::Method methods[] = {
        QdkFrame::Bind(0, finch_VRelease, "VRelease"),
        QdkFrame::Bind(11, finch_VInit, "VInit"),
        QdkFrame::Bind(9, finch_VName, "VName"),
        QdkFrame::Bind(10, finch_VDescribe, "VDescribe"),
        QdkFrame::Bind(22, finch_VNewToolConfigInstanced, "VNewToolConfigInstanced"),
        QdkFrame::Bind(23, finch_VNewMeasurementConfigInstanced, "VNewMeasurementConfigInstanced"),
        QdkFrame::Bind(26, finch_VUpdateConfigInstanced, "VUpdateConfigInstanced"),
        QdkFrame::Bind(19, finch_VStart, "VStart"),
        QdkFrame::Bind(20, finch_VStop, "VStop"),
        QdkFrame::Bind(21, finch_VProcess, "VProcess"),
    };
    return QdkFrame::RegisterClass(assembly, &xxfinch_type, "finch", sizeof(finchClass), methods, nullptr, "Tool");
}

namespace
{
// Marks a result as absent: finch_OutputMeasurements passes a value as valid only when it differs
// from this.
const k64f kNull = -DBL_MAX;
const k32u kContourColour = 0xFFFF0000;
const k32u kCentreColour = 0xFFFFFF00;
/* The centre's output index: features follow the three measurements. */
const k32s kCentreFeature = FINCH_MEASUREMENT_COUNT;

// The cast holds only while the framework's base stays the first member of finchClass.
inline finch Self(QdkTool tool)
{
    return reinterpret_cast<finch>(tool);
}

// The do/while wrapper makes the macro a single statement, so it can be the body of an unbraced
// for, as with the source options in finch_VDescribe. CALL is evaluated once, and the enclosing
// function must return kStatus.
#define FINCH_TEST(CALL)                       \
    do                                         \
    {                                          \
        const kStatus finchStatus_ = (CALL);   \
        if (finchStatus_ != kOK) return finchStatus_; \
    } while (0)

// Runs at the end of each frame and again from finch_VRelease. The loop variable is a reference so
// that the slot itself is set to null, which makes a second call do nothing.
void DestroyGraphics(finch self)
{
    for (QdkGraphic& graphic : self->graphics)
    {
        if (graphic) kObject_Destroy(graphic);
        graphic = kNULL;
    }
}

// The count is tested first, so a configuration with fewer measurements is never indexed past its
// end and simply counts as disabled.
bool MeasurementEnabled(QdkToolCfg config, kSize index)
{
    return QdkToolCfg_MeasurementCount(config) > index && QdkMeasurementCfg_Enabled(QdkToolCfg_MeasurementAt(config, index));
}

/* Ends a frame early: the outputs not taken yet are dropped. */
struct EarlyEnd
{
};

// Turns a failed status into an exception; use it only inside the try block of finch_VProcess,
// which catches EarlyEnd.
void Check(kStatus status)
{
    if (status != kOK) throw EarlyEnd{};
}

/* The frame's own objects, freed however the frame ends. */
struct FrameData
{
    explicit FrameData(finch self) : self(self) {}
    // Graphics already handed to the output have a null slot by now, so only those the frame still
    // holds are destroyed.
    ~FrameData()
    {
        if (profile) kObject_Destroy(profile);
        DestroyGraphics(self);
    }
    // A copy would destroy the same profile a second time.
    FrameData(const FrameData&) = delete;
    FrameData& operator=(const FrameData&) = delete;

    finch self;
    kArrayList profile = kNULL;
    cv::Mat heights, heightsF, validF, valid;
    std::vector<std::vector<cv::Point>> contours;
};
}

kStatus finch_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    const kStatus status = QdkTool_VInit(tool, type, alloc);
    if (status != kOK) return status;
    // Starts right behind the base, which QdkTool_VInit has just set up and which must not be
    // wiped. The null pointers this leaves are what finch_VRelease, DestroyGraphics and the master
    // functions test for. Fields added to finchClass must tolerate being zeroed as raw bytes, so
    // no std::string or cv::Mat there.
    std::memset(reinterpret_cast<kByte*>(tool) + sizeof(QdkToolClass), 0, sizeof(finchClass) - sizeof(QdkToolClass));
    return kOK;
}

kStatus finch_VRelease(QdkTool tool)
{
    finch self = Self(tool);
    if (self->masterFileList)
    {
        // The list holds kString objects; purging destroys them, while destroying the list alone
        // would leave them allocated.
        kArrayList_Purge(self->masterFileList);
        kObject_Destroy(self->masterFileList);
        self->masterFileList = kNULL;
    }
    if (self->master)
    {
        kObject_Destroy(self->master);
        self->master = kNULL;
    }
    DestroyGraphics(self);
    // The base goes last, after the tool's own objects have been released.
    return QdkTool_VRelease(tool);
}

const kChar* finch_VName(void)
{
    return "finch";
}

kStatus finch_VStop(QdkTool)
{
    // Nothing is torn down here: a loaded master and a pending operation survive a stop, and
    // finch_VStart leaves both alone.
    return kOK;
}

kStatus finch_VNewMeasurementConfigInstanced(QdkTool, QdkToolCfg, QdkMeasurementCfg)
{
    return kOK;
}

kStatus finch_VDescribe(QdkToolInfo info)
{
    FINCH_TEST(QdkToolInfo_SetLabel(info, "Surface Contour Matching"));
    FINCH_TEST(QdkToolInfo_SetTypeName(info, "finch"));
    QdkToolInfo_EnableAutoVersion(info, kFALSE);
    QdkToolInfo_SetVersion(info, "Version00");
    FINCH_TEST(QdkToolInfo_SetMultiRefFrameCompatible(info, kTRUE));
    FINCH_TEST(QdkToolInfo_SetSourceType(info, QDK_DATA_TYPE_UNIFORM_SURFACE));
    for (k32s source = 0; source <= 3; ++source) FINCH_TEST(QdkToolInfo_AddSourceOption(info, source));

    // The keys below are looked up again by the same text in finch_VStart and
    // finch_VUpdateConfigInstanced, so odd spellings such as "AngleRecision" and "SmoothHlfWnd"
    // must match in every place.
    QdkParamsInfo params = QdkToolInfo_Params(info);
    QdkParamInfo param = kNULL;

    FINCH_TEST(QdkParamsInfo_AddInt(params, "MasterFile", "Master File", 0, &param));
    FINCH_TEST(QdkParamInfo_SetIsOptional(param, kTRUE));

    FINCH_TEST(QdkParamsInfo_AddString(params, "MasterFilesString", "MasterFilesString", "", &param));
    FINCH_TEST(QdkParamInfo_SetIsOptional(param, kTRUE));

    // Acts as a trigger rather than a lasting setting: the update puts it back to Normal once it
    // has taken a Save or Delete.
    FINCH_TEST(QdkParamsInfo_AddInt(params, "MasterOperation", "Master Operation", FINCH_OPERATION_NONE, &param));
    FINCH_TEST(QdkParamInfo_SetIsOptional(param, kTRUE));
    FINCH_TEST(QdkParamInfo_AddOptionInt(param, FINCH_OPERATION_NONE, "Normal"));
    FINCH_TEST(QdkParamInfo_AddOptionInt(param, FINCH_OPERATION_SAVE, "Save"));
    FINCH_TEST(QdkParamInfo_AddOptionInt(param, FINCH_OPERATION_DELETE, "Delete"));

    FINCH_TEST(QdkParamsInfo_AddFloat(params, "AngleRange", "Angle Range", 10.0, &param));
    FINCH_TEST(QdkParamInfo_SetIsOptional(param, kTRUE));
    FINCH_TEST(QdkParamInfo_SetMaxFloat(param, 360.0));
    FINCH_TEST(QdkParamInfo_SetMinFloat(param, 0.0));
    FINCH_TEST(QdkParamInfo_SetUnits(param, "deg."));

    // The resolution sets the profile length: the default 0.1 gives 360 / 0.1 = 3600 samples. The
    // minimum of 0.0 can be entered but builds no profile, and such a frame ends without results.
    FINCH_TEST(QdkParamsInfo_AddFloat(params, "AngleRecision", "Angle Resolution", 0.1, &param));
    FINCH_TEST(QdkParamInfo_SetIsOptional(param, kTRUE));
    FINCH_TEST(QdkParamInfo_SetMaxFloat(param, 5.0));
    FINCH_TEST(QdkParamInfo_SetMinFloat(param, 0.0));
    FINCH_TEST(QdkParamInfo_SetUnits(param, "deg."));

    FINCH_TEST(QdkParamsInfo_AddInt(params, "SmoothHlfWnd", "Smoothing Kernel", 4, &param));
    FINCH_TEST(QdkParamInfo_SetIsOptional(param, kTRUE));
    FINCH_TEST(QdkParamInfo_SetMinInt(param, 0));
    FINCH_TEST(QdkParamInfo_SetUnits(param, "pts"));

    FINCH_TEST(QdkParamsInfo_AddBool(params, "DisplayDebug", "Display Contour", kFALSE, &param));
    FINCH_TEST(QdkParamInfo_SetIsOptional(param, kTRUE));

    struct Declared
    {
        const kChar* key;
        const kChar* label;
        k32s valueType;
    };
    // The order fixes the output indexes: X is 0, Y is 1 and Angle is 2. finch_OutputMeasurements
    // and the graphics array rely on the same numbers.
    static const Declared measurements[FINCH_MEASUREMENT_COUNT] = {
        {"X", "X", QDK_VALUE_TYPE_X},
        {"Y", "Y", QDK_VALUE_TYPE_Y},
        {"Angle", "Z Angle", QDK_VALUE_TYPE_ANGLE},
    };
    for (const Declared& m : measurements)
    {
        QdkMeasurementInfo measurement = kNULL;
        FINCH_TEST(QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_MEASUREMENT, m.key, m.label, &measurement));
        FINCH_TEST(QdkMeasurementInfo_SetValueType(measurement, m.valueType));
    }

    // Added after the three measurements, which gives it index 3, the value of kCentreFeature.
    QdkFeatureInfo feature = kNULL;
    return QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_FEATURE_POINT, "FeatureCenter", "Object Center", &feature);
}

kStatus finch_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg)
{
    // A new configuration must not inherit a save or delete requested under an earlier one.
    Self(tool)->pendingMasterOperation = FINCH_OPERATION_NONE;
    return kOK;
}

kStatus finch_VStart(QdkTool tool)
{
    finch self = Self(tool);
    QdkToolCfg config = QdkTool_Config(tool);
    QdkParams params = QdkToolCfg_Parameters(config);
    self->source = QdkToolCfg_Source(config);
    // Frames use this copy, not the parameter, so a selection changed by the update takes effect
    // at the next start.
    self->selectedMasterIndex = QdkParam_AsInt(QdkParams_Find(params, "MasterFile"));
    self->angleRange = QdkParam_AsFloat(QdkParams_Find(params, "AngleRange"));
    self->angleResolution = QdkParam_AsFloat(QdkParams_Find(params, "AngleRecision"));
    self->smoothHalfWindow = QdkParam_AsInt(QdkParams_Find(params, "SmoothHlfWnd"));
    self->displayContour = QdkParam_AsBool(QdkParams_Find(params, "DisplayDebug"));
    return kOK;
}

kStatus finch_OutputMeasurements(QdkTool tool, QdkToolCfg config, QdkToolOutput output, const QdkRegion3d64f* region)
{
    finch self = Self(tool);
    if (MeasurementEnabled(config, 0))
    {
        QhlOutputValueAndLine(tool, self->graphics[0], 0, self->centreX, 1, self->centreX != kNull, region, output);
    }
    if (MeasurementEnabled(config, 1))
    {
        QhlOutputValueAndLine(tool, self->graphics[1], 1, self->centreY, 2, self->centreY != kNull, region, output);
    }
    if (MeasurementEnabled(config, 2))
    {
        QhlOutputValue(tool, 2, self->angle, self->angle != kNull, output);
    }
    return kOK;
}

kStatus finch_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output)
{
    finch self = Self(tool);
    // Declared outside the try block so that its destructor runs on both ways out, after a normal
    // return and after the handlers.
    FrameData frame(self);
    try
    {
        QdkToolCfg config = QdkTool_Config(tool);
        kAlloc alloc = QdkTool_Alloc(tool);

        QdkSurfaceInput item = QdkToolInput_Find(input, self->source);
        if (!item) throw EarlyEnd{};
        const kPoint3d64f* offset = QdkInputItem_Offset(item);
        const kPoint3d64f* scale = QdkDataInfo_Scale(QdkInputItem_Info(item));
        // Both are dereferenced below, so a frame without them ends here.
        if (!offset || !scale) throw EarlyEnd{};

        // Size, offset and scale have to be stored before finch_MasterNormal runs, because it
        // compares a master's scale with self->scale.
        self->rows = (k32u)QdkSurfaceInput_RowCount(item);
        self->columns = (k32u)QdkSurfaceInput_ColumnCount(item);
        self->offset = *offset;
        self->scale = *scale;
        self->inputItem = item;
        self->centreX = self->centreY = self->angle = 0.0;

        // The box spans the whole surface and the full 16-bit height range. With a z offset of 0
        // and a z scale of 0.01 it starts at -327.68 and is 655.35 high, so it ends at 327.67.
        const QdkRegion3d64f guide{offset->x,
                                   offset->y,
                                   offset->z - 32768.0 * scale->z,
                                   self->columns * scale->x,
                                   self->rows * scale->y,
                                   65535.0 * scale->z,
                                   0.0};

        // Skipped while an operation is pending: before a save the selected file is still the
        // empty one made by the update, and loading it would only fail. The switch further down
        // loads the master in that case.
        if (self->pendingMasterOperation == FINCH_OPERATION_NONE) finch_MasterNormal(tool);

        // The slots are null here because the previous frame's FrameData emptied them;
        // constructing over a live graphic would leak it.
        for (QdkGraphic& graphic : self->graphics) Check(QdkGraphic_Construct(&graphic, alloc));

        // Valid cells: stored height above -32767, i.e. unsigned form above 1.
        QdkCvUtils_GetMatFromSurfaceInput(item, frame.heights);
        frame.heights.convertTo(frame.heightsF, CV_32F);
        // The comparison is strict: a cell of 1 becomes 0, while a cell of 2 becomes 65535, which
        // the 8-bit conversion saturates to 255. findContours then sees zero and non-zero cells.
        cv::threshold(frame.heightsF, frame.validF, 1.0, 65535.0, cv::THRESH_BINARY);
        frame.validF.convertTo(frame.valid, CV_8U);

        // Only outer outlines are taken, so holes in the data do not count. Every boundary cell is
        // kept; with a compressed chain a straight side would shrink to its end points and leave
        // wide gaps in the polar profile.
        cv::findContours(frame.valid, frame.contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE, cv::Point(0, 0));
        if (frame.contours.empty()) throw EarlyEnd{};

        // Picks the outline with the largest area; on equal areas the first one stays. Starting
        // from entry 0 is valid because the list is known not to be empty.
        size_t chosen = 0;
        double largest = cv::contourArea(frame.contours[0], false);
        for (size_t i = 1; i < frame.contours.size(); ++i)
        {
            const double area = cv::contourArea(frame.contours[i], false);
            if (area > largest)
            {
                largest = area;
                chosen = i;
            }
        }
        const std::vector<cv::Point>& contour = frame.contours[chosen];

        if (self->displayContour)
        {
            for (int i = 0; i < FINCH_MEASUREMENT_COUNT; ++i)
            {
                Check(QdkCvUtils_DrawContour(tool, contour, *scale, *offset, self->graphics[i], i, 2.0f, kContourColour));
            }
        }

        const cv::Moments moments = cv::moments(contour, false);
        // A contour without area (a line or a single cell) has no centroid.
        if (!(moments.m00 != 0.0)) throw EarlyEnd{};
        // Moments are in cells, so the centroid is scaled and shifted to mm. With m10 / m00 = 5, a
        // scale of 0.5 and an offset of 2, the centre is 2 + 5 * 0.5 = 4.5.
        self->centreX = offset->x + (moments.m10 / moments.m00) * scale->x;
        self->centreY = offset->y + (moments.m01 / moments.m00) * scale->y;

        const int count = (int)contour.size();
        // Outline points relative to the centre, in mm. Scaling comes before the polar conversion
        // because x and y scales may differ, which would distort angles taken in cells.
        cv::Mat dx(count, 1, CV_64FC1), dy(count, 1, CV_64FC1), radii, angles;
        for (int i = 0; i < count; ++i)
        {
            dx.at<k64f>(i) = offset->x + contour[(size_t)i].x * scale->x - self->centreX;
            dy.at<k64f>(i) = offset->y + contour[(size_t)i].y * scale->y - self->centreY;
        }
        cv::cartToPolar(dx, dy, radii, angles, true);

        Check(kArrayList_Construct(&frame.profile, kTypeOf(k32f), 0, alloc));
        // Must come before the switch, since a save writes this profile. A failure here ends the
        // frame and leaves a pending operation for the next one.
        Check(finch_ResampleContourInPolar(tool, radii, angles, self->angleResolution, frame.profile));

        switch (self->pendingMasterOperation)
        {
        case FINCH_OPERATION_NONE:
            break;
        case FINCH_OPERATION_SAVE:
            // Registering empties the master in memory, so the load after it reads the file back,
            // and after a successful write this frame is matched against its own profile.
            Check(finch_RegisterMaster(tool, frame.profile));
            finch_MasterNormal(tool);
            break;
        case FINCH_OPERATION_DELETE:
            self->pendingMasterOperation = FINCH_OPERATION_NONE;
            // The file was already deleted by the update; this drops the copy in memory. Without
            // it, finch_MasterNormal would keep the old profile when the selected index is
            // unchanged.
            finch_ClearMaster(self);
            finch_MasterNormal(tool);
            break;
        default:
            // An operation this tool does not know would otherwise block loading for good.
            self->pendingMasterOperation = FINCH_OPERATION_NONE;
            finch_MasterNormal(tool);
            break;
        }

        // Without a master the angle keeps the 0.0 set at the start of the frame.
        if (finch_MasterLength(self) > 0)
        {
            self->angle = finch_MatchProfile(frame.profile, self->master, self->angleRange, self->angleResolution);
        }

        // Values are sent before the graphics are finished, so a failure further down drops the
        // renderings but not these measurements.
        finch_OutputMeasurements(tool, config, output, &guide);

        const kPoint3d64f centre{self->centreX, self->centreY, 0.0};
        Check(QhlGraphicAddPoint(tool, self->graphics[0], 0, 3.0f, kCentreColour, centre));
        Check(QhlGraphicAddPoint(tool, self->graphics[1], 1, 3.0f, kCentreColour, centre));
        Check(QhlSendFeaturePoint(output, kCentreFeature, &centre));

        for (int i = 0; i < FINCH_MEASUREMENT_COUNT; ++i)
        {
            Check(QdkToolOutput_SetRendering(output, i, self->graphics[i]));
            // The output has the graphic now; clearing the slot keeps FrameData from destroying
            // it.
            self->graphics[i] = kNULL;
        }
        return kOK;
    }
    catch (const EarlyEnd&)
    {
    }
    catch (...)
    {
        // OpenCV's own failures and exhausted memory end the frame like any other failure.
    }
    // Every early end arrives here, including plain cases such as a missing input or a surface
    // without valid cells. The status stays kOK, so the log line is the only sign of it.
    kLogf("Exception in %s", "finch_VProcess");
    return kOK;
}
