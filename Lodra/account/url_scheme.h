#pragma once
// Registers this program as the user's handler of "lodra:" links (the way
// back of the Apple sign-in): its own desktop entry in
// $XDG_DATA_HOME/applications/lodra.desktop whose Exec is the given program
// (schemeHandlerProgram: the installed launcher, when there is one), and the
// default for x-scheme-handler/lodra in $XDG_CONFIG_HOME/mimeapps.list. An
// entry that is missing or names another binary is (re)written; everything
// else in mimeapps.list is kept. Each is written only into a folder of the
// user's own that no other user may write in, through links only when they
// and their targets are the user's (nerova::refusedFolder); otherwise the
// write is skipped and the place named in `refused`. Main thread; small
// local file writes.
#include <QString>

namespace lodra {

struct SchemeRegistration {
    bool entryWritten = false;
    bool defaultWritten = false;
    QString error; // empty when the registration stands
    // A folder, link or file on the way that is another user's or that other
    // users may write in: nothing was written there (nor anything after it).
    QString refused;
};

// The folders default to the XDG ones; tests pass their own.
SchemeRegistration registerUrlSchemeHandler(const QString& binaryPath, QString applicationsFolder = {},
                                            QString configFolder = {});

// The desktop entry's Exec line for a binary ("Exec=<quoted path> %u").
QString schemeHandlerExecLine(const QString& binaryPath);

// The installed package's launcher for a program installed as
// <prefix>/opt/lodra/bin/lodra (or the copy an update cut off midway set
// aside, <prefix>/opt/lodra.old/bin/lodra): <prefix>/bin/lodra, when it is
// there and is the package's launcher (a script that sets LODRA_LAUNCHER),
// and it, <prefix>/bin and <prefix> belong to the user or to root and no one
// else may write them.
// Empty otherwise: a build tree, or a folder unpacked by hand.
QString installedLauncher(const QString& programPath);

// What the desktop entry and "lodra:" links start for `programPath`: the
// launcher it was started through (`launcher`, from LODRA_LAUNCHER) when
// that is an executable file, else the installed package's launcher, else
// the program itself. The launcher lives outside the folder an update
// replaces, and puts back a copy that an update cut off midway set aside;
// so a start of the installed program itself (no LODRA_LAUNCHER) keeps the
// entry on the launcher too.
QString schemeHandlerProgram(const QString& programPath, const QString& launcher);

} // namespace lodra
