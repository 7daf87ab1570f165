#pragma once
// "-lodraCommandsFromInput" (for the tests that launch the program): lines
// on standard input do what the user's clicks would, through the same calls
// the screens make, and each one done is said on standard output as
// "command: <line>". Only the few a test needs:
//
//   record            the record/stop button of the live page
//   dictate           the dictation hotkey
//   add-file <path>   a file dropped on the files page
//   delete-newest     the newest transcript's "Delete", confirmed (said
//                     once the delete came back)
//   status            "status: records=… unsaved=… pending=… recovering=…
//                     entries=… heard=…": the listed records, those not on
//                     disk, the writes under way, whether sessions are being
//                     recovered, the live page's rows and the running
//                     dictation's
//   remove-file-jobs  every row of the file queue put away (its "x")
namespace lodra {

class AppStore;

// Reads standard input while `store` lives.
void takeCommandsFromInput(AppStore& store);

} // namespace lodra
