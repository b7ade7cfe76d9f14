#pragma once

#include "machine/field_values.h"
#include "machine/machine_base.h"
#include "machine/stylus_levels.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace model {
class ProgramMessages;
}

namespace machine {

struct AxisConfig;
struct MachineKeys;

// The serial port of a profile, as KAVELMARK.INI keeps it.
struct AuxPortValues {
    std::int16_t port = 0; // 0: no port
    std::int16_t baud = 9600;
    std::int16_t parity = 0; // 0 none, 1 odd, 2 even
    std::int16_t length = 8;
    std::int16_t dtr = 0;
    std::int16_t rts = 0;
    std::int16_t echo = 0;
    bool operator==(const AuxPortValues &) const = default;
};

// The TCP/IP link of a profile, as KAVELMARK.INI keeps it.
struct TcpPortValues {
    std::int16_t port = 0; // 0: no link
    std::int16_t host = 0; // 1: this end is the server
    std::int16_t ascii = 1; // 1: UTF-8 text
    QString hostname;
    bool operator==(const TcpPortValues &) const = default;
};

// Limits of the speed and stylus values ([ALL]); kept, but no page edits them.
struct SpeedLimits {
    std::int32_t nMark = 0, nAccel = 0, nFinal = 0, nStart = 0, nOnDelay = 0, nOffDelay = 0;
    bool operator==(const SpeedLimits &) const = default;
};
struct DepthLimits {
    std::int32_t nDotDwell = 0, usecSolOff = 0, usecSolOn = 0, nMarkScaler = 0;
    bool operator==(const DepthLimits &) const = default;
};

// The Window menu of the main frame, which loading the machines fills: one item per machine
// that loading reaches.
class MachineMenu {
public:
    virtual ~MachineMenu() = default;
    // Removes every machine item.
    virtual void ClearMachineMenu() = 0;
    // Appends an item for the machine (its section name; the command id 32900 + the number of
    // items already there).
    virtual void AddMachineMenu(CMachineBase &machine) = 0;
};

// What the Field dialog's four configuration combo boxes offer for a machine, with the index
// of the selected entry (-1: none).
struct ConfigComboEntries {
    QStringList xy, z, w, stylus;
    int xySelected = -1, zSelected = -1, wSelected = -1, stylusSelected = -1;
};

// The machine configuration of the running program: reads KAVELMARK.INI, creates one machine
// per configured name and fills its geometry, motor records, speeds and I/O assignments,
// keeps the profile's serial-port and TCP settings and the limits, and writes back what the
// setup dialogs change. Used on the UI thread only; it owns its machines.
//
// Every value has a default, so a missing file, section or key is never an error. Writers
// change only their own keys (every other line of the file stays as it was) and report a
// failure: they return false with an operator message in `message` and write a debug line;
// the file then stays as it was.
class CSetup {
public:
    // Reads and writes `iniPath`. Starts with one placeholder machine (no owner, empty section,
    // the default XY geometry), so a current machine always exists.
    explicit CSetup(QString iniPath);
    virtual ~CSetup();
    CSetup(const CSetup &) = delete;
    CSetup &operator=(const CSetup &) = delete;

    // KAVELMARK.INI in the working directory, found without regard to case.
    static QString DefaultIniPath();

    const QString &IniPath() const { return m_strIniPath; }

    // The machine factory: "USB" or "LPT" as the first three characters (case-sensitive)
    // makes a controller, any other name a plain CMachineBase with an empty section.
    static std::unique_ptr<CMachineBase> CreateMachine(model::ProgramMessages *owner,
                                                       const QString &name, std::int16_t interrupt);

