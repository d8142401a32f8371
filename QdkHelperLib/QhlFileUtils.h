/* User files: paths under "/user", numbered names, file lists in natural order, integer file-list
 * parameters kept in step with a listing, file kinds, and text on platform streams.
 *
 * The user folder is flat: every folder argument is accepted and not used, paths are always
 * "/user/...", and the two-folder forms (names ending in 2) list "/user" twice. An extension is
 * given with or without its dot; "" means no extension (and no dot). Names, prefixes and
 * extensions that contain '/' are refused, so no built path leaves the folder.
 *
 * Lists are kArrayList of kString, owned by whoever receives them; releasing one purges it (the
 * strings go too) and destroys it. Every list is handed out in natural order. */
#ifndef QHL_FILE_UTILS_H
#define QHL_FILE_UTILS_H

#include <kApi/kApiDef.h>
#include <Qdk/QdkDef.h>

#include <string>

/* ---- paths ----------------------------------------------------------------------------------
 * 1 with the path in out; 0 when the path does not fit (out then holds it cut) or a part is
 * refused (out then holds ""); -997 for a null argument. */
kStatus QhlGetFolder(void* unused, kChar* out, kSize capacity);
kStatus QhlConvertFilename(const kChar* folder, const kChar* name, const kChar* extension, kChar* out, kSize capacity);
kStatus QhlConvertFilenameWithPrefix(const kChar* folder, const kChar* prefix, const kChar* name,
                                     const kChar* extension, kChar* out, kSize capacity);
kStatus QhlConvertFilenameForTool(const kChar* folder, const kChar* prefix, k32s toolId, const kChar* name,
                                  const kChar* extension, kChar* out, kSize capacity);
/* The prefix is the tool's type name; per instance adds the tool's id ("/user/TYPE-ID-NAME.EXT"). */
kStatus QhlConvertToolFilename(QdkTool tool, kBool perInstance, const kChar* folder, const kChar* name,
                               const kChar* extension, kChar* out, kSize capacity);

/* ---- numbered names -------------------------------------------------------------------------
 * The path of the first free "BASE-0000" ... "BASE-9999": 1 with it in out; 0 when all exist
 * (out holds number 9999) or when a path cannot be built (nothing was looked up then). */
kStatus QhlCreateFilename(const kChar* folder, const kChar* baseName, const kChar* extension, kChar* out, kSize capacity);
kStatus QhlCreateFilenameWithPrefix(const kChar* folder, const kChar* prefix, const kChar* baseName,
                                    const kChar* extension, kChar* out, kSize capacity);
kStatus QhlCreateToolFilename(QdkTool tool, kBool perInstance, const kChar* folder, const kChar* baseName,
                              const kChar* extension, kChar* out, kSize capacity);

/* ---- listings -------------------------------------------------------------------------------
 * The files of "/user" whose names contain the filter word (null or "": all) and, for the prefix
 * forms, the prefix word (or "PREFIX-ID-"), as a new list the caller owns. */
kArrayList QhlEnumerateFiles(const kChar* folder, const kChar* filter);
kArrayList QhlEnumerateFilesWithPrefix(const kChar* folder, const kChar* prefix, const kChar* filter);
kArrayList QhlEnumerateFilesForTool(const kChar* folder, const kChar* prefix, k32s toolId, const kChar* filter);
kArrayList QhlEnumerateToolFiles(QdkTool tool, kBool perInstance, const kChar* folder, const kChar* filter);
kArrayList QhlEnumerateFiles2(const kChar* folder1, const kChar* folder2, const kChar* filter);
kArrayList QhlEnumerateFilesWithPrefix2(const kChar* folder1, const kChar* folder2, const kChar* prefix,
                                        const kChar* filter);
/* Natural order in place; names that compare equal are ordered by their bytes. Returns 1. */
kStatus QhlSortFilesByAlphanum(kArrayList list);

/* ---- file-list parameters -------------------------------------------------------------------
 * params and name give an integer parameter whose options become the listed names (or the single
 * option 0 "None") and whose value is the selected index.
 * Update: lists and loads the list into the parameter. With an out-handle the list is handed to
 * the caller there (the list the handle held is released first); without one it is released.
 * Result: 0 when the parameter is missing, a failing status of adding "None", else 1. */
kStatus QhlUpdateFileList(QdkParams params, const kChar* name, const kChar* folder, const kChar* filter, kArrayList* list);
kStatus QhlUpdateFileListWithPrefix(QdkParams params, const kChar* name, const kChar* folder, const kChar* prefix,
                                    const kChar* filter, kArrayList* list);
kStatus QhlUpdateFileListWithPrefix2(QdkParams params, const kChar* name, const kChar* folder1, const kChar* folder2,
                                     const kChar* prefix, const kChar* filter, kArrayList* list);
