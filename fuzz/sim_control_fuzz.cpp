// The test-control language of the simulated controller, of any lines, on two units that can
// be unplugged and plugged in again: every line is answered with one line that starts with
// "ok" or "error". A plot is written only to a file of the target's own folder.
//
// Input: command lines separated by line feeds; at most 64 are carried out.
#include "sim/sim_unit_host.h"
#include "sim/test_control.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kMaxLines = 64;

// Units USB1 and USB2, unplugged and plugged in by name; the units of one input only. A
// plugged-in unit's device is made when a line first names it.
class Units : public sim::SimUnitHost {
public:
    Units()
    {
        m_units["USB1"];
        m_units["USB2"];
    }

    sim::Norq3Device *unit(std::string_view name) override
    {
        const auto it = m_units.find(std::string(name));
        if (it == m_units.end() || !it->second.plugged)
            return nullptr;
        if (!it->second.device)
            it->second.device = std::make_unique<sim::Norq3Device>();
        return it->second.device.get();
    }
    bool unplug(std::string_view name) override
    {
        const auto it = m_units.find(std::string(name));
        if (it == m_units.end() || !it->second.plugged)
            return false;
        if (it->second.device) {
            it->second.device->unplug();
            m_unplugged.push_back(std::move(it->second.device));
        }
        it->second.plugged = false;
        return true;
    }
    bool replug(std::string_view name) override
    {
        const auto it = m_units.find(std::string(name));
        if (it == m_units.end() || it->second.plugged)
            return false;
        it->second.plugged = true;
        return true;
    }
    std::optional<sim::ReplyCounts> replyCounts(std::string_view name) override
    {
        if (!unit(name))
            return std::nullopt;
        return sim::ReplyCounts{1, 0, 256};
    }

private:
    struct Unit {
        bool plugged = true;
        std::unique_ptr<sim::Norq3Device> device;
    };
    std::map<std::string, Unit> m_units;
    std::vector<std::unique_ptr<sim::Norq3Device>> m_unplugged;
};

bool Answered(const std::string &answer)
{
    return (answer == "ok" || answer.starts_with("ok ") || answer.starts_with("error "))
        && answer.find('\n') == std::string::npos;
}

// A folder of this process's own for the plots, made once.
std::string PlotPath()
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kavel-sim-control-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return (folder / "plot.svg").string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::string plotPath = PlotPath();
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    Units units;
    std::size_t at = 0;
    for (int lines = 0; lines < kMaxLines && at <= input.size(); ++lines) {
        std::size_t end = input.find('\n', at);
        if (end == std::string_view::npos)
            end = input.size();
        std::string line(input.substr(at, end - at));
        at = end + 1;
        // The plot command takes the rest of its line as a path: it goes to the folder here.
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos && line.compare(first, 5, "plot ") == 0) {
            const std::size_t unit = line.find_first_not_of(" \t\r", first + 5);
            const std::size_t unitEnd = unit == std::string::npos ? std::string::npos : line.find_first_of(" \t\r", unit);
            line = "plot " + (unit == std::string::npos ? std::string() : line.substr(unit, unitEnd - unit)) + " "
                + plotPath;
        }
        if (!Answered(sim::RunTestControl(units, line)))
            std::abort();
    }
    return 0;
}
