// kavel_sim_plot RECORDS SVG
// Runs a file of motion records, as a program writes them to the controller, through the
// simulated controller and writes what it would have marked as an SVG drawing.
#include "machine/command_set.h"
#include "sim/descriptors.h"
#include "machine/motion_record.h"
#include "sim/norq3_device.h"
#include "sim/plot_svg.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: kavel_sim_plot RECORDS SVG\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "kavel_sim_plot: cannot open " << argv[1] << '\n';
        return 1;
    }
    // The whole file is read into memory as raw bytes.
    const std::vector<std::uint8_t> records((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::cerr << "kavel_sim_plot: cannot read " << argv[1] << '\n';
        return 1;
    }
    // Only whole records are run; with the 18 the message names, a 40-byte file leaves 4 bytes
    // over and is refused.
    if (records.size() % machine::kMotionRecordSize != 0) {
        std::cerr << "kavel_sim_plot: " << argv[1] << " does not hold whole 18-byte records ("
                  << records.size() % machine::kMotionRecordSize << " bytes left over)\n";
        return 1;
    }

    sim::Norq3Device device;
    // The controller is configured with a standard SET_CONFIGURATION as a host would, before any
    // bulk data.
    const sim::SetupPacket configure{sim::kTypeStandard, sim::kRequestSetConfiguration, sim::kConfigurationValue, 0, 0};
    if (device.controlTransfer(configure, {}).status != sim::UsbStatus::Success) {
        std::cerr << "kavel_sim_plot: the simulated controller refused its configuration\n";
        return 1;
    }
    // The records go in pieces of at most kMaxTransferSize bytes, the last one holding what is
    // left.
    for (std::size_t at = 0; at < records.size(); at += machine::kMaxTransferSize) {
        const std::size_t length = std::min(machine::kMaxTransferSize, records.size() - at);
        const auto piece = std::span<const std::uint8_t>(records).subspan(at, length);
        // No completion callback is given; only the submission's status is checked.
        if (device.submitBulkOut(piece, {}, nullptr) != sim::UsbStatus::Success) {
            std::cerr << "kavel_sim_plot: the simulated controller refused the records\n";
            return 1;
        }
    }
    // Waiting for the device first means the plot includes every submitted piece.
    device.waitIdle();

    std::string error;
    if (!sim::WritePlotSvg(device.controller().plot(), argv[2], &error)) {
        std::cerr << "kavel_sim_plot: " << error << '\n';
        return 1;
    }
    return 0;
}
