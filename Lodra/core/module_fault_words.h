#pragma once
// What is wrong with a part of the program (one of its modules, or a library
// it brings), in the interface's two languages, as plain UTF-8: the `lodra`
// program, which runs before Qt is loaded, words a library it cannot start
// without as the application words the rest (L10n::moduleFault wraps this).
#include "Nerova/core/module_file.h"

#include <string>

namespace lodra {

// "libwhisper.so.1 is cut short, 4096 of 7342792 bytes": what is wrong,
// naming only the file, never its folder.
std::string moduleFaultWords(const nerova::ModuleFileFault& fault, bool chinese);

// The program cannot start without it: "Lodra cannot start (<fault>);
// reinstalling Lodra should fix this".
std::string cannotStartWords(const nerova::ModuleFileFault& fault, bool chinese);

} // namespace lodra
