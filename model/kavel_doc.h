#pragma once

#include "model/kavel_tree.h"
#include "model/machine_geometry.h"
#include "model/undo.h"
#include "platform/service.h"
#include "platform/user_dialogs.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

namespace model {

class BufferLink;
class CItem;
class CSeq;
class DocumentToolbar;

// Command ids the document handles or enables.
enum DocumentCommand : int {
    ID_FILE_SAVE = 2014,
    ID_FILE_SAVE_AS = 2015,
    ID_FILE_SAVE_AS_TEXT = 2016,
    ID_FILE_IMPORT_FONT = 2017,
    ID_EDIT_UNDO = 2021,
    ID_EDIT_EDIT = 2022,
    ID_EDIT_CUT = 2023,
    ID_EDIT_COPY = 2024,
    ID_EDIT_PASTE = 2025,
    ID_EDIT_DELETE = 2026,
    ID_EDIT_TABLE = 2027,
    ID_EDIT_BUFFER = 2028,
    ID_VIEW_REFRESH = 2042,
    ID_ALIGN_LEFT = 403,
    ID_ALIGN_CENTER = 404,
    ID_ALIGN_RIGHT = 405,
    ID_INSERT_TEXT = 603,
    ID_INSERT_LOGO = 604,
    ID_ROTATE = 32796,
};

// The program's one document: everything about the job that is not a node. It owns the job
// tree, keeps a copy of the current machine's geometry with the conversions between parameter
// texts and machine steps, the mapping between machine steps and preview coordinates, the
// insert point for new marks, the default font and height for new text marks, the undo step,
// and reads and writes the document file. What the main frame used to get as window messages
// it gets as signals. Used on the UI thread.
class CKavelDoc : public QObject, private TreeObserver {
    Q_OBJECT

public:
    explicit CKavelDoc(QObject *parent = nullptr);
    ~CKavelDoc() override;

    CKavelTree *GetTreeView() { return &m_tree; }
    const CKavelTree *GetTreeView() const { return &m_tree; }

    // --- machine geometry and conversions --------------------------------------------------
    // Copies the machine's geometry and puts the insert point at a twentieth of the field.
    void SetMachineGeometry(const MachineGeometry &geometry);
    // The geometry with every value made positive: what the conversions between texts, steps
    // and the view work with.
    const MachineGeometry &Geometry() const { return m_geometry; }
    // The geometry as the machine has it, the signs of the field sizes kept: what marks are
    // laid out with, so that the preview draws the strokes that the machine marks.
    const MachineGeometry &MarkGeometry() const { return m_markGeometry; }
    // The current machine's logo units per length unit, with which the preview scales logos.
    void SetHpglScale(double scale) { m_dHpglScale = scale; }
    double HpglScale() const { return m_dHpglScale; }
    // Parameter text (16.16) to steps: value x steps / field, rounded.
    int TextToMachineX(QStringView text) const;
    int TextToMachineY(QStringView text) const;
    // Steps to a parameter text with 3 decimals; the steps themselves when the axis has 0 steps.
    QString MachineToTextX(int steps) const;
    QString MachineToTextY(int steps) const;
    QString MachineToTextZ(int steps) const;
    // Steps of the W axis to degrees.
    QString MachineToTextW(int steps) const;
    // Steps to 16.16 field units and back.
    QPoint MachineToFixed(QPoint point) const;
    QPoint FixedToMachine(QPoint point) const;
    // The point limited to 0..StepX and 0..StepY.
    QPoint ClampToField(QPoint point) const;

