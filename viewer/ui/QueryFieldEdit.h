#pragma once

#include <QLineEdit>

namespace varnel {

// A Solar Hijri year, month or day field that hands the focus on once it holds
// `hopLength` characters and a further character key arrives.
class QueryFieldEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int hopLength READ hopLength WRITE setHopLength)

public:
    explicit QueryFieldEdit(QWidget* parent = nullptr);

    int hopLength() const { return m_hopLength; }
    void setHopLength(int length) { m_hopLength = length; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_hopLength = 0;
};

}  // namespace varnel
