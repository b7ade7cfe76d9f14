#pragma once

#include <QWidget>

#include <array>

namespace model {
class CKavelDoc;
}

namespace shell {

// The preview pane: the current machine's marking field scaled into the pane, the list of
// the selected entry drawn by its nodes, and the head marker at the last known position.
class PreviewPane : public QWidget {
    Q_OBJECT
public:
    PreviewPane(model::CKavelDoc &doc, QWidget *parent = nullptr);

    // The head marker's position in machine steps.
    void MoveHeadMarker(int x, int y, int z, int w);
    // The whole field in view again.
    void ZoomReset();

signals:
    // The mouse moved over the pane; the point in machine steps.
    void mouseMoved(QPoint machine);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void mapField();

    model::CKavelDoc &m_doc;
    std::array<int, 4> m_head{};
};

} // namespace shell
