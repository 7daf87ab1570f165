#pragma once
// The application's fixed list of the models it offers: nine recognition
// engines and three components, each pairing the recognition package's
// descriptor with the recognizer that runs it and what the interface shows.
// Plain C++; no Qt.
#include "Nerova/engines/model_files.h"
#include "Nerova/models/speech_model_descriptor.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lodra {

// Which recognizer runs a model, and how.
struct RecognizerChoice {
    enum class Family {
        none,       // a component: never a recognizer
        system,     // the system recognizer (no folder)
        whisper,    // whisper.cpp over the folder's ggml file
        sherpaOnnx, // sherpa-onnx over the folder, of `sherpaKind`
    };
    Family family = Family::none;
    std::optional<nerova::SherpaOnnxKind> sherpaKind;
    // Whisper primes its decoder with a prompt, except for the models that
    // tend to repeat it (the large-v3 family).
    bool promptsSafe = true;

    static RecognizerChoice system() { return {Family::system, std::nullopt, true}; }
    static RecognizerChoice whisper(bool promptsSafe = true) { return {Family::whisper, std::nullopt, promptsSafe}; }
    static RecognizerChoice sherpaOnnx(nerova::SherpaOnnxKind kind) { return {Family::sherpaOnnx, kind, true}; }
    bool operator==(const RecognizerChoice&) const = default;
};

struct ModelCatalogEntry {
    nerova::SpeechModelDescriptor descriptor;
    std::string name;      // full display name, for rows, menus and toasts (see displayName)
    std::string shortName; // for chips
    std::int64_t speed = 0; // 1 (slowest) to 4; 0 for components
    std::int64_t acc = 0;   // 1 to 4; 0 for components
    bool recommended = false;
    bool hidden = false;      // left out of the model rows unless installed
    bool engineReady = false; // can be chosen as a live or file model
    bool isComponent = false; // used by other features, never a recognizer
    std::string cnTagline;
    std::string cnLangs;
    std::string enTagline;
    std::string enLangs;
    // The name in an English interface where it differs from `name` (the
    // components' names are Chinese); empty otherwise.
    std::string enName;
    // The recognizer that runs it; none for a component.
    RecognizerChoice recognizer;

    [[nodiscard]] const std::string& id() const { return descriptor.id.rawValue; }
    // The name to show in an English or a Chinese interface.
    [[nodiscard]] const std::string& displayName(bool english) const
    {
        return english && !enName.empty() ? enName : name;
    }

    // "Built-in" / "系统内置" for a model of the system; otherwise the expected
    // download size in decimal units, the same text in both languages.
    [[nodiscard]] std::string sizeLabel(bool english) const;
};

using BundledLocations = std::unordered_map<nerova::SpeechModelID, std::filesystem::path>;

class ModelCatalog {
public:
    ModelCatalog() = delete;

    // The twelve entries in catalog order. Built once, on first use from any
    // thread; never changes afterwards.
    static const std::vector<ModelCatalogEntry>& all();
    // The descriptors of all(), in order: what the model library manages.
    static std::vector<nerova::SpeechModelDescriptor> descriptors();
    // A copy of the first entry whose id equals `id` exactly (case-sensitive).
    static std::optional<ModelCatalogEntry> entry(std::string_view id);
    // The first entry flagged recommended.
    static std::optional<ModelCatalogEntry> recommended();

    // The application's resource folder: "share/lodra" beside the folder of
    // the running program (<prefix>/bin → <prefix>/share/lodra; in a build
    // tree, <build>/share/lodra). nullopt when there is none.
    static std::optional<std::filesystem::path> resourcesFolder();

    // Where the models shipped with the application are: for each bundled
    // entry, <resources>/BundledModels/<variant> when every one of its listed
    // files exists there. Empty without a resource folder. Touches the file
    // system; main thread at start-up.
    static BundledLocations bundledLocations();
    static BundledLocations bundledLocations(const std::vector<ModelCatalogEntry>& entries,
                                             const std::optional<std::filesystem::path>& resourcesFolder);
};

// A byte count in decimal units (1 KB = 1000 bytes), the unit chosen by
// magnitude: "6.1 MB", "148 MB", "1.53 GB". Independent of the C locale.
std::string formatByteCount(std::int64_t bytes);

} // namespace lodra
