#include "Lodra/live/inputs_module/pulse_input_monitor.h"
#include "Lodra/core/app_module.h"
#include "Lodra/live/audio_inputs.h"
#include "Lodra/live/module_input_monitor.h"

#include "support/damaged_module.h"
#include "support/test_env.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lodra;

namespace {

bool pulseUp()
{
    const char* up = std::getenv("LODRA_TEST_PULSE");
    return up && std::string(up) == "1";
}

// Runs a command line of the audio tools; returns its standard output.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(15000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString pactl(const QStringList& arguments)
{
    return run(QStringLiteral("pactl"), arguments);
}

bool serverAnswers()
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The harness's server as the test environment sets it up: the virtual
// microphone "vmic" over the sink "vmic_sink", and the default source.
void startHarnessServer()
{
    const QString log = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse.log");
    QProcess::execute(QStringLiteral("pulseaudio"), {QStringLiteral("-D"), QStringLiteral("--exit-idle-time=-1"),
                                                     QStringLiteral("--disallow-exit"),
                                                     QStringLiteral("--log-target=file:") + log});
    for (int i = 0; i < 200 && !serverAnswers(); ++i)
        QTest::qWait(50);
    pactl({"load-module", "module-null-sink", "sink_name=vmic_sink", "rate=48000"});
    pactl({"load-module", "module-remap-source", "master=vmic_sink.monitor", "source_name=vmic"});
    pactl({"set-default-source", "vmic"});
}

// What the monitor reported, in order.
struct Reports {
    struct Report {
        std::vector<AudioInputDevice> devices;
        std::optional<AudioInputDevice> defaultDevice;
    };
    std::vector<Report> all;

    void attach(AudioInputMonitor& monitor)
    {
        monitor.setOnChange([this](const auto& devices, const auto& defaultDevice) {
            all.push_back({devices, defaultDevice});
        });
    }
    [[nodiscard]] const Report* last() const { return all.empty() ? nullptr : &all.back(); }
    [[nodiscard]] bool lastLists(const QString& sourceName) const
    {
        if (!last())
            return false;
        for (const auto& d : last()->devices)
            if (d.sourceName == sourceName)
                return true;
        return false;
    }
    [[nodiscard]] bool lastDefaultIs(const QString& sourceName) const
    {
        return last() && last()->defaultDevice && last()->defaultDevice->sourceName == sourceName;
    }
};

constexpr int waitMs = 10000;

} // namespace

TEST(PulseAudioInputMonitor, ListsMicrophonesAndFollowsHotPlugAndTheDefault)
{
    LODRA_REQUIRE(pulseUp(), "the test harness's PulseAudio server");
    QString testModule;
    auto restore = qScopeGuard([&] {
        if (!testModule.isEmpty())
            pactl({"unload-module", testModule});
        pactl({"set-default-source", "vmic"});
    });

    PulseAudioInputMonitor monitor;
    Reports reports;
    reports.attach(monitor);
    monitor.refresh(); // before start: nothing to ask yet
    monitor.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.lastLists("vmic"); }, waitMs));
    EXPECT_TRUE(monitor.connected());
    const auto& first = *reports.last();
    for (const auto& device : first.devices) {
        SCOPED_TRACE(device.sourceName.toStdString());
        EXPECT_FALSE(device.sourceName.endsWith(QStringLiteral(".monitor"))) << "an output's monitor is no microphone";
        EXPECT_FALSE(device.name.isEmpty());
    }
    ASSERT_TRUE(first.defaultDevice);
    EXPECT_EQ(first.defaultDevice->sourceName, "vmic");
    EXPECT_EQ(monitor.defaultDevice(), first.defaultDevice);
    EXPECT_EQ(monitor.devices(), first.devices);

    // A microphone appears: listed under its description, not its server name.
    testModule = pactl({"load-module", "module-null-source", "source_name=lodra_test_mic",
                        "description=Lodra_Test_Mic"});
    ASSERT_FALSE(testModule.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.lastLists("lodra_test_mic"); }, waitMs));
    const auto& devices = reports.last()->devices;
    const auto added = std::find_if(devices.begin(), devices.end(),
                                    [](const auto& d) { return d.sourceName == "lodra_test_mic"; });
    EXPECT_EQ(added->name, "Lodra_Test_Mic");

    // The default changed elsewhere is followed without a refresh() call.
    pactl({"set-default-source", "lodra_test_mic"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.lastDefaultIs("lodra_test_mic"); }, waitMs));
    EXPECT_EQ(reports.last()->defaultDevice->name, "Lodra_Test_Mic");

    // Chosen through the monitor: the server's default changes too.
    monitor.setDefaultSource(QStringLiteral("vmic"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.lastDefaultIs("vmic"); }, waitMs));
    EXPECT_EQ(pactl({"get-default-source"}), "vmic");

    // A source the server does not know: refused, the default stays.
    const size_t before = reports.all.size();
    monitor.setDefaultSource(QStringLiteral("no_such_source"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.all.size() > before; }, waitMs));
    EXPECT_TRUE(reports.lastDefaultIs("vmic"));

    // Unplugged: gone from the list.
    pactl({"unload-module", testModule});
    testModule.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.last() && !reports.lastLists("lodra_test_mic"); }, waitMs));
    EXPECT_TRUE(reports.lastLists("vmic"));
}

