#pragma once
// The install state of one model, as the model library records it.
#include "Nerova/core/error.h"
#include "Nerova/models/installed_model.h"

#include <string>
#include <utility>
#include <variant>

namespace nerova {

class ModelInstallState {
public:
    enum class Kind { downloading, installed, failed, notInstalled, installing };

    // A model with no recorded state counts as not installed.
    ModelInstallState() = default;

    // A download is running; `progress` is a fraction from 0 to 1.
    static ModelInstallState downloading(double progress) { return ModelInstallState(Downloading{progress}); }
    // Usable files were found.
    static ModelInstallState installed(InstalledModel model) { return ModelInstallState(std::move(model)); }
    // The last download or installation ended with `error`.
    static ModelInstallState failed(ErrorInfo error) { return ModelInstallState(Failed{std::move(error)}); }
    static ModelInstallState notInstalled() { return {}; }
    // The downloaded files are being moved into the store.
    static ModelInstallState installing() { return ModelInstallState(Installing{}); }

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
    [[nodiscard]] bool isInstalled() const noexcept { return kind() == Kind::installed; }
    // Only a running download; installing does not count.
    [[nodiscard]] bool isDownloading() const noexcept { return kind() == Kind::downloading; }

    // The download fraction; 0 unless downloading.
    [[nodiscard]] double progress() const noexcept
    {
        auto* d = std::get_if<Downloading>(&value_);
        return d ? d->progress : 0.0;
    }
    // The installed model; nullptr unless installed.
    [[nodiscard]] const InstalledModel* installedModel() const noexcept { return std::get_if<InstalledModel>(&value_); }
    // The failure; nullptr unless failed.
    [[nodiscard]] const ErrorInfo* failure() const noexcept
    {
        auto* f = std::get_if<Failed>(&value_);
        return f ? &f->error : nullptr;
    }

    // Same case and equal payloads; download fractions compare exactly.
    bool operator==(const ModelInstallState&) const = default;

private:
    struct Downloading {
        double progress = 0;
        bool operator==(const Downloading&) const = default;
    };
    struct Failed {
        ErrorInfo error;
        bool operator==(const Failed&) const = default;
    };
    struct NotInstalled {
        bool operator==(const NotInstalled&) const = default;
    };
    struct Installing {
        bool operator==(const Installing&) const = default;
    };
    // Alternatives in the order of Kind.
    using Value = std::variant<Downloading, InstalledModel, Failed, NotInstalled, Installing>;

    explicit ModelInstallState(Value value)
        : value_(std::move(value))
    {
    }
    Value value_{NotInstalled{}};
};

// Short text for logs and test output: "downloading(0.25)", "installed(/path)".
std::string describe(const ModelInstallState& state);

} // namespace nerova
