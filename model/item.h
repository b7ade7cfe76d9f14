#pragma once

#include "model/fields.h"
#include "model/tree_item.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

namespace model {

class CKavelDoc;
class CKavelTree;
class PreviewContext;
class PreviewPainter;
class PreviewTracker;

// Which popup of the tree's context menu to show, and whether its "Align" command stays on.
struct ContextMenuChoice {
    int popup = 0; // 0 "Tree", 1 "Var"
    bool alignEnabled = false;
};

// One item of the job tree. An item is stored, copied, downloaded and exported as its type code
// and its parameter string only; everything else is derived from those two or belongs to the
// tree. Items are created by the tree's factory and owned by their tree entry.
class CItem {
public:
    CItem(int type, QString text);
    virtual ~CItem();
    CItem(const CItem &) = delete;
    CItem &operator=(const CItem &) = delete;

    // Lets the operator edit the item; true when it was changed.
    virtual bool Edit(CKavelTree *tree);
    virtual bool CanEditLabel() const;
    // Takes the text of an in-place label edit.
    virtual void SetLabel(const QString &label);
    // The entry to return to at the end of this container's list, for the kinds that keep one.
    virtual TreeItem GetParentItem() const;
    virtual void SetParentItem(TreeItem item);
    // The index into the tree's image list: the folder images (0 closed, 1 open) by default.
    virtual int GetImage(bool expanded) const;
    // The text the tree shows for the item.
    virtual QString GetName();
    // The keyword of the text export.
    virtual QString GetKeyword();
    virtual ContextMenuChoice UpdateContextMenu() const;
    // Takes a text received for the node while a job runs or from the prompt sheet.
    virtual void SetDataText(const QString &text);
    // The prompt sheet's label and value for the node; false when the node has none.
    virtual bool GetPrompt(QString &label, QString &value) const;

    int Type() const { return m_type; }
    void SetType(int type) { m_type = type; }
    // The parameter string. Job threads read it while the UI thread edits it, so it is copied
    // in and out under a lock.
    QString GetText() const;
    void SetText(const QString &text);
    // The item's own tree entry (null until inserted).
    TreeItem GetTreeItem() const { return m_hItem; }
    void SetTreeItem(TreeItem item) { m_hItem = item; }
    // Set when a field failed to evaluate while the node was drawn; cleared by a successful edit.
    bool HasError() const { return m_bError.load(); }
    void SetError(bool error) { m_bError.store(error); }

protected:
    // Field `n` of the parameter string as written.
    QString Field(int n) const;

private:
    int m_type;
    mutable std::mutex m_textMutex;
    ParameterString m_text;
    TreeItem m_hItem;
    std::atomic<bool> m_bError{false};
};

// A job node: everything an operator inserts to make a job. The preview, the editing commands
// and the mouse handling call these operations; the defaults do nothing.
class CSeq : public CItem {
public:
    explicit CSeq(QString text = QString());

    bool Edit(CKavelTree *tree) override;
    QString GetName() override;
    QString GetKeyword() override;

    enum class TrackPhase { Begin, Move, End };

    // A reserved slot: 0.
    virtual int Reserved14();
    // Draws the node's preview; false when a field failed (the node then shows the error image).
    virtual bool Draw(PreviewPainter &painter, CKavelDoc *doc, bool selected);
    virtual bool Track(PreviewContext &view, QPoint point);
    // True when a double-click in the preview edited the node.
    virtual bool OnDblClk(CKavelTree *tree, QPoint point);
    virtual bool HitTest(PreviewContext &view, QPoint point);
    virtual bool SetTrackCursor(PreviewContext &view, QPoint &point, unsigned hitTest);
    virtual void SetHeight(const QString &height);
    virtual void SetFont(const QString &font);
    // True when the preview descends into the node's children.
    virtual bool Evaluate(CKavelDoc *doc);
    // Turns the node by one step (`backward`: the other way, as with Shift held); true when
    // nothing was rotated or the node took the step.
    virtual bool RotateStep(bool backward);
    // True when nothing was moved.
    virtual bool SetPositionJustify(CKavelDoc *doc, QPoint machinePoint, int justification);
    virtual bool GetRotationSlope(double &slope);
    virtual bool GetPosition(CKavelDoc *doc, QPoint &point);
    virtual void TrackGroup(PreviewPainter &painter, CKavelDoc *doc, TrackPhase phase, QRect &rect);
    virtual void SetPosition(CKavelDoc *doc, QPoint machinePoint);
    // The node's rectangle in view coordinates, when it has one.
    virtual std::optional<QRect> GetRect() const;
    // The node's tracker; null for the kinds that have none.
    virtual PreviewTracker *GetTracker();
    // A reserved slot: does nothing.
    virtual void Reserved31();
    // False asks the preview to draw this node (and its children) once more.
    virtual bool NextIteration();
    // True when the document starts the job as soon as it is opened.
    virtual bool GetAutoExecute();
    virtual void SetW(const QString &w);
    virtual void SetZ(const QString &z);
};

// How the generic edit reaches its dialog: the user interface installs the dialog at start-up
// as platform::Service<BaseSeqEditor>; without one no dialog can be shown.
class BaseSeqEditor {
public:
    virtual ~BaseSeqEditor() = default;
    // Shows the type code and parameter string for editing; true on OK with the edited values.
    virtual bool EditBaseSeq(int &type, QString &text) = 0;
};

// Type tests by type code, used instead of class tests. A null item passes none of them.
bool IsSeqNode(const CItem *item);       // a job node: neither 32 nor 33
bool IsVarNode(const CItem *item);       // the variables root (32) or a variable (33)
bool CanHaveChildren(const CItem *item); // 1, 5, 11, 17 or 32
bool IsRootNode(const CItem *item);      // 1 or 32
// The item as a job node or a variables item when the test holds (and its class agrees).
CSeq *AsSeqNode(CItem *item);
CItem *AsVarNode(CItem *item);

} // namespace model
