/* A private user and platform directory per test, removed afterwards. */
#ifndef SERVICES_FIXTURE_H
#define SERVICES_FIXTURE_H

#include <kApi/kApi.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

/* Points the process-wide user and platform roots at a fresh temporary directory, so "/user/x"
   lands in userDir. A derived class that overrides SetUp or TearDown must call these. */
class SandboxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qdk-services-XXXXXX").string();
        /* mkdtemp replaces the X characters in place, hence the writable buffer; pattern then
           holds the real name. */
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        root = pattern;
        userDir = root + "/user";
        platformDir = root + "/platform";
        ASSERT_EQ(kPath_SetUserRoot(userDir.c_str()), kOK);
        ASSERT_EQ(kPath_SetPlatformRoot(platformDir.c_str()), kOK);
        kFault_Reset();
    }

    void TearDown() override
    {
        kFault_Reset();
        kPath_SetUserRoot(nullptr);
        kPath_SetPlatformRoot(nullptr);
        std::error_code ec;
        /* The error_code form does not throw, so a failed cleanup does not fail the test. */
        std::filesystem::remove_all(root, ec);
    }

    static std::string Slurp(const std::string& hostPath)
    {
        std::ifstream in(hostPath, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    /* Creates the parent directories first, since an ofstream does not. */
    static void Spill(const std::string& hostPath, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
        std::ofstream out(hostPath, std::ios::binary);
        out << bytes;
    }

    std::string root, userDir, platformDir;
};

#endif
