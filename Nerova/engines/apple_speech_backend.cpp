#include "Nerova/engines/apple_speech_backend.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <vector>

#ifndef LODRA_POCKETSPHINX_MODEL_DIR
#define LODRA_POCKETSPHINX_MODEL_DIR "/usr/share/pocketsphinx/model/en-us"
#endif

namespace nerova {
namespace {

constexpr double kRate = 16000.0;
constexpr size_t kPartialEverySamples = 1600;
// The recognizer reads the stream in blocks of this many samples (128 ms),
// counted from the stream's first sample, and its voice detector is asked
// after each one whether speech stopped: the blocks PocketSphinx's own
// continuous recognizer reads a file in, so utterances and word times come
// out as its own tool gives them. (Its detector places the start of an
// utterance a little differently for other block sizes: by up to 0.1 s for
// single frames.)
constexpr size_t kBlockSamples = 2048;

struct DecoderFreer {
    void operator()(ps_decoder_t* ps) const { ps_free(ps); }
};
using DecoderPtr = std::unique_ptr<ps_decoder_t, DecoderFreer>;

// The decoder's running cepstral mean (the channel's level), which
// PocketSphinx carries from one utterance to the next.
struct CepstralMean {
    std::vector<mfcc_t> mean;
    std::vector<mfcc_t> sum;
    int32 frames = 0;

    static cmn_t* of(ps_decoder_t* ps)
    {
        feat_t* feat = ps_get_feat(ps);
        return feat ? feat->cmn_struct : nullptr;
    }
    static CepstralMean read(ps_decoder_t* ps)
    {
        CepstralMean state;
        if (const cmn_t* cmn = of(ps)) {
            state.mean.assign(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
            state.sum.assign(cmn->sum, cmn->sum + cmn->veclen);
            state.frames = cmn->nframe;
        }
        return state;
    }
    void restore(ps_decoder_t* ps) const
    {
        cmn_t* cmn = of(ps);
        if (cmn == nullptr || mean.size() != static_cast<size_t>(cmn->veclen) || sum.size() != mean.size())
            return;
        std::copy(mean.begin(), mean.end(), cmn->cmn_mean);
        std::copy(sum.begin(), sum.end(), cmn->sum);
        cmn->nframe = frames;
    }
};

// A decoder and what it needs to start a stream as if it were new.
// PocketSphinx keeps a stream's noise estimate and its running cepstral mean
// from one utterance to the next, on purpose; across streams that would let
// one recording colour the next one's words.
struct PooledDecoder {
    DecoderPtr ps;
    CepstralMean initialCepstralMean; // the model's, with no frames counted in

    // The state a freshly created decoder has: new noise and silence
    // statistics, frames counted from 0 again, and the model's initial
    // cepstral mean.
    void resetForStream()
    {
        if (ps_start_stream(ps.get()) < 0)
            throw TranscriptionError::backend(ErrorReason::systemRecognitionStartFailed, "ps_start_stream failed");
        initialCepstralMean.restore(ps.get());
    }
};

// A word of the segmentation, or a filler ("<s>", "<sil>", "[NOISE]", "++UH++")
// that is not shown. Alternate pronunciations "read(2)" become "read".
std::string spokenWord(const char* raw)
{
    if (raw == nullptr || raw[0] == '<' || raw[0] == '[' || raw[0] == '+')
        return {};
    std::string word = raw;
    if (auto paren = word.find('('); paren != std::string::npos && paren > 0 && word.back() == ')')
        word.erase(paren);
    return word;
}

std::string hypothesis(ps_decoder_t* ps)
{
    int32 score = 0;
    const char* hyp = ps_get_hyp(ps, &score);
    return hyp ? hyp : "";
}

} // namespace

class AppleSpeechBackend::DecoderPool {
public:
    explicit DecoderPool(Config config)
        : config_(std::move(config))
    {
    }

    // A decoder for one stream, returned to the pool when the lease ends.
    class Lease {
    public:
        Lease(std::shared_ptr<DecoderPool> pool, PooledDecoder decoder)
            : pool_(std::move(pool))
            , decoder_(std::move(decoder))
        {
        }
        Lease(Lease&&) = default;
        ~Lease()
        {
            if (pool_ && decoder_.ps)
                pool_->giveBack(std::move(decoder_));
        }
        [[nodiscard]] ps_decoder_t* get() const { return decoder_.ps.get(); }
        // Frees the decoder instead of keeping it: after a failure its state
        // cannot be trusted.
        void discard() { decoder_.ps.reset(); }

    private:
        std::shared_ptr<DecoderPool> pool_;
        PooledDecoder decoder_;
    };

