/*
 * Keeps taught profiles as files and holds the selected one in memory for matching. The
 * configuration update creates or deletes files at once and leaves a pending operation; the next
 * frame then writes its profile through finch_RegisterMaster or drops the one in memory, and
 * finch_MasterNormal loads whatever is selected. The selection is an index into masterFileList, so
 * its meaning depends on the list from the latest update. An empty master list means that there is
 * nothing to match against, and the load functions report most problems that way.
 */
#include "finch.h"

#include <QdkHelperLib/QhlFileUtils.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkUtils.h>
#include <kApi/kFile.h>
#include <kApi/kSerializer.h>
#include <kApi/kString.h>

#include <string>

namespace
{
// Folder, type word and extension go together to each listing, selecting, creating and deleting
// helper. They have to agree between those calls, and with SelectedPath, for a created file to be
// found again.
const kChar* const kFolder = "/user";
const kChar* const kTypeWord = "finch";
const kChar* const kExtension = "kdat";
// Written first in each file. The reader accepts only this value, so a changed layout needs a new
// number.
const k32u kMasterVersion = 0;

inline finch Self(QdkTool tool)
{
    return reinterpret_cast<finch>(tool);
}

// A list not made yet counts as empty, so callers need no null test of their own.
kSize ListCount(kArrayList list)
{
    return list ? kArrayList_Count(list) : 0;
}

/* "/user/NAME" of the selected entry; 0 without a list or with an index outside it, else the
 * formatting's status. */
kStatus SelectedPath(finch self, kChar* path, kSize capacity)
{
    const k32s index = self->selectedMasterIndex;
    // 0 differs from kOK, so callers can tell "nothing selected" from a path that was built and
    // from a formatting error.
    if (index < 0 || (kSize)index >= ListCount(self->masterFileList)) return 0;
    // The list stores kString handles, so the element address is a pointer to a handle.
    kString* name = static_cast<kString*>(kArrayList_At(self->masterFileList, (kSize)index));
    if (!name) return 0;
    return kStrPrintf(path, capacity, "%s/%s", kFolder, kString_Chars(*name));
}

kStatus EnsureMaster(finch self)
{
    // Made on first use and then kept; later loads only refill it.
    if (self->master) return kOK;
    return kArrayList_Construct(&self->master, kTypeOf(k32f), 0, QdkTool_Alloc(reinterpret_cast<QdkTool>(self)));
}
}

void finch_ClearMaster(finch self)
{
    if (self->master) kArrayList_Clear(self->master);
}

kSize finch_MasterLength(finch self)
{
    return ListCount(self->master);
}

kStatus finch_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config)
{
    finch self = Self(tool);
    QdkParams params = QdkToolCfg_Parameters(config);
    kStatus status = kOK;

    // This parameter remembers the selected file by name, since an index may point at another file
    // once files were added or removed.
    QdkParam nameParam = QdkParams_Find(params, "MasterFilesString");
    std::string selectedName;
    bool restoreSelection = false;
    if (nameParam)
    {
        status = QdkParam_SetUsed(nameParam, kFALSE);
        if (status != kOK) return status;
        const kChar* text = QdkParam_AsString(nameParam);
        selectedName = text ? text : "";
        // Has to be decided before the list is refilled below. Only an update that starts with no
        // listed files restores by name; later ones keep the index the user chose.
        restoreSelection = !selectedName.empty() && ListCount(self->masterFileList) == 0;
    }

    QdkParam operationParam = QdkParams_Find(params, "MasterOperation");
    const k32s operation = QdkParam_AsInt(operationParam);
    // An update with Normal leaves an earlier request pending. A value outside the three known
    // ones is stored as well and is cleared by the frame.
    if (operation != FINCH_OPERATION_NONE) self->pendingMasterOperation = operation;
    if (operation == FINCH_OPERATION_SAVE || operation == FINCH_OPERATION_DELETE)
    {
        // Reset at once, otherwise the next update would carry out the same request again.
        QdkParam_SetInt(operationParam, FINCH_OPERATION_NONE);
        if (operation == FINCH_OPERATION_DELETE)
        {
            // Removes the file now; the pending delete makes the next frame drop the profile in
            // memory. A failed deletion is not reported, and the update carries on.
            if (QhlDeleteFileInFileListWithPrefix(params, "MasterFile", kFolder, kTypeWord, kExtension) == kOK)
            {
                QdkLogf("File deleted.");
            }
        }
        else
        {
            kChar path[256];
            status = QhlCreateFilenameWithPrefix(kFolder, kTypeWord, "Master", kExtension, path, sizeof(path));
            // An empty file now, so that the listing holds it; the next frame writes the profile.
            if (status == kOK) kFile_Save(path, kNULL, 0);
            // Passes no list, because this call only has to make the new file selectable; the
            // tool's own list is refreshed after this block.
            if (status == kOK) status = QhlUpdateFileListWithPrefix(params, "MasterFile", kFolder, kTypeWord, kExtension, kNULL);
            if (status == kOK)
            {
                // The new file becomes the selection, so finch_RegisterMaster writes to it instead
                // of to the master selected before.
                status = QhlSelectFileInFileListWithPrefix(params, "MasterFile", kFolder, kTypeWord, kExtension, path);
            }
            if (status != kOK)
            {
                // Without a new file selected the frame would write over the master selected now.
                self->pendingMasterOperation = FINCH_OPERATION_NONE;
                return status;
            }
        }
    }

    status = QhlUpdateFileListWithPrefix(params, "MasterFile", kFolder, kTypeWord, kExtension, &self->masterFileList);
    if (status != kOK) return status;
    // The list may now hold another file at the selected place: look again at the next frame.
    self->masterMissing = kFALSE;

    // Runs after the listing, because a name can only be selected once its file is among the
    // options.
    if (restoreSelection)
    {
        status = QhlSelectFileInFileListWithPrefix(params, "MasterFile", kFolder, kTypeWord, kExtension,
                                                   selectedName.c_str());
        if (status != kOK) return status;
    }

    if (nameParam)
    {
        const k32s index = QdkParam_AsInt(QdkParams_Find(params, "MasterFile"));
        // Stores the name of the current selection for a later restore. An index outside the list
        // leaves the stored name as it was.
        if (index >= 0 && (kSize)index < ListCount(self->masterFileList))
        {
            kString* name = static_cast<kString*>(kArrayList_At(self->masterFileList, (kSize)index));
            status = QdkParam_SetString(nameParam, kString_Chars(*name));
            if (status != kOK) return status;
        }
    }
    return kOK;
}

