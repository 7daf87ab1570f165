#pragma once
// The "sentences" audio fixture: four spoken commands with pauses between
// them, and where each one lies in the file (audio/sentences.txt: start and
// end in seconds, then the text).
#include "support/test_env.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lodra::test {

struct SpokenSentence {
    double start = 0; // seconds from the file's first sample
    double end = 0;
    std::string text;
};

inline std::filesystem::path sentencesAudio()
{
    return fixturesDir() / "audio" / "sentences.wav";
}

inline std::vector<SpokenSentence> spokenSentences()
{
    std::ifstream in(fixturesDir() / "audio" / "sentences.txt");
    std::vector<SpokenSentence> sentences;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        SpokenSentence s;
        fields >> s.start >> s.end >> std::ws;
        std::getline(fields, s.text);
        if (!s.text.empty())
            sentences.push_back(std::move(s));
    }
    return sentences;
}

// The grammar that holds the recognizer to the fixture's sentences (and the
// other commands the tests speak).
inline const char* commandGrammar()
{
    return "#JSGF V1.0;\ngrammar commands;\n"
           "public <command> = turn on the kitchen light please | open the garage door"
           " | what time is it now | play some music in the living room;\n";
}

} // namespace lodra::test