    // Empties the machine array, then creates and reads every machine of the profile's list
    // ([Machines] <profile>, default "USB1", split at every ',') and the profile's port
    // settings and limits. Axis values are read later, by ReadAxisConfig after Open. A
    // machine's own keys that it cannot use (an offset beyond 16.16, a speed ReadSpeedDepth
    // refuses) leave their defaults, and KeysRefused then says why.
    bool ReadMachines();
    // Why machine `index` of the last ReadMachines cannot take its own keys (the first
    // refusal, naming the key, the value and the section); empty when it can.
    QString KeysRefused(std::size_t index) const;
    // The machine's XY, Z and W configuration sections: geometry, motor records, HpglScale and
    // homing order. A field size, step count, encoder value, micro step, motor current or HPGL
    // scale the machine cannot use (beyond 16.16, steps outside 0..2147483647, a word outside
    // 0..65535, a value written beyond 32 bits, a scale that is not a number within
    // geometry::kMinHpglScale..kMaxHpglScale) is refused: false with a message naming the key,
    // the value and the section in `message` and a debug line, and the machine keeps every
    // value it had.
    bool ReadAxisConfig(CMachineBase &machine, QString *message = nullptr) const;
    // The speed and stylus lists and the entries the machine's selections pick. An entry the
    // controller's field cannot hold (outside 0..65535, the acceleration outside
    // 0..2147483647), or a mark speed scaled by the stylus (Mark * MarkScaler / 100) beyond
    // 65535, is refused: false with a message naming the key, the value and the section in
    // `message` and a debug line, and the machine keeps the speeds it had.
    bool ReadSpeedDepth(CMachineBase &machine, QString *message = nullptr) const;

    // The XY configuration whose MinOhm..MaxOhm holds `value` (first match), else "Default".
    static QString SelectConfigByOhms(const QString &iniPath, std::uint32_t value);
    ConfigComboEntries FillConfigCombos(const CMachineBase &machine) const;

    bool WriteMachine(const CMachineBase &machine, QString *message = nullptr) const;
    bool WritePredefinedIO(const CMachineBase &machine, QString *message = nullptr) const;
    bool WriteSpeedSelect(const CMachineBase &machine, QString *message = nullptr) const;
    bool WriteAuxPort(QString *message = nullptr) const;
    bool WriteTcp(QString *message = nullptr) const;
    bool WriteMachineList(const QString &list, QString *message = nullptr) const;

    // Closes and deletes every machine, reads the configuration again and opens the machines
    // in order: each is opened, gets its axis configuration, is initialised, sent its motor
    // configuration and speeds, opens the profile's serial port and TCP/IP link and has its
    // trigger armed (StartMachine). The first step that fails ends the loading with false; the
    // machines after it stay in the array unopened and get no menu item. A machine whose axis
    // values ReadAxisConfig refuses, or whose own keys were refused, gets none of its set-up:
    // the refusal is shown in an alert with the machine's name, the machine is closed again,
    // marked m_bSectionRefused and posts "Disabled". Other failures show what the machine
    // itself shows. UI thread.
    bool LoadMachines(MachineMenu *menu);
    // The steps after opening a machine, in order: Initialize, SendMotorConfig, SendSpeed,
    // OpenAuxPort and OpenTcp with the profile's settings, ArmTrigger. Stops at the first that
    // fails and returns false. Every machine is handed the same port settings, so with a serial
    // port configured only the first machine can open it.
    bool StartMachine(CMachineBase &machine) const;
    // Keeps the edited serial-port settings, reopens the port of `machine` with them and writes
    // them to the profile. False with an operator message when the profile was not written (the
    // port reports its own failure).
    bool ApplyAuxPort(const datasources::AuxPortSettings &settings, CMachineBase &machine,
                      QString *message = nullptr);
    // The same for the TCP/IP link.
    bool ApplyTcp(const datasources::TcpPortSettings &settings, CMachineBase &machine,
                  QString *message = nullptr);
    // What the "Field" dialog shows of `machine`: its name, state, configurations, offsets as
    // texts with three decimals and HPGL scale.
    static FieldValues FieldValuesOf(const CMachineBase &machine);
    // Takes the edited field values into `machine`, with its axis and stylus settings from the
    // configurations chosen, writes them to the configuration file in one replacement and
    // sends them to the controller; the offsets as the file keeps them (OffsetOf). False with
    // an operator message, and nothing changed (neither the file nor the machine nor its
    // controller), when the values are not ones the machine can take (CheckFieldValues), when
    // the configurations chosen hold axis or speed values the machine cannot use, or when the
    // file was not written.
    bool ApplyField(const FieldValues &values, CMachineBase &machine, QString *message = nullptr);
    // Takes the levels chosen on the stylus page: writes them, reads the speed and stylus
    // entries they pick and sends them to the controller. False with an operator message when
    // ReadSpeedDepth refuses those entries (the machine keeps its levels and speeds and nothing
    // is written or sent), or when the levels could not be written (they are taken all the
    // same).
    bool ApplyStylusLevels(const StylusLevels &levels, CMachineBase &machine, QString *message = nullptr);
    // Loads machine `index` again alone, as LoadMachines loads each machine: closes it, reads
    // its keys from the configuration again into a new machine in its place, opens it and
    // starts it (StartMachine). The other machines, and their jobs, are left alone; the
    // profile's port settings are those of the last ReadMachines. False when the machine could
    // not be loaded: it stays in its place, unopened, and has shown why. The machine gets its
    // Window-menu item when it is the first without one. UI thread.
    bool ReloadMachine(std::size_t index, MachineMenu *menu);
    // Closes every machine (each ends its threads first); the array keeps them.
    void CloseMachines();
    // Starts the machine's homing; true when its homing thread was started.
    static bool HomeMachine(CMachineBase *machine);
    // Moves the head of `machine` (bStop: a plain stop move, else a jog move) and returns the
    // machine's answer. Without a machine the owner window is sent the position instead
    // (WM_POSITION_XY, then WM_POSITION_ZW) and the answer is true.
    bool MoveHead(CMachineBase *machine, int x, int y, int z, int w, bool bStop) const;

