#pragma once

// The test-control language of a running device host's simulated units: one command per line,
// answered with one line that starts with "ok" or "error". Tests of the program, end-to-end
// runs and an operator without hardware (through `kavel-sim`) press the trigger, set inputs,
// read outputs and state, inject faults, unplug and re-plug units, pace records and draw plots.
//
//   trigger UNIT MASK [low]              pulse inputs (active low: held low until read)
//   inputs UNIT VALUE                    set the 24 inputs
//   motor UNIT STATE                     set the motor state and raise a motor event
//   state UNIT                           ok inputs=… outputs=… hot-first=… hot-second=… state=…
//                                        x=… y=… z=… w=… stylus=…
//                                        opened=… received=… queued=… contradictions=… port=…
//                                        hanging=… (requests held by a hang or a delay)
//   pace UNIT stop|go|COUNT              close the record gate, open it, or let COUNT records by
//   motion-time UNIT on|off              records take the time of their moves, or none
//   idle UNIT                            wait until the unit has nothing left to do
//   plot UNIT PATH                       write the unit's plot as SVG to PATH (the rest of the
//                                        line; written atomically)
//   clear-logs UNIT                      forget records, requests and plot
//   first-record UNIT MILLISECONDS       wait up to that long for the first motion record since
//                                        clear-logs
//   unplug UNIT | replug UNIT            surprise removal, and a fresh device plugged in again
//   replies UNIT                         ok made=… waiting=… limit=…: the replies made for the
//                                        client connected to the unit, those it has not read
//                                        that the host holds, and the most it holds
//   fault UNIT bulk COUNT STATUS         the next COUNT bulk pieces fail (a stall halts the pipe)
//   fault UNIT bulk-after BYTES STATUS   the next piece fails after BYTES were taken
//   fault UNIT hold COUNT                the next COUNT pieces never complete
//   fault UNIT interrupt COUNT STATUS    the next COUNT interrupt polls fail
//   fault UNIT vendor STATUS once|always [REQUEST]     vendor requests fail
//   fault UNIT standard STATUS once|always [REQUEST]   standard requests fail
//   fault UNIT hang COUNT                the next COUNT vendor requests hang until released
//   fault UNIT slow MILLISECONDS         every vendor request takes that long (0: at once)
//   fault UNIT release                   end hanging and slow requests (they time out)
//   fault UNIT port-disabled             the port is connected but not enabled until reset
//   fault UNIT port-reset COUNT STATUS   the next COUNT port resets fail
//   fault UNIT pause-notify on|off       whether a notified pause raises its motor event
//   fault UNIT clear                     end every control fault
//
// STATUS is stall, timeout or not-responding; numbers are decimal or 0x-prefixed hexadecimal.

#include "sim/sim_unit_host.h"

#include <string>
#include <string_view>

namespace sim {

// Carries out one command line on the units of `host` and returns the answer line (without a
// line end). Called on the test-control server's thread; `idle` blocks until the unit is idle.
std::string RunTestControl(SimUnitHost &host, std::string_view line);

} // namespace sim
