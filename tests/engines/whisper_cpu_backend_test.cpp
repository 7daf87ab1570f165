// Runs three times: as it is (the best CPU backend for this processor), with
// LODRA_GGML_CPU_VARIANT=x64, the lowest variant, which every x86-64 runs,
// and with LODRA_GGML_CPU_VARIANT=none, standing in for a processor that runs
// none of them.
#include "Nerova/engines/whisper_backend.h"
#include "Nerova/engines/whisper_cpu_backend.h"
#include "Nerova/core/error.h"
#include "Nerova/engines/native_versions.h"
#include "whisper_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

using namespace nerova;

namespace {

// The processor features each of ggml's x86-64 variants is built for, as
// the compiler's own runtime check names them.
bool processorRuns(const std::string& variant)
{
    using Check = bool (*)();
    static const std::map<std::string, std::vector<Check>> needs = {
        {"x64", {}},
        {"sse42", {[] { return __builtin_cpu_supports("sse4.2") != 0; }}},
        {"sandybridge", {[] { return __builtin_cpu_supports("avx") != 0; }}},
        {"ivybridge", {[] { return __builtin_cpu_supports("avx") != 0; }}},
        {"piledriver", {[] { return __builtin_cpu_supports("fma") != 0; }}},
        {"haswell", {[] { return __builtin_cpu_supports("avx2") != 0; }, [] { return __builtin_cpu_supports("bmi2") != 0; }}},
        {"alderlake", {[] { return __builtin_cpu_supports("avx2") != 0; }, [] { return __builtin_cpu_supports("avxvnni") != 0; }}},
        {"skylakex", {[] { return __builtin_cpu_supports("avx512f") != 0; }}},
        {"cannonlake", {[] { return __builtin_cpu_supports("avx512vbmi") != 0; }}},
        {"cascadelake", {[] { return __builtin_cpu_supports("avx512vnni") != 0; }}},
        {"icelake", {[] { return __builtin_cpu_supports("avx512vbmi") != 0; }, [] { return __builtin_cpu_supports("avx512vnni") != 0; }}},
        {"cooperlake", {[] { return __builtin_cpu_supports("avx512bf16") != 0; }}},
        {"zen4", {[] { return __builtin_cpu_supports("avx512vbmi") != 0; }, [] { return __builtin_cpu_supports("avx512bf16") != 0; }}},
        {"sapphirerapids", {[] { return __builtin_cpu_supports("amx-int8") != 0; }}},
    };
    const auto found = needs.find(variant);
    if (found == needs.end())
        return false;
    for (Check check : found->second)
        if (!check())
            return false;
    return true;
}

bool noVariantRuns()
{
    const char* forced = std::getenv("LODRA_GGML_CPU_VARIANT");
    return forced && std::string(forced) == "none";
}

std::vector<TranscriptionEvent> transcribeTone(std::exception_ptr* failure)
{
    WhisperBackend backend(std::nullopt, lodra::test::whisperFolder(), std::nullopt, lodra::test::testTuning());
    TranscriptionOptions options;
    options.locale = "en-US";
    auto events = backend.transcribe(streamOf(lodra::test::chunked(lodra::test::tone(3.0))), options);
    std::vector<TranscriptionEvent> out;
    try {
        while (auto event = events.next())
            out.push_back(*event);
    } catch (...) {
        *failure = std::current_exception();
    }
    return out;
}

} // namespace

TEST(WhisperCpuBackend, LoadsAVariantThisProcessorRunsFromOurOwnLibraryFolder)
{
    if (noVariantRuns()) {
        try {
            loadWhisperCpuBackend();
            FAIL() << "a backend was loaded";
        } catch (const TranscriptionError& error) {
            EXPECT_EQ(error.reason(), ErrorReason::whisperNoCpuBackend);
        }
        return;
    }
    const WhisperCpuBackend& backend = loadWhisperCpuBackend();
    EXPECT_TRUE(processorRuns(backend.variant)) << backend.variant;
    EXPECT_EQ(backend.file.parent_path(), whisperBackendFolder());
    if (const char* forced = std::getenv("LODRA_GGML_CPU_VARIANT"))
        EXPECT_EQ(backend.variant, forced);
    else
        EXPECT_NE(backend.variant, "x64") << "every x86-64 processor of today runs a better variant";
    // The same choice on every call.
    EXPECT_EQ(&loadWhisperCpuBackend(), &backend);
    EXPECT_FALSE(whisperSystemInfo().empty());
}

TEST(WhisperCpuBackend, TheGeneratedModelDecodesToItsText)
{
    std::exception_ptr failure;
    const auto events = transcribeTone(&failure);
    if (noVariantRuns()) {
        // A clear, typed error, and the process goes on.
        ASSERT_TRUE(failure);
        EXPECT_EQ(errorInfo(failure).reason, ErrorReason::whisperNoCpuBackend);
        EXPECT_TRUE(events.empty());
        return;
    }
    ASSERT_FALSE(failure) << errorInfo(failure).detail;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].result.text, "hello world");
}
