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
constexpr double kFramesPerSecond = 100.0; // PocketSphinx's default frame rate
constexpr size_t kPartialEverySamples = 1600;
constexpr size_t kMaxWordlessUtteranceSamples = 60 * 16000;

struct DecoderFreer {
    void operator()(ps_decoder_t* ps) const { ps_free(ps); }
};
using DecoderPtr = std::unique_ptr<ps_decoder_t, DecoderFreer>;

// A decoder and what it needs to start a stream as if it were new.
// PocketSphinx keeps a stream's noise estimate and its running cepstral mean
// (the channel's level) from one utterance to the next, on purpose; across
// streams that would let one recording colour the next one's words.
struct PooledDecoder {
    DecoderPtr ps;
    std::vector<mfcc_t> initialCepstralMean;

    // The state a freshly created decoder has: new noise and silence
    // statistics, and the model's initial cepstral mean with no frames
    // counted into it.
    void resetForStream()
    {
        if (ps_start_stream(ps.get()) < 0)
            throw TranscriptionError::backend(ErrorReason::systemRecognitionStartFailed, "ps_start_stream failed");
        feat_t* feat = ps_get_feat(ps.get());
        cmn_t* cmn = feat ? feat->cmn_struct : nullptr;
        if (cmn == nullptr || initialCepstralMean.size() != static_cast<size_t>(cmn->veclen))
            return;
        std::copy(initialCepstralMean.begin(), initialCepstralMean.end(), cmn->cmn_mean);
        std::fill(cmn->sum, cmn->sum + cmn->veclen, mfcc_t{});
        cmn->nframe = 0;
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
        if (feat_t* feat = ps_get_feat(pooled.ps.get()); feat && feat->cmn_struct) {
            const cmn_t* cmn = feat->cmn_struct;
            pooled.initialCepstralMean.assign(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
        }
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
class SpeechSession {
public:
    SpeechSession(ps_decoder_t* ps, const TranscriptionOptions& options, const Sender<TranscriptionEvent>& out)
        : ps_(ps)
        , options_(options)
        , out_(out)
    {
    }

    void run(AudioStream& audio)
    {
        startUtterance();
        while (auto chunk = nextChunk(audio, out_.stopToken())) {
            if (chunk->samples.empty())
                continue;
            feed(chunk->samples);
            const bool inSpeech = ps_get_in_speech(ps_) != 0;
            if (inSpeech && options_.partialResults && fed_ - lastPartialCheck_ >= kPartialEverySamples) {
                lastPartialCheck_ = fed_;
                publishPartial(hypothesis(ps_));
            }
            if (wasInSpeech_ && !inSpeech) {
                // The voice detector heard speech stop. An utterance that has
                // recognized nothing yet goes on (ending it would teach the
                // decoder's feature normalisation the level of silence and
                // cost the next words), but not without limit, so a long
                // stretch of noise cannot grow the decoder's tables forever.
                const bool heardWords = !lastPartial_.empty() || !hypothesis(ps_).empty();
                if (heardWords || fed_ - uttStart_ > kMaxWordlessUtteranceSamples) {
                    finishUtterance();
                    startUtterance();
                }
            }
            wasInSpeech_ = inSpeech;
        }
        if (out_.isCancelled()) {
            ps_end_utt(ps_);
            return;
        }
        finishUtterance();
    }

private:
    void startUtterance()
    {
        if (ps_start_utt(ps_) < 0)
            throw TranscriptionError::backend(ErrorReason::systemRecognitionStartFailed, "ps_start_utt failed");
        uttStart_ = fed_;
        lastPartial_.clear();
    }

    void feed(const std::vector<float>& samples)
    {
        pcm_.resize(samples.size());
        std::transform(samples.begin(), samples.end(), pcm_.begin(), [](float v) {
            return static_cast<int16>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        });
        if (ps_process_raw(ps_, pcm_.data(), pcm_.size(), FALSE, FALSE) < 0)
            throw TranscriptionError::backend(ErrorReason::systemRecognitionProcessFailed, "ps_process_raw failed");
        fed_ += samples.size();
    }

    void publishPartial(const std::string& text)
    {
        if (text == lastPartial_)
            return;
        lastPartial_ = text;
        out_.send(TranscriptionEvent::partial({text, {}, options_.locale}));
    }

    void finishUtterance()
    {
        if (ps_end_utt(ps_) < 0)
            throw TranscriptionError::backend(ErrorReason::systemRecognitionEndFailed, "ps_end_utt failed");
        std::string text = hypothesis(ps_);
        std::vector<TranscriptionSegment> segments;
        if (!text.empty())
            segments = wordSegments();
        else
            text = lastPartial_; // the last hypothesis heard: keep it rather than lose it
        lastPartial_.clear();
        if (!text.empty())
            out_.send(TranscriptionEvent::final({std::move(text), std::move(segments), options_.locale}));
    }

    // The final hypothesis's words. PocketSphinx's frame numbers skip the
    // stretches its voice detector dropped, so times are counted back from
    // the utterance's last frame, which is the audio fed so far.
    std::vector<TranscriptionSegment> wordSegments() const
    {
        struct Word {
            std::string text;
            int first, last;
            int32 prob;
        };
        std::vector<Word> words;
        int lastFrame = -1;
        for (ps_seg_t* seg = ps_seg_iter(ps_); seg != nullptr; seg = ps_seg_next(seg)) {
            int first = 0, last = 0;
            ps_seg_frames(seg, &first, &last);
            lastFrame = std::max(lastFrame, last);
            std::string word = spokenWord(ps_seg_word(seg));
            if (!word.empty())
                words.push_back({std::move(word), first, last, ps_seg_prob(seg, nullptr, nullptr, nullptr)});
        }
        const double endSec = static_cast<double>(fed_) / kRate;
        const double startSec = static_cast<double>(uttStart_) / kRate;
        auto timeOf = [&](int frame) {
            return std::clamp(endSec - (lastFrame + 1 - frame) / kFramesPerSecond, startSec, endSec);
        };
        logmath_t* lmath = ps_get_logmath(ps_);
        std::vector<TranscriptionSegment> segments;
        for (const auto& w : words) {
            TranscriptionSegment s;
            s.id = static_cast<int>(segments.size());
            s.text = w.text;
            s.start = timeOf(w.first);
            s.end = timeOf(w.last + 1);
            s.confidence = static_cast<float>(std::clamp(logmath_exp(lmath, w.prob), 0.0, 1.0));
            segments.push_back(std::move(s));
        }
        return segments;
    }

    ps_decoder_t* ps_;
    const TranscriptionOptions& options_;
    const Sender<TranscriptionEvent>& out_;
    std::vector<int16> pcm_;
    size_t fed_ = 0;
    size_t uttStart_ = 0;
    size_t lastPartialCheck_ = 0;
    bool wasInSpeech_ = false;
    std::string lastPartial_;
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
