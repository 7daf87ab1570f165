#include "Lodra/app/first_frame_report.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace lodra {

double msSinceProcessStart()
{
    std::ifstream in("/proc/self/stat");
    std::string stat;
    std::getline(in, stat);
    // The command name, in parentheses, may hold spaces: count fields after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Field 22 (starttime) is the 20th after the command name.
    for (int i = 0; i < 20 && fields >> field; ++i) {
    }
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    timespec now{};
    if (field.empty() || ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    const double startedS = std::stod(field) / static_cast<double>(ticksPerSecond);
    return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - startedS) * 1e3;
}

std::vector<std::string> loadedSharedObjects()
{
    std::vector<std::string> files;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && info->dlpi_name[0] == '/')
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            return 0;
        },
        &files);
    return files;
}

void reportFirstFrame(QQuickWindow& window, const QElapsedTimer& sinceMain)
{
    // Reported from the render thread, the moment the frame is swapped.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&sinceMain] {
        const double sinceStart = msSinceProcessStart();
        const std::vector<std::string> loaded = loadedSharedObjects();
        std::printf("first frame: %.0f ms after the process started, %lld ms after main, %zu shared objects loaded\n",
                    sinceStart, static_cast<long long>(sinceMain.elapsed()), loaded.size());
        for (const std::string& file : loaded)
            std::printf("loaded: %s\n", file.c_str());
        std::fflush(stdout);
        // Quitting from the render thread would wait for the GUI thread,
        // which waits for this frame: the quit is posted to the GUI thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }, static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
}

} // namespace lodra
