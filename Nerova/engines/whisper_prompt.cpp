#include "Nerova/engines/whisper_prompt.h"

namespace nerova {

bool whisperPromptsSafe(const std::filesystem::path& folder)
{
    std::filesystem::path name = folder.filename();
    if (name.empty())
        name = folder.parent_path().filename(); // "…/variant/"
    return name.string().find("large-v3") == std::string::npos;
}

WhisperPrompt buildWhisperPrompt(const WhisperModel& model, bool promptsSafe,
                                 const std::optional<std::string>& initialPrompt)
{
    if (!promptsSafe || !initialPrompt || initialPrompt->empty())
        return {};
    const int begin = model.firstSpecialToken();
    std::vector<int> ids;
    for (int id : model.encode(" " + *initialPrompt)) {
        if (id < begin)
            ids.push_back(id);
    }
    if (ids.size() > maxWhisperPromptTokens)
        ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(maxWhisperPromptTokens));
    WhisperPrompt prompt;
    prompt.text = model.decode(ids);
    prompt.tokens = std::move(ids);
    return prompt;
}

} // namespace nerova
