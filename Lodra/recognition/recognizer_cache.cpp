#include "Lodra/recognition/recognizer_cache.h"

#include "Lodra/core/background.h"

namespace lodra {

RecognizerCache::RecognizerCache(RecognizerMaker make)
    : make_(std::move(make))
{
}

RecognizerCache::~RecognizerCache()
{
    release();
}

Recognizer RecognizerCache::get(const RecognizerRequest& request)
{
    // Never kept: the kept one stays for the next use of its model.
    if (request.modelID == systemRecognizerID)
        return make_ ? make_(request) : nullptr;
    if (kept_ && keptRequest_ == request)
        return kept_;
    release();
    Recognizer made = make_ ? make_(request) : nullptr;
    if (made) {
        kept_ = made;
        keptRequest_ = request;
    }
    return made;
}

void RecognizerCache::release()
{
    keptRequest_.reset();
    if (kept_)
        dropInBackground(std::move(kept_), AfterDrop::releaseMemory);
    kept_.reset();
}

} // namespace lodra
