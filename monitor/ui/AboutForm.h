#pragma once

#include <QDialog>
#include <memory>

// uic names the namespace of the generated classes.
namespace Ui {
class TAboutForm;
}  // namespace Ui

namespace varnel {

// The maker's web site that the about box links to.
inline constexpr const char* kMakerWebAddress = "https://varnel.example/";
inline constexpr const char* kDeveloperName = "Brevane Software";

// The about box: version, developer, a link to the maker's web site and OK.
class TAboutForm : public QDialog {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* parent = nullptr);
    ~TAboutForm() override;

    void Label3Click();
    void Button1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutForm> m_ui;
};

}  // namespace varnel
