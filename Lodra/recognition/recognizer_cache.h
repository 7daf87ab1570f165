#pragma once
// The recognizer kept between uses: live sessions and file jobs each keep the
// last one they made, so that consecutive uses of one model load it once and
// a different model never stays loaded beside the new one. Main thread only;
// a recognizer let go is dropped on a background worker (it may free a large
// model as it goes) and the memory it leaves goes back to the system.
#include "Lodra/recognition/recognizer.h"

#include <optional>

namespace lodra {

class RecognizerCache {
public:
    // Whether the system recognizer is kept like the others (file jobs: its
    // decoder is set up once and starts each stream afresh) or made anew for
    // every use, leaving the kept one as it is (live sessions).
    enum class SystemRecognizer { kept, madeEachUse };

    RecognizerCache(RecognizerMaker make, SystemRecognizer system);
    ~RecognizerCache();
    RecognizerCache(const RecognizerCache&) = delete;
    RecognizerCache& operator=(const RecognizerCache&) = delete;

    // The kept recognizer when it was made for an equal request; else a new
    // one, which is kept in place of the kept one (let go then). Null when the
    // model has no folder; a null, and a recognizer that cannot be made (this
    // throws its reason), leave the kept one as it is.
    Recognizer get(const RecognizerRequest& request);
    // Lets the kept recognizer go.
    void release();
    // The request the kept recognizer was made for; none when none is kept.
    [[nodiscard]] const std::optional<RecognizerRequest>& keptRequest() const { return keptRequest_; }

private:
    RecognizerMaker make_;
    SystemRecognizer system_;
    Recognizer kept_;
    std::optional<RecognizerRequest> keptRequest_;
};

} // namespace lodra
