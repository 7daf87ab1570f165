#pragma once
// Which files the file queue takes: audio and video, told by the file's
// MIME type (its name and its first bytes), and the name patterns the
// "Add files" dialog offers.
#include <QString>
#include <QStringList>

namespace lodra {

// "*.mp3", "*.wav", … : the usual audio and video file names.
QStringList mediaFilePatterns();

// A regular file whose type is audio or video. A text file named
// "talk.mp3" may still pass (the decoder refuses it later); "notes.txt",
// a folder or a missing file do not.
bool isMediaFile(const QString& path);

} // namespace lodra
