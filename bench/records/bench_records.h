#pragma once
// Realistic transcript records for the benchmarks: half English, half Chinese
// sentences, a third each live, file and dictation; one record in a thousand
// holds the rare word "Zanzibar".
#include "Lodra/records/elapsed_time.h"
#include "Lodra/records/record_json.h"
#include "Lodra/records/transcript_record.h"

#include <QTimeZone>

#include <iterator>
#include <random>

namespace lodra::bench {

inline const char* const englishWords[] = {"the", "meeting", "project", "we", "should", "review", "budget", "next",
    "week", "customer", "feedback", "release", "schedule", "team", "design", "question", "agree", "think",
    "numbers", "quarter", "update", "plan", "model", "audio", "transcript", "okay", "right", "maybe"};
inline const char* const chineseWords[] = {"我们", "今天", "讨论", "一下", "这个", "项目", "的", "进度", "客户", "反馈",
    "下周", "发布", "计划", "预算", "问题", "没有", "可以", "需要", "确认", "会议", "设计", "模型"};

inline QString sentence(std::mt19937& rng)
{
    QString text;
    if (rng() % 2 == 0) {
        const int words = 6 + static_cast<int>(rng() % 10);
        for (int w = 0; w < words; ++w) {
            if (w > 0)
                text += u' ';
            text += QString::fromUtf8(englishWords[rng() % std::size(englishWords)]);
        }
        text += u'.';
        text[0] = text[0].toUpper();
    } else {
        const int words = 6 + static_cast<int>(rng() % 8);
        for (int w = 0; w < words; ++w)
            text += QString::fromUtf8(chineseWords[rng() % std::size(chineseWords)]);
        text += QStringLiteral("。");
    }
    return text;
}

inline TranscriptRecord makeRecord(std::mt19937& rng, int index, int segments)
{
    TranscriptRecord r;
    r.id = QUuid::createUuid();
    r.date = QDateTime::fromSecsSinceEpoch(1'700'000'000 + index * 3'700LL, QTimeZone::utc());
    r.duration = segments * 6;
    r.modelName = QStringLiteral("SenseVoice Small");
    const int kind = index % 3;
    r.origin = kind == 0 ? RecordOrigin::live : kind == 1 ? RecordOrigin::file : RecordOrigin::dictation;
    r.title = kind == 1 ? QStringLiteral("interview-%1.mp3").arg(index) : QStringLiteral("Session %1").arg(index);
    if (kind == 0)
        r.audioFile = QString::fromStdString(uuidText(r.id)) + ".m4a";
    for (int s = 0; s < segments; ++s) {
        std::optional<std::int64_t> speaker;
        if (kind != 2)
            speaker = 1 + static_cast<std::int64_t>(rng() % 3);
        r.segments.push_back({formatElapsed(s * 6), speaker, sentence(rng)});
    }
    // One record in a thousand holds the rare word.
    if (index % 1000 == 7)
        r.segments[segments / 2].text += QStringLiteral(" Zanzibar");
    return r;
}

} // namespace lodra::bench
