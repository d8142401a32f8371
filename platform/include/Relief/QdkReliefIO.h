/* Relief, the surface-geometry library behind the alignment and import tools: its two assemblies
 * and the element-IO object that describes such a tool, keeps its configuration, checks each
 * frame's input, computes and sends the outputs.
 *
 * This is a small stand-in of our own, not the sensor's library. What it does:
 * - Two built-in trees of define items (the tool's parameters): 7016 "SensorAlignmentRxyz"
 *   (107 items) and 7015 "SurfaceImportTrans" (14 items); see QdkReliefIO.cpp for the items.
 * - The computation is a plain translation of the input surface: the heights are kept (in
 *   multi-frame mode the cell-wise mean of the collected frames, nulls skipped, rounded half
 *   away from zero), the offset moves by the configured offsets (and, for 7015 with
 *   "FollowAnchor", by the frame's anchor position). The measurements are the centroid "X",
 *   "Y", "Z" of the valid cells in mm, their count "ValidCells" and, for 7016, "Frames", the
 *   number of frames averaged. Nothing is rotated or resampled.
 * - Every failure leaves a message ("Relief: ...") that HasErrorMessage/ErrorMessage report.
 * Operations returning a status start with a fault point of their own name. */
#ifndef RELIEF_QDK_RELIEF_IO_H
#define RELIEF_QDK_RELIEF_IO_H

#include <Qdk/QdkDef.h>
#include <kApi/kAssembly.h>

kBeginHeader

/* The assemblies "RflLib" and "RfIoLib" (the latter depends on the former). The first call
 * builds one, every further call shares it (one more reference). They hold no types. */
kFx(kStatus) RflLib_Construct(kAssembly* assembly);
kFx(kStatus) RfIoLib_Construct(kAssembly* assembly);

/* An element-IO object (kObject; destroyed with kObject_Destroy). */
typedef kObject QdkReliefIO;

/* Built-in tree ids. */
#define QDK_RELIEF_TREE_SENSOR_ALIGNMENT   (7016)
#define QDK_RELIEF_TREE_SURFACE_IMPORT     (7015)

/* OutputMeasurements modes, combined by bits. */
#define QDK_RELIEF_OUTPUT_VALUES           (0x1)   /* the measurements of the configuration */
#define QDK_RELIEF_OUTPUT_SURFACE          (0x2)   /* the computed surface at data output 0 */
#define QDK_RELIEF_OUTPUT_RESERVED         (0x4)   /* accepted, sends nothing here */

/* ---- set-up ----------------------------------------------------------------------------------- */

/* A new, empty element (no tree). A null allocator is the default one. */
kFx(kStatus) QdkReliefIO_Construct(QdkReliefIO* element, kAlloc alloc);
/* The element takes source's set-up: tree, define items with their values, order, display modes
 * and export flag. Frame state is not copied. */
kFx(kStatus) QdkReliefIO_Assign(QdkReliefIO element, QdkReliefIO source);
/* Replaces the define items by those of a built-in tree, in tree order, all shown, not exported.
 * An unknown id gives kERROR_NOT_FOUND. */
kFx(kStatus) QdkReliefIO_CreateBuildInTree(QdkReliefIO element, k32s treeId);
/* The order in which the define items are declared: entry k names the tree item shown k-th. The
 * table must hold every item exactly once (else kERROR_PARAMETER, nothing changed). */
kFx(kStatus) QdkReliefIO_ReplaceDefineTableOrder(QdkReliefIO element, const k16s* order, kSize count);
/* Whether WriteToolInfo declares the define items as parameters. */
kFx(kStatus) QdkReliefIO_ExportDefineItems(QdkReliefIO element, kBool exported);
/* Display mode of the item with that key: 1 shown, 0 declared but hidden at every configuration
 * update. An unknown key gives kERROR_NOT_FOUND. */
kFx(kStatus) QdkReliefIO_ChangeDefineDisplayMode(QdkReliefIO element, const kChar* name, k32s mode);
/* Writes the tree's label, type name, data source (surface, sources 0 to 3), anchoring, the
 * exported define items in define order, the measurements and the data output "Surface". */
kFx(kStatus) QdkReliefIO_WriteToolInfo(QdkReliefIO element, QdkToolInfo info);
/* Keeps the platform's field-of-view arguments as they come (they are not read here). */
kFx(kStatus) QdkReliefIO_SetSensorFov(QdkReliefIO element, kPointer first, kPointer third);

/* update 0 (a new configuration): the define items and the configuration's parameters take the
 * tree defaults. update 1: the element reads the parameters; a value outside an item's limits is
 * clamped, written back and reported by a message (the call still succeeds). In both, hidden
 * items are marked unused. */
kFx(kStatus) QdkReliefIO_UpdateConfig(QdkReliefIO element, QdkToolCfg config, kBool update);

kFx(kBool) QdkReliefIO_HasErrorMessage(QdkReliefIO element);
kFx(const kChar*) QdkReliefIO_ErrorMessage(QdkReliefIO element);   /* "" when none */

