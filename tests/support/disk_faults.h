#pragma once
// A disk that fails as the test says, for the program under test: the
// library `disk_faults.c` builds (LODRA_DISK_FAULTS_LIBRARY) is preloaded into
// it and reads the rules this object writes. Chosen calls on files under a
// chosen folder fail with a chosen errno (EIO, EDQUOT, ...), and the rules may
// change while the program runs.
#include <QProcessEnvironment>
#include <QString>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lodra::test {

class DiskFaults {
public:
    struct Rule {
        std::filesystem::path folder;
        std::string error;               // "EIO", "EDQUOT", "ENOSPC", "EROFS", "EACCES", ...
        std::string calls = "all";       // "create", "write", "flush", "rename", "mkdir", "all", joined by ','
    };

    // Keeps its rules file in `folder` (not under a folder that fails).
    explicit DiskFaults(std::filesystem::path folder)
        : file_(std::move(folder) / "disk-faults")
    {
        set({});
    }

    // The program's environment with the library preloaded.
    void addTo(QProcessEnvironment& env) const
    {
        env.insert("LD_PRELOAD", LODRA_DISK_FAULTS_LIBRARY);
        env.insert("LODRA_DISK_FAULTS", QString::fromStdString(file_.string()));
    }

    // The rules from now on (none: a healthy disk), all in one step.
    void set(const std::vector<Rule>& rules) const
    {
        const auto next = file_.string() + ".next";
        {
            std::ofstream out(next, std::ios::trunc);
            for (const auto& r : rules)
                out << r.folder.string() << ' ' << r.error << ' ' << r.calls << '\n';
        }
        std::filesystem::rename(next, file_);
    }

private:
    std::filesystem::path file_;
};

} // namespace lodra::test
