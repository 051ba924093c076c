#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The maker's web site that the about box links to.
inline constexpr const char* kMakerWebAddress = "https://varnel.example/";
inline constexpr const char* kDeveloperName = "Brevane Software";

// The about box: version, developer, a link to the maker's web site and OK.
class TAboutForm : public QDialog {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* parent = nullptr);

    void Label3Click();
    void Button1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Button1 = nullptr;
};
