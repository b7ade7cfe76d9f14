#pragma once

#include "platform/service.h"

#include <memory>
#include <vector>

class QWidget;

namespace geometry::ui {
class CKavelView;
}

namespace shell {

// The widget implementations of the services the logic libraries reach (file dialogs, the
// clipboard, the node, mark, data node and variable dialogs, the variable prompt, the prompt
// sheet, the count dialog, the data file chooser), installed for the life of this object. Create it on the UI thread
// after the main window; the mark dialogs pick their positions in `jobView`.
class UiServices {
public:
    UiServices(QWidget *mainWindow, geometry::ui::CKavelView *jobView);
    ~UiServices();
    UiServices(const UiServices &) = delete;
    UiServices &operator=(const UiServices &) = delete;

private:
    std::vector<platform::ServiceRegistration> m_registrations;
};

} // namespace shell
