#include "Lodra/recognition/recognizer_cache.h"

#include "Lodra/core/background.h"

namespace lodra {

RecognizerCache::RecognizerCache(RecognizerMaker make, SystemRecognizer system)
    : make_(std::move(make))
    , system_(system)
{
}

RecognizerCache::~RecognizerCache()
{
    release();
}

Recognizer RecognizerCache::get(const RecognizerRequest& request)
{
    if (kept_ && keptRequest_ == request)
        return kept_;
    Recognizer made = make_ ? make_(request) : nullptr;
    if (!made || (request.modelID == systemRecognizerID && system_ == SystemRecognizer::madeEachUse))
        return made;
    release();
    kept_ = made;
    keptRequest_ = request;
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
