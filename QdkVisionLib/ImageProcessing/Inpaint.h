/* Fast-marching inpainting: fills the masked pixels of an image from the known pixels around
 * them, marching inward from the mask's edge in order of arrival distance. Failures are raised
 * as OpenCV errors (cv::Exception) under the function name "icvInpaint". */
#ifndef QVL_INPAINT_H
#define QVL_INPAINT_H

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

namespace Qvl
{
/* Fills every pixel of `dst` that `mask` (8-bit, one channel, the size of src) marks nonzero;
 * dst is first made the size and type of src and given a copy of it. Sources: 8-bit one or three
 * channels, 16-bit unsigned or signed, 32-bit float, one channel. `range` is the radius in pixels
 * of the disc of known pixels feeding each filled pixel, rounded half to even and clamped to
 * 1..100. `flags` 1 selects Telea's rule, 0 the Navier-Stokes based rule.
 * Raises -209 for sizes that differ, -210 for an unsupported image or mask type, -5 for other
 * flags (after the copy, and only when the mask is not empty). An empty mask leaves dst a copy
 * of src. */
void Inpaint(cv::Mat& src, cv::Mat& mask, cv::Mat& dst, double range, int flags);

/* Sorted doubly linked list of (row, column, key) over one pool of nodes, ascending keys, first
 * in first out among equal keys. Push scans backwards from the end of the queued nodes. Nothing
 * allocates after Reserve. Not copyable: it owns its pool. */
class CvPriorityQueueFloat
{
public:
    struct Node
    {
        float key;
        int row;
        int col;
        Node* prev;
        Node* next;
    };

    CvPriorityQueueFloat() = default;
    ~CvPriorityQueueFloat();
    CvPriorityQueueFloat(const CvPriorityQueueFloat&) = delete;
    CvPriorityQueueFloat& operator=(const CvPriorityQueueFloat&) = delete;

    /* Sizes the pool to the number of nonzero elements of the 8-bit matrix `m` (any previous pool
     * is freed first). False when there are none or the pool cannot be had. */
    bool Reserve(const CvMat* m);
    /* Pushes every nonzero element of `m`, rows then columns ascending, with key 0; false at the
     * first push that finds the pool full. */
    bool Add(const CvMat* m);
    /* False, changing nothing, when the pool is full. */
    bool Push(int row, int col, float key);
    /* The position with the smallest key (the earliest of equal keys); false when empty. */
    bool Pop(int* row, int* col);

private:
    Node* _pool = nullptr;
    Node* _free = nullptr;   /* node after the last queued one */
    Node* _head = nullptr;
    Node* _tail = nullptr;
    int _capacity = 0;
};

/* Arrival distance at a pixel from its neighbours (i1, j1) in its column and (i2, j2) in its row,
 * on the extended state matrix (2 = inside) and distance matrix T (32-bit float); computed in
 * double, returned in single precision. */
float FastMarching_solve(int i1, int j1, int i2, int j2, const CvMat* state, const CvMat* T);

/* Marching loops: settle the band queue's pixels in order of arrival, giving every inside pixel
 * that the front reaches its distance, a value from the known pixels within `range` and a place in
 * the queue. `out` is the image (its type matches T: unsigned char for one or three channels,
 * unsigned short, short, float); state and T have the image's size plus one pixel all round. */
template <typename T>
void icvTeleaInpaintFMM(CvMat* state, CvMat* dist, CvMat* out, int range, CvPriorityQueueFloat* queue);
template <typename T>
void icvNSInpaintFMM(CvMat* state, CvMat* dist, CvMat* out, int range, CvPriorityQueueFloat* queue);

extern template void icvTeleaInpaintFMM<unsigned char>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
extern template void icvTeleaInpaintFMM<unsigned short>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
extern template void icvTeleaInpaintFMM<short>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
extern template void icvTeleaInpaintFMM<float>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
extern template void icvNSInpaintFMM<unsigned char>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
extern template void icvNSInpaintFMM<unsigned short>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
extern template void icvNSInpaintFMM<short>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
extern template void icvNSInpaintFMM<float>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
}

#endif
