// The playback module (liblodra-playback.so): Qt Multimedia's player behind
// MediaPlayer. The application opens it on first use (qt_media_player.h).
#include "Lodra/records/media_player.h"
#include "Lodra/records/qt_media_player.h"
#include "Nerova/core/module_stamp.h"

#include "stamps/playback_stamp.h"

#include <QAudioOutput>
#include <QLoggingCategory>
#include <QMediaPlayer>
#include <QTimer>

#include <cmath>

Q_LOGGING_CATEGORY(lcPlayback, "lodra.playback")

namespace lodra {
namespace {

class QtMediaPlayer final : public MediaPlayer {
public:
    QtMediaPlayer(const QUrl& url, Callbacks callbacks)
        : callbacks_(std::move(callbacks))
    {
        player_.setAudioOutput(&output_);
        // The position while playing; a paused player stays where it is
        // (and where a seek put it).
        ticks_.setInterval(100);
        QObject::connect(&ticks_, &QTimer::timeout, &player_, [this] {
            if (player_.playbackState() == QMediaPlayer::PlayingState)
                callbacks_.position(static_cast<double>(player_.position()) / 1000.0);
        });
        ticks_.start();
        QObject::connect(&player_, &QMediaPlayer::durationChanged, &player_, [this](qint64 ms) {
            if (ms > 0 && !durationSent_) {
                durationSent_ = true;
                callbacks_.duration(static_cast<double>(ms) / 1000.0);
            }
        });
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &player_, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia) {
                // The last tick may be up to 0.1 s short of the end: the
                // position is the end, so that playing again starts over.
                if (player_.duration() > 0)
                    callbacks_.position(static_cast<double>(player_.duration()) / 1000.0);
                callbacks_.ended();
            } else if (status == QMediaPlayer::InvalidMedia) {
                failed();
            }
        });
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, &player_,
                         [this](QMediaPlayer::Error, const QString& text) { failed(text); });
        player_.setSource(url);
    }

    ~QtMediaPlayer() override
    {
        ticks_.stop();
        QObject::disconnect(&player_, nullptr, &player_, nullptr);
        player_.stop();
    }

    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    void rewind() override { player_.setPosition(0); }
    void seek(double seconds) override { player_.setPosition(std::llround(seconds * 1000.0)); }

private:
    // A file that cannot be played plays nothing: its length is 0, and the
    // failure is logged once (players report it more than once).
    void failed(const QString& text = {})
    {
        if (failed_)
            return;
        failed_ = true;
        qCWarning(lcPlayback) << "[playback] cannot play" << player_.source().toString(QUrl::PreferLocalFile)
                              << (text.isEmpty() ? player_.errorString() : text);
        if (!durationSent_) {
            durationSent_ = true;
            callbacks_.duration(0);
        }
    }

    Callbacks callbacks_;
    QAudioOutput output_;
    QMediaPlayer player_;
    QTimer ticks_;
    bool durationSent_ = false;
    bool failed_ = false;
};

} // namespace

} // namespace lodra

// The interface this module was built against, which the program checks
// before it opens the module.
NEROVA_MODULE_INTERFACE(LODRA_STAMP_PLAYBACK);

// The module's entry (qt_media_player.h): the factory of its players.
extern "C" Q_DECL_EXPORT const lodra::MediaPlayerFactory* lodraQtMediaPlayerFactory()
{
    using namespace lodra;
    static const MediaPlayerFactory factory = [](const QUrl& url,
                                                 MediaPlayer::Callbacks callbacks) -> std::unique_ptr<MediaPlayer> {
        // Qt 6.4 prefers its GStreamer backend, which needs further system
        // plugins for AAC; the FFmpeg backend reads what our own decoder
        // reads. Chosen before the first player exists (Qt reads it once),
        // unless the user set another.
        static const bool chosen = [] {
            if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
                qputenv("QT_MEDIA_BACKEND", "ffmpeg");
            return true;
        }();
        Q_UNUSED(chosen);
        return std::make_unique<QtMediaPlayer>(url, std::move(callbacks));
    };
    return &factory;
}
