#pragma once

// The interface directory: `<device dir>/interfaces/` holds one empty file per enabled device
// interface, named like the unit's socket ("KAVELUSB1"), so clients enumerate the attached
// controllers by listing it. Entries appear by rename (never half-made) and go when the
// interface is disabled.

#include <filesystem>
#include <string>

namespace devhost {

class InterfaceDirectory {
public:
    // Creates the folder (mode 0750) and removes the entries a previous run left; what else is
    // in it stays. When the folder cannot be used for entries, `error` receives why, and the
    // directory lists nothing.
    InterfaceDirectory(std::filesystem::path folder, std::string *error);

    void enable(const std::string &name);
    void disable(const std::string &name);

private:
    std::filesystem::path m_folder;
};

} // namespace devhost
