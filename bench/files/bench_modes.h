#pragma once
// The comparisons of bench_files beside its queue and memory runs.
#include <filesystem>
#include <string>
#include <vector>

namespace lodra::bench {

// Lodra's file queue against whisper.cpp's command-line tool on the same
// generated model, file, thread count and prompt (whisper_vs_cli.cpp).
int benchWhisperAgainstCli(const std::filesystem::path& dir, const std::vector<std::string>& args);

// A file job with each generated sherpa-onnx model against decoding the
// same audio ranges with the recognizer directly (sherpa_direct.cpp).
int benchSherpaDirect(const std::filesystem::path& dir, const std::vector<std::string>& args);

} // namespace lodra::bench
