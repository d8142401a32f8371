/* OpenCV image utilities of finch, exported for tools: surface inputs and platform images and
 * arrays to and from matrices, square-pixel resizing, contours and rectangles found in pixels
 * drawn as graphics in mm, and PNG files.
 *
 * Pixel conventions: surface heights are k16s with the null -32768; their unsigned form is
 * h + 32768 (mod 65536), so the null becomes 0 and 32767 becomes 65535. Images and arrays made
 * from a matrix have both sizes rounded up to multiples of 8, the matrix in the top-left corner. */
#ifndef FINCH_QDK_CV_UTILS_H
#define FINCH_QDK_CV_UTILS_H

#include "finch.h"

#include <QdkHelperLib/QhlInputUtils.h>
#include <Qdk/QdkDef.h>
#include <kApi/kApiDef.h>

#include <opencv2/core.hpp>

#include <vector>

/* CV_16UC1 rows x columns of the unsigned heights; m is reused when it already has that form. 1. */
FINCH_EXPORT kStatus QdkCvUtils_GetMatFromSurfaceInput(QdkSurfaceInput item, cv::Mat& m);
/* CV_8UC1 of the intensities, zeros without intensity. 1. */
FINCH_EXPORT kStatus QdkCvUtils_GetMatFromIntensityInput(QdkSurfaceInput item, cv::Mat& m);

/* A new zeroed k8u (CV_8UC1) or k16u (CV_16UC1) image, default allocator; null for other types. */
FINCH_EXPORT kImage QdkCvUtils_GetImageFromMat(const cv::Mat& m);
/* A new kArray2: k8u from CV_8UC1, k16s (v - 32768) from CV_16UC1; null for other types. The
 * padding holds 0 (k8u) or the null height (k16s). */
FINCH_EXPORT kArray2 QdkCvUtils_GetkArray2FromMat(const cv::Mat& m);

/* Resamples m in place (bilinear) to square pixels of min(a, b), a the column and b the row
 * spacing. 1; -997 for a spacing that is not above zero, an empty matrix or an empty result. */
FINCH_EXPORT kStatus QdkCvUtils_ResizeMat(cv::Mat& m, k64f a, k64f b, k64f* pixelSize);

/* Contour points in mm at z 0 as one point set of the graphic. 1 or the first failing status. */
FINCH_EXPORT kStatus QdkCvUtils_DrawContours(kObject tool, const std::vector<std::vector<cv::Point>>& contours,
                                             kPoint3d64f scale, kPoint3d64f offset, QdkGraphic graphic, int index,
                                             k32f size, k32u colour);
FINCH_EXPORT kStatus QdkCvUtils_DrawContour(kObject tool, const std::vector<cv::Point>& contour, kPoint3d64f scale,
                                            kPoint3d64f offset, QdkGraphic graphic, int index, k32f size, k32u colour);
/* The outline (16 points) of a pixel rectangle in mm at z 0. 1 or the first failing status. */
FINCH_EXPORT kStatus QdkCvUtils_DrawBoundingRect(kObject tool, const QhlInputData* data, const cv::Rect& rect,
                                                 QdkGraphic graphic, int index, k32f size, k32u colour);
/* The PNG writer's status; -997 for a matrix that gives no image. */
FINCH_EXPORT kStatus QdkCvUtils_SaveMatToPng(const cv::Mat& m, const kChar* path);

/* The current input's heights in a new k16s array (tool's allocator); the array the handle held
 * is destroyed first. 1 or the construction's status. */
FINCH_EXPORT kStatus finch_SurfaceInputToArray2(QdkTool tool, kArray2* array);
/* Appends (x, y, height) as kPoint3d32s for every valid cell of the box, row by row; the box is
 * clipped to the array. 1; -997 for a missing or non-k16s array or a list of another type. */
FINCH_EXPORT kStatus finch_GetPixelsFromRegion(QdkTool tool, kArray2 heights, const QhlRect3d32s* box, kArrayList list);

#endif
