#include "machine/data_executors.h"

#include "datasources/buffer_file.h"
#include "datasources/check_errors.h"
#include "datasources/current_buffer.h"
#include "datasources/data_file_transfer.h"
#include "datasources/data_files.h"
#include "datasources/date_code.h"
#include "datasources/machine_events.h"
#include "datasources/table_file.h"
#include "datasources/trailing_number.h"
#include "datasources/transfer_format.h"
#include "machine/machine_base.h"
#include "machine/machine_identity.h"
#include "machine/port_transfers.h"
#include "machine/run_status.h"
#include "model/expression.h"
#include "model/fields.h"
#include "model/language.h"
#include "model/program_messages.h"
#include "model/variable_lookup.h"
#include "platform/format.h"
#include "platform/user_dialogs.h"
#include "platform/worker_stop.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace machine {

namespace {

// The first character of field `n`.
QChar letterOf(const QString &text, int n)
{
    return model::FirstLetter(model::GetField(text, n));
}

// How often a wait for the buffer looks whether the machine is still ok.
constexpr std::chrono::milliseconds kBufferPoll(100);

// Waits until the buffer changes, the machine closes or a moment has passed.
void waitForBuffer(const RunContext &ctx)
{
    const std::array<platform::Event, 2> events = {datasources::BufferEvent(), ctx.quit};
    platform::Event::waitAny(events, kBufferPoll);
}

// True while the machine runs and does not close.
bool running(RunContext &ctx)
{
    return ctx.machine->IsOk() && !ctx.quit.isSet();
}

// Sets the variable that field `n` names to `value`; a field naming none is passed over.
void setVariableField(const QString &text, int n, const QString &value)
{
    int error = 0;
    platform::UserMessages messages;
    if (const model::TreeItem variable = model::GetVarField(text, n, error, messages); variable.IsEntry())
        model::SetVariableValue(variable, value);
    platform::ShowMessages(messages);
}

int takeRecord(RunContext &ctx, datasources::CBufferFile &buffer, bool top)
{
    datasources::GridRow fields;
    bool taken = false;
    while (!taken && running(ctx)) {
        // The event is cleared before the buffer is looked at, so that a record added in
        // between ends the wait below at once.
        datasources::BufferEvent().reset();
        taken = buffer.PopRow(fields, top);
        if (!taken)
            waitForBuffer(ctx);
    }
    const QString &text = ctx.current->text;
    for (int column = 0; column < buffer.GetColumnCount(); ++column)
        setVariableField(text, column + 2, fields[std::size_t(column)]);
    return EXEC_DONE;
}

int putRecord(RunContext &ctx, datasources::CBufferFile &buffer, bool top)
{
    CMachineBase &machine = *ctx.machine;
    const QString &text = ctx.current->text;
    datasources::GridRow fields;
    for (int column = 0; column < buffer.GetColumnCount(); ++column)
        fields[std::size_t(column)] = model::ExpandField(text, column + 2);
    while (running(ctx)) {
        datasources::BufferEvent().reset();
        unsigned errorId = 0;
        if (buffer.AddRow(fields, top, &errorId))
            break;
        // A record the checks refuse: Ignore goes on with the job, Abort ends it.
        if (errorId != 0)
            return platform::AlertBox(machine.m_strSection, datasources::CheckErrorText(errorId)) == platform::IDIGNORE
                       ? EXEC_DONE
                       : EXEC_ABORTED;
        waitForBuffer(ctx);
    }
    return EXEC_DONE;
}

// The value a Get Variable node gives `variable` from `source`, worked out from the value text
// of the thread, which keeps what the previous Get Variable left there; a source that reads
// nothing leaves it as it is. Nothing, with the value text unchanged, when the node fails.
std::optional<QString> getValue(RunContext &ctx, model::TreeItem variable, QChar source)
{
    CMachineBase &machine = *ctx.machine;
    const QString &text = ctx.current->text;
    const QString format = model::ExpandField(text, 2);
    QString value = ctx.value;
    platform::UserMessages messages;
    bool ok = true;
    switch (source.unicode()) {
    case u'C':
    case u'S':
        ok = GetFromPort(source, value, format, machine, QStringLiteral("Get waiting for TCP"));
        break;
    case u'D': {
        const QString file = model::ExpandField(text, 3);
        const std::lock_guard lock(datasources::DataFileLock());
        ok = datasources::GetFromDataFile(value, format, file, messages) == 1;
        break;
    }
    case u'F': value = format; break;
    case u'I':
        value = model::GetVariableValue(variable).value_or(QString());
        datasources::IncrementTrailingNumber(value, format);
        break;
    case u'T': datasources::FormatDateCode(value, format, messages); break;
    case u'V': {
        int error = 0;
        const model::TreeItem from = model::GetVarField(text, 3, error, messages);
        if (const std::optional<QString> fromValue = model::GetVariableValue(from))
            datasources::ParseWithFormat(value, *fromValue, format, messages);
        break;
    }
    default: break;
    }
    platform::ShowMessages(messages);
    if (!ok) {
        if (source == u'D')
            machine.Abort();
        return std::nullopt;
    }
    ctx.value = value;
    return value;
}

// How often a wait for the operator looks whether the machine is still ok.
constexpr std::chrono::milliseconds kPromptPoll(50);

// Waits until `stop` is triggered or the machine stops running.
void waitWhileRunning(RunContext &ctx, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested() && running(ctx))
        woken.wait_for(lock, stop, kPromptPoll, [] { return false; });
}

