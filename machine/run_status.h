#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace machine {

class CMachineBase;

// Posts `text` as the machine's status line (WM_MACHINE_STATUS with the machine's index and the
// stamp of the posting thread's activity, machine/status_stamp.h) to its owner; nothing without
// an owner. A status posted outside an activity (a job's) is kept as the machine's posted state.
// Any thread.
void PostMachineStatus(CMachineBase &machine, const QString &text);

// Posts the machine's posted state again, stamped now: a homing that ends beside a running job
// hands the status line back to the job. Any thread.
void RepostMachineStatus(CMachineBase &machine);

// An executor's announcement: `text` posted as the status line and written to the trace after
// "Kavelmark: ". The posted text is a copy, so announcements of several machines never meet.
void Announce(CMachineBase &machine, const QString &text);

// The part of an announced argument that the status line shows: its first 60 characters.
QStringView Announced(QStringView argument);

// Posts WM_CYCLE_COUNT with the machine's m_nTotal and m_nDone as they are now.
void PostCycleCount(CMachineBase &machine);

} // namespace machine