    void SetOwner(model::ProgramMessages *owner) { m_pOwner = owner; }
    std::vector<std::unique_ptr<CMachineBase>> &Machines() { return m_machines; }
    const std::vector<std::unique_ptr<CMachineBase>> &Machines() const { return m_machines; }
    // The current machine, or null when the index is outside the array.
    CMachineBase *Current() const;
    int m_nCurrent = 0;

    AuxPortValues m_aux;
    TcpPortValues m_tcp;
    SpeedLimits m_min, m_max, m_inc;
    DepthLimits m_min_depth, m_max_depth, m_inc_depth;

private:
    // A new machine of the configuration's machine `name`, its own keys read; the first
    // refusal of those keys in `refused`, or an empty text.
    std::unique_ptr<CMachineBase> readMachine(const QString &name, QString &refused) const;
    // The machine's own keys; the first refusal, or an empty text.
    QString readMachineKeys(CMachineBase &machine, const QString &name) const;
    // Opens the machine at `index`, reads its axis configuration and starts it, as loading
    // does; whether it is loaded.
    bool openMachine(std::size_t index);
    // The entries of the speed lists of the XY section `xy` and of the stylus section `stylus`
    // that the two selections pick, or none when ReadSpeedDepth would refuse them (the reason
    // in `message`).
    std::optional<SpeedValues> speedsOf(const QString &xy, const QString &stylus, int speedSelect, int depthSelect,
                                        QString *message) const;
    // The axis configuration of the XY section `xy` and the sections `z` and `w`, with
    // `hpglScale` in place of the XY section's own when given; none when ReadAxisConfig would
    // refuse it (the reason in `message`).
    std::optional<AxisConfig> axisConfigOf(const QString &xy, const QString &z, const QString &w,
                                           std::optional<double> hpglScale, QString *message) const;
    static void takeAxisConfig(CMachineBase &machine, const AxisConfig &config);
    // The XY section the machine resolves `configXY` to (ResolveConfig), leaving the machine as
    // it was.
    static QString resolvedConfigName(CMachineBase &machine, const QString &configXY);
    static MachineKeys keysOf(const CMachineBase &machine);
    static void takeKeys(CMachineBase &machine, const MachineKeys &keys);
    // Writes the keys into the machine's section `section` (none for a plain machine) and the
    // HPGL scale into its resolved XY section, in one replacement of the file.
    bool writeMachine(const QString &section, const MachineKeys &keys, QString *message) const;
    void readLimits();
    // Writes one value through `writer`, the profile writer of its kind (which fixes its text
    // form); a failure is logged and, when `message` is given, described there.
    template <typename Value>
    bool write(bool (*writer)(const QString &, const QString &, Value, const QString &, QString *),
               const QString &section, const QString &key, std::type_identity_t<Value> value,
               QString *message) const;

    model::ProgramMessages *m_pOwner = nullptr;
    QString m_strIniPath;
    std::vector<std::unique_ptr<CMachineBase>> m_machines;
    std::vector<QString> m_keysRefused; // by machine index
    std::vector<QString> m_names;       // the configuration's name of each machine
    // The machines with a Window-menu item: those the last loading reached.
    std::size_t m_nMenuItems = 0;
};

// The names of a name list, split at every ',' with nothing trimmed: an empty text is one
// empty name, a trailing ',' adds an empty name.
QStringList SplitNameList(const QString &list);

} // namespace machine
