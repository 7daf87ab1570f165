#pragma once
// What an installed model's trial run (a first load in a child process) says
// about loading it in this process.
namespace lodra {

enum class TrialVerdict {
    sound,   // it may be loaded (or needs no trial)
    damaged, // it failed its trial: it is never loaded
    // Its trial ran out of time (a busy machine takes a sound model for
    // longer than the limit): nothing is known, nothing is remembered, and
    // it is tried again when it is next wanted. Never told as damaged.
    undecided,
};

} // namespace lodra
