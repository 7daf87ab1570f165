#pragma once
// Playback of a saved recording for the transcript view's player bar: one
// file at a time, play/pause, restart near the end, seek with clamping, the
// position ten times a second and the file's length once it is known.
//
// AudioPlayback holds the logic; the media player it drives sits behind
// MediaPlayer (media_player.h), so tests give it a fake and the program the
// Qt Multimedia player (qt_media_player.h). Main thread only, for both.
#include "Lodra/records/media_player.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lodra {

// The time text of the bar: the elapsed-time text of the seconds rounded as
// every length is (roundedSeconds, elapsed_time.h), so the total agrees with
// a record's duration. Negative or non-finite seconds read as 0.
QString playbackTimeText(double seconds);

class AudioPlayback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    // Seconds, never negative.
    Q_PROPERTY(double current READ current NOTIFY currentChanged)
    // Seconds; 0 until known and when it cannot be known; always finite.
    // The player's length, or soundLength where the player claims more.
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    // The length of the sound the shown record keeps (its duration, in
    // seconds); 0: not known. A player tells its file's container length,
    // which for a video is its longest stream's: under a picture that
    // outlasts the sound the player claims more than it plays (it ends with
    // the sound). Where the player's length rounds past this one, the bar
    // goes by the sound: this is the total, the end of the seek range and
    // where the position stops, and playing ends half a second past it at
    // the latest (the record's length is rounded to the second).
    Q_PROPERTY(double soundLength READ soundLength WRITE setSoundLength NOTIFY soundLengthChanged)
    // A file is loaded (until stop).
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    // A file was loaded but there is no player for it (the program's player
    // is missing or damaged): nothing can play until stop.
    Q_PROPERTY(bool cannotPlay READ cannotPlay NOTIFY cannotPlayChanged)
    // Then what is wrong with the player's module (nerova::moduleFaultArgs,
    // for Texts.strings.playUnavailable); empty when not known.
    Q_PROPERTY(QStringList cannotPlayFault READ cannotPlayFault NOTIFY cannotPlayChanged)

public:
    // Over the Qt Multimedia player.
    explicit AudioPlayback(QObject* parent = nullptr);
    // `moduleFile`: the module `factory` opens, whose fault cannotPlayFault
    // tells (none: not known).
    explicit AudioPlayback(MediaPlayerFactory factory, QObject* parent = nullptr, const char* moduleFile = nullptr);
    ~AudioPlayback() override;

    [[nodiscard]] bool playing() const { return playing_; }
    [[nodiscard]] double current() const { return current_; }
    [[nodiscard]] double duration() const { return duration_; }
    [[nodiscard]] bool loaded() const { return player_ != nullptr; }
    [[nodiscard]] bool cannotPlay() const { return cannotPlay_; }
    [[nodiscard]] QStringList cannotPlayFault() const { return cannotPlay_ ? cannotPlayFault_ : QStringList{}; }
    [[nodiscard]] double soundLength() const { return soundLength_; }
    // Negative or non-finite: 0.
    void setSoundLength(double seconds);

    // Replaces whatever is loaded by a player for `url`, paused at 0; with
    // no player to be had, cannotPlay.
    Q_INVOKABLE void load(const QUrl& url);
    // Drops the player; back to paused, 0, 0, not cannotPlay. Answers of the dropped player
    // that come late are ignored.
    Q_INVOKABLE void stop();
    // Pause when playing, else play; within 0.05 s of a known end it plays
    // from the start. Nothing without a player.
    Q_INVOKABLE void toggle();
    // Moves to `seconds` clamped to 0 … duration (exact seek); also without
    // a player, where it only moves `current`. Does not change `playing`.
    Q_INVOKABLE void seek(double seconds);

    Q_INVOKABLE static QString timeText(double seconds) { return playbackTimeText(seconds); }

signals:
    void playingChanged();
    void currentChanged();
    void durationChanged();
    void loadedChanged();
    void cannotPlayChanged();
    void soundLengthChanged();

private:
    void setPlaying(bool on);
    void setCurrent(double seconds);
    void setDuration(double seconds);
    void setCannotPlay(bool on);
    // The player told its length, or the sound's length changed.
    void applyLengths();
    // The player claims more than the record's sound: duration is the sound's.
    [[nodiscard]] bool boundBySound() const { return duration_ > 0 && duration_ < playerDuration_; }
    void playerPosition(double seconds);

    MediaPlayerFactory factory_;
    std::unique_ptr<MediaPlayer> player_;
    // Which player an answer comes from: answers of an earlier one are dropped.
    quint64 generation_ = 0;
    bool playing_ = false;
    double current_ = 0;
    double duration_ = 0;
    double playerDuration_ = 0; // what the player told
    double soundLength_ = 0;
    bool cannotPlay_ = false;
    const char* moduleFile_ = nullptr;
    QStringList cannotPlayFault_;
};

} // namespace lodra
