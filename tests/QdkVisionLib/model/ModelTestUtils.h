#ifndef QDK_TESTS_VISION_MODEL_UTILS_H
#define QDK_TESTS_VISION_MODEL_UTILS_H

#include <Qo/QoException.h>
#include <kApi/kObject.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace model_test
{
// Runs f and checks that it throws Qo::Exception with this status, source path and function.
template <typename F>
::testing::AssertionResult ThrowsQo(F&& f, int status, const char* file, const char* function)
{
    try
    {
        f();
    }
    catch (const Qo::Exception& e)
    {
        if (e.Status() == status && std::string(e.File()) == file && std::string(e.Function()) == function)
        {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "threw status " << e.Status() << " from " << e.File() << " / "
                                             << e.Function() << ", expected " << status << " from " << file
                                             << " / " << function;
    }
    catch (const std::exception& e)
    {
        return ::testing::AssertionFailure() << "threw another exception: " << e.what();
    }
    return ::testing::AssertionFailure() << "did not throw";
}

// Live platform objects; the process-wide allocators, made on first use, are made first.
inline kSize LiveObjects()
{
    kAlloc_System();
    kAlloc_App();
    return kObject_LiveCount();
}

inline bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// Disarms every injected fault when the test leaves the scope.
struct FaultScope
{
    FaultScope() { kFault_Reset(); }
    ~FaultScope() { kFault_Reset(); }
};
}

#endif
