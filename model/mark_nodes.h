#pragma once

#include "model/mark_fields.h"
#include "model/node_kinds.h"

#include <memory>

namespace model {

class MarkEditor;

// The graphic job nodes as the job model knows them: their parameter strings, their edits
// through the installed MarkEditor and every slot that rewrites their fields. Each rewrite
// keeps all the node's fields and changes only its own. Their preview and mouse tracking are
// added by the geometry library, which installs a GraphicNodeFactory. UI thread, like every
// node operation.
class CGraphicNode : public CKindNode {
public:
    bool RotateStep(bool backward) override;
    bool GetPosition(CKavelDoc *doc, QPoint &point) override;
    void SetPosition(CKavelDoc *doc, QPoint machinePoint) override;
    void SetW(const QString &w) override;
    void SetZ(const QString &z) override;

    const MarkFieldLayout &Layout() const { return m_layout; }
    // Replaces field `n`, keeping every other field.
    void SetMarkField(int n, const QString &value);

protected:
    CGraphicNode(NodeType type, QString text, const MarkFieldLayout &layout);
    // Runs `edit` of the installed MarkEditor over the node's fields; on OK stores them and
    // clears the error flag.
    bool EditFields(CKavelTree *tree, bool (MarkEditor::*edit)(QStringList &, CKavelTree *));

private:
    const MarkFieldLayout &m_layout;
};

class CMarkText : public CGraphicNode {
public:
    explicit CMarkText(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
    ContextMenuChoice UpdateContextMenu() const override;
    void SetDataText(const QString &text) override;
    // With the Prompt source: the Format field expanded as the label, the text as the value.
    bool GetPrompt(QString &label, QString &value) const override;
    void SetHeight(const QString &height) override;
    void SetFont(const QString &font) override;
    bool SetPositionJustify(CKavelDoc *doc, QPoint machinePoint, int justification) override;
    // The rotation field read as a plain number.
    bool GetRotationSlope(double &slope) override;

    // The parameter string of a new text at the document's insert point, in the document's
    // font and height: 14 fields (the No Mark field is added by the first rewrite).
    static QString GetDefaultParams(const CKavelDoc &doc);
};

class CMarkLogo : public CGraphicNode {
public:
    explicit CMarkLogo(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
    ContextMenuChoice UpdateContextMenu() const override;
    // The rotation field evaluated as an expression (variables allowed).
    bool GetRotationSlope(double &slope) override;
};

class CPathThru : public CGraphicNode {
public:
    explicit CPathThru(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;

    // The document's insert point with W and Z 0.0.
    static QString GetDefaultParams(const CKavelDoc &doc);
};

class CMark2d : public CGraphicNode {
public:
    explicit CMark2d(QString text);
    QString GetName() override;
    bool Edit(CKavelTree *tree) override;
    // The label typed in the tree replaces the data (field 2) alone.
    bool CanEditLabel() const override;
    void SetLabel(const QString &label) override;
    void SetDataText(const QString &text) override;
    bool GetPrompt(QString &label, QString &value) const override;
};

// Makes the graphic nodes with their preview and tracking. The geometry library installs one
// as platform::Service<GraphicNodeFactory>; without one CreateNode makes the plain nodes above,
// which store, edit and rewrite their fields but draw nothing. Any thread.
class GraphicNodeFactory {
public:
    virtual ~GraphicNodeFactory() = default;
    // The node of `type` (2, 3, 4 or 24) with `text`; nullptr for another type.
    virtual std::unique_ptr<CItem> Create(int type, const QString &text) = 0;
};

} // namespace model
