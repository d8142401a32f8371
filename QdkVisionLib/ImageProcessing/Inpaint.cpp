/* Inpainting entry: checks, narrow band, distance matrix, the priority queue, the distance update
 * and the outward pass of Telea's method. The marching loops live in InpaintMarch.cpp. */
#include <QdkVisionLib/ImageProcessing/Inpaint.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Qvl
{
namespace
{
const char* const kSourcePath = "QdkVisionLib/ImageProcessing/Inpaint";
const char* const kFunction = "icvInpaint";

// Cells to be reached carry this code in state and outer. MarchOutward turns it into 1 when a cell
// is queued and 3 when it is popped, while 0 marks a cell that never enters its queue except
// through the band.
const unsigned char kInside = 2;
const int kTelea = 1;
const int kNavierStokes = 0;

// step counts bytes, so the offset is applied to the byte pointer before any cast, and the size_t
// cast keeps row times step out of int arithmetic.
inline unsigned char& At8(CvMat* m, int r, int c) { return m->data.ptr[(size_t)r * m->step + c]; }
inline unsigned char At8(const CvMat* m, int r, int c) { return m->data.ptr[(size_t)r * m->step + c]; }
inline float& At32f(CvMat* m, int r, int c) { return ((float*)(m->data.ptr + (size_t)r * m->step))[c]; }
inline float At32f(const CvMat* m, int r, int c) { return ((const float*)(m->data.ptr + (size_t)r * m->step))[c]; }

void Raise(int code, const char* text, int line)
{
    // cv::error throws, so a failed check leaves Inpaint at that point and the code after it can
    // rely on the condition.
    cv::error(code, text, kFunction, kSourcePath, line);
}

void ClearBorder8(CvMat* m)
{
    const int rows = m->rows, cols = m->cols;
    for (int c = 0; c < cols; ++c) At8(m, 0, c) = 0, At8(m, rows - 1, c) = 0;
    for (int r = 0; r < rows; ++r) At8(m, r, 0) = 0, At8(m, r, cols - 1) = 0;
}

/* A header over a matrix's data; unlike cvMat(const cv::Mat&) it does not assert on the depth,
 * so an unusual type reaches the type checks instead of aborting. */
CvMat* HeaderOf(const cv::Mat& m, CvMat* header, CvMat* stub)
{
    // A matrix without data has no usable step, so the header computes its own.
    cvInitMatHeader(header, m.rows, m.cols, m.type(), m.data, m.data ? (int)m.step[0] : CV_AUTOSTEP);
    return cvGetMat(header, stub);
}

bool IsAcceptedType(int type)
{
    return type == CV_8UC1 || type == CV_8UC3 || type == CV_16UC1 || type == CV_16SC1 || type == CV_32FC1;
}

struct KernelRelease
{
    void operator()(IplConvKernel* k) const { cvReleaseStructuringElement(&k); }
};

const int kRowStep[4] = {-1, 0, 1, 0};
const int kColStep[4] = {0, -1, 0, 1};

/* Gives the unmasked pixels within `range` of the mask negative arrival distances (the band
 * -0.0); the level weight of Telea's rule reads them. False when a queue cannot be made. */
bool MarchOutward(CvMat* state, CvMat* band, CvMat* dist, int range)
{
    const int rowsE = state->rows, colsE = state->cols;
    cv::Ptr<CvMat> outer(cvCreateMat(rowsE, colsE, CV_8UC1));
    // The square covers range pixels each way, so range 3 gives 7 x 7. Subtracting state then
    // leaves 2 on unmasked pixels near the mask and 0 on the mask itself.
    cv::Ptr<IplConvKernel> square(
        cvCreateStructuringElementEx(2 * range + 1, 2 * range + 1, range, range, CV_SHAPE_RECT, nullptr), KernelRelease());
    cvDilate(state, outer, square, 1);
    cvSub(outer, state, outer);

    cv::Ptr<CvPriorityQueueFloat> queue = cv::makePtr<CvPriorityQueueFloat>();
    // Reserve counts while the band is still part of outer. Every cell is queued at most once, the
    // band by Add and the rest on leaving state 2, so this capacity is enough.
    if (!queue->Reserve(outer)) return false;
    if (!queue->Add(band)) return false;
    // Band cells drop to 0, which the solver reads as known with distance 0, and they cannot be
    // queued a second time.
    cvSub(outer, band, outer);
    // The zero frame is what keeps the loop in bounds: the index test lets the last row and column
    // through, but they are never kInside, so the solver's i + 1 and j + 1 stay within the matrix.
    ClearBorder8(outer);

    int pi = 0, pj = 0;
    while (queue->Pop(&pi, &pj))
    {
        At8(outer, pi, pj) = 3;
        for (int q = 0; q < 4; ++q)
        {
            const int i = pi + kRowStep[q], j = pj + kColStep[q];
            if (i < 1 || i > rowsE - 1 || j < 1 || j > colsE - 1) continue;
            if (At8(outer, i, j) != kInside) continue;
            // Each call pairs one vertical with one horizontal neighbour, and the smallest of the
            // four quadrants wins. The popped cell takes part in two of them as known, so the
            // result is at most its distance plus 1.
            float d = FastMarching_solve(i - 1, j, i, j - 1, outer, dist);
            d = std::min(d, FastMarching_solve(i + 1, j, i, j - 1, outer, dist));
            d = std::min(d, FastMarching_solve(i - 1, j, i, j + 1, outer, dist));
            d = std::min(d, FastMarching_solve(i + 1, j, i, j + 1, outer, dist));
            At32f(dist, i, j) = d;
            // Leaving state 2 on the first visit means a distance is computed once and its key
            // never changes while queued.
            At8(outer, i, j) = 1;
            queue->Push(i, j, d);
        }
    }
    for (int r = 0; r < rowsE; ++r)
        for (int c = 0; c < colsE; ++c)
            if (At8(outer, r, c) == 3)
            {
                At8(outer, r, c) = 0;
                // Only popped cells change sign. Masked cells and those beyond range keep the
                // large positive start value.
                At32f(dist, r, c) = -At32f(dist, r, c);
            }
    return true;
}
}

/* ---- priority queue ---------------------------------------------------------------------- */

CvPriorityQueueFloat::~CvPriorityQueueFloat()
{
    if (_pool) cvFree(&_pool);
}

// Sizes the queue for the non-zero cells of m and drops earlier contents. One linked list holds
// everything: head sentinel, queued nodes in ascending key order, free nodes from _free onward,
// tail sentinel. An empty matrix gives false, leaving a queue on which Pop also returns false.
bool CvPriorityQueueFloat::Reserve(const CvMat* m)
{
    if (_pool) cvFree(&_pool);
    _free = _head = _tail = nullptr;
    _capacity = 0;

    const int count = cvCountNonZero(m);
    if (count <= 0) return false;
    _pool = (Node*)cvAlloc(((size_t)count + 2) * sizeof(Node));
    if (!_pool) return false;
    _capacity = count;

    _head = &_pool[0];
    _tail = &_pool[count + 1];
    _head->key = -FLT_MAX;
    _head->row = _head->col = -1;
    _head->prev = nullptr;
    _head->next = &_pool[1];
    for (int n = 1; n <= count; ++n)
    {
        _pool[n].key = FLT_MAX;
        _pool[n].row = -1;
        _pool[n].col = 0;
        _pool[n].prev = &_pool[n - 1];
        _pool[n].next = &_pool[n + 1];
    }
    _tail->key = FLT_MAX;
    _tail->row = _tail->col = -1;
    _tail->prev = &_pool[count];
    _tail->next = nullptr;
    _free = &_pool[1];
    return true;
}

bool CvPriorityQueueFloat::Add(const CvMat* m)
{
    for (int r = 0; r < m->rows; ++r)
    {
        const unsigned char* row = m->data.ptr + (size_t)r * m->step;
        for (int c = 0; c < m->cols; ++c)
            if (row[c] && !Push(r, c, 0.0f)) return false;
    }
    return true;
}

// Takes the first free node and walks back from the end of the queued part to its place. With keys
// 1 and 3 queued, key 2 stops at the node holding 3 and goes in before it. Equal keys keep their
// arrival order.
bool CvPriorityQueueFloat::Push(int row, int col, float key)
{
    // The tail is never handed out, so reaching it means all nodes are in use.
    if (_free == _tail) return false;
    Node* node = _free;
    Node* at = _free;
    // The head's key is the lowest finite one; stopping at the head also keeps -inf in bounds.
    while (at->prev != _head && at->prev->key > key) at = at->prev;
    // No queued key is larger, so the node already stands in the right place and only the boundary
    // moves.
    if (at == node)
    {
        _free = node->next;
    }
    else
    {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        _free = node->next;
        node->prev = at->prev;
        node->next = at;
        at->prev->next = node;
        at->prev = node;
    }
    node->row = row;
    node->col = col;
    node->key = key;
    return true;
}

// Removes the smallest key and returns its node to the front of the free part, so capacity counts
// cells queued at the same time.
bool CvPriorityQueueFloat::Pop(int* row, int* col)
{
    if (!_head || _head->next == _free) return false;
    Node* node = _head->next;
    *row = node->row;
    *col = node->col;
    _head->next = node->next;
    node->next->prev = _head;
    // _free->prev must be read after the unlinking above: if this was the only queued node, it
    // pointed to the node itself until then.
    node->prev = _free->prev;
    node->next = _free;
    _free->prev->next = node;
    _free->prev = node;
    _free = node;
    return true;
}

/* ---- distance update --------------------------------------------------------------------- */

float FastMarching_solve(int i1, int j1, int i2, int j2, const CvMat* state, const CvMat* T)
{
    const double a = At32f(T, i1, j1);
    const double b = At32f(T, i2, j2);
    const double m = std::min(a, b);
    // A neighbour still marked kInside has no distance yet, so its value is used only when both
    // are unreached.
    const bool in1 = At8(state, i1, j1) == kInside;
    const bool in2 = At8(state, i2, j2) == kInside;
    double d;
    if (!in1 && !in2)
    {
        // From a difference of 1 the smaller neighbour alone decides, which also keeps the root's
        // argument positive. Distances 0 and 0 give about 0.707, 0 and 0.5 about 0.911, and 0 and
        // 1 exactly 1, so the two formulas meet without a jump.
        if (std::fabs(a - b) >= 1.0) d = 1.0 + m;
        else d = (a + b + std::sqrt(2.0 - (a - b) * (a - b))) * 0.5;
    }
    else if (!in1) d = 1.0 + a;
    else if (!in2) d = 1.0 + b;
    else d = 1.0 + m;
    return (float)d;
}

/* ---- entry ------------------------------------------------------------------------------- */

void Inpaint(cv::Mat& src, cv::Mat& mask, cv::Mat& dst, double range, int flags)
{
    // If dst is the same Mat as src, create finds size and type unchanged and keeps the buffer, so
    // the fill happens in place.
    cv::Mat srcView = src;
    dst.create(src.rows, src.cols, src.type());
    cv::Mat dstView = dst;

    CvMat srcHeader, srcStub, maskHeader, maskStub, dstHeader, dstStub;
    CvMat* input = HeaderOf(srcView, &srcHeader, &srcStub);
    CvMat* selected = HeaderOf(mask, &maskHeader, &maskStub);
    CvMat* output = HeaderOf(dstView, &dstHeader, &dstStub);

    // Ties to even; NaN and values beyond the limits are settled by the clamp below.
    const double rounded = std::nearbyint(range);

    if (input->rows != output->rows || input->cols != output->cols || input->rows != selected->rows ||
        input->cols != selected->cols)
        Raise(cv::Error::StsUnmatchedSizes, "All the input and output images must have the same size", __LINE__);
    if (!IsAcceptedType(CV_MAT_TYPE(input->type)) || CV_MAT_TYPE(output->type) != CV_MAT_TYPE(input->type))
        Raise(cv::Error::StsUnsupportedFormat,
              "8-bit, 16-bit unsigned or 32-bit float 1-channel and 8-bit 3-channel input/output images are supported",
              __LINE__);
    if (CV_MAT_TYPE(selected->type) != CV_8UC1)
        Raise(cv::Error::StsUnsupportedFormat, "The mask must be 8-bit 1-channel image", __LINE__);

    // The work matrices have a one-cell frame: image pixel (r, c) lies at (r + 1, c + 1).
    const int rowsE = input->rows + 2, colsE = input->cols + 2;
    cv::Ptr<CvMat> dist(cvCreateMat(rowsE, colsE, CV_32FC1));
    cv::Ptr<CvMat> band(cvCreateMat(rowsE, colsE, CV_8UC1));
    cv::Ptr<CvMat> state(cvCreateMat(rowsE, colsE, CV_8UC1));
    cv::Ptr<IplConvKernel> cross(cvCreateStructuringElementEx(3, 3, 1, 1, CV_SHAPE_CROSS, nullptr), KernelRelease());

    cvCopy(input, output);

    cvSet(state, cvScalar(0));
    CvMat interior;
    // interior shares state's data, so the masked set below writes into state. Any non-zero mask
    // value selects a pixel.
    cvGetSubRect(state, &interior, cvRect(1, 1, input->cols, input->rows));
    cvSet(&interior, cvScalar(kInside), selected);
    ClearBorder8(state);

    cvSet(dist, cvScalar(1.0e6));
    cvDilate(state, band, cross, 1);

    cv::Ptr<CvPriorityQueueFloat> queue = cv::makePtr<CvPriorityQueueFloat>();
    // Counted before the mask is subtracted, so there is room for the masked pixels as well as the
    // ring around them. With an empty mask the call ends here and dst is a plain copy of src.
    if (!queue->Reserve(band)) return;
    // Leaves the ring only: a state row 0 0 2 0 0 dilates to 0 2 2 2 0 and becomes 0 2 0 2 0.
    cvSub(band, state, band);
    // A mask touching the image edge dilates into the frame, where no image pixel exists to start
    // from.
    ClearBorder8(band);
    if (!queue->Add(band)) return;
    cvSet(dist, cvScalar(0), band);

    // The negated test also sends NaN to 1, and the cast sees only values that fit. Range 0.5
    // gives 1, 2.5 gives 2 and 250 gives 100.
    const int radius = !(rounded >= 1.0) ? 1 : (rounded > 100.0 ? 100 : (int)rounded);
    // Depth ignores the channel count, so 8-bit images with 1 and 3 channels share one
    // instantiation.
    const int depth = CV_MAT_DEPTH(output->type);

    if (flags == kTelea)
    {
        // Must precede the fill, since it derives its area from the untouched state. It marches on
        // its own queue, leaving the band seeds in this one, and writes its results into the
        // shared dist.
        if (!MarchOutward(state, band, dist, radius)) return;
        switch (depth)
        {
        case CV_8U: icvTeleaInpaintFMM<unsigned char>(state, dist, output, radius, queue); break;
        case CV_16U: icvTeleaInpaintFMM<unsigned short>(state, dist, output, radius, queue); break;
        case CV_16S: icvTeleaInpaintFMM<short>(state, dist, output, radius, queue); break;
        case CV_32F: icvTeleaInpaintFMM<float>(state, dist, output, radius, queue); break;
        default: break;
        }
    }
    else if (flags == kNavierStokes)
    {
        switch (depth)
        {
        case CV_8U: icvNSInpaintFMM<unsigned char>(state, dist, output, radius, queue); break;
        case CV_16U: icvNSInpaintFMM<unsigned short>(state, dist, output, radius, queue); break;
        case CV_16S: icvNSInpaintFMM<short>(state, dist, output, radius, queue); break;
        case CV_32F: icvNSInpaintFMM<float>(state, dist, output, radius, queue); break;
        default: break;
        }
    }
    else
    {
        // Reached only with a non-empty mask, and output already holds the copy of the source by
        // then.
        Raise(cv::Error::StsBadArg, "The flags argument must be one of CV_INPAINT_TELEA or CV_INPAINT_NS", __LINE__);
    }
}
}