kStatus finch_SerializeMaster(const kChar* path, kArrayList profile, const kPoint3d64f* scale, k64f resolution,
                              kAlloc allocator)
{
    (void)allocator;   // the file and its serializer come from the default allocator
    // The item type matters because the data is written through a k32f pointer.
    if (!path || !profile || !scale || kArrayList_ItemType(profile) != kTypeOf(k32f)) return kERROR_PARAMETER;

    kFile file = kNULL;
    kSerializer serializer = kNULL;
    kStatus status = kFile_Construct(&file, path, kFILE_MODE_WRITE, kNULL);
    if (status == kOK) status = kDat6Serializer_Construct(&serializer, file, kNULL);
    // The order of values is the file format and must match finch_DeserializeMaster: version,
    // scale x, y, z, resolution, count, samples. At 0.1 degree that is 44 bytes ahead of 3600
    // samples of 4 bytes, 14444 in all.
    if (status == kOK) status = kSerializer_Write32u(serializer, kMasterVersion);
    if (status == kOK) status = kSerializer_Write64f(serializer, scale->x);
    if (status == kOK) status = kSerializer_Write64f(serializer, scale->y);
    if (status == kOK) status = kSerializer_Write64f(serializer, scale->z);
    if (status == kOK) status = kSerializer_Write64f(serializer, resolution);
    const kSize n = kArrayList_Count(profile);
    if (status == kOK) status = kSerializer_Write64u(serializer, (k64u)n);
    if (status == kOK) status = kSerializer_Write32fArray(serializer, static_cast<const k32f*>(kArrayList_Data(profile)), n);
    // Flushing here brings a late write error into status; the destroy calls below are not
    // checked.
    if (status == kOK) status = kSerializer_Flush(serializer);
    // The serializer works on the file, so it goes first.
    if (serializer) kObject_Destroy(serializer);
    if (file) kObject_Destroy(file);
    return status;
}

kStatus finch_DeserializeMaster(const kChar* path, kArrayList profile, kPoint3d64f* scale, k64f* resolution,
                                kAlloc allocator)
{
    (void)allocator;
    if (!path || !profile || !scale || !resolution) return kERROR_PARAMETER;
    // Sets the item type to k32f and empties the list, whatever it held before.
    kStatus status = kArrayList_Allocate(profile, kTypeOf(k32f), 0);
    if (status != kOK) return status;

    kFile file = kNULL;
    kSerializer serializer = kNULL;
    k32u version = 0;
    status = kFile_Construct(&file, path, kFILE_MODE_READ, kNULL);
    if (status == kOK) status = kDat6Serializer_Construct(&serializer, file, kNULL);
    if (status == kOK) status = kSerializer_Read32u(serializer, &version);
    // Another version skips the block with status still kOK and the profile empty, which lets the
    // caller tell it from a damaged file.
    if (status == kOK && version == kMasterVersion)
    {
        k64u n = 0;
        status = kSerializer_Read64f(serializer, &scale->x);
        if (status == kOK) status = kSerializer_Read64f(serializer, &scale->y);
        if (status == kOK) status = kSerializer_Read64f(serializer, &scale->z);
        if (status == kOK) status = kSerializer_Read64f(serializer, resolution);
        if (status == kOK) status = kSerializer_Read64u(serializer, &n);
        if (status == kOK)
        {
            // Only the low 32 bits count; the count must be the one its resolution gives, which
            // also bounds what a damaged file can make us allocate.
            const kSize count = (k32u)n;
            // For example, a resolution of 0.1 requires exactly 3600 samples, and 3599 is refused.
            // A resolution of 0 yields length 0, which no accepted count can equal.
            if (count == 0 || count != finch_ProfileLength(*resolution)) status = kERROR_FORMAT;
            // Sizes the list first, since the array read writes straight into its data.
            if (status == kOK) status = kArrayList_AddCount(profile, count);
            if (status == kOK) status = kSerializer_Read32fArray(serializer, static_cast<k32f*>(kArrayList_Data(profile)), count);
        }
    }
    // A read that breaks off halfway must not leave part of a profile behind.
    if (status != kOK) kArrayList_Clear(profile);
    if (serializer) kObject_Destroy(serializer);
    if (file) kObject_Destroy(file);
    return status;
}

