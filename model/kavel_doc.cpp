/*
 * Implements the document object. It owns and observes the job tree and registers itself as the
 * program's document for its lifetime. It converts between parameter texts, machine steps and
 * preview coordinates, using the geometry and the mapping the preview writes. While drawing, the
 * preview fills the toolbar state through BeginToolbarState, MergeToolbarState and
 * ApplyToolbarState in that order, and hands in problems for later display. File operations clear
 * the tree first and announce changes through signals; commands are checked against access rights
 * before they run.
 */
#include "model/kavel_doc.h"

#include "model/access_rights.h"
#include "model/document_file.h"
#include "model/document_toolbar.h"
#include "model/file_dialogs.h"
#include "model/fixed16.h"
#include "model/item.h"
#include "model/job_text.h"
#include "model/language.h"
#include "model/node_clipboard.h"
#include "model/node_types.h"
#include "model/scaled_number.h"

#include "platform/format.h"
#include "platform/muldiv.h"
#include "platform/service.h"
#include "platform/user_dialogs.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <utility>

namespace model {

namespace {

// A full turn of the W axis in 16.16 degrees.
constexpr Fixed16 kFullTurn = 0x1680000;

// Toolbar states besides a font index or a height.
constexpr int kStateMixed = -1;
// The state before any mark has been merged.
constexpr int kStateUnseen = -2;
// A logo was among the marks; no later mark replaces this height state.
constexpr int kStateNoHeight = -3;

// The scale given to ParseScaled and FormatScaled, so the height state holds heights as scaled
// whole numbers, not texts.
constexpr int kHeightScale = 1000;

// The question before a modified document is closed or replaced.
constexpr int kTextSaveChanges = 361;

// Used for an axis with 0 steps, where no field size can be applied: the raw step count is shown.
QString steps(int value)
{
    return QString::number(value);
}

// Steps as the mapping gives them: within 32 bits, symmetric about 0 so that a far corner's
// step back stays within them too.
constexpr int kMaxSteps = std::numeric_limits<int>::max();

// Clamps in 64 bits before narrowing, so a value past the limit never wraps into a wrong sign.
int heldWithin(std::int64_t value, int limit)
{
    return int(std::clamp<std::int64_t>(value, -limit, limit));
}

// (value - from) x toExtent / fromExtent + to, truncated toward zero and held within
// +-limit. The product needs up to 97 bits; it is formed in 64 whenever they hold it (the
// points of a field on the screen), so that a redraw divides in hardware.
int mapAxis(std::int64_t value, int from, int fromExtent, int toExtent, int to, int limit)
{
    // fromExtent is never 0 here, since both callers return before mapping when it is. value is at
    // most one past 32 bits, so the difference always fits 64 bits.
    const std::int64_t offset = value - from;
    std::int64_t product = 0, mapped64 = 0;
    // The product's most negative value has no quotient by -1 in 64 bits.
    if (!__builtin_mul_overflow(offset, std::int64_t(toExtent), &product)
        && product != std::numeric_limits<std::int64_t>::min()
        && !__builtin_add_overflow(product / fromExtent, std::int64_t(to), &mapped64))
        return heldWithin(mapped64, limit);
    // The fallback path holds the full product exactly and truncates toward zero like the 64-bit
    // path, so both give the same result. For example, an offset of 2^32 times a toExtent of -2^31
    // is exactly the 64-bit minimum and comes here.
    const __int128 mapped = __int128(offset) * toExtent / fromExtent + to;
    return int(std::clamp<__int128>(mapped, -limit, limit));
}

} // namespace

std::shared_ptr<CKavelDoc> ActiveDocument()
{
    return platform::Service<CKavelDoc>::Get();
}

// The tree reports deletions and clears to this document. The registration makes this the document
// ActiveDocument returns until the registration is reset.
CKavelDoc::CKavelDoc(QObject *parent) : QObject(parent)
{
    m_tree.SetObserver(this);
    m_registered = platform::Service<CKavelDoc>::Lend(*this);
}

CKavelDoc::~CKavelDoc()
{
    // The registration is dropped first, so ActiveDocument stops returning this document before
    // the tree is detached from it.
    m_registered.Reset();
    m_tree.SetObserver(nullptr);
}

// --- machine geometry and conversions ---------------------------------------------------------

void CKavelDoc::SetMachineGeometry(const MachineGeometry &geometry)
{
    // Each value is made positive for the conversions; the signed copy below is kept for laying
    // out marks.
    m_geometry = {Magnitude(geometry.StepX), Magnitude(geometry.StepY), Magnitude(geometry.StepW),
                  Magnitude(geometry.StepZ), Magnitude(geometry.FieldX), Magnitude(geometry.FieldY),
                  Magnitude(geometry.FieldW), Magnitude(geometry.FieldZ)};
    m_markGeometry = geometry;
    // With StepX 20000, the insert point starts at X 1000.
    m_ptInsert = QPoint(m_geometry.StepX / 20, m_geometry.StepY / 20);
}

int CKavelDoc::TextToMachineX(QStringView text) const
{
    // The 16.16 value is scaled by steps per field. With StepX 10000 and FieldX 0x640000 (100.0),
    // "1" (0x10000) gives 0x10000 x 10000 / 0x640000 = 100 steps.
    return platform::MulDiv(ParseFixed(text), m_geometry.StepX, m_geometry.FieldX);
}

int CKavelDoc::TextToMachineY(QStringView text) const
{
    return platform::MulDiv(ParseFixed(text), m_geometry.StepY, m_geometry.FieldY);
}

QString CKavelDoc::MachineToTextX(int value) const
{
    // The inverse of TextToMachineX: 100 steps in that example return to 0x10000, formatted with 3
    // decimals.
    return m_geometry.StepX == 0 ? steps(value)
                                 : FormatFixed(platform::MulDiv(value, m_geometry.FieldX, m_geometry.StepX), 3);
}

QString CKavelDoc::MachineToTextY(int value) const
{
    return m_geometry.StepY == 0 ? steps(value)
                                 : FormatFixed(platform::MulDiv(value, m_geometry.FieldY, m_geometry.StepY), 3);
}

QString CKavelDoc::MachineToTextZ(int value) const
{
    return m_geometry.StepZ == 0 ? steps(value)
                                 : FormatFixed(platform::MulDiv(value, m_geometry.FieldZ, m_geometry.StepZ), 3);
}

QString CKavelDoc::MachineToTextW(int value) const
{
    // W has no field length: StepW steps make a full turn, so StepW / 4 steps give 90 degrees.
    return m_geometry.StepW == 0 ? steps(value) : FormatFixed(platform::MulDiv(value, kFullTurn, m_geometry.StepW), 3);
}

QPoint CKavelDoc::MachineToFixed(QPoint point) const
{
    return {platform::MulDiv(point.x(), m_geometry.FieldX, m_geometry.StepX),
            platform::MulDiv(point.y(), m_geometry.FieldY, m_geometry.StepY)};
}

QPoint CKavelDoc::FixedToMachine(QPoint point) const
{
    return {platform::MulDiv(point.x(), m_geometry.StepX, m_geometry.FieldX),
            platform::MulDiv(point.y(), m_geometry.StepY, m_geometry.FieldY)};
}

QPoint CKavelDoc::ClampToField(QPoint point) const
{
    return {std::clamp(point.x(), 0, m_geometry.StepX), std::clamp(point.y(), 0, m_geometry.StepY)};
}

// --- preview mapping ----------------------------------------------------------------------------

QPoint CKavelDoc::MachineToView(QPoint point, bool scrolled) const
{
    return machineToView(point.x(), point.y(), scrolled);
}

QPoint CKavelDoc::machineToView(std::int64_t x, std::int64_t y, bool scrolled) const
{
    // Without a machine extent there is no scale to divide by, so the point is only held within
    // the view limit.
    if (m_machineExtent.x() == 0 || m_machineExtent.y() == 0)
        return {heldWithin(x, kViewLimit), heldWithin(y, kViewLimit)};
    const int viewX = mapAxis(x, m_machineOrigin.x(), m_machineExtent.x(), m_viewExtent.x(), m_viewOrigin.x(), kViewLimit);
    const int viewY = mapAxis(y, m_machineOrigin.y(), m_machineExtent.y(), m_viewExtent.y(), m_viewOrigin.y(), kViewLimit);
    if (!scrolled)
        return {viewX, viewY};
    // The scroll is subtracted in 64 bits and the result held again, since a view coordinate near
    // the limit minus a scroll position could pass the limit.
    return {heldWithin(std::int64_t(viewX) - m_scrollPosition.x(), kViewLimit),
            heldWithin(std::int64_t(viewY) - m_scrollPosition.y(), kViewLimit)};
}

QPoint CKavelDoc::ViewToMachine(QPoint point, bool scrolled) const
{
    return viewToMachine(point.x(), point.y(), scrolled);
}

QPoint CKavelDoc::viewToMachine(std::int64_t x, std::int64_t y, bool scrolled) const
{
    if (m_viewExtent.x() == 0 || m_viewExtent.y() == 0)
        return {heldWithin(x, kMaxSteps), heldWithin(y, kMaxSteps)};
    if (scrolled) {
        // Adding the scroll before mapping undoes the subtraction made in machineToView. The
        // coordinates are 64-bit here, so the sum cannot wrap.
        x += m_scrollPosition.x();
        y += m_scrollPosition.y();
    }
    return {mapAxis(x, m_viewOrigin.x(), m_viewExtent.x(), m_machineExtent.x(), m_machineOrigin.x(), kMaxSteps),
            mapAxis(y, m_viewOrigin.y(), m_viewExtent.y(), m_machineExtent.y(), m_machineOrigin.y(), kMaxSteps)};
}

QRect CKavelDoc::MachineToViewRect(const QRect &rect, bool scrolled) const
{
    // Both corners as edges: the far corner is the first point outside the rectangle.
    const QPoint topLeft = MachineToView(rect.topLeft(), scrolled);
    const QPoint farCorner = machineToView(std::int64_t(rect.right()) + 1, std::int64_t(rect.bottom()) + 1, scrolled);
    QRect mapped;
    // The 1 turns the mapped edge back into an inclusive corner. At twice the scale, machine 0..99
    // maps edge 100 to 200, so the rectangle ends at 199; mapping corner 99 would give 198 and
    // lose a pixel.
    mapped.setCoords(topLeft.x(), topLeft.y(), farCorner.x() - 1, farCorner.y() - 1);
    return mapped;
}

QRect CKavelDoc::ViewToMachineRect(const QRect &rect, bool scrolled) const
{
    const QPoint topLeft = ViewToMachine(rect.topLeft(), scrolled);
    // Uses the same edge treatment in the other direction; the +1 is formed in 64 bits, so a right
    // edge at INT_MAX does not wrap.
    const QPoint farCorner = viewToMachine(std::int64_t(rect.right()) + 1, std::int64_t(rect.bottom()) + 1, scrolled);
    QRect mapped;
    mapped.setCoords(topLeft.x(), topLeft.y(), farCorner.x() - 1, farCorner.y() - 1);
    return mapped;
}

// --- insert point ---------------------------------------------------------------------------------

void CKavelDoc::NextInsertPoint()
{
    // The sums are formed in 64 bits: a field of nearly 2^31 steps would wrap them.
    std::int64_t x = std::int64_t(m_ptInsert.x()) + m_geometry.StepX / 20;
    // X and Y advance by different fractions, so the two coordinates wrap back to 0 at different
    // times. With StepX 20000, x runs 1000, 2000 … 20000 and then returns to 0, because equality
    // with StepX still counts as inside the field.
    std::int64_t y = std::int64_t(m_ptInsert.y()) + m_geometry.StepY / 17;
    if (x > m_geometry.StepX)
        x = 0;
    if (y > m_geometry.StepY)
        y = 0;
    m_ptInsert = QPoint(int(x), int(y));
}

// --- font and height ------------------------------------------------------------------------------

void CKavelDoc::SetFont(const QString &face)
{
    m_szFont = face;
    // The default is kept even when no node is marked, so the next new text mark uses it.
    m_tree.ApplyFont(*this, face);
}

void CKavelDoc::SetHeight(const QString &height)
{
    m_szHeight = height;
    m_tree.ApplyHeight(*this, height);
}

// --- toolbar state --------------------------------------------------------------------------------

void CKavelDoc::BeginToolbarState()
{
    // Both states start as Unseen, so the first mark merged sets them instead of comparing against
    // them.
    m_nToolbarFont = kStateUnseen;
    m_nToolbarHeight = kStateUnseen;
}

void CKavelDoc::MergeToolbarState(const QString *font, const QString *height)
{
    // A logo passes nulls: the height state becomes NoHeight, and the font state is left as it
    // was.
    if (!font || !height) {
        m_nToolbarHeight = kStateNoHeight;
        return;
    }
    // Faces are compared by their toolbar index, not by text. Without a toolbar the index is -1
    // for every face.
    const int index = m_toolbar ? m_toolbar->FindFont(*font) : -1;
    if (m_nToolbarFont == kStateUnseen)
        m_nToolbarFont = index;
    else if (m_nToolbarFont != index)
        m_nToolbarFont = kStateMixed;

    // A logo among the marks keeps the height disabled, whichever was drawn first.
    if (m_nToolbarHeight == kStateNoHeight)
        return;
    // Heights compare as scaled whole numbers, not as texts.
    const int thousandths = ParseScaled(*height, kHeightScale);
    if (m_nToolbarHeight == kStateUnseen)
        m_nToolbarHeight = thousandths;
    else if (m_nToolbarHeight != thousandths)
        m_nToolbarHeight = kStateMixed;
}

void CKavelDoc::ApplyToolbarState()
{
    if (!m_toolbar)
        return;
    // While Unseen (nothing was drawn), the toolbar's font selection is left as it was.
    if (m_nToolbarFont != kStateUnseen)
        m_toolbar->SelectFont(m_nToolbarFont);
    if (m_nToolbarHeight == kStateNoHeight) {
        m_toolbar->EnableHeight(false);
        return;
    }
    m_toolbar->EnableHeight(true);
    // A mixed height empties the text; an Unseen height leaves the text unchanged.
    if (m_nToolbarHeight == kStateMixed)
        m_toolbar->SetHeightText(QString());
    else if (m_nToolbarHeight != kStateUnseen)
        m_toolbar->SetHeightText(FormatScaled(m_nToolbarHeight, kHeightScale));
}

// --- problems the preview found ------------------------------------------------------------------

void CKavelDoc::ReportPreviewProblems(const platform::UserMessages &problems)
{
    // Appends rather than replaces, so problems from several nodes in one walk accumulate until
    // they are taken.
    m_previewProblems.insert(m_previewProblems.end(), problems.begin(), problems.end());
}

void CKavelDoc::ReportPreviewProblems(const QStringList &texts)
{
    for (const QString &text : texts)
        m_previewProblems.push_back({platform::UserMessage::Kind::Message, text, platform::MessageIcon::None});
}

platform::UserMessages CKavelDoc::TakePreviewProblems()
{
    // The list is handed over and left empty, so each problem is shown once.
    return std::exchange(m_previewProblems, {});
}

// --- document -------------------------------------------------------------------------------------

void CKavelDoc::SetModifiedFlag(bool modified)
{
    // The signal is emitted only on a real change, so listeners see no repeats.
    if (m_bModified == modified)
        return;
    m_bModified = modified;
    emit modifiedChanged(modified);
}

void CKavelDoc::DeleteContents()
{
    m_tree.ClearTree();
    emit contentsDeleted();
}

bool CKavelDoc::OnNewDocument()
{
    DeleteContents();
    m_path.clear();
    SetModifiedFlag(false);
    emit previewZoomResetRequested();
    emit resetCountersRequested();
    UpdateAllViews();
    return true;
}

bool CKavelDoc::OnOpenDocument(const QString &path)
{
    DeleteContents();
    // IsLoading stays true while the file is being read.
    m_bLoading = true;
    const bool loaded = LoadDocumentFile(path, m_tree, m_bufferLink);
    m_bLoading = false;
    // Cleared whether or not the load succeeded.
    SetModifiedFlag(false);
    if (!loaded) {
        // Untitled, so that saving the empty document can never overwrite the file that was
        // open before.
        DeleteContents();
        m_path.clear();
        UpdateAllViews();
        return false;
    }
    m_path = path;
    emit resetCountersRequested();
    UpdateAllViews();
    // A missing Root gives a null here and no start; the job starts only after a successful open.
    CSeq *root = m_tree.GetSeqNode(m_tree.FindTopLevelItem(NODE_ROOT));
    if (root && root->GetAutoExecute())
        emit triggerRequested();
    return true;
}

bool CKavelDoc::OnSaveDocument(const QString &path)
{
    return saveTo(path);
}

bool CKavelDoc::saveTo(const QString &path)
{
    if (!SaveDocumentFile(path, m_tree, m_bufferLink))
        return false;
    m_path = path;
    SetModifiedFlag(false);
    return true;
}

QString CKavelDoc::GetTitle() const
{
    return m_path.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(m_path).fileName();
}

bool CKavelDoc::SaveModified()
{
    // Without either right, the question is skipped and closing proceeds with the changes
    // discarded.
    if (!IsAccessAllowed(ID_FILE_SAVE) || !IsAccessAllowed(ID_FILE_SAVE_AS))
        return true;
    if (!m_bModified)
        return true;
    switch (platform::ShowMessage(platform::Format(g_language.GetString(kTextSaveChanges), GetTitle()),
                                  platform::MessageButtons::YesNoCancel,
                                  platform::MessageIcon::Question)) {
    // Yes saves to the current path and asks for one when the document is untitled. Cancelling
    // that dialog returns false and keeps the document open.
    case platform::IDYES: {
        QString path = m_path;
        if (path.isEmpty()) {
            const std::optional<QString> chosen =
                GetSaveFileName(QString(), QStringLiteral("Kavelmark Files (*.kvl)|*.kvl||"));
            if (!chosen)
                return false;
            path = *chosen;
        }
        return saveTo(path);
    }
    case platform::IDNO:
        return true;
    // Cancel, or any other answer, keeps the document open.
    default:
        return false;
    }
}

// --- commands -------------------------------------------------------------------------------------

bool CKavelDoc::hasCaret() const
{
    // A selection counts only when it is valid and not the top-level marker.
    return m_tree.IsValid(m_tree.SelectedItem()) && m_tree.SelectedItem() != TreeItem::TopLevel();
}

bool CKavelDoc::IsCommandEnabled(int id) const
{
    switch (id) {
    // These commands depend only on the user's rights.
    case ID_FILE_SAVE_AS_TEXT:
    case ID_FILE_IMPORT_FONT:
    case ID_EDIT_TABLE:
    case ID_EDIT_BUFFER:
    case ID_VIEW_REFRESH:
    case ID_ALIGN_LEFT:
    case ID_ALIGN_CENTER:
    case ID_ALIGN_RIGHT:
    case ID_INSERT_TEXT:
    case ID_INSERT_LOGO:
    case ID_ROTATE:
        return IsAccessAllowed(id);
    case ID_EDIT_UNDO:
        return IsAccessAllowed(id) && m_undo.GetCount() != 0;
    case ID_EDIT_EDIT:
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
    case ID_EDIT_DELETE:
        return IsAccessAllowed(id) && hasCaret();
    case ID_EDIT_PASTE: {
        const std::shared_ptr<ClipboardStore> store = platform::Service<ClipboardStore>::Get();
        // Paste also needs a registered clipboard store that holds a block; without that service,
        // Paste stays disabled.
        return IsAccessAllowed(id) && store && store->HasBlock();
    }
    default:
        // Ids the document does not enable are reported as disabled.
        return false;
    }
}

bool CKavelDoc::OnCommand(int id)
{
    // Only these ids belong to the document. Any other id returns false so the caller can route it
    // elsewhere.
    switch (id) {
    case ID_FILE_SAVE_AS_TEXT:
    case ID_EDIT_UNDO:
    case ID_EDIT_COPY:
    case ID_EDIT_PASTE:
    case ID_VIEW_REFRESH:
    case ID_ALIGN_LEFT:
    case ID_ALIGN_CENTER:
    case ID_ALIGN_RIGHT:
        break;
    default:
        return false;
    }
    // A handled but disabled command is absorbed: it returns true and nothing runs.
    if (!IsCommandEnabled(id))
        return true;
    switch (id) {
    case ID_FILE_SAVE_AS_TEXT: OnFileSaveAsText(); break;
    case ID_EDIT_UNDO: OnEditUndo(); break;
    case ID_EDIT_COPY: CopySelection(m_tree); break;
    case ID_EDIT_PASTE: PasteNodes(*this); break;
    case ID_ALIGN_LEFT: m_tree.AlignSelected(*this, 1); break;
    case ID_ALIGN_CENTER: m_tree.AlignSelected(*this, 0); break;
    case ID_ALIGN_RIGHT: m_tree.AlignSelected(*this, -1); break;
    // Only ID_VIEW_REFRESH reaches this branch: it redraws every view.
    default: UpdateAllViews(); break;
    }
    return true;
}

void CKavelDoc::OnRotate(bool backward)
{
    if (IsCommandEnabled(ID_ROTATE))
        m_tree.RotateSelected(*this, backward);
}

void CKavelDoc::OnFileSaveAsText()
{
    const std::optional<QString> path = GetSaveFileName(
        SuggestTextExportPath(m_path), QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"));
    if (path)
        ExportJobText(*path, m_tree);
}

void CKavelDoc::OnEditUndo()
{
    // Read before Undo runs, so the modified flag is set only when there was something to take
    // back.
    const bool changes = m_undo.GetCount() != 0;
    m_undo.Undo(&m_tree);
    if (changes)
        SetModifiedFlag(true);
    UpdateAllViews();
}

// --- tree observer --------------------------------------------------------------------------------

void CKavelDoc::OnItemDeleted(TreeItem parent, const CItem &item)
{
    // Deletions are recorded only while a delete step is open, so removals at other times do not
    // enter the undo.
    if (m_undo.GetKind() == CUndo::UNDO_DELETE)
        m_undo.RecordDeletion(m_tree, parent, item);
}

void CKavelDoc::OnTreeCleared()
{
    // Clearing the tree resets undo to no step.
    m_undo.Begin(CUndo::UNDO_NONE);
}

} // namespace model
