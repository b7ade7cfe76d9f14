#include "machine/mark_executors.h"

#include "datasources/data_file_transfer.h"
#include "datasources/data_files.h"
#include "datasources/date_code.h"
#include "datasources/trailing_number.h"
#include "datasources/transfer_format.h"
#include "geometry/datamatrix.h"
#include "geometry/logo_geometry.h"
#include "geometry/mark2d_geometry.h"
#include "geometry/path_geometry.h"
#include "geometry/shape_file.h"
#include "geometry/text_layout.h"
#include "machine/machine_base.h"
#include "machine/port_transfers.h"
#include "machine/run_status.h"
#include "machine/trace.h"
#include "model/expression.h"
#include "model/fields.h"
#include "model/language.h"
#include "model/mark_fields.h"
#include "model/program_messages.h"
#include "platform/format.h"
#include "platform/user_dialogs.h"
#include "platform/worker_stop.h"

#include <QElapsedTimer>

#include <mutex>
#include <optional>

namespace machine {

namespace {

constexpr int kTextNoPart = 344;
constexpr int kTextUnknownCharacter = 346;
constexpr int kTextVariableWithRunTimeSource = 350;
constexpr int kTextEmpty2d = 353;

geometry::StrokeGeometry strokeGeometry(const RunContext &ctx)
{
    const MachineConfig config = ctx.Config();
    return {config.geometry, config.hpglScale};
}

// The part check: true when a part is present or the operator chose to mark anyway.
bool partPresent(CMachineBase &machine)
{
    if (machine.IsPartPresent())
        return true;
    return platform::AlertBox(machine.m_strSection, model::g_language.GetString(kTextNoPart)) == platform::IDIGNORE;
}

// Shows the job view what the node marks; waits until the main window has stored it.
void sendNodeText(RunContext &ctx, const QString &text)
{
    CMachineBase &machine = *ctx.machine;
    if (!machine.m_pOwner)
        return;
    model::ProgramMessage message;
    message.id = model::WM_SET_NODE_TEXT;
    message.wParam = std::int64_t(ctx.current->item.Id());
    message.text = text;
    machine.m_pOwner->Send(platform::WorkerStopToken(), std::move(message));
}

// Reads the data of source letter `source` into `data` with the format `format`. False when
// the part fails: a data file that gives nothing (the machine is then aborted), a port read
// ended by the machine's abort, or a port source on a machine that holds no such port.
bool readSource(RunContext &ctx, QChar source, QString &data, const QString &format, const QString &waiting)
{
    CMachineBase &machine = *ctx.machine;
    switch (source.unicode()) {
    case u'D': {
        platform::UserMessages messages;
        int taken = 0;
        {
            const std::lock_guard lock(datasources::DataFileLock());
            taken = datasources::GetFromDataFile(data, format, QString(), messages);
        }
        platform::ShowMessages(messages);
        if (taken != 1) {
            machine.Abort();
            return false;
        }
        sendNodeText(ctx, data);
        return true;
    }
    case u'T': {
        platform::UserMessages messages;
        datasources::FormatDateCode(data, format, messages);
        platform::ShowMessages(messages);
        sendNodeText(ctx, data);
        return true;
    }
    case u'C':
    case u'S': {
        // A read cut short by the abort leaves the part unmarked.
        if (!GetFromPort(source, data, format, machine, waiting))
            return false;
        sendNodeText(ctx, data);
        return true;
    }
    default:
        return true;
    }
}

// Shows what a builder reported without showing it itself (a size beyond the machine's steps).
void showBuildMessages(const model::EvalContext &eval)
{
    platform::UserMessages messages;
    for (const QString &text : eval.messages)
        messages.push_back({platform::UserMessage::Kind::Message, text, platform::MessageIcon::None});
    platform::ShowMessages(messages);
}

// A mark that failed: the part it belongs to is not marked whole.
int failMark(RunContext &ctx)
{
    ctx.partFailed = true;
    return EXEC_FAILED;
}

void traceMarkTime(const QElapsedTimer &timer)
{
    Trace(u"Kavelmark: Mark time %g\n", double(timer.elapsed()) / 1000.0);
}

} // namespace

int ExecMarkText(RunContext &ctx)
{
    QElapsedTimer timer;
    timer.start();
    CMachineBase &machine = *ctx.machine;
    const QString params = ctx.current->text;
    QString data = model::ExpandField(params, model::TEXT_FIELD_TEXT);
    const QString source = model::GetField(params, model::TEXT_FIELD_SOURCE);
    const QString format = model::ExpandField(params, model::TEXT_FIELD_FORMAT);
    if (model::GetField(params, model::TEXT_FIELD_NO_MARK) == u"Y")
        return EXEC_DONE;
    if (!partPresent(machine))
        return failMark(ctx);
    if (!readSource(ctx, model::FirstLetter(source), data, format, QStringLiteral("Mark waiting TCP")))
        return failMark(ctx);
    Announce(machine, platform::Format(u"Mark %s\n", Announced(data)));

    geometry::StrokeTransform transform;
    geometry::TextArcContext arc;
    model::EvalContext eval{nullptr, true, {}};
    const bool built = geometry::BuildTextGeometry(params, data, transform, strokeGeometry(ctx), nullptr, arc, eval);
    showBuildMessages(eval);
    // A text that cannot be laid out (its font missing or empty, a field in error) is not on
    // the part; an empty text has nothing to mark.
    bool incomplete = !data.isEmpty() && !(built && transform.shape);
    if (built && transform.shape && !data.isEmpty()) {
        const qsizetype last = data.size() - 1;
        qsizetype index = 0;
        bool stopped = false;
        geometry::GlyphWalkError error;
        const bool walked = geometry::WalkTextGlyphs(
            data, *transform.shapeFile, transform, arc,
            [&](const geometry::ShapeEntry &glyph, geometry::StrokeTransform &t) {
                t.shape = &glyph;
                const int sent = machine.SendStrokes(&t, false, index++ == last);
                incomplete = incomplete || sent != SEND_DONE;
                stopped = sent == SEND_INTERRUPTED || machine.m_bAbort;
                return !stopped;
            },
            nullptr, &error);
        if (stopped)
            return failMark(ctx);
        if (!walked) {
            platform::AlertBox(machine.m_strSection,
                               error.unknownCharacter
                                   ? model::g_language.GetString(kTextUnknownCharacter)
                                   : platform::Format(u"Text Shape error Norq3: '%c' %d %d %d", QChar(error.code),
                                                      error.loaded, error.more, error.index));
            return failMark(ctx);
        }
    }
    // The increment runs even when there was nothing to mark or the mark came out short.
    if (source == u"I") {
        datasources::IncrementTrailingNumber(data, format);
        sendNodeText(ctx, data);
        model::ReplaceField(ctx.current->text, model::TEXT_FIELD_TEXT, data);
    }
    if (incomplete)
        return failMark(ctx);
    traceMarkTime(timer);
    return EXEC_DONE;
}

int ExecMarkLogo(RunContext &ctx)
{
    QElapsedTimer timer;
    timer.start();
    CMachineBase &machine = *ctx.machine;
    const QString params = ctx.current->text;
    Announce(machine, platform::Format(u"Mark %s\n", Announced(model::GetField(params, model::LOGO_FIELD_NAME))));
    if (model::GetField(params, model::LOGO_FIELD_NO_MARK) == u"Y")
        return EXEC_DONE;
    if (!partPresent(machine))
        return failMark(ctx);
    geometry::StrokeTransform transform;
    model::EvalContext eval{nullptr, true, {}};
    // A logo that cannot be drawn (its file missing, a field in error) is not on the part.
    const bool marked = geometry::BuildLogoGeometry(params, transform, strokeGeometry(ctx), nullptr, eval)
                        && machine.SendStrokes(&transform, false, true) == SEND_DONE;
    showBuildMessages(eval);
    traceMarkTime(timer);
    return marked ? EXEC_DONE : failMark(ctx);
}

int ExecPathThru(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    PostMachineStatus(machine, QStringLiteral("Path"));
    geometry::StrokeTransform transform;
    model::EvalContext eval{nullptr, true, {}};
    // A point that cannot be placed fails the part as a move that stopped short does.
    const bool built = geometry::BuildPathGeometry(ctx.current->text, transform, strokeGeometry(ctx), nullptr, eval);
    showBuildMessages(eval);
    if (!built || machine.SendStrokes(&transform, true, true) != SEND_DONE)
        return failMark(ctx);
    return EXEC_DONE;
}

int ExecMark2d(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    const QString params = ctx.current->text;
    geometry::StrokeTransform transform;
    geometry::Mark2dLayout layout;
    model::EvalContext eval{nullptr, true, {}};
    if (!geometry::BuildMark2dGeometry(params, transform, layout, strokeGeometry(ctx), nullptr, eval)) {
        showBuildMessages(eval);
        return failMark(ctx);
    }
    QString text = model::ExpandField(params, model::MARK2D_FIELD_TEXT);
    const QString source = model::GetField(params, model::MARK2D_FIELD_SOURCE);
    const QString format = model::ExpandField(params, model::MARK2D_FIELD_FORMAT);
    if (!partPresent(machine))
        return failMark(ctx);
    QString data = text;
    if (!readSource(ctx, model::FirstLetter(source), model::FirstLetter(source) == u'S' ? text : data, format,
                    QStringLiteral("Mark waiting TCP")))
        return failMark(ctx);
    if (model::FirstLetter(source) == u'S')
        data = text;
    Announce(machine, platform::Format(u"Mark 2D %s\n", Announced(text)));
    if (source == u"I") {
        datasources::IncrementTrailingNumber(text, format);
        sendNodeText(ctx, data);
        model::ReplaceField(ctx.current->text, model::MARK2D_FIELD_TEXT, text);
    }

    // The whole run-time data goes into the symbol; only the preview keeps to the first 80
    // characters.
    const QString symbolText = datasources::DecodeCaretControls(data, kRunTimeDataCapacity);
    geometry::DataMatrixMessage message;
    const auto symbol = geometry::EncodeDataMatrix(layout.columns, layout.rows, layout.encoding, symbolText, &message);
    if (!symbol) {
        // A symbol that cannot be made fails the part instead of counting it as marked.
        const QString reason = message.textId != 0 ? geometry::DataMatrixMessageText(message)
                                                   : model::g_language.GetString(kTextEmpty2d);
        platform::AlertBox(machine.m_strSection, reason);
        return failMark(ctx);
    }
    // The modules are walked as they are marked: a list that fills up is sent (each from the
    // symbol's origin), and after every module an abort ends the part. The send resets the
    // abort event, so an abort that came before it would otherwise mark a whole list.
    const std::int32_t originX = transform.originX, originY = transform.originY;
    std::vector<geometry::StrokeElement> list;
    bool incomplete = false;
    bool stopped = false;
    const auto send = [&](bool lastPart) {
        geometry::ShapeEntry modules;
        modules.loaded = 1;
        modules.elements = std::move(list);
        list.clear();
        transform.shape = &modules;
        transform.originX = originX;
        transform.originY = originY;
        const int sent = machine.SendStrokes(&transform, true, lastPart);
        incomplete = incomplete || sent != SEND_DONE;
        stopped = sent == SEND_INTERRUPTED;
    };
    QString tooLarge;
    const bool walked = geometry::WalkModuleStrokes(
        *symbol, layout, transform, list,
        [&] {
            if (list.size() >= geometry::kModuleListLimit)
                send(false);
            stopped = stopped || machine.m_bAbort;
            return !stopped;
        },
        &tooLarge);
    if (!walked) {
        platform::AlertBox(machine.m_strSection, tooLarge);
        return failMark(ctx);
    }
    if (stopped)
        return failMark(ctx);
    if (!list.empty())
        send(true);
    // An abort during the last send leaves the part unmarked as well.
    if (incomplete || machine.m_bAbort)
        return failMark(ctx);
    if (text.startsWith(u'@') && geometry::IsRunTimeSource(model::FirstLetter(source)))
        platform::AlertBox(machine.m_strSection, model::g_language.GetString(kTextVariableWithRunTimeSource));
    return EXEC_DONE;
}

} // namespace machine
