#pragma once
// The application's own modules: shared libraries installed beside its
// library that hold what the window's first frame does not need (PulseAudio
// for the input devices, Qt Multimedia for playback), so that they and the
// libraries they bring are loaded only when first used. Any thread.
#include "Nerova/core/module_file.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <string_view>

namespace lodra {

// The entry point `entry` of the module `file` (a file name: the module
// beside the application's library, or where the loader finds it for a
// program that links the application's code itself; or a path), opened once
// and kept for the process; null, logged, when it is missing, is not whole
// or was built against another interface than `interfaceStamp` (its
// generated stamp, cmake/ModuleStamp.cmake; nerova::moduleFileFault: then
// nothing of it is run, it is not opened at all), cannot be opened or has
// no such entry. The libraries the loader would map with it are checked as
// it is (nerova::neededLibraries). The caller calls the entry as its
// module's header declares it: that declaration is part of the interface
// the stamp covers (cmake/ModuleStamp.cmake checks that it is there).
[[nodiscard]] void* appModuleEntry(const char* file, const char* entry, std::string_view interfaceStamp);

// What was wrong with the module `file` when appModuleEntry last asked for
// one of its entries; nullopt before that, or when it had the entry.
[[nodiscard]] std::optional<nerova::ModuleFileFault> appModuleFault(const char* file);
// The fault to tell the user of a module that is not there to use: its
// appModuleFault, or (none known, say for a stand-in) that it cannot be
// loaded.
[[nodiscard]] nerova::ModuleFileFault appModuleFaultToTell(const char* file);
// The same as its arguments (nerova::moduleFaultArgs), for the screens to
// word it in the interface's language (L10nTable); and back (nullopt for
// arguments that hold none).
[[nodiscard]] QStringList appModuleFaultArgs(const char* file);
[[nodiscard]] std::optional<nerova::ModuleFileFault> moduleFaultOf(const QStringList& args);

// Main thread. Runs `open` (which opens a module, typically on a worker) at
// once, unless module loading is held back: then when it is released. The
// program holds it from before its store until its window's first frame, so
// that loading a module competes with nothing the first frame needs.
void whenModulesMayLoad(std::function<void()> open);
// Main thread. Each hold is ended by one release; the last release runs
// what waited, in order.
void holdModuleLoading();
void releaseModuleLoading();

} // namespace lodra
