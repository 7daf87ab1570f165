#include "Lodra/records/audio_playback.h"

#include "Lodra/core/app_module.h"
#include "Lodra/records/elapsed_time.h"
#include "Lodra/records/qt_media_player.h"

#include <QPointer>

#include <algorithm>

#include <cmath>

namespace lodra {

QString playbackTimeText(double seconds)
{
    // Infinity has no length to show.
    return formatElapsed(std::isfinite(seconds) ? roundedSeconds(seconds) : 0);
}

AudioPlayback::AudioPlayback(QObject* parent)
    : AudioPlayback(qtMediaPlayerFactory(), parent, playbackModuleFile)
{
}

AudioPlayback::AudioPlayback(MediaPlayerFactory factory, QObject* parent, const char* moduleFile)
    : QObject(parent)
    , factory_(std::move(factory))
    , moduleFile_(moduleFile)
{
}

AudioPlayback::~AudioPlayback() = default;

void AudioPlayback::load(const QUrl& url)
{
    stop();
    const quint64 generation = ++generation_;
    QPointer<AudioPlayback> self(this);
    // Each answer checks that this object and the player it came from are
    // still the current ones.
    auto current = [self, generation] { return self && self->generation_ == generation ? self.data() : nullptr; };
    MediaPlayer::Callbacks callbacks;
    callbacks.position = [current](double seconds) {
        if (AudioPlayback* p = current(); p && std::isfinite(seconds))
            p->playerPosition(seconds);
    };
    callbacks.ended = [current] {
        if (AudioPlayback* p = current())
            p->setPlaying(false);
    };
    callbacks.duration = [current](double seconds) {
        if (AudioPlayback* p = current()) {
            p->playerDuration_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
            p->applyLengths();
        }
    };
    player_ = factory_ ? factory_(url, std::move(callbacks)) : nullptr;
    if (player_)
        emit loadedChanged();
    setCannotPlay(!player_);
}

void AudioPlayback::stop()
{
    ++generation_;
    if (auto player = std::move(player_)) {
        player->pause();
        player.reset();
        emit loadedChanged();
    }
    setPlaying(false);
    setCurrent(0);
    playerDuration_ = 0;
    setDuration(0);
    setCannotPlay(false);
}

void AudioPlayback::toggle()
{
    if (!player_)
        return;
    if (playing_) {
        player_->pause();
        setPlaying(false);
        return;
    }
    if (duration_ > 0 && current_ >= duration_ - 0.05) {
        player_->rewind();
        setCurrent(0);
    }
    player_->play();
    setPlaying(true);
}

void AudioPlayback::seek(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    const double t = std::max(std::min(seconds, duration_), 0.0);
    if (player_)
        player_->seek(t);
    setCurrent(t);
}

void AudioPlayback::setSoundLength(double seconds)
{
    seconds = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    if (seconds == soundLength_)
        return;
    soundLength_ = seconds;
    emit soundLengthChanged();
    applyLengths();
}

void AudioPlayback::applyLengths()
{
    const bool claimsMore = soundLength_ > 0 && roundedSeconds(playerDuration_) > roundedSeconds(soundLength_);
    setDuration(claimsMore ? soundLength_ : playerDuration_);
    if (boundBySound() && current_ > duration_)
        setCurrent(duration_);
}

void AudioPlayback::playerPosition(double seconds)
{
    seconds = std::max(seconds, 0.0);
    if (boundBySound()) {
        // What the player plays past the sound's rounded length is not the
        // record's: it ends there.
        if (playing_ && seconds >= duration_ + 0.5) {
            player_->pause();
            setPlaying(false);
        }
        seconds = std::min(seconds, duration_);
    }
    setCurrent(seconds);
}

void AudioPlayback::setPlaying(bool on)
{
    if (on == playing_)
        return;
    playing_ = on;
    emit playingChanged();
}

void AudioPlayback::setCurrent(double seconds)
{
    if (seconds == current_)
        return;
    current_ = seconds;
    emit currentChanged();
}

void AudioPlayback::setDuration(double seconds)
{
    if (seconds == duration_)
        return;
    duration_ = seconds;
    emit durationChanged();
}

void AudioPlayback::setCannotPlay(bool on)
{
    if (on == cannotPlay_)
        return;
    cannotPlay_ = on;
    cannotPlayFault_ = on && moduleFile_ ? appModuleFaultArgs(moduleFile_) : QStringList{};
    emit cannotPlayChanged();
}

} // namespace lodra