/* ---- frames --------------------------------------------------------------------------------------
 * The element sends to the output of the frame in progress when it is called from inside a tool's
 * VProcess (the framework's xQdkDriver_ProcessingOutput, so a frame can send without first handing
 * its output over); outside one, to the output last handed to it by SetToolConfigInfo or
 * CheckInputData, as long as someone else still holds that output (a frame that has ended is not
 * written to). The element keeps a reference to the output that it sends to. */

kFx(kBool) QdkReliefIO_MulitFramsUsed(QdkReliefIO element);   /* 7016 "Multiple Frames" */
kFx(k32s) QdkReliefIO_FrameCount(QdkReliefIO element);        /* 7016 "Frame Count"; 1 otherwise */
kFx(k32s) QdkReliefIO_FrameIndex(QdkReliefIO element);        /* 0 on a new element */
kFx(kStatus) QdkReliefIO_SetFrameIndex(QdkReliefIO element, k32s index);
kFx(kStatus) QdkReliefIO_StepFrameIndex(QdkReliefIO element);
kFx(kBool) QdkReliefIO_StartEenabled(QdkReliefIO element);    /* 7016 "Start Processing"; true otherwise */
kFx(kBool) QdkReliefIO_IsComplate(QdkReliefIO element);
kFx(kStatus) QdkReliefIO_SetIsComplate(QdkReliefIO element, kBool complete);
kFx(kBool) QdkReliefIO_AnchorEnabled(QdkReliefIO element);    /* 7015 "AnchorEnabled"; true otherwise */

/* Takes the data source from the configuration and keeps a reference to the output. */
kFx(kStatus) QdkReliefIO_SetToolConfigInfo(QdkReliefIO element, QdkToolCfg config, QdkToolInput input, QdkToolOutput output);
/* As SetToolConfigInfo, then copies the configured source's surface as the current frame. In
 * multi-frame mode (Multiple Frames and a frame count above 1) a frame index 0 to count - 1 also
 * adds it to the collection, unless that index is in it already. No surface: kERROR_NOT_FOUND; an enabled anchor
 * without a value when the anchor is followed: kERROR_ANCHOR; a frame whose grid differs from the
 * collection's: kERROR_MISMATCH. */
kFx(kStatus) QdkReliefIO_CheckInputData(QdkReliefIO element, QdkToolCfg config, QdkToolInput input, QdkToolOutput output);
/* Starts a collection: the collected frames and the message are cleared. */
kFx(kStatus) QdkReliefIO_StartProcessing(QdkReliefIO element);
kFx(kStatus) QdkReliefIO_StopProcessing(QdkReliefIO element);
/* Computes the result from the collection (multi-frame mode) or the current frame. Nothing to
 * compute: kERROR_STATE; fewer valid cells than "Minimum Valid Cells": kERROR_INCOMPLETE. */
kFx(kStatus) QdkReliefIO_Apply(QdkReliefIO element);
/* Sends a 0 x 0 surface at data output 0; no output to send to: kERROR_STATE. */
kFx(kStatus) QdkReliefIO_OutputEmptySurface(QdkReliefIO element);
/* Sends the result by the mode's bits; without a result or an output: kERROR_STATE. A null
 * measurement goes out as -DBL_MAX with decision 2. */
kFx(kStatus) QdkReliefIO_OutputMeasurements(QdkReliefIO element, k32s mode);

/* ---- inspection, for tests ------------------------------------------------------------------------ */

kFx(k32s) QdkReliefIO_TreeId(QdkReliefIO element);                      /* 0 without a tree */
kFx(kSize) QdkReliefIO_DefineItemCount(QdkReliefIO element);
kFx(const kChar*) QdkReliefIO_DefineItemKey(QdkReliefIO element, kSize index);   /* tree order; "" out of range */
kFx(kSize) QdkReliefIO_DefineOrderCount(QdkReliefIO element);
kFx(k16s) QdkReliefIO_DefineOrderAt(QdkReliefIO element, kSize position);       /* -1 out of range */
kFx(k32s) QdkReliefIO_DefineDisplayMode(QdkReliefIO element, const kChar* name); /* -1 unknown */
kFx(kBool) QdkReliefIO_DefineItemsExported(QdkReliefIO element);
kFx(kStatus) QdkReliefIO_SensorFov(QdkReliefIO element, kPointer* first, kPointer* third);

/* A process-wide record of the element operations called while enabled, one entry each, named
 * without the prefix and with their scalar arguments: "CheckInputData", "SetFrameIndex(-1)",
 * "OutputMeasurements(7)", "ChangeDefineDisplayMode(GlobalConfig52,0)". The queries (HasErrorMessage,
 * FrameCount, IsComplate, ...) are not recorded. */
kFx(void) QdkReliefIOTrace_Enable(kBool enabled);
kFx(void) QdkReliefIOTrace_Clear(void);
kFx(kSize) QdkReliefIOTrace_Count(void);
kFx(const kChar*) QdkReliefIOTrace_At(kSize index);   /* "" out of range */

kEndHeader

#endif
