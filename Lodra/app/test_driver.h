#pragma once
// "-lodraTestDriver" (for the tests that launch the program): the program
// takes commands on standard input, one a line, and reports on standard
// output what a test checks of how it stands, one fact a line, as it
// changes. It adds no behaviour: each command is what a button does.
//
// Commands: "record" (the live screen's record/stop button), "dictate" (the
// dictation hotkey), "file <path>" (a file dropped on the files screen),
// "save-again" (the newest unsaved transcript's Save again), "save-again-job"
// (the first unsaved file job's), "delete" (the newest transcript deleted,
// its question answered), "open-unsaved" (the newest unsaved transcript's
// page), "history" (the sidebar's history), "quit" (Ctrl+Q),
// "quit-anyway" and "stay" (the quit question's answers), "status" (says
// the status line below). Commands are done in the order they come; one
// the driver does not know is said as "unknown command: <line>".
//
// Reports: "live: recording|stopping|idle", "live: hearing" (the
// microphone delivers, once a session), "unsaved: <listed> lost <lost
// at quit> jobs <file jobs unsaved>", "page: unsaved <0|1> kept <0|1>" (the
// shown transcript), "job: <status> unsaved <0|1> <failure text>",
// "question: <the quit question>", "records: <count>", "segments: <n>"
// (the running session's transcribed lines); and, for "status" only,
// "status: records <listed> unsaved <not on disk> pending <writes under
// way> recovering <0|1> entries <live page's rows> heard <the running
// dictation's lines>". A deleted transcript leaves the list only once its
// files are gone, so "records" counts it until then.
namespace lodra {

class AppStore;

void startTestDriver(AppStore& store);

} // namespace lodra
