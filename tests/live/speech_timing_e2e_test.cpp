// Where the words are, live and from a file, on one recording of four spoken
// sentences with pauses between them: the application's store with
// PocketSphinx (held to a grammar) as its recognizer, the file job decoded by
// FFmpeg, the live session captured from the harness's virtual microphone
// and its recording read back with FFmpeg. Both routes cut the speech into
// one segment per sentence; each segment's label is the second its sentence
// begins in the audio the record goes with (the file, or the session's
// recording), and a live record lasts as long as its recording.
#include "Lodra/app/app_store.h"
#include "Lodra/live/microphone_live_engine.h"
#include "Lodra/records/elapsed_time.h"
#include "Lodra/records/transcript_export.h"
#include "app/store_fixture.h"
#include "grammar_recognizer.h"
#include "support/decoded_audio.h"
#include "support/spoken_sentences.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

namespace lodra::test {
namespace {

bool pulseUp()
{
    const char* up = std::getenv("LODRA_TEST_PULSE");
    return up && std::string(up) == "1";
}

// Where speech begins after at least half a second of quiet, in seconds
// (10-ms blocks; the virtual microphone is silent between sentences).
std::vector<double> speechOnsets(const std::vector<float>& samples)
{
    constexpr std::size_t block = 160;
    std::vector<double> onsets;
    int quietBlocks = 50;
    for (std::size_t at = 0; at + block <= samples.size(); at += block) {
        double sum = 0;
        for (std::size_t i = at; i < at + block; ++i)
            sum += double(samples[i]) * samples[i];
        const bool loud = std::sqrt(sum / block) > 0.01;
        if (loud && quietBlocks >= 50)
            onsets.push_back(double(at) / 16000.0);
        quietBlocks = loud ? 0 : quietBlocks + 1;
    }
    return onsets;
}

// A label of whole seconds lines up with a time when it is that time's
// second, give or take `slack`.
void expectLabelAt(const QString& label, double seconds, double slack)
{
    const auto shown = static_cast<double>(parseElapsedSeconds(label));
    EXPECT_LE(shown, seconds + slack) << label.toStdString() << " for " << seconds << " s";
    EXPECT_GT(shown + 1, seconds - slack) << label.toStdString() << " for " << seconds << " s";
}

struct Cue {
    double start = 0, end = 0;
    QString text;
};

std::vector<Cue> cuesOf(const QString& srt)
{
    static const QRegularExpression cue(
        QStringLiteral(R"((\d+)\n(\d\d):(\d\d):(\d\d),(\d\d\d) --> (\d\d):(\d\d):(\d\d),(\d\d\d)\n([^\n]*))"));
    auto seconds = [](const QRegularExpressionMatch& m, int from) {
        return m.captured(from).toInt() * 3600 + m.captured(from + 1).toInt() * 60 + m.captured(from + 2).toInt()
            + m.captured(from + 3).toInt() / 1000.0;
    };
    std::vector<Cue> cues;
    for (const auto& m : cue.globalMatch(srt))
        cues.push_back({seconds(m, 2), seconds(m, 6), m.captured(10)});
    return cues;
}

class SpeechTiming : public StoreTest {
protected:
    AppStore& make()
    {
        adjustServices = [](AppServices& s) { s.makeFileRecognizer = [](const RecognizerRequest&) { return grammarRecognizer(); }; };
        adjustOptions = [](AppStoreOptions& o) {
            MicrophoneLiveEngine::Parts parts = MicrophoneLiveEngine::Parts::real();
            parts.recognizers.makeSystemSpeech = grammarRecognizer;
            o.engine = std::make_unique<MicrophoneLiveEngine>(std::move(parts));
        };
        AppStore& s = makeStore();
        s.preferences()->setLanguage(UILanguage::en);
        s.preferences()->setDiarization(false);
        s.preferences()->setSaveAudio(true);
        return s;
    }
};

TEST_F(SpeechTiming, LiveAndFileJobCutTheSameSentencesAndLabelThemWhereTheAudioHasThem)
{
    LODRA_REQUIRE(pulseUp(), "the test harness's PulseAudio server with the virtual microphone");
    const auto sentences = spokenSentences();
    ASSERT_EQ(sentences.size(), 4u);
    AppStore& s = make();
    ASSERT_EQ(s.models()->fileModelID(), systemRecognizerID);
    ASSERT_EQ(s.models()->liveModelID(), systemRecognizerID);

    // The file job.
    s.files()->addFiles({QUrl::fromLocalFile(QString::fromStdString(sentencesAudio().string()))});
    ASSERT_TRUE(waitUntil([&] { return s.records()->records().size() == 1; }, 60000)) << "the file job ended without a record";
    const TranscriptRecord file = s.records()->records().front();

    // The live session: the same speech played into the microphone.
    LiveSession& live = *s.live();
    QUuid attached;
    QObject::connect(&live, &LiveSession::audioAttached, [&](const QUuid& id) { attached = id; });
    live.toggleRecording();
    ASSERT_TRUE(waitUntil([&] { return !live.audioLevels().empty(); }, 10000)) << "no audio from the microphone";
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vmic_sink"),
                                            QString::fromStdString(sentencesAudio().string())});
    ASSERT_TRUE(waitUntil([&] { return live.liveSegments().size() >= sentences.size(); }, 40000))
        << live.liveSegments().size() << " segments live";
    ASSERT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }, 10000));
    live.toggleRecording();
    ASSERT_TRUE(waitUntil([&] { return !live.recording() && !attached.isNull(); }, 30000)) << "no recording kept";
    const TranscriptRecord session = *s.records()->recordById(attached);
    const std::vector<float> recording = decodedAudio(dataRoot() / "Audio" / session.audioFile->toStdString());
    const std::vector<double> onsets = speechOnsets(recording);

    // Row by row: the same sentence from the file and live; the file's label
    // is where it begins in the file (the recognizer's times are checked to
    // 0.1 s on their own), the live one where it begins in the recording.
    ASSERT_EQ(file.segments.size(), sentences.size());
    ASSERT_EQ(session.segments.size(), sentences.size()) << "live and the file job cut the speech alike";
    ASSERT_EQ(onsets.size(), sentences.size()) << "the recording holds the four sentences";
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        SCOPED_TRACE(sentences[i].text);
        EXPECT_EQ(file.segments[i].text.toStdString(), sentences[i].text);
        EXPECT_EQ(session.segments[i].text.toStdString(), sentences[i].text);
        expectLabelAt(file.segments[i].time, sentences[i].start, 0.1);
        expectLabelAt(session.segments[i].time, onsets[i], 0.3);
    }

    // A live record lasts as long as its recording, to the nearest second
    // (give or take the encoder's padding).
    const double recorded = double(recording.size()) / 16000.0;
    EXPECT_NEAR(double(session.duration), recorded, 0.6);

    // The file's subtitles: one cue per sentence, in order, each showing
    // while its sentence begins, none past the end of the audio.
    const double fileLength = double(decodedSamples(sentencesAudio())) / 16000.0;
    const auto cues = cuesOf(s.records()->actions()->srtText(file));
    ASSERT_EQ(cues.size(), sentences.size());
    for (std::size_t i = 0; i < cues.size(); ++i) {
        SCOPED_TRACE(sentences[i].text);
        EXPECT_EQ(cues[i].text.toStdString(), sentences[i].text);
        EXPECT_LE(cues[i].start, sentences[i].start + 0.1);
        EXPECT_GT(cues[i].end, sentences[i].start);
        EXPECT_LE(cues[i].end, std::ceil(fileLength));
    }
}

} // namespace
} // namespace lodra::test
