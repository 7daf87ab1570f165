#pragma once
// Where the screenshot tests keep their pictures: the folder named by
// LODRA_TEST_ARTIFACTS when it is set (scripts/test-env.sh passes it
// through), else the build's own (the test's LODRA_SCREENSHOT_DIR).
#include <QString>
#include <QtGlobal>

namespace lodra::test {

inline QString screenshotFolder(const char* buildFolder)
{
    const QString artifacts = qEnvironmentVariable("LODRA_TEST_ARTIFACTS");
    return artifacts.isEmpty() ? QString::fromUtf8(buildFolder) : artifacts;
}

} // namespace lodra::test

// The folder of this test's screenshots.
#define LODRA_SHOTS_FOLDER() ::lodra::test::screenshotFolder(LODRA_SCREENSHOT_DIR)
