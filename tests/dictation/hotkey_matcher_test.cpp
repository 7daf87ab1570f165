// The hotkey decision over sequences of key events, and the ledger of the
// keys we post ourselves.
#include "Lodra/dictation/hotkey_matcher.h"
#include "Lodra/dictation/posted_keys.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace lodra;

namespace {

constexpr quint8 rCtrl = 105, lCtrl = 37, lShift = 50, capsLock = 66, keyA = 38, keyV = 55, space = 65;
constexpr quint64 ctrl = HotkeySpec::controlBit, alt = HotkeySpec::altBit, shift = HotkeySpec::shiftBit;

struct Step {
    quint8 key;
    bool press;
    quint64 modifiers = 0;
    bool own = false;
};
Step down(quint8 key, quint64 mods = 0) { return {key, true, mods}; }
Step up(quint8 key, quint64 mods = 0) { return {key, false, mods}; }
Step ownDown(quint8 key) { return {key, true, 0, true}; }
Step ownUp(quint8 key) { return {key, false, 0, true}; }

// One letter per event: p pass, f fire, s swallow.
std::string run(HotkeyMatcher& matcher, const std::vector<Step>& steps)
{
    std::string verdicts;
    for (const Step& s : steps) {
        switch (matcher.feed({s.key, s.press, s.modifiers, s.own})) {
        case HotkeyMatcher::Verdict::pass: verdicts += 'p'; break;
        case HotkeyMatcher::Verdict::fire: verdicts += 'f'; break;
        case HotkeyMatcher::Verdict::swallow: verdicts += 's'; break;
        }
    }
    return verdicts;
}

struct Case {
    const char* name;
    HotkeySpec spec;
    std::vector<Step> steps;
    const char* verdicts;
};

TEST(HotkeyMatcher, EventSequences)
{
    const HotkeySpec lone = HotkeySpec::defaultSpec();
    const HotkeySpec chord{space, ctrl | alt, false};
    const HotkeySpec ctrlV{keyV, ctrl, false};
    const Case cases[] = {
        {"lone key alone fires on release", lone, {down(rCtrl), up(rCtrl)}, "pf"},
        {"twice fires twice", lone, {down(rCtrl), up(rCtrl), down(rCtrl), up(rCtrl)}, "pfpf"},
        {"repeats while held fire once", lone, {down(rCtrl), down(rCtrl), down(rCtrl), up(rCtrl)}, "pppf"},
        {"a letter during the hold spoils it", lone, {down(rCtrl), down(keyA), up(keyA), up(rCtrl)}, "pppp"},
        {"a letter released during the hold spoils it", lone, {down(keyA), down(rCtrl), up(keyA), up(rCtrl)}, "pppp"},
        {"Shift held before spoils it", lone, {down(lShift), down(rCtrl), up(rCtrl), up(lShift)}, "pppp"},
        {"the other Ctrl tapped during the hold spoils it", lone, {down(rCtrl), down(lCtrl), up(lCtrl), up(rCtrl)}, "pppp"},
        {"a spoilt hold does not spoil the next", lone, {down(rCtrl), down(keyA), up(keyA), up(rCtrl), down(rCtrl), up(rCtrl)}, "pppppf"},
        {"a release without its press", lone, {up(rCtrl)}, "p"},
        {"our own paste during the hold", lone, {down(rCtrl), ownDown(lCtrl), ownDown(keyV), ownUp(keyV), ownUp(lCtrl), up(rCtrl)}, "pppppf"},
        {"our own Ctrl never fires a lone Ctrl", HotkeySpec{lCtrl, 0, true}, {ownDown(lCtrl), ownUp(lCtrl), down(lCtrl), up(lCtrl)}, "pppf"},
        {"Caps Lock never fires alone", HotkeySpec{capsLock, 0, true}, {down(capsLock), up(capsLock)}, "pp"},
        {"chord fires on press; repeats and release are taken", chord,
         {down(space, ctrl | alt), down(space, ctrl | alt), down(space, ctrl | alt), up(space, ctrl | alt)}, "fsss"},
        {"an extra modifier is another chord", chord, {down(space, ctrl | alt | shift), up(space, ctrl | alt | shift)}, "pp"},
        {"a missing modifier is another chord", chord, {down(space, ctrl), up(space, ctrl)}, "pp"},
        {"bits beyond the four are ignored", chord, {down(space, ctrl | alt | 0x800000), up(space, ctrl | alt)}, "fs"},
        {"other keys pass while the chord is held", chord, {down(space, ctrl | alt), down(keyA, ctrl | alt), up(keyA, ctrl | alt), up(space, ctrl | alt)}, "fpps"},
        {"a chord key without its modifiers passes", ctrlV, {down(keyV), up(keyV)}, "pp"},
        {"our own Ctrl+V never fires a Ctrl+V chord", ctrlV, {ownDown(lCtrl), ownDown(keyV), ownUp(keyV), ownUp(lCtrl), down(keyV, ctrl)}, "ppppf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HotkeyMatcher matcher;
        matcher.setSpec(c.spec);
        EXPECT_EQ(run(matcher, c.steps), c.verdicts);
    }
}

TEST(HotkeyMatcher, RearmForgetsTheHoldAndTakesTheKeysHeldNow)
{
    HotkeyMatcher matcher;
    matcher.setSpec(HotkeySpec::defaultSpec());
    EXPECT_EQ(run(matcher, {down(rCtrl)}), "p");
    // Resumed from suspend with right Ctrl still down: its release does not fire.
    HotkeyMatcher::KeySet held;
    held.set(rCtrl);
    matcher.rearm(held);
    EXPECT_EQ(run(matcher, {up(rCtrl)}), "p");
    // A key held at re-arm spoils holds until it is released.
    HotkeyMatcher::KeySet letter;
    letter.set(keyA);
    matcher.rearm(letter);
    EXPECT_EQ(run(matcher, {down(rCtrl), up(rCtrl), up(keyA), down(rCtrl), up(rCtrl)}), "ppppf");
}

TEST(PostedKeyQueue, EachPostedEventIsRecognisedOnceUntilItExpires)
{
    auto now = PostedKeyQueue::Clock::time_point{};
    PostedKeyQueue queue([&] { return now; });
    queue.add({{lCtrl, true}, {keyV, true}, {keyV, false}, {lCtrl, false}});
    EXPECT_TRUE(queue.consume(keyV, false));
    EXPECT_FALSE(queue.consume(keyV, false)); // one release of V was posted
    EXPECT_FALSE(queue.consume(keyA, true));
    EXPECT_TRUE(queue.consume(lCtrl, true));
    EXPECT_FALSE(queue.consume(lCtrl, true));
    now += std::chrono::milliseconds(499);
    EXPECT_TRUE(queue.consume(keyV, true));
    now += std::chrono::milliseconds(2);
    // The server never delivered it: a real Ctrl release later is the user's.
    EXPECT_FALSE(queue.consume(lCtrl, false));
}

TEST(PostedKeyLedger, ObserversHearEveryPostUntilRemoved)
{
    PostedKeyLedger ledger;
    std::ostringstream log;
    const int id = ledger.addObserver({[&](const std::vector<PostedKey>& keys) { log << "will" << keys.size() << ' '; },
                                       [&] { log << "did "; }});
    ledger.willPost({{keyV, true}});
    ledger.didPost();
    ledger.removeObserver(id);
    ledger.willPost({{keyV, true}});
    ledger.didPost();
    EXPECT_EQ(log.str(), "will1 did ");
}

} // namespace