// Makes one attempt: the pending operation is cleared whether or not the write succeeds. A failed
// write is only logged and still returns kOK, so the frame goes on; only a path that cannot be
// formatted returns an error.
kStatus finch_RegisterMaster(QdkTool tool, kArrayList profile)
{
    finch self = Self(tool);
    kChar path[256];
    const kStatus pathStatus = SelectedPath(self, path, sizeof(path));
    if (pathStatus != kOK && pathStatus != 0)
    {
        self->pendingMasterOperation = FINCH_OPERATION_NONE;
        return pathStatus;
    }

    // Without a selected entry in the list there is no file to write to.
    if (pathStatus == kOK &&
        finch_SerializeMaster(path, profile, &self->scale, self->angleResolution, QdkTool_Alloc(tool)) == kOK)
    {
        QdkLogf("Master file saved to %s.", path);
    }
    else
    {
        QdkLogf("Unable to save master file");
    }

    // Emptying the master defeats the early return in finch_MasterNormal, which would otherwise
    // keep the old profile because the index is the same.
    finch_ClearMaster(self);
    self->masterMissing = kFALSE;
    self->pendingMasterOperation = FINCH_OPERATION_NONE;
    return kOK;
}

// Returns kOK on every path; callers learn the outcome from finch_MasterLength.
kStatus finch_MasterNormal(QdkTool tool)
{
    finch self = Self(tool);
    const k32s selected = self->selectedMasterIndex;

    // No list or a selection outside it: no master (an earlier one must not stand in for it).
    if (selected < 0 || (kSize)selected >= ListCount(self->masterFileList))
    {
        finch_ClearMaster(self);
        self->masterMissing = kFALSE;
        return kOK;
    }
    // Spares a file access per frame, and keeps a missing file from being logged on each one.
    // Index 0 right after VInit does not pass as loaded, because the length is 0 and masterMissing
    // is false.
    if (selected == self->loadedMasterIndex && (finch_MasterLength(self) > 0 || self->masterMissing)) return kOK;

    kChar path[256];
    if (SelectedPath(self, path, sizeof(path)) != kOK) return kOK;

    if (!kFile_Exists(path))
    {
        finch_ClearMaster(self);
        QdkLogf("Master file not found.");
        self->masterMissing = kTRUE;
        // Stored together with masterMissing so that the early return holds for this entry;
        // selecting another entry makes the index differ and the search starts again.
        self->loadedMasterIndex = selected;
        return kOK;
    }
    self->masterMissing = kFALSE;

    if (EnsureMaster(self) != kOK) return kOK;
    finch_ClearMaster(self);
    kPoint3d64f scale{0.0, 0.0, 0.0};
    k64f resolution = 0.0;
    if (finch_DeserializeMaster(path, self->master, &scale, &resolution, QdkTool_Alloc(tool)) != kOK)
    {
        // A damaged or unfinished file gives no master; the next frame tries again.
        finch_ClearMaster(self);
        QdkLogf("Master cannot be loaded because its file cannot be read.");
        return kOK;
    }
    if (finch_MasterLength(self) == 0)
    {
        QdkLogf("Master cannot be loaded because its file version is not supported.");
        return kOK;
    }
    // Exact comparison works because the scale is stored as 64-bit values and read back unchanged.
    // Profile radii are in mm and depend on the scale.
    if (scale.x != self->scale.x || scale.y != self->scale.y || scale.z != self->scale.z)
    {
        QdkLogf("Master cannot be loaded because it is saved in a different sensor setup.");
        finch_ClearMaster(self);
        return kOK;
    }
    // Profiles are compared sample by sample, so the bins must be equally wide: 0.1 gives 3600
    // samples, 0.2 only 1800.
    if (resolution != self->angleResolution)
    {
        QdkLogf("Master cannot be loaded because it is using a different angle resolution.");
        finch_ClearMaster(self);
        return kOK;
    }
    // Set only after all checks have passed. The rejections above leave the master empty, so the
    // early return fails and the file is read again on the next frame.
    self->loadedMasterIndex = selected;
    return kOK;
}

// Affects only the profile in memory and the pending request; the file and the file list stay as
// they are.
kStatus finch_DeleteMaster(QdkTool tool)
{
    finch self = Self(tool);
    self->pendingMasterOperation = FINCH_OPERATION_NONE;
    finch_ClearMaster(self);
    return kOK;
}
