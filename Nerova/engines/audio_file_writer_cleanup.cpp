// What is left of the recordings' writes that a crash or a kill cut off.
// Part of libnerova.so: the application tidies its recordings' folder when
// it starts, before it has any use for the encoder (audio_file_writer.cpp).
#include "Nerova/engines/audio_file_writer.h"

#include <string>
#include <string_view>
#include <system_error>

namespace nerova::AudioFileWriter {

int removeStaleTemporaryFiles(const std::filesystem::path& folder)
{
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string_view suffix = temporarySuffix;
        if (name.size() > suffix.size() + 1 && name.front() == '.' && name.ends_with(suffix)
            && it->is_regular_file(ec)) {
            std::error_code ignored;
            if (std::filesystem::remove(it->path(), ignored))
                ++removed;
        }
    }
    return removed;
}

} // namespace nerova::AudioFileWriter
