// How long the window's thread takes to put an update offer up
// (UpdatePrompt::showOffer) when the release notes are markup nested N deep:
// "<div>" N times, a line of text, "</div>" N times.
//   notes_bench [nesting ...]    (default: 2000 16000 300000)
// Prints, per nesting, the markup's size, the wall and GUI-thread CPU time
// of the median of 5 offers (one offer when it takes over a second), and
// whether the text came through.
#include "Lodra/updates/update_prompt.h"
#include "common/measure.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace lodra;

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<int> nestings;
    for (int i = 1; i < argc; ++i)
        nestings.push_back(std::atoi(argv[i]));
    if (nestings.empty())
        nestings = {2000, 16000, 300000};
    UpdatePrompt prompt;
    for (const int n : nestings) {
        const QString notes = QStringLiteral("<div>").repeated(n) + QStringLiteral("Deep note")
            + QStringLiteral("</div>").repeated(n);
        std::vector<double> wall;
        std::vector<double> cpu;
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer timer;
            timer.start();
            const double cpuBefore = bench::threadCpuMs();
            prompt.showOffer(QStringLiteral("0.3"), QStringLiteral("0.2.0"), notes);
            cpu.push_back(bench::threadCpuMs() - cpuBefore);
            wall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            prompt.later();
            if (wall.back() > 1000)
                break;
        }
        std::printf("%7d nested (%7.0f KB of markup): %10.2f ms wall, %10.2f ms CPU (median of %zu), text %s\n", n,
                    static_cast<double>(notes.toUtf8().size()) / 1000, bench::median(wall), bench::median(cpu),
                    wall.size(), prompt.notes().contains(QStringLiteral("Deep note")) ? "kept" : "LOST");
        std::fflush(stdout);
    }
    return 0;
}
