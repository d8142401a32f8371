/* A 3-D affine transform p' = R * p + T. */
#ifndef QVL_REF_FRAME_H
#define QVL_REF_FRAME_H

#include <QdkVisionLib/Alignment/Anchor.h>

#include <vector>

namespace Qvl
{
class RefFrame
{
public:
    /* Column by column: m0..m2, m3..m5, m6..m8 the columns of R, m9..m11 the translation.
     * x' = m0 x + m3 y + m6 z + m9, y' = m1 x + m4 y + m7 z + m10, z' = m2 x + m5 y + m8 z + m11. */
    double m[12];

    /* All twelve values null: set the identity before use. */
    RefFrame();
    /* The values in storage order. */
    RefFrame(double m0, double m1, double m2, double m3, double m4, double m5,
             double m6, double m7, double m8, double m9, double m10, double m11);

    void SetIdentity();
    /* T += d: the shift acts after the present transform. */
    void Translate(kPoint3d64f d);
    void Translate(double dx, double dy, double dz);
    /* Row i of [R | T] times s_i: the scaling acts after the present transform. */
    void Scale(kPoint3d64f s);

    /* Applies this frame first and b after it. */
    RefFrame operator*(const RefFrame& b) const;
    /* a * b. */
    static RefFrame Mul(const RefFrame& a, const RefFrame& b);

    /* Appends a rotation by angle degrees about axis. Only the quaternion as a whole is
     * normalised, so an axis that is not of unit length changes the effective angle. */
    void Rotate(double angle, kPoint3d64f axis);
    /* p' = Rz(angle) * p + origin. */
    void SetFrame(kPoint3d64f origin, double angle);
    /* p' = Rz(angle) * (p - center) + center, whatever the frame held before. */
    void RotateAroundPoint(kPoint3d64f center, double angle);
    /* RotateAroundPoint about the box centre (x + width/2, y + height/2, z + depth/2) by its zAngle. */
    void Rotate(const Region3d<double>& region);
    /* R = R^T, T = -R^T * T: the inverse when R is a rotation. */
    void InvertOrtho();

    /* The transform of (x, y, 0), z dropped. */
    kPoint64f Apply(kPoint64f p) const;
    kPoint3d64f Apply(kPoint3d64f p) const;
    /* out[i] = Apply(in[i]); in and out may be the same array. */
    void ApplyN(const kPoint3d64f* in, unsigned int count, kPoint3d64f* out) const;
    void ApplyN(const Point3d<double>* in, unsigned int count, Point3d<double>* out) const;

    /* The lengths of the three columns of R. */
    kPoint3d64f GetScale() const;
    /* Column j: 0..2 of R, 3 the translation; any other j gives the null point. */
    kPoint3d64f GetColumn(unsigned int j) const;
    kPoint3d64f GetTranslation() const;

    /* The least-squares planar rigid frame that maps the points of b onto those of a (z passes
     * through). Throws -984 for fewer than two points or unequal sizes, leaving the frame as it was. */
    void SetFrame(const std::vector<kPoint64f>& a, const std::vector<kPoint64f>& b);

    /* Writes the frame into a new kArray1 of k8u at *array: one measured block of the platform
     * serializer (16-bit size) holding the u32 version 1 and m0..m11 as f64. A handle already at
     * *array is overwritten, not released: pass an empty one. Throws -997 for a null `array`. */
    void Serialize(void** array) const;
    /* Reads a frame written by Serialize from size bytes at data (any version is accepted).
     * On failure it throws and the frame keeps its values. */
    void Deserialize(void* data, unsigned int size, void* allocator);
};

/* Declared for tools; stores nothing. */
struct RobotPose
{
    RobotPose(double x, double y, double z, double rx, double ry, double rz);
};
}

#endif
