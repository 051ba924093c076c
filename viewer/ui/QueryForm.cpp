#include "viewer/ui/QueryForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TQueryForm* QueryForm = nullptr;

TQueryForm::TQueryForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("QueryForm"));
    setWindowTitle(QStringLiteral("Query ..."));
}

void TQueryForm::AddToQueryLists(const varnel::ConnectionRecord& record) {
    if (!record.Username.text().empty())
        m_usernames.add(record.Username.text());
    m_connectionNames.add(record.ConnectionName.text());
    m_deviceNames.add(record.DeviceName.text());
    m_phoneNumbers.add(record.PhoneNumber.text());
    m_deviceTypes.add(record.DeviceType.text());
}
