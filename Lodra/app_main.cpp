#include "Lodra/app_entry.h"
#include "Lodra/app/application.h"
#include "Lodra/recognition/model_catalog.h"
#include "Lodra/models/model_probe_runner.h"
#include "Nerova/engines/model_probe.h"
#include "Nerova/engines/native_engines.h"

#include <QtQml/QQmlExtensionPlugin>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(LodraPlugin)

// The application proper, run by the `lodra` program (main.cpp) once it set
// up the environment.
int lodraMain(int argc, char* argv[])
{
    // The child process that tries a model out before the application loads
    // it (see ModelProbeRunner): no Qt, no window, one model, then exit.
    if (argc >= 2 && std::strcmp(argv[1], lodra::modelProbeArgument) == 0) {
        std::vector<std::string> args(argv + 2, argv + argc);
        try {
            return nerova::nativeEngines().runModelProbe(args, std::cout);
        } catch (const nerova::Error& e) {
            // No engines to try the model with: refused, with the reason.
            std::cout << nerova::probeRefusalLine(e.info()) << std::endl;
            return nerova::probe_status::refused;
        }
    }
    // The files a package may ship in its resources, one "<folder>/<file>"
    // per line (scripts/package.sh asks before it bundles them).
    if (argc == 2 && std::strcmp(argv[1], "--bundled-model-files") == 0) {
        for (const auto& entry : lodra::ModelCatalog::all())
            if (entry.descriptor.isBundled && entry.descriptor.sourceFiles)
                for (const auto& file : *entry.descriptor.sourceFiles)
                    std::cout << entry.descriptor.variant << '/' << file << '\n';
        return 0;
    }
    return lodra::runApplication(argc, argv);
}
