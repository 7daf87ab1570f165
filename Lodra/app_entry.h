#pragma once
// Where the small `lodra` program hands over to the application proper,
// which lives in a library of its own (liblodra-app.so) so that the
// program can set up its environment before Qt and the libraries Qt
// brings are loaded. Plain C, no Qt: main.cpp includes this too.

// The library's file name, found through the program's run path.
#define LODRA_APP_LIBRARY "liblodra-app.so"
// The entry's name in it.
#define LODRA_APP_ENTRY "lodraMain"

extern "C" int lodraMain(int argc, char* argv[]);
