#include "Lodra/live/demo_live_engine.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace lodra {

const std::vector<DemoLiveEngine::Line>& DemoLiveEngine::englishScript()
{
    static const std::vector<Line> script{
        {1, QStringLiteral("Alright, everyone's here — let's start. Three things today: the driver app 5.2 rollout, last week's demand spike review, and the Singapore pilot numbers.")},
        {2, QStringLiteral("On the release: 5.2 is at 20% rollout, crash rate steady below 0.03%, slightly better than 5.1.")},
        {1, QStringLiteral("Did we fix the location drift the maps team reported?")},
        {2, QStringLiteral("Fixed — it was a geofence cache issue. Thursday's build carries the patch, so we can go to 50% this week.")},
        {1, QStringLiteral("Good. What about the spike review? Friday night's order curve looked steep.")},
        {3, QStringLiteral("Right — rain plus a concert letting out. Evening peak orders were up 38% year on year, and dispatch queues hit 11 minutes at worst.")},
        {1, QStringLiteral("Eleven minutes is too long. Was dynamic pricing on at the time?")},
        {3, QStringLiteral("It was, but the threshold is conservative. We want to lower the trigger from 1.8x demand ratio to 1.5x, starting in two districts.")},
        {2, QStringLiteral("Let's avoid the airport for the pilot — riders there are price-sensitive and complaints spike fast.")},
        {1, QStringLiteral("Agreed, start with the downtown business district. Who's covering the Singapore pilot data?")},
        {3, QStringLiteral("Retention beat expectations — day-7 is still 61%. Driver-side acceptance conversion is 4 points short though; we suspect onboarding.")},
        {1, QStringLiteral("Make that next week's focus. That's it for today — I'll export the minutes straight from this transcript and share them.")},
    };
    return script;
}

const std::vector<DemoLiveEngine::Line>& DemoLiveEngine::chineseScript()
{
    static const std::vector<Line> script{
        {1, QStringLiteral("好，人齐了我们开始。今天主要过三件事：司机端 5.2 的发布节奏、上周订单高峰的复盘，还有新加坡试点的数据。")},
        {2, QStringLiteral("先说发布。5.2 的灰度已经推到 20%，崩溃率稳定在万分之三以下，比 5.1 还低一点。")},
        {1, QStringLiteral("地图组反馈的定位漂移问题解决了吗？")},
        {2, QStringLiteral("解决了，是围栏缓存的问题。周四的包已经带上修复，这周可以放量到 50%。")},
        {1, QStringLiteral("好。高峰复盘呢？上周五晚上的单量曲线涨得很陡。")},
        {3, QStringLiteral("对，周五雨天叠加演唱会散场，晚高峰单量同比涨了 38%，调度排队最长到了 11 分钟。")},
        {1, QStringLiteral("11 分钟有点长了。动态定价当时启动了吗？")},
        {3, QStringLiteral("启动了，但阈值偏保守。我们准备把触发条件从 1.8 倍需求比下调到 1.5，先在两个区域试。")},
        {2, QStringLiteral("试点区域建议避开机场，那边对价格更敏感，容易产生投诉。")},
        {1, QStringLiteral("同意，先从市中心商圈开始。新加坡试点的数据谁来讲一下？")},
        {3, QStringLiteral("留存比预期好，第 7 天还有 61%。不过司机端的接单转化还差 4 个点，我们怀疑和新手引导有关。")},
        {1, QStringLiteral("那这个作为下周的重点。今天先到这里，纪要我等下直接从转录里导出发到群里。")},
    };
    return script;
}

DemoLiveEngine::DemoLiveEngine(std::shared_ptr<EngineTimers> timers, RandomSource random)
    : timers_(std::move(timers))
    , random_(std::move(random))
{
    if (!random_) {
        random_ = [generator = std::mt19937(std::random_device{}())]() mutable {
            std::uniform_real_distribution<double> uniform(0.0, std::nextafter(1.0, 2.0));
            return std::min(uniform(generator), 1.0);
        };
    }
}

DemoLiveEngine::~DemoLiveEngine() = default;

void DemoLiveEngine::invalidateTimers()
{
    timer_.reset();
    firstFire_.reset();
    levelTimer_.reset();
}

void DemoLiveEngine::start(const LiveEngineContext& context, EventHandler onEvent)
{
    invalidateTimers();
    script_ = context.language == UILanguage::en ? englishScript() : chineseScript();
    index_ = 0;
    current_.reset();
    ++session_; // an earlier session's handler is dropped without further events
    onEvent_ = std::move(onEvent);
    firstFire_ = timers_->start(firstLineDelay, false, [this] {
        firstFire_.reset();
        const quint64 session = session_;
        advance();
        if (session == session_ && onEvent_)
            scheduleTick();
    });
    scheduleLevelTimer();
}

void DemoLiveEngine::scheduleTick()
{
    timer_ = timers_->start(lineInterval, true, [this] { advance(); });
}

void DemoLiveEngine::scheduleLevelTimer()
{
    levelTimer_ = timers_->start(levelInterval, true, [this] { emitLevel(); });
}

bool DemoLiveEngine::send(const LiveEvent& event)
{
    const quint64 session = session_;
    EventHandler handler = onEvent_; // the handler may start or stop a session
    handler(event);
    return session == session_;
}

void DemoLiveEngine::advance()
{
    if (!onEvent_)
        return;
    if (current_) {
        const Line line = *std::exchange(current_, std::nullopt);
        if (!send({LiveEvent::Kind::final, line.text, line.speaker}))
            return;
    }
    if (index_ < script_.size()) {
        current_ = script_[index_++];
        send({LiveEvent::Kind::partial, current_->text, current_->speaker});
        return;
    }
    invalidateTimers();
    EventHandler handler = std::exchange(onEvent_, nullptr);
    ++session_;
    handler({LiveEvent::Kind::finished});
}

void DemoLiveEngine::emitLevel()
{
    if (!onEvent_)
        return;
    levelPhase_ += 0.7;
    const double r = random_();
    const auto v = static_cast<float>(0.35 + 0.3 * std::sin(levelPhase_) + 0.3 * r);
    LiveEvent event{LiveEvent::Kind::level};
    event.level = std::max(std::min(v, 1.0F), 0.05F);
    send(event);
}

void DemoLiveEngine::pause()
{
    invalidateTimers(); // the line on show stays pending in current_
}

void DemoLiveEngine::resume()
{
    // Paused means every timer cleared: the level timer runs whenever the
    // session does, also during the first line's delay (when the line timer
    // is not yet there).
    if (!onEvent_ || levelTimer_)
        return;
    scheduleTick();
    scheduleLevelTimer();
}

void DemoLiveEngine::stop()
{
    invalidateTimers();
    if (!onEvent_)
        return;
    if (current_) {
        const Line line = *std::exchange(current_, std::nullopt);
        if (!send({LiveEvent::Kind::final, line.text, line.speaker}))
            return;
    }
    EventHandler handler = std::exchange(onEvent_, nullptr);
    ++session_;
    handler({LiveEvent::Kind::finished});
}

} // namespace lodra