    // A decoder in the state of a new one, reused when one is idle.
    static Lease acquire(const std::shared_ptr<DecoderPool>& pool)
    {
        PooledDecoder decoder;
        {
            std::lock_guard lock(pool->mutex_);
            if (!pool->idle_.empty()) {
                decoder = std::move(pool->idle_.back());
                pool->idle_.pop_back();
            }
        }
        if (!decoder.ps)
            decoder = pool->create();
        decoder.resetForStream();
        return {pool, std::move(decoder)};
    }

private:
    PooledDecoder create() const
    {
        namespace fs = std::filesystem;
        const fs::path hmm = config_.modelDir / "en-us";
        const fs::path lm = config_.modelDir / "en-us.lm.bin";
        const fs::path dict = config_.modelDir / "cmudict-en-us.dict";
        std::error_code ec;
        if (!fs::is_directory(hmm, ec) || !fs::is_regular_file(dict, ec)
            || (config_.jsgfGrammar.empty() && !fs::is_regular_file(lm, ec)))
            throw TranscriptionError::unavailable();

        cmd_ln_t* args = config_.jsgfGrammar.empty()
            ? cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                          "-logfn", "/dev/null", nullptr)
            : cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(), "-logfn",
                          "/dev/null", nullptr);
        if (args == nullptr)
            throw TranscriptionError::backend(ErrorReason::systemRecognizerInvalidConfig, "pocketsphinx rejected the configuration");
        DecoderPtr decoder(ps_init(args));
        cmd_ln_free_r(args); // the decoder keeps its own reference
        if (!decoder)
            throw TranscriptionError::backend(ErrorReason::systemRecognizerModelMissing, "ps_init failed for " + hmm.string());
        if (!config_.jsgfGrammar.empty()) {
            if (ps_set_jsgf_string(decoder.get(), "grammar", config_.jsgfGrammar.c_str()) < 0
                || ps_set_search(decoder.get(), "grammar") < 0)
                throw TranscriptionError::backend(ErrorReason::systemRecognizerGrammarFailed, "cannot load the grammar");
        }
        PooledDecoder pooled{std::move(decoder), {}};
        pooled.initialCepstralMean = CepstralMean::read(pooled.ps.get());
        pooled.initialCepstralMean.sum.assign(pooled.initialCepstralMean.mean.size(), mfcc_t{});
        pooled.initialCepstralMean.frames = 0;
        return pooled;
    }

    void giveBack(PooledDecoder decoder)
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(decoder));
    }

    const Config config_;
    std::mutex mutex_;
    std::vector<PooledDecoder> idle_;
};

namespace {

// One stream's run over one decoder. Lives on the stream's thread.
//
// The audio goes to the recognizer in blocks of kBlockSamples, whatever the
// size of the chunks it arrives in; after each block the voice detector is
// asked whether speech stopped. So the utterances, their words and their
// times are the same for a microphone's 40-ms chunks as for a file's
// one-second ones.
class SpeechSession {
public:
    SpeechSession(ps_decoder_t* ps, const TranscriptionOptions& options, const Sender<TranscriptionEvent>& out)
        : ps_(ps)
        , options_(options)
        , out_(out)
    {
        const long frameRate = cmd_ln_int32_r(ps_get_config(ps), "-frate");
        framesPerSecond_ = frameRate > 0 ? static_cast<double>(frameRate) : 100.0;
    }

    void run(AudioStream& audio)
    {
        startUtterance();
        while (auto chunk = nextChunk(audio, out_.stopToken())) {
            if (chunk->samples.empty())
                continue;
            append(chunk->samples);
            size_t at = 0;
            for (; pending_.size() - at >= kBlockSamples; at += kBlockSamples) {
                feed(pending_.data() + at, kBlockSamples);
                afterBlock();
            }
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
        }
        if (out_.isCancelled()) {
            ps_end_utt(ps_);
            return;
        }
        if (!pending_.empty())
            feed(pending_.data(), pending_.size());
        pending_.clear();
        finishUtterance();
    }

private:
    void startUtterance()
    {
        meanBefore_ = CepstralMean::read(ps_);
        if (ps_start_utt(ps_) < 0)
            throw TranscriptionError::backend(ErrorReason::systemRecognitionStartFailed, "ps_start_utt failed");
        lastPartial_.clear();
        lastPartialSegments_.clear();
    }

    void append(const std::vector<float>& samples)
    {
        const size_t before = pending_.size();
        pending_.resize(before + samples.size());
        std::transform(samples.begin(), samples.end(), pending_.begin() + static_cast<std::ptrdiff_t>(before),
                       [](float v) { return static_cast<int16>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); });
    }

    void feed(const int16* samples, size_t count)
    {
        if (ps_process_raw(ps_, samples, count, FALSE, FALSE) < 0)
            throw TranscriptionError::backend(ErrorReason::systemRecognitionProcessFailed, "ps_process_raw failed");
        fed_ += count;
    }

