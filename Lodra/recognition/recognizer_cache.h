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
    explicit RecognizerCache(RecognizerMaker make);
    ~RecognizerCache();
    RecognizerCache(const RecognizerCache&) = delete;
    RecognizerCache& operator=(const RecognizerCache&) = delete;

    // The kept recognizer when it was made for an equal request; else the
    // kept one is let go (also when making the new one then throws or gives
    // null) and a new one made and kept. The system recognizer is made anew
    // for every use and leaves the kept one as it is. Throws the reason a
    // recognizer cannot be made.
    Recognizer get(const RecognizerRequest& request);
    // Lets the kept recognizer go.
    void release();
    // The request the kept recognizer was made for; none when none is kept.
    [[nodiscard]] const std::optional<RecognizerRequest>& keptRequest() const { return keptRequest_; }

private:
    RecognizerMaker make_;
    Recognizer kept_;
    std::optional<RecognizerRequest> keptRequest_;
};

} // namespace lodra