TEST(PulseAudioInputMonitor, EmptiesWhenTheServerGoesAndReconnectsWhenItReturns)
{
    LODRA_REQUIRE(pulseUp(), "the test harness's PulseAudio server");
    auto restore = qScopeGuard([] {
        if (!serverAnswers())
            startHarnessServer();
    });

    PulseAudioInputMonitor monitor;
    Reports reports;
    reports.attach(monitor);
    monitor.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.lastDefaultIs("vmic"); }, waitMs));

    QProcess::execute(QStringLiteral("pulseaudio"), {QStringLiteral("-k")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return reports.last() && reports.last()->devices.empty() && !reports.last()->defaultDevice; }, waitMs));
    EXPECT_TRUE(monitor.devices().empty());
    EXPECT_FALSE(monitor.connected());

    startHarnessServer();
    ASSERT_TRUE(serverAnswers());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.lastDefaultIs("vmic"); }, waitMs));
    EXPECT_TRUE(monitor.connected());
}

// The program's monitor: the module is opened once module loading may
// begin, and its monitor then reports what the server has, to the handler
// given before; a module that is not there leaves the list empty.
TEST(ModuleAudioInputMonitor, OpensTheModuleWhenModulesMayLoadAndReportsThroughIt)
{
    LODRA_REQUIRE(pulseUp(), "the test harness's PulseAudio server");
    holdModuleLoading();
    auto release = qScopeGuard([] { releaseModuleLoading(); });

    ModuleAudioInputMonitor monitor;
    Reports reports;
    reports.attach(monitor);
    monitor.start();
    monitor.refresh();
    QTest::qWait(300);
    EXPECT_FALSE(monitor.loaded()) << "opened while module loading was held";
    EXPECT_TRUE(monitor.devices().empty());
    EXPECT_TRUE(reports.all.empty());

    release.dismiss();
    releaseModuleLoading();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.lastLists("vmic"); }, waitMs));
    EXPECT_TRUE(monitor.loaded());
    EXPECT_TRUE(reports.lastDefaultIs("vmic"));
    EXPECT_EQ(monitor.devices(), reports.last()->devices);

    ModuleAudioInputMonitor missing("liblodra-no-such-module.so");
    missing.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return missing.listUnavailable(); }, waitMs));
    EXPECT_FALSE(missing.loaded());
    EXPECT_TRUE(missing.devices().empty());
    EXPECT_FALSE(missing.defaultDevice());
    EXPECT_FALSE(monitor.listUnavailable());
}

// The module as a failed install leaves it (a copy in a folder of the
// test's own): the devices' list is unavailable, which is not the same as a
// server without a microphone, though one is there.
TEST(ModuleAudioInputMonitor, ADamagedModuleMakesTheListUnavailable)
{
    LODRA_REQUIRE(pulseUp(), "the test harness's PulseAudio server");
    Toaster toaster(1000);
    Feedback feedback(toaster, nullptr);
    test::TempDir dir;
    for (const auto& c : test::moduleDamages()) {
        SCOPED_TRACE(c.name);
        // One folder per case: a module is opened once per path.
        const std::filesystem::path module = dir / c.name / audioInputsModuleFile;
        test::placeDamagedModule(LODRA_INPUTS_MODULE, module, c.damage);
        const std::string file = module.string();
        AudioInputs inputs(std::make_unique<ModuleAudioInputMonitor>(file.c_str()), feedback);
        EXPECT_FALSE(inputs.listUnavailable()) << "not known before the module was tried";
        ASSERT_TRUE(QTest::qWaitFor([&] { return inputs.listUnavailable(); }, waitMs));
        const auto fault = appModuleFault(file.c_str());
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->fault, c.fault) << fault->detail;
        EXPECT_EQ(fault->file, audioInputsModuleFile);
        // What the screens word: the same fault.
        const auto told = moduleFaultOf(inputs.unavailableFault());
        ASSERT_TRUE(told);
        EXPECT_EQ(told->fault, c.fault);
        EXPECT_EQ(told->file, audioInputsModuleFile);
        EXPECT_TRUE(inputs.devices().empty());
        EXPECT_FALSE(inputs.defaultInput());
    }

    // The module itself, from the build: the server's microphone is listed.
    AudioInputs inputs(std::make_unique<ModuleAudioInputMonitor>(), feedback);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inputs.devices().empty(); }, waitMs));
    EXPECT_FALSE(inputs.listUnavailable());
    EXPECT_TRUE(inputs.unavailableFault().isEmpty());
}
