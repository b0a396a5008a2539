#pragma once

#include "letter/Unsubscribe.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QRadioButton;

// The unsubscribe header of a draft as the item window sets it: off, "by
// reply", or a web address with placeholders.
class UnsubscribeSetting : public QWidget {
    Q_OBJECT

public:
    explicit UnsubscribeSetting(const Unsubscribe& value, QWidget* parent = nullptr);

    // The setting as the controls give it (no token: each letter gets its own).
    Unsubscribe value() const;
    // Why the setting cannot be kept, empty when it can.
    QString problem() const;

private:
    void enableParts();

    QCheckBox* chkUnsubscribe;
    QRadioButton* optUnsubscribeReply;
    QRadioButton* optUnsubscribeWeb;
    QLineEdit* txtUnsubscribeUrl;
};
