#pragma once
// Reading JSON that came from a file or the network. Such a text may nest
// its arrays and objects as deep as its length allows: the document built
// from it would take memory for every level, and everything that walks a
// document (dumping, comparing, converting) recurses once per level, so a
// deep enough text ends the process. Every document is therefore refused
// past a fixed depth while it is read, before anything deeper is built.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace nerova {

// No document this program reads nests past a handful of levels.
inline constexpr std::size_t maxJsonDepth = 64;

// The document in `text`; a discarded value (is_discarded()) when `text` is
// not one JSON value or nests arrays and objects deeper than `maxDepth`.
// `why`, when given, gets the reason in English. Never throws for bad input.
// Any thread.
nlohmann::json parseJson(std::string_view text, std::string* why = nullptr, std::size_t maxDepth = maxJsonDepth);

} // namespace nerova
