#pragma once
// Text helpers of the Whisper engines: whisper.cpp hands out token bytes, and
// the engines compare and trim texts as a user sees them. Pure functions,
// any thread.
#include "Nerova/engines/text_trim.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nerova {

// `bytes` with every malformed or incomplete UTF-8 sequence replaced by
// U+FFFD (one per maximal bad subpart), as a byte-level tokenizer's output
// decodes when a character is split across tokens.
std::string toValidUtf8(std::string_view bytes);

// Removes U+FFFD characters from the end.
std::string dropTrailingReplacement(std::string text);

// Number of user-perceived characters (extended grapheme clusters).
size_t characterCount(std::string_view text);

// Trims every text and joins the non-empty ones as joinTranscript does: one
// space between them, none where a CJK character meets the seam.
std::string joinTrimmed(std::span<const std::string> texts);

} // namespace nerova
