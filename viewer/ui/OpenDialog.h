#pragma once

#include <QFileDialog>
#include <QString>

#include "viewer/ui/ViewerServices.h"

namespace varnel {

// The Open dialog. Its file name is kept apart from the dialog's own state, so
// a cancelled dialog can be given back the name that matches the open file.
class TOpenDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit TOpenDialog(ViewerServices services = {}, QWidget* parent = nullptr);

    // Runs the dialog in the folder of FileName, else in InitialDir. True when
    // the user confirmed; FileName is then the chosen file.
    bool Execute();

    QString FileName;
    QString InitialDir;

private:
    ViewerServices m_services;
};

}  // namespace varnel
