// Latency of hotkey dictation's two X11 paths, on the X server of $DISPLAY:
//   - from the hotkey's key release (a lone right Ctrl typed by another
//     client through XTest) to the trigger callback on the main thread;
//   - from paste(text) to the text in a focused Qt text field of another
//     process, less the fixed keystroke delay.
//   dictation_bench [rounds=40]
#include "Lodra/dictation/paste_at_cursor.h"
#include "Lodra/dictation/x11_hotkey_monitor.h"

#include <QGuiApplication>

// Xlib last: its macros clash with Qt's headers.
#include "dictation/x11_test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace lodra;
using Clock = std::chrono::steady_clock;

namespace {

void report(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    std::printf("%-44s n=%zu  median %.2f ms  p90 %.2f ms  max %.2f ms\n", what, ms.size(), at(0.5), at(0.9), ms.back());
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    test::UserKeyboard user;
    if (!user.display()) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }

    {
        X11HotkeyMonitor monitor;
        bool fired = false;
        Clock::time_point firedAt;
        monitor.setOnTrigger([&] {
            fired = true;
            firedAt = Clock::now();
        });
        if (!monitor.start()) {
            std::fprintf(stderr, "the hotkey listener did not start\n");
            return 1;
        }
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
            fired = false;
            user.press(HotkeySpec::rightControlKeyCode);
            test::settle(20);
            const auto t0 = Clock::now();
            XTestFakeKeyEvent(user.display(), HotkeySpec::rightControlKeyCode, False, CurrentTime);
            XFlush(user.display());
            if (!test::waitUntil([&] { return fired; })) {
                std::fprintf(stderr, "round %d: no trigger\n", i);
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(firedAt - t0).count());
            test::settle(10);
        }
        report("key release -> trigger on the main thread", ms);
    }

    {
        test::PasteTarget target;
        if (!target.focus(user.display())) {
            std::fprintf(stderr, "the paste target did not get the focus\n");
            return 1;
        }
        PasteAtCursor paste;
        std::vector<double> ms;
        QString expected;
        const double delayMs = std::chrono::duration<double, std::milli>(PasteAtCursor::keystrokeDelay).count();
        for (int i = 0; i < rounds; ++i) {
            const QString piece = QStringLiteral("第%1句 sentence %1. ").arg(i);
            expected += piece;
            const auto t0 = Clock::now();
            paste.paste(piece);
            if (!test::waitUntil([&] { return target.text() == expected; }, 5000)) {
                std::fprintf(stderr, "round %d: the text did not arrive\n", i);
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(target.textAt() - t0).count() - delayMs);
        }
        report("paste(text) -> text in the field, beyond 120 ms", ms);

        // Our share: the keystroke call alone (focus lookup, held modifiers,
        // key codes, the XTest events and one round trip).
        std::vector<double> own;
        for (int i = 0; i < rounds; ++i) {
            const auto t0 = Clock::now();
            paste.postPasteKeystroke();
            own.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            test::settle(30);
        }
        report("postPasteKeystroke() itself", own);
    }
    return 0;
}
