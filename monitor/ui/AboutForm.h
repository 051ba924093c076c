#pragma once

#include <QDialog>

// Generated from AboutForm.ui next to this file.
#include "ui_AboutForm.h"

// The maker's web site that the about box links to.
inline constexpr const char* kMakerWebAddress = "https://varnel.example/";
inline constexpr const char* kDeveloperName = "Brevane Software";

// The about box: version, developer, a link to the maker's web site and OK.
class TAboutForm : public QDialog, private Ui::TAboutForm {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* parent = nullptr);

    void Label3Click();
    void Button1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
