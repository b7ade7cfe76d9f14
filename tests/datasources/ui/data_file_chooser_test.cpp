// The file dialog that names a data file, asked on the UI thread.
#include "datasources/ui/data_file_chooser.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <functional>

namespace {

using datasources::ui::QtDataFileChooser;

// Runs `work` on the file dialog once it shows.
void onFileDialog(std::function<void(QFileDialog &)> work)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, work] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) {
                poll->deleteLater();
                poll->stop();
                work(*dialog);
                return;
            }
    });
    poll->start(5);
}

TEST(DataFileChooser, TheNamedFileGetsTheTextExtensionAndCancelNamesNone)
{
    testing_support::TempFolder folder;
    QtDataFileChooser chooser;

    onFileDialog([&](QFileDialog &dialog) {
        EXPECT_EQ(dialog.nameFilters(), QStringList{"Data Files (*.txt)"});
        dialog.setDirectory(folder.path());
        dialog.selectFile(QStringLiteral("parts"));
        QMetaObject::invokeMethod(&dialog, "accept"); // the dialog's own OK, which checks the name
    });
    EXPECT_EQ(chooser.ChooseDataFile(), folder.filePath("parts.txt")) << "a new file may be named";

    onFileDialog([](QFileDialog &dialog) { dialog.reject(); });
    EXPECT_EQ(chooser.ChooseDataFile(), std::nullopt);
}

} // namespace
