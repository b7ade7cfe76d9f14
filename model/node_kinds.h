#pragma once

#include "model/fixed16.h"
#include "model/item.h"
#include "model/node_types.h"

#include <memory>
#include <span>

namespace model {

// What the tree, the context menu and the document know of each kind of item.
struct NodeKindInfo {
    int type;
    const char16_t *className;
    const char16_t *keyword;     // of the text export (If: of its plain form)
    int image;                   // kFolderImage for the kinds that show the folder images
    int insertCommand;           // command id of the tree's "New function..." menu; 0: none
    const char16_t *insertText;  // that command's text before relabelling; nullptr: none
    const char16_t *defaultText; // default parameter string; nullptr: composed by the kind
    bool container;
    int editDialog;              // template id of the kind's dialog; 0: none
};

inline constexpr int kFolderImage = -1;

// Every kind with a class, in type-code order.
std::span<const NodeKindInfo> NodeKinds();
// The kind of `type`, or nullptr for a code without a class.
const NodeKindInfo *FindNodeKind(int type);

// Constructs the item of `type` with the parameter string `text`; nullptr for a code without
// a class.
std::unique_ptr<CItem> CreateNode(int type, const QString &text);

// A job node of one kind of the table: its image (the error image while its error flag is
// set) and its keyword come from the kind.
class CKindNode : public CSeq {
public:
    int GetImage(bool expanded) const override;
    QString GetKeyword() override;

protected:
    CKindNode(NodeType type, QString text);

private:
    const NodeKindInfo &m_kind;
};

// The job's root. An empty name shows as "Root", which is then written into the parameter
// string.
class CRoot : public CKindNode {
public:
    explicit CRoot(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
    // Field 3 read as a decimal integer.
    bool GetAutoExecute() override;
    TreeItem GetParentItem() const override;
    void SetParentItem(TreeItem item) override;

private:
    TreeItem m_hParentItem;
};

// If, Else If and Else, chosen by the first letter of field 2 ('F' Else If, 'E' Else).
class CIfNode : public CKindNode {
public:
    enum class Branch { If, ElseIf, Else };

    explicit CIfNode(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
    QString GetKeyword() override;
    TreeItem GetParentItem() const override;
    void SetParentItem(TreeItem item) override;
    Branch GetBranch() const;
    // Whether the condition holds as the preview sees it: never for 'A' (nobody is asked in
    // the preview); for 'X' the expression of field 1 for the current machine, true when its
    // integer part is not 0; otherwise the input condition of field 1 on the I/O words the
    // machine reported last. An expression that fails is reported to the preview once for
    // each text it fails with; the node is not marked.
    bool Evaluate(CKavelDoc *doc) override;

private:
    TreeItem m_hParentItem;
    QString m_reportedText; // the text whose evaluation problem the preview was told last
};

class COutput : public CKindNode {
public:
    explicit COutput(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
};

class CInput : public CKindNode {
public:
    explicit CInput(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
    // In the preview: false while the error flag is set; otherwise the condition is read once
    // (which makes the variables it names) and the node counts as drawn.
    bool Draw(PreviewPainter &painter, CKavelDoc *doc, bool selected) override;
};

class CDelay : public CKindNode {
public:
    explicit CDelay(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
};

// Matrix: its children repeated over a grid of columns and rows. The preview draws them once
// per pass, cell after cell (columns first, rows wrapping), with the thread's item offset at
// the cell; `count` passes (0: columns x rows), at most kPreviewRepeatLimit of them, so that a
// document cannot hold the preview up (a run marks them all).
class CMatrix : public CKindNode {
public:
    static constexpr int kPreviewRepeatLimit = 10000;

    explicit CMatrix(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
    // One pass of the preview, before the children are drawn: the fields are evaluated (an
    // error marks the node and is reported to the preview; a node in error passes once, where
    // its children stand, and draws false), the item offset is set to the current cell and the
    // cell advances.
    bool Draw(PreviewPainter &painter, CKavelDoc *doc, bool selected) override;
    // After each pass: false while passes remain; after the last the repeat state and the
    // item offset are back at zero.
    bool NextIteration() override;

private:
    int m_nColumns = 0;
    int m_nRows = 0;
    Fixed16 m_nSpacingX = 0;
    Fixed16 m_nSpacingY = 0;
    int m_nCount = 0;
    int m_nPass = 0;
    int m_nColumn = 0;
    int m_nRow = 0;
};

// Get Variable: its dialog through the installed TransferNodeEditor. A text received for the
// node sets the variable of field 0; its prompt is asked when the job runs, so the prompt sheet
// shows none.
class CGetVar : public CKindNode {
public:
    explicit CGetVar(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
    void SetDataText(const QString &text) override;
    bool GetPrompt(QString &label, QString &value) const override;
};

class CPutVar : public CKindNode {
public:
    explicit CPutVar(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
};

// Table Get and Table Put: its dialog through the installed DataNodeEditor. In the preview a
// Table Get looks its key up (loading the table into the cache) and sets its variables, so that
// later nodes show the values a run would find.
class CTable : public CKindNode {
public:
    explicit CTable(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
    bool Draw(PreviewPainter &painter, CKavelDoc *doc, bool selected) override;
};

// Buffer: its dialog through the installed DataNodeEditor. In the preview a get sets its
// variables from the record a run would take, without taking it; without an open buffer the
// node is in error.
class CBuffer : public CKindNode {
public:
    explicit CBuffer(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
    bool Draw(PreviewPainter &painter, CKavelDoc *doc, bool selected) override;
};

class CDatafile : public CKindNode {
public:
    explicit CDatafile(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
};

class CBackNode : public CKindNode {
public:
    explicit CBackNode(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
};

class CGoto : public CKindNode {
public:
    explicit CGoto(QString text);
    QString GetName() override;
    // Offers the labels the tree says the Goto can reach.
    bool Edit(CKavelTree *tree) override;
};

class CLabel : public CKindNode {
public:
    explicit CLabel(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
    bool CanEditLabel() const override;
    // The label typed in the tree becomes the whole parameter string, as one field.
    void SetLabel(const QString &label) override;
};

class CCall : public CKindNode {
public:
    explicit CCall(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
};

// Update View has nothing to edit.
class CUpdate : public CKindNode {
public:
    explicit CUpdate(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
};

class CSay : public CKindNode {
public:
    explicit CSay(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
};

} // namespace model
