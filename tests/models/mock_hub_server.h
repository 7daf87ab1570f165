#pragma once
// Starts tests/models/mock_hub.py (a model hub or a forward proxy on
// 127.0.0.1) for one test and stops it when the object goes away. Rules,
// the request log and the peak number of requests in flight go through the
// server's /_admin routes.
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <strings.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lodra::test {

class MockHubServer {
public:
    enum class Mode { hub, proxy };

    struct Request {
        std::string method;
        std::string target;
        nlohmann::json headers;
        int inFlight = 0;
        double start = 0;
        double end = 0;

        [[nodiscard]] std::string header(const std::string& name) const
        {
            for (auto it = headers.begin(); it != headers.end(); ++it)
                if (strcasecmp(it.key().c_str(), name.c_str()) == 0)
                    return it.value().get<std::string>();
            return {};
        }
        [[nodiscard]] bool hasHeader(const std::string& name) const
        {
            for (auto it = headers.begin(); it != headers.end(); ++it)
                if (strcasecmp(it.key().c_str(), name.c_str()) == 0)
                    return true;
            return false;
        }
    };

    // A hub over TLS with this certificate and key.
    struct Tls {
        std::filesystem::path certificate;
        std::filesystem::path key;
    };

    explicit MockHubServer(const std::filesystem::path& root, Mode mode = Mode::hub, std::optional<Tls> tls = {})
        : tls_(std::move(tls))
    {
        const std::string script = LODRA_MOCK_HUB_SCRIPT;
        const std::string interpreter = LODRA_MOCK_HUB_PYTHON;
        const std::string rootArg = root.string();
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args{interpreter, script, mode == Mode::hub ? "hub" : "proxy", "--root", rootArg};
        if (tls_)
            args.insert(args.end(), {"--tls-cert", tls_->certificate.string(), "--tls-key", tls_->key.string()});
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, interpreter.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start " + interpreter);
        }
        FILE* in = fdopen(out[0], "r");
        char line[64] = {};
        if (!in || !fgets(line, sizeof line, in) || std::sscanf(line, "PORT %d", &port_) != 1) {
            if (in)
                fclose(in);
            stop();
            throw std::runtime_error("the mock hub did not start");
        }
        fclose(in);
    }
    ~MockHubServer() { stop(); }
    MockHubServer(const MockHubServer&) = delete;
    MockHubServer& operator=(const MockHubServer&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // host:port, what a hub value takes as its host.
    [[nodiscard]] std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] std::string url() const { return (tls_ ? "https://" : "http://") + host(); }

    // Each rule is one JSON object (see mock_hub.py); later calls replace
    // the earlier rules.
    void setRules(const std::vector<nlohmann::json>& rules) { admin("/_admin/rules", nlohmann::json(rules).dump()); }
    // Pages Hugging Face style listings; `linkHost` is the host the "next"
    // links name (this server's own when empty).
    void setPageSize(int size, const std::string& linkHost = {})
    {
        nlohmann::json config{{"pageSize", size}};
        if (!linkHost.empty())
            config["linkHost"] = linkHost;
        admin("/_admin/config", config.dump());
    }
    // Replaces the whole configuration (see mock_hub.py: pageSize, linkHost,
    // gitFiles, unhashed, storage).
    void configure(const nlohmann::json& config) { admin("/_admin/config", config.dump()); }
    void reset() { admin("/_admin/reset", ""); }

    [[nodiscard]] std::vector<Request> requests() const
    {
        const auto log = nlohmann::json::parse(admin("/_admin/log", ""));
        std::vector<Request> out;
        for (const auto& r : log["requests"])
            out.push_back({r["method"], r["target"], r["headers"], r["inFlight"], r["start"], r.value("end", 0.0)});
        return out;
    }
    // Requests whose target contains `part`.
    [[nodiscard]] std::vector<Request> requestsTo(const std::string& part) const
    {
        std::vector<Request> out;
        for (auto& r : requests())
            if (r.target.find(part) != std::string::npos)
                out.push_back(r);
        return out;
    }
    [[nodiscard]] int peakInFlight() const
    {
        return nlohmann::json::parse(admin("/_admin/log", ""))["peak"].get<int>();
    }

private:
    // A POST straight through libcurl, never through a proxy.
    std::string admin(const std::string& path, const std::string& body) const
    {
        std::string answer;
        CURL* c = curl_easy_init();
        const std::string target = url() + path;
        curl_easy_setopt(c, CURLOPT_URL, target.c_str());
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        if (tls_)
            curl_easy_setopt(c, CURLOPT_CAINFO, tls_->certificate.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(d, s * n);
            return s * n;
        });
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
        const CURLcode rc = curl_easy_perform(c);
        curl_easy_cleanup(c);
        if (rc != CURLE_OK)
            throw std::runtime_error("mock hub admin call failed: " + target);
        return answer;
    }

    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    std::optional<Tls> tls_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace lodra::test