    // --- preview mapping (written by the preview) ------------------------------------------
    void SetMachineExtent(QPoint extent) { m_machineExtent = extent; }
    void SetMachineOrigin(QPoint origin) { m_machineOrigin = origin; }
    void SetViewExtent(QPoint extent) { m_viewExtent = extent; }
    void SetViewOrigin(QPoint origin) { m_viewOrigin = origin; }
    void SetScrollPosition(QPoint position) { m_scrollPosition = position; }
    QPoint ViewExtent() const { return m_viewExtent; }
    QPoint ScrollPosition() const { return m_scrollPosition; }
    // The directions of the machine's axes: a negative field size runs the axis the other way.
    bool FieldXNegative() const { return m_markGeometry.FieldX < 0; }
    bool FieldYNegative() const { return m_markGeometry.FieldY < 0; }
    // Machine steps to view coordinates; unchanged while a machine extent is 0. With
    // `scrolled` the result is relative to the scroll position. Formed without overflow for
    // any point and mapping, and held within +-kViewLimit: a point beyond lies far outside any
    // window, and sums and differences of view coordinates stay within int.
    static constexpr int kViewLimit = 1 << 28;
    QPoint MachineToView(QPoint point, bool scrolled) const;
    // View coordinates to machine steps; unchanged while a view extent is 0. Steps beyond 32
    // bits are held at the largest.
    QPoint ViewToMachine(QPoint point, bool scrolled) const;
    QRect MachineToViewRect(const QRect &rect, bool scrolled) const;
    QRect ViewToMachineRect(const QRect &rect, bool scrolled) const;

    // --- insert point ----------------------------------------------------------------------
    QPoint InsertPoint() const { return m_ptInsert; }
    // The insert point moved to where the operator pointed (a right click in the preview).
    void SetInsertPoint(QPoint point) { m_ptInsert = point; }
    // Advances X by a twentieth and Y by a seventeenth of the field; a coordinate that passes
    // its field starts again at 0.
    void NextInsertPoint();
    QPoint PrevInsertPoint() const { return m_ptPrevInsert; }
    // Cut keeps the insert point here, so that a paste after it moves the marks one step.
    void SetPrevInsertPoint(QPoint point) { m_ptPrevInsert = point; }

    // --- font and height for new text marks, toolbar state ---------------------------------
    QString GetFont() const { return m_szFont; }
    QString GetHeight() const { return m_szHeight; }
    // Keeps the face (the height) for new text marks and gives it to every marked job node, as
    // one undo step; the document is then modified.
    void SetFont(const QString &face);
    void SetHeight(const QString &height);
    void SetToolbar(DocumentToolbar *toolbar) { m_toolbar = toolbar; }
    DocumentToolbar *GetToolbar() const { return m_toolbar; }
    // Called before the preview draws its marks: nothing seen yet.
    void BeginToolbarState();
    // Called by each text mark drawn with its face and height, and by each logo with neither.
    void MergeToolbarState(const QString *font, const QString *height);
    // After the walk: shows the common face and height on the toolbar, or none when they
    // differ; a logo among the marks disables the height.
    void ApplyToolbarState();
    int ToolbarFontState() const { return m_nToolbarFont; }
    int ToolbarHeightState() const { return m_nToolbarHeight; }

    // --- problems the preview found -----------------------------------------------------------
    // A node that cannot be drawn, or whose evaluation for the preview failed, hands its
    // reasons on here while the preview walks the job, and marks itself so that it does not
    // report them again until it is edited. The preview takes them after its drawing and shows
    // them outside it: no dialog ever opens while the view paints. Texts are plain messages.
    void ReportPreviewProblems(const platform::UserMessages &problems);
    void ReportPreviewProblems(const QStringList &texts);
    platform::UserMessages TakePreviewProblems();

    // --- undo --------------------------------------------------------------------------------
    void BeginUndo(unsigned kind) { m_undo.Begin(kind); }
    void RecordUndo(const CItem &item, TreeItem parent, TreeItem after) { m_undo.Add(item, parent, after); }
    CUndo &Undo() { return m_undo; }

    // --- machine state the frame reports -----------------------------------------------------
    int PosZ() const { return m_nPosZ; }
    int PosW() const { return m_nPosW; }
    void SetPosZ(int steps) { m_nPosZ = steps; }
    void SetPosW(int steps) { m_nPosW = steps; }
    QPoint MousePoint() const { return m_ptMouse; }
    void SetMousePoint(QPoint point) { m_ptMouse = point; }
    std::uint32_t Outputs() const { return m_dwOutputs; }
    std::uint32_t Inputs() const { return m_dwInputs; }
    void SetOutputs(std::uint32_t outputs) { m_dwOutputs = outputs; }
    void SetInputs(std::uint32_t inputs) { m_dwInputs = inputs; }

