// One hotkey dictation as a user makes it: another application's text field
// has the focus, the hotkey (right Ctrl alone) is pressed, a sentence is
// spoken into the virtual microphone, the hotkey is pressed again; the
// sentence lands in that field, a record of origin dictation is saved, and
// the indicator comes and goes without ever taking the focus. In either
// interface language: the system recognizer hears English in both.
// And a live session and a dictation whose engine fails to start end at
// once, saying why.
#include "dictation_rig.h"
#include "Lodra/core/error_text.h"
#include "Lodra/records/record_library.h"
#include "support/test_env.h"

#include <QGuiApplication>
#include <QQuickView>

// Xlib last: its macros clash with Qt's headers.
#include "x11_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace lodra;
using namespace lodra::test;

namespace {

constexpr unsigned rCtrl = 105;

bool pulseUp()
{
    const char* up = std::getenv("LODRA_TEST_PULSE");
    return up && std::string(up) == "1";
}

class DictationEndToEnd : public testing::TestWithParam<UILanguage> {};

INSTANTIATE_TEST_SUITE_P(InterfaceLanguages, DictationEndToEnd, testing::Values(UILanguage::en, UILanguage::zh),
                         [](const auto& info) { return info.param == UILanguage::en ? "English" : "Chinese"; });

TEST_P(DictationEndToEnd, SpokenSentenceIsPastedIntoTheFocusedFieldAndSaved)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(pulseUp(), "the test harness's PulseAudio server with the virtual microphone");
    const auto audio = fixturesDir() / "audio";
    std::ifstream sentenceFile(audio / "speech.txt");
    const QString sentence = QString::fromStdString({std::istreambuf_iterator<char>(sentenceFile), {}});
    ASSERT_FALSE(sentence.isEmpty());
    const UILanguage language = GetParam();
    const L10n& t = L10n::of(language);

    UserKeyboard user;
    PasteTarget target;
    ASSERT_TRUE(target.focus(user.display()));

    TempDir dir;
    const QDateTime savedAt(QDate(2026, 3, 10), QTime(14, 5, 0));
    DictationRig rig(dir.path(), DictationRig::Options{[savedAt] { return savedAt; }, language});
    AppStore& store = *rig.store;
    ASSERT_TRUE(store.dictation()->axTrusted()) << "the X server offers XInput2 and XTest";
    ASSERT_TRUE(rig.controller);

    // Whether the indicator ever took the keyboard, sampled all along.
    bool focusTaken = false;
    auto watch = [&] {
        if (QGuiApplication::focusWindow() != nullptr)
            focusTaken = true;
        if (auto* overlay = rig.overlay(); overlay && overlay->panel() && overlay->panel()->isActive())
            focusTaken = true;
    };

    user.tap(rCtrl);
    ASSERT_TRUE(waitUntil([&] {
        watch();
        return rig.engine->levels > 0;
    }, 10000)) << "the first press starts the engine";
    ASSERT_TRUE(rig.overlay() && rig.overlay()->panel());
    EXPECT_TRUE(rig.overlay()->panel()->isVisible());
    EXPECT_EQ(rig.overlay()->model().phase(), IndicatorPhase::recording);

    ASSERT_TRUE(playIntoMicrophone(QString::fromStdString((audio / "speech.wav").string())));
    ASSERT_TRUE(waitUntil([&] {
        watch();
        return !rig.engine->finals.isEmpty();
    }, 15000)) << "the sentence is recognised";

    user.tap(rCtrl);
    ASSERT_TRUE(waitUntil([&] {
        watch();
        return target.text() == sentence;
    }, 15000)) << "pasted: " << target.text().toStdString()
                << "; engine errors: " << rig.engine->errors.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(rig.engine->starts, 1);
    EXPECT_TRUE(rig.engine->errors.isEmpty());
    EXPECT_TRUE(rig.engine->finishedAt.has_value());
    EXPECT_EQ(rig.overlay()->model().phase(), IndicatorPhase::success);

    // The record, first among the dictations.
    const QList<TranscriptRecord> dictations = store.records()->dictationRecords();
    ASSERT_EQ(dictations.size(), 1);
    const TranscriptRecord& saved = dictations.front();
    EXPECT_EQ(saved.origin, RecordOrigin::dictation);
    EXPECT_EQ(saved.title, t.dictationFile + QStringLiteral(" \u00B7 ") + t.today + QStringLiteral(" 14:05"));
    ASSERT_EQ(saved.segments.size(), 1);
    EXPECT_EQ(saved.segments.front().text, sentence);
    EXPECT_FALSE(saved.audioFile.has_value());
    EXPECT_GE(saved.duration, 1);
    EXPECT_EQ(store.records()->dictation()->count(), 1);

    // The success flash goes after a second; the field kept the focus.
    EXPECT_TRUE(waitUntil([&] {
        watch();
        return !rig.overlay()->panel()->isVisible();
    }, 5000));
    EXPECT_FALSE(focusTaken) << "the indicator took the keyboard";
    settle(200);
    EXPECT_EQ(target.text(), sentence) << "nothing else was typed";
}

TEST(EngineFailsToStart, ALiveSessionAndADictationEndAtOnceWithTheFailuresText)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(pulseUp(), "the test harness's PulseAudio server with the virtual microphone");
    TempDir dir;
    // The system recognizer without its model: it fails as it starts.
    DictationRig rig(dir.path(), DictationRig::Options{{}, UILanguage::zh, dir.path() / "no-model"});
    AppStore& store = *rig.store;
    const QString expected = L10n::zh().toastEngineError(
        errorText(std::make_exception_ptr(nerova::TranscriptionError::unavailable()), UILanguage::zh));
    QStringList toasts;
    QObject::connect(store.toaster(), &Toaster::changed, [&] {
        if (store.toaster()->visible())
            toasts.append(store.toaster()->text());
    });

    store.live()->toggleRecording();
    ASSERT_TRUE(store.live()->recording());
    ASSERT_TRUE(waitUntil([&] { return !store.live()->recording(); }, 10000))
        << "the live session whose engine failed is still on screen";
    EXPECT_TRUE(store.live()->isLiveIdle());
    EXPECT_EQ(toasts, QStringList{expected});
    EXPECT_EQ(store.records()->count(), 0);

    toasts.clear();
    store.dictation()->handleHotkeyTrigger();
    ASSERT_TRUE(rig.controller);
    EXPECT_EQ(rig.controller->phase(), LiveDictationController::Phase::recording);
    ASSERT_TRUE(waitUntil([&] { return rig.controller->phase() == LiveDictationController::Phase::idle; }, 10000))
        << "the dictation whose engine failed did not end";
    ASSERT_TRUE(rig.overlay());
    EXPECT_EQ(rig.overlay()->model().phase(), IndicatorPhase::failure);
    EXPECT_EQ(toasts, QStringList{expected}) << "the reason";
    EXPECT_EQ(store.records()->count(), 0);
}

} // namespace