    void afterBlock()
    {
        const bool inSpeech = ps_get_in_speech(ps_) != 0;
        if (inSpeech && options_.partialResults && fed_ - lastPartialCheck_ >= kPartialEverySamples) {
            lastPartialCheck_ = fed_;
            publishPartial();
        }
        if (wasInSpeech_ && !inSpeech) {
            // The voice detector heard speech stop: the utterance ends here,
            // as PocketSphinx's own tools end theirs, so that each one holds
            // one stretch of speech (its frames are counted from where that
            // stretch began).
            if (!finishUtterance()) {
                // Nothing was recognized (a cough, a door): the channel level
                // stays what speech taught it, not what this noise would.
                meanBefore_.restore(ps_);
            }
            startUtterance();
        }
        wasInSpeech_ = inSpeech;
    }

    void publishPartial()
    {
        std::string text = hypothesis(ps_);
        if (text == lastPartial_)
            return;
        lastPartial_ = text;
        lastPartialSegments_ = text.empty() ? std::vector<TranscriptionSegment>{} : wordSegments();
        out_.send(TranscriptionEvent::partial({std::move(text), lastPartialSegments_, options_.locale}));
    }

    // Ends the utterance and sends its final; false when it had no words.
    bool finishUtterance()
    {
        if (ps_end_utt(ps_) < 0)
            throw TranscriptionError::backend(ErrorReason::systemRecognitionEndFailed, "ps_end_utt failed");
        std::string text = hypothesis(ps_);
        std::vector<TranscriptionSegment> segments;
        if (!text.empty()) {
            segments = wordSegments();
        } else {
            // The last hypothesis heard: keep it rather than lose it.
            text = lastPartial_;
            segments = lastPartialSegments_;
        }
        lastPartial_.clear();
        lastPartialSegments_.clear();
        if (text.empty())
            return false;
        out_.send(TranscriptionEvent::final({std::move(text), std::move(segments), options_.locale}));
        return true;
    }

    // The current hypothesis's words, timed by the recognizer's own frame
    // numbers, which count from the first sample of the stream.
    std::vector<TranscriptionSegment> wordSegments() const
    {
        const double fedSec = static_cast<double>(fed_) / kRate;
        auto timeOf = [&](int frame) { return std::clamp(frame / framesPerSecond_, 0.0, fedSec); };
        logmath_t* lmath = ps_get_logmath(ps_);
        std::vector<TranscriptionSegment> segments;
        for (ps_seg_t* seg = ps_seg_iter(ps_); seg != nullptr; seg = ps_seg_next(seg)) {
            std::string word = spokenWord(ps_seg_word(seg));
            if (word.empty())
                continue;
            int first = 0, last = 0;
            ps_seg_frames(seg, &first, &last);
            TranscriptionSegment s;
            s.id = static_cast<int>(segments.size());
            s.text = std::move(word);
            s.start = timeOf(first);
            s.end = timeOf(last + 1);
            const int32 prob = ps_seg_prob(seg, nullptr, nullptr, nullptr);
            s.confidence = static_cast<float>(std::clamp(logmath_exp(lmath, prob), 0.0, 1.0));
            segments.push_back(std::move(s));
        }
        return segments;
    }

    ps_decoder_t* ps_;
    const TranscriptionOptions& options_;
    const Sender<TranscriptionEvent>& out_;
    double framesPerSecond_ = 100.0; // the recognizer's "-frate"
    std::vector<int16> pending_;     // received samples short of a whole block
    size_t fed_ = 0;
    size_t lastPartialCheck_ = 0;
    bool wasInSpeech_ = false;
    std::string lastPartial_;
    std::vector<TranscriptionSegment> lastPartialSegments_;
    CepstralMean meanBefore_; // at the start of the current utterance
};

} // namespace

AppleSpeechBackend::AppleSpeechBackend()
    : AppleSpeechBackend(Config{})
{
}

AppleSpeechBackend::AppleSpeechBackend(Config config)
    : pool_(std::make_shared<DecoderPool>(std::move(config)))
{
}

AppleSpeechBackend::~AppleSpeechBackend() = default;

std::filesystem::path AppleSpeechBackend::defaultModelDir()
{
    return LODRA_POCKETSPHINX_MODEL_DIR;
}

bool AppleSpeechBackend::supportsLocale(const std::string& locale)
{
    std::string lower;
    for (char c : locale)
        lower += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "en-us" || lower == "en";
}

EventStream AppleSpeechBackend::transcribe(AudioStream audio, const TranscriptionOptions& options)
{
    return spawnStream<TranscriptionEvent>(
        [pool = pool_, options, audio = std::move(audio)](const Sender<TranscriptionEvent>& out) mutable {
            if (!supportsLocale(options.locale))
                throw TranscriptionError::unavailable();
            auto lease = DecoderPool::acquire(pool);
            SpeechSession session(lease.get(), options, out);
            try {
                session.run(audio);
            } catch (...) {
                lease.discard();
                throw;
            }
        });
}

} // namespace nerova