    // --- document ------------------------------------------------------------------------------
    QString PathName() const { return m_path; }
    // The file name of the document, or "Untitled" while it has none.
    QString GetTitle() const;
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true);
    bool IsLoading() const { return m_bLoading; }
    // The buffer file saved and reopened with the job; may stay null.
    void SetBufferLink(BufferLink *link) { m_bufferLink = link; }

    // Empties the document: the tree (and with it the undo step) and, through
    // contentsDeleted, the table and data files.
    void DeleteContents();
    // A new, empty document; the preview's zoom and the counters are reset.
    bool OnNewDocument();
    // Reads the document file; on success the counters are reset and, when the Root says so,
    // the job starts. A file that cannot be read leaves the document empty and untitled.
    bool OnOpenDocument(const QString &path);
    // Writes the document file; a failed save leaves the old file and the modified flag.
    bool OnSaveDocument(const QString &path);
    // Asks whether to save a modified document before it is closed or replaced; false keeps
    // it open. A user without the Save or Save As right is not asked: true at once.
    bool SaveModified();

    // --- commands ------------------------------------------------------------------------------
    // The menu and toolbar state of a command the document enables.
    bool IsCommandEnabled(int id) const;
    // Runs a command the document handles; false for an id it does not handle.
    bool OnCommand(int id);
    // "Save As Text...": asks for a file name and writes the text export.
    void OnFileSaveAsText();
    // The rotate button (right 32796): turns the marked job nodes 15 degrees, -15 with
    // `backward` (Shift held).
    void OnRotate(bool backward);
    // Takes back the last editing step.
    void OnEditUndo();
    void UpdateAllViews() { emit viewsUpdateRequested(); }

signals:
    void modifiedChanged(bool modified);
    // Every view redraws from the tree.
    void viewsUpdateRequested();
    // The preview starts again at its full view.
    void previewZoomResetRequested();
    // The marking counters start again (a new or opened document).
    void resetCountersRequested();
    // An opened job asks to be started as if the operator had pressed Start.
    void triggerRequested();
    // The document was emptied: cached table files are freed and data files closed.
    void contentsDeleted();

private:
    void OnItemDeleted(TreeItem parent, const CItem &item) override;
    void OnTreeCleared() override;
    bool hasCaret() const;
    bool saveTo(const QString &path);
    // The mappings of points whose coordinates may lie one beyond 32 bits (a rectangle's far
    // corner).
    QPoint machineToView(std::int64_t x, std::int64_t y, bool scrolled) const;
    QPoint viewToMachine(std::int64_t x, std::int64_t y, bool scrolled) const;

    CKavelTree m_tree;
    MachineGeometry m_geometry; // absolute values
    MachineGeometry m_markGeometry; // as the machine has it
    double m_dHpglScale = 0.2;
    QPoint m_machineExtent;
    QPoint m_machineOrigin;
    QPoint m_viewExtent{100, 100};
    QPoint m_viewOrigin;
    QPoint m_scrollPosition;
    int m_nToolbarFont = -2;
    int m_nToolbarHeight = -2;
    QPoint m_ptInsert;
    QPoint m_ptPrevInsert;
    QString m_szFont = QStringLiteral("Simplex");
    QString m_szHeight = QStringLiteral("0.25");
    CUndo m_undo;
    DocumentToolbar *m_toolbar = nullptr;
    BufferLink *m_bufferLink = nullptr;
    bool m_bLoading = false;
    bool m_bModified = false;
    QString m_path;
    int m_nPosZ = 0;
    int m_nPosW = 0;
    QPoint m_ptMouse;
    std::uint32_t m_dwOutputs = 0;
    std::uint32_t m_dwInputs = 0;
    platform::UserMessages m_previewProblems;
    platform::ServiceRegistration m_registered; // as the program's document
};

// The program's document (the latest one made that still exists), held for the caller's use;
// nullptr before it is made and after it is gone. For the UI thread.
std::shared_ptr<CKavelDoc> ActiveDocument();

} // namespace model
