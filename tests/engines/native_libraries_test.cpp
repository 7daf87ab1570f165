#include "Nerova/engines/native_versions.h"

#include <gtest/gtest.h>

TEST(NativeLibraries, WhisperCppLoadsAndDescribesItsBuild)
{
    const auto info = nerova::whisperSystemInfo();
    EXPECT_NE(info.find("AVX2 = 1"), std::string::npos) << info;
}

TEST(NativeLibraries, SherpaOnnxIsThePinnedRelease)
{
    EXPECT_EQ(nerova::sherpaOnnxVersion(), "1.13.4");
}