// Asks the operator for the value of the node's variable through the main window's prompt and
// waits for the answer; the prompt stores the value itself. The wait also ends when the
// machine is aborted (the prompt's Cancel aborts every machine), stops being ok or closes. A
// prompt that could not be shown leaves the node waiting for one of those.
void askOperator(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    std::stop_source giveUp;
    const auto stopWaiting = [&giveUp] { giveUp.request_stop(); };
    const std::stop_callback onAbort(machine.PortStopToken(), stopWaiting);
    const std::stop_callback onClose(platform::WorkerStopToken(), stopWaiting);
    if (!running(ctx) || giveUp.stop_requested())
        return;
    bool stopped = false;
    const auto stillRunning = [&ctx, &stopped] {
        stopped = !running(ctx);
        return !stopped;
    };
    std::optional<std::int64_t> answer;
    if (machine.m_pOwner)
        answer = machine.m_pOwner->Request(giveUp.get_token(),
                                           model::MakeMessage(model::WM_PROMPT_VARIABLE, 0, 0, ctx.current->text),
                                           {kPromptPoll, stillRunning});
    if (!answer && !stopped)
        waitWhileRunning(ctx, giveUp.get_token());
}

} // namespace

int ExecGetVar(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    const QString &text = ctx.current->text;
    int error = 0;
    platform::UserMessages messages;
    const model::TreeItem variable = model::GetVarField(text, 0, error, messages);
    platform::ShowMessages(messages);
    const QChar source = letterOf(text, 1);
    if (!variable.IsEntry()) {
        // A serial read is still made so that the characters it waits for are consumed.
        if (source == u'C') {
            QString discarded;
            GetFromComPort(discarded, model::ExpandField(text, 2), machine);
        }
        return EXEC_DONE;
    }
    QString name = model::GetField(text, 0).trimmed();
    if (name.startsWith(u'@'))
        name.remove(0, 1);
    Announce(machine, platform::Format(u"Get %s\n", Announced(name)));
    if (source == u'P') {
        askOperator(ctx);
        return EXEC_DONE;
    }
    const std::optional<QString> value = getValue(ctx, variable, source);
    if (!value)
        return EXEC_FAILED;
    model::SetVariableValue(variable, *value);
    return EXEC_DONE;
}

int ExecDatafile(RunContext &ctx)
{
    const QString &text = ctx.current->text;
    const QString name = model::ExpandField(text, 1);
    const QString argument = model::ExpandField(text, 2);
    platform::UserMessages messages;
    {
        std::lock_guard lock(datasources::DataFileLock());
        switch (letterOf(text, 0).unicode()) {
        case u'O': datasources::OpenDataFile(name, messages); break;
        case u'C': datasources::CloseDataFile(name); break;
        case u'D': datasources::DeleteDataFile(name, messages); break;
        case u'M': datasources::SeekDataFile(name, datasources::SeekCount(argument), messages); break;
        case u'S': datasources::SearchDataFile(name, argument, messages); break;
        default: break;
        }
    }
    platform::ShowMessages(messages);
    return EXEC_DONE;
}

int ExecBuffer(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    const QString &text = ctx.current->text;
    const std::shared_ptr<datasources::CBufferFile> buffer = datasources::GetBuffer(true);
    if (!buffer)
        return EXEC_FAILED;
    const QString operation = model::GetField(text, 0);
    Announce(machine, platform::Format(u"Buf %s\n", Announced(operation)));
    const QChar letter = model::FirstLetter(operation);
    switch (letter.unicode()) {
    case u'M':
    case u'm': {
        // The count is signed: a negative one restores records at that end.
        const MachineIdentityOf identity(machine);
        int error = 0;
        const model::Fixed16 count = model::GetNumber(text, 1, error, &identity);
        buffer->Move(count / 65536, letter == u'M');
        return EXEC_DONE;
    }
    case u'G':
    case u'g': return takeRecord(ctx, *buffer, letter == u'G');
    case u'P':
    case u'p': return putRecord(ctx, *buffer, letter == u'P');
    default: return EXEC_DONE;
    }
}

int ExecPutVar(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    const QString &text = ctx.current->text;
    const QString data = model::ExpandField(text, 0);
    Announce(machine, platform::Format(u"Put %s\n", Announced(data)));
    const QString format = model::ExpandField(text, 2);
    switch (letterOf(text, 1).unicode()) {
    case u'C':
        PutToComPort(data, format, machine);
        break;
    case u'D': {
        const QString file = model::ExpandField(text, 3);
        platform::UserMessages messages;
        {
            const std::lock_guard lock(datasources::DataFileLock());
            datasources::PutToDataFile(data, format, file, messages);
        }
        platform::ShowMessages(messages);
        break;
    }
    case u'S':
        PutToTcp(data, format, machine);
        break;
    default:
        break;
    }
    return EXEC_DONE;
}

int ExecTable(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    const QString &text = ctx.current->text;
    const QString path = datasources::TableFilePath(model::ExpandField(text, 0));
    Announce(machine, platform::Format(u"Table %s\n", Announced(path)));
    platform::UserMessages messages;
    const std::shared_ptr<datasources::CTableFile> table = datasources::GetOrLoadTableFile(path, messages);
    if (model::FirstLetter(model::ExpandField(text, 1)) == u'G') {
        std::vector<model::TreeItem> variables;
        int error = 0;
        for (int column = 1; column < table->GetColumnCount(); ++column)
            variables.push_back(model::GetVarField(text, column + 2, error, messages));
        table->GetByKey(model::ExpandField(text, 2), variables);
    } else {
        std::array<QString, datasources::kMaxGridColumns> values;
        for (int column = 0; column < datasources::kMaxGridColumns; ++column)
            values[std::size_t(column)] = model::ExpandField(text, column + 2);
        table->Put(values, messages);
    }
    platform::ShowMessages(messages);
    return EXEC_DONE;
}

} // namespace machine
