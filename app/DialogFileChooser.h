#pragma once

#include "mailbox/FileChooser.h"

#include <QPointer>
#include <QWidget>

// Lets the user pick a file through the system's open dialog over a window.
class DialogFileChooser : public FileChooser {
public:
    explicit DialogFileChooser(QWidget* parent) : m_parent(parent) {}

    std::optional<QString> chooseFile(const Request& request) override;

private:
    QPointer<QWidget> m_parent;
};
