#pragma once
// A PulseAudio server of the test's own, on a socket in a temporary folder,
// with one null sink: its only source is that sink's monitor, as on a
// computer with speakers and no microphone. Tests load more modules through
// pactl(), and may take the server away.
#include "support/test_env.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace lodra::test {

class PrivateAudioServer {
public:
    static constexpr const char* sinkName = "lodra_test_sink";

    PrivateAudioServer()
    {
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
        socket_ = (dir_ / "native").string();
        const std::string runtime = "XDG_RUNTIME_DIR=" + dir_.path().string();
        const std::string home = "HOME=" + dir_.path().string();
        const std::string protocol = "module-native-protocol-unix auth-anonymous=1 socket=" + socket_;
        const std::string sink = std::string("module-null-sink sink_name=") + sinkName;
        const char* argv[] = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                              "--log-target=stderr", "--log-level=0", "-L", protocol.c_str(), "-L", sink.c_str(),
                              nullptr};
        const char* envp[] = {runtime.c_str(), home.c_str(), "PATH=/usr/bin:/bin", nullptr};
        if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, const_cast<char**>(argv), const_cast<char**>(envp))
            != 0)
            pid_ = -1;
        // Ready once it answers; a generous ceiling for a loaded machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && !answers() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~PrivateAudioServer() { kill(); }
    PrivateAudioServer(const PrivateAudioServer&) = delete;
    PrivateAudioServer& operator=(const PrivateAudioServer&) = delete;

    static bool available() { return std::system("command -v pulseaudio >/dev/null 2>&1") == 0; }

    [[nodiscard]] bool ready() { return pid_ > 0 && answers(); }
    // The address a client connects to ("unix:<socket>").
    [[nodiscard]] std::string address() const { return "unix:" + socket_; }

    // Runs pactl against this server; its standard output, or nothing when
    // it failed.
    std::optional<std::string> pactl(std::initializer_list<std::string> arguments) const
    {
        std::string command = "pactl -s '" + address() + "'";
        for (const auto& a : arguments)
            command += " '" + a + "'";
        command += " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return std::nullopt;
        std::string out;
        for (int c; (c = fgetc(pipe)) != EOF;)
            out += static_cast<char>(c);
        if (pclose(pipe) != 0)
            return std::nullopt;
        return out;
    }

    // The name of the source a record stream of this server reads from;
    // "" while there is none.
    [[nodiscard]] std::string recordedSource() const
    {
        const std::string outputs = pactl({"list", "short", "source-outputs"}).value_or("");
        const std::string sourceIndex = field(outputs, 1);
        if (sourceIndex.empty())
            return {};
        const std::string sources = pactl({"list", "short", "sources"}).value_or("");
        for (size_t at = 0; at < sources.size();) {
            const size_t end = sources.find('\n', at);
            const std::string line = sources.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (field(line, 0) == sourceIndex)
                return field(line, 1);
            at = end == std::string::npos ? sources.size() : end + 1;
        }
        return {};
    }

    // Takes the server away at once, as a crash would.
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    bool answers() const { return pactl({"info"}).has_value(); }

    // The tab-separated field `n` of the first line of `text`.
    static std::string field(const std::string& text, int n)
    {
        const std::string line = text.substr(0, text.find('\n'));
        size_t start = 0;
        for (int i = 0; i < n; ++i) {
            start = line.find('\t', start);
            if (start == std::string::npos)
                return {};
            ++start;
        }
        return line.substr(start, line.find('\t', start) - start);
    }

    TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
};

} // namespace lodra::test
