#include "Nerova/engines/whisper_prompt.h"

namespace nerova {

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
