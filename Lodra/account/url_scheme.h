#pragma once
// Registers this program as the user's handler of "lodra:" links (the way
// back of the Apple sign-in): its own desktop entry in
// $XDG_DATA_HOME/applications/lodra.desktop whose Exec is this binary, and the
// default for x-scheme-handler/lodra in $XDG_CONFIG_HOME/mimeapps.list. An
// entry that is missing or names another binary is (re)written; everything
// else in mimeapps.list is kept. Main thread; small local file writes.
#include <QString>

namespace lodra {

struct SchemeRegistration {
    bool entryWritten = false;
    bool defaultWritten = false;
    QString error; // empty when the registration stands
};

// The folders default to the XDG ones; tests pass their own.
SchemeRegistration registerUrlSchemeHandler(const QString& binaryPath, QString applicationsFolder = {},
                                            QString configFolder = {});

// The desktop entry's Exec line for a binary ("Exec=<quoted path> %u").
QString schemeHandlerExecLine(const QString& binaryPath);

} // namespace lodra
