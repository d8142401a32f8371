/* Shared helpers of the fit tests. */
#ifndef QDK_TEST_FIT_UTIL_H
#define QDK_TEST_FIT_UTIL_H

#include <Qo/QoException.h>
#include <kApi/kApiDef.h>
#include <kApi/kObject.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

namespace fittest
{
const double kNull = -DBL_MAX;
const double kPi = 3.14159265358979323846;
const char* const kPath = "QdkVisionLib/Fitting/Fit";

inline kPoint64f K(double x, double y) { return {x, y}; }
inline kPoint3d64f K3(double x, double y, double z) { return {x, y, z}; }

/* Runs `body`, which must throw a Qo::Exception of this file with the status and function. */
inline void ExpectThrow(const std::function<void()>& body, int status, const char* function)
{
    try
    {
        body();
        ADD_FAILURE() << "no exception, expected status " << status << " from " << function;
    }
    catch (const Qo::Exception& e)
    {
        EXPECT_EQ(status, e.Status()) << e.what();
        EXPECT_STREQ(kPath, e.File());
        EXPECT_STREQ(function, e.Function());
    }
}

/* Platform objects alive around a scope must balance. */
class LiveObjects
{
public:
    LiveObjects() : _before((Warm(), kObject_LiveCount())) {}
    kSize Before() const { return _before; }
    void ExpectBalanced() const { EXPECT_EQ(_before, kObject_LiveCount()); }

private:
    /* The process allocators are objects made on first use; make them before counting. */
    static void Warm()
    {
        kAlloc_App();
        kAlloc_System();
    }

    kSize _before;
};
}

#endif
