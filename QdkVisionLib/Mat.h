/* A region of a surface message in a form OpenCV works on: an owned kArray2 of k16u heights,
 * each the signed raw height plus 32768, 0 standing for no data (null, outside the message or
 * outside the height band). World height of u: offset.z + (u - 32768) * scale.z.
 * Matrices handed out are views of the array (no copy); they dangle once the array is replaced or
 * destroyed. Without an array every view is empty. */
#ifndef QVL_MAT_H
#define QVL_MAT_H

#include <kApi/kApiDef.h>
#include <QdkVisionLib/Alignment/Anchor.h>

#include <opencv2/core.hpp>

class qvlMat
{
public:
    kArray2 array;        /* k16u, rows by columns; null when there is no data */
    kPoint3d64f scale;    /* mm per column, row and raw height step */
    kPoint3d64f offset;   /* world position of column 0 and row 0, and the z of raw height 0 */
    int flag;             /* 1 once made from a message; carried along, never read */

    /* The cells of the message (reference index `index`) under `region`, clipped to the message
     * unless noClip is nonzero; with zFilter nonzero, heights outside the region's band give 0.
     * A null message or region leaves an empty object. Throws when the message's offset query
     * fails. The region's zAngle is ignored. */
    qvlMat(void* surfaceMsg, int index, Qvl::Region3d<double>* region, int zFilter, int noClip);
    /* Deep copy; a copy of an empty object is empty. */
    qvlMat(const qvlMat& other);
    qvlMat(qvlMat&& other) noexcept;
    /* Takes other's array; the previous one leaves with other. */
    qvlMat& operator=(qvlMat other);
    ~qvlMat();

    /* (columns, rows), or (0, 0) without an array. */
    cv::Size GetSize() const;
    /* A CV_16UC1 view of the top-left size.height rows and size.width columns, or an empty matrix
     * when the array is smaller or missing. */
    cv::Mat GetMat(cv::Size size) const;
    cv::Mat GetMat() const;
    /* A view of an array of exactly `size`: the present one, else a new one, not filled. Empty when
     * the array cannot be made. */
    cv::Mat GetDestinationMat(cv::Size size);
    void SetDestinationParameters(const kPoint3d64f& scale, const kPoint3d64f& offset);
    void SetDestinationParameters(const qvlMat& other);
    /* A new k16s array of u - 32768 (0 back to the null -32768), owned by the caller; null without
     * an array or when it cannot be made. */
    kArray2 GetkArray2Ofk16s();

    /* (smallest column count, smallest row count); (0, 0) when either has no array. */
    static cv::Size GetSmallestSize(const qvlMat& a, const qvlMat& b);
    /* The message's box: its corner, its extent, and the whole 16-bit height range in z. zAngle
     * is not touched; a null message writes nothing. */
    static void GetRegionFromMsg(void* surfaceMsg, int index, Qvl::Region3d<double>* region);
    /* Cuts region's x / width and y / height down to clip; a region wholly outside ends with a
     * width or height of 0 or less. */
    static void RegionClipXY(Qvl::Region3d<double>* clip, Qvl::Region3d<double>* region);
    /* Grows region's x / width and y / height to take in other. */
    static void RegionMergeXY(Qvl::Region3d<double>* other, Qvl::Region3d<double>* region);
    /* out = a cut by b in x, y and z (out may be a or b); zAngle of the box copied into out. */
    static void ComputeOverlappingRegion(Qvl::Region3d<double>* a, Qvl::Region3d<double>* b, Qvl::Region3d<double>* out);
    /* out = the smallest box holding a and b in x, y and z. */
    static void ComputeContainerRegion(Qvl::Region3d<double>* a, Qvl::Region3d<double>* b, Qvl::Region3d<double>* out);
};

#endif