kStatus QhlUpdateFileList2(QdkParams params, const kChar* name, const kChar* folder1, const kChar* folder2,
                           const kChar* filter, kArrayList* list);
kStatus QhlUpdateFileListForTool(QdkParams params, const kChar* name, const kChar* folder, const kChar* prefix,
                                 k32s toolId, const kChar* filter);
kStatus QhlUpdateToolFileList(QdkTool tool, kBool perInstance, QdkParams params, const kChar* name,
                              const kChar* folder, const kChar* filter);

/* Select: sets the value to the index of the listed name equal to the path's last component, 0
 * when none is. 0 when the parameter is missing, else 1. */
kStatus QhlSelectFileInFileList(QdkParams params, const kChar* name, const kChar* folder, const kChar* filter,
                                const kChar* path);
kStatus QhlSelectFileInFileListWithPrefix(QdkParams params, const kChar* name, const kChar* folder,
                                          const kChar* filter, const kChar* prefix, const kChar* path);
kStatus QhlSelectFileInFileList2(QdkParams params, const kChar* name, const kChar* folder1, const kChar* folder2,
                                 const kChar* filter, const kChar* path);
kStatus QhlSelectFileInFileListWithPrefix2(QdkParams params, const kChar* name, const kChar* folder1,
                                           const kChar* folder2, const kChar* filter, const kChar* prefix,
                                           const kChar* path);

/* Delete: deletes the selected file and returns the platform's status. Nothing is deleted and 0
 * returned when the parameter is missing, its value is outside a fresh listing, or the name
 * listed at that index is not the one the parameter shows there (the folder changed since the
 * last update). */
kStatus QhlDeleteFileInFileList(QdkParams params, const kChar* name, const kChar* folder, const kChar* filter);
kStatus QhlDeleteFileInFileListWithPrefix(QdkParams params, const kChar* name, const kChar* folder,
                                          const kChar* filter, const kChar* prefix);
kStatus QhlDeleteFileInFileListWithPrefix2(QdkParams params, const kChar* name, const kChar* folder1,
                                           const kChar* folder2, const kChar* filter, const kChar* prefix);

/* The path of the selected file: 1, or 0 with out unchanged (missing parameter, index outside
 * the listing, or a path that does not fit). */
kStatus QhlGetFilenameInFileList(QdkParams params, const kChar* name, const kChar* folder, const kChar* filter,
                                 kChar* out, kSize capacity);

/* ---- pieces of the above, exported with the unit --------------------------------------------- */

/* Loads the list into the parameter; with release set the list is released in every case. */
kStatus QhlUpdateParamWithFileList(QdkParams params, const kChar* name, kArrayList list, kBool release);
/* Releases the list the handle holds (if any) and nulls the handle. */
void DeleteFilelist(kArrayList* list);
/* Select by path over the list in *list, which is released and nulled in every case. */
kStatus SelectInParam(kArrayList* list, QdkParams params, const kChar* name, const kChar* path);
/* The entries of `second` not beginning with an entry of `first` appended to `first`; the list
 * left over is destroyed. An empty list gives the other one. */
kArrayList MergeStringsUnique(kArrayList first, kArrayList second);

/* ---- natural order ----------------------------------------------------------------------------
 * Negative, 0 or positive as left sorts before, with or after right: digit runs compare by value
 * (leading zeros do not count, any length), a digit sorts before every other byte, other bytes by
 * value. Null texts stop the program. */
int alphanum_comp(const char* l, const char* r);
int alphanum_comp(char* l, char* r);
int alphanum_comp(const char* l, char* r);
int alphanum_comp(char* l, const char* r);
int alphanum_comp(const std::string& l, const std::string& r);
int alphanum_comp(const std::string& l, const char* r);
int alphanum_comp(const char* l, const std::string& r);
int alphanum_comp(const std::string& l, char* r);
int alphanum_comp(char* l, const std::string& r);

/* ---- file kinds -------------------------------------------------------------------------------
 * Kinds 1 and 2 are ".kdat" files; kind 0 matches nothing; other kinds have no extension. 1 when
 * the name ends with the kind's extension and is longer than it, else 0; -999 for a null name. */
k32s QhlCheckExtension(const kChar* name, k32s kind);

/* ---- streams ----------------------------------------------------------------------------------
 * Printf: formats up to 10239 characters (longer text is cut), stores the length (when asked)
 * and writes the text without terminator to the stream (when given). 1 or the write's status. */
kStatus QhlStreamPrintf(kStream stream, kSize* length, const kChar* format, ...);
/* One line, newline kept, at most capacity - 1 bytes; the stream is left after the line. The
 * read's status; 0 when nothing was read or capacity is below 2. */
kStatus QhlStreamReadLine(kStream stream, kChar* buffer, kSize capacity);

#endif
