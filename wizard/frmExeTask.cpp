#include "wizard/frmExeTask.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QPointer<frmExeTask>& instance() {
    static QPointer<frmExeTask> window;
    return window;
}

QPointer<QWidget>& owner() {
    static QPointer<QWidget> widget;
    return widget;
}

} // namespace

frmExeTask::frmExeTask(QWidget* ownerWidget)
    : QWidget(ownerWidget, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmExeTask"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    setFrameLook();

    lblCaption = new QLabel(QStringLiteral("..."), this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setWordWrap(true);
    lblCaption->setAlignment(Qt::AlignCenter);
    lblCaption->setMinimumWidth(320);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->addWidget(lblCaption);
    Form_Load();
}

void frmExeTask::setFrameLook() {
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("frmExeTask { border: 1px solid palette(dark); }"));
}

void frmExeTask::Form_Load() {
    blnEscPressed = false;
}

frmExeTask& frmExeTask::Get() {
    if (!instance())
        instance() = new frmExeTask(owner());
    return *instance();
}

bool frmExeTask::IsLoaded() {
    return !instance().isNull();
}

void frmExeTask::Unload() {
    if (instance()) {
        delete instance().data();
        instance() = nullptr;
    }
    if (owner()) {
        owner()->activateWindow();
        owner()->setFocus();
    }
}

void frmExeTask::SetOwner(QWidget* ownerWidget) {
    owner() = ownerWidget;
}

void frmExeTask::SetCaption(const QString& text) {
    lblCaption->setText(text);
}

QString frmExeTask::Caption() const {
    return lblCaption->text();
}

void frmExeTask::ShowModeless() {
    adjustSize();
    if (QWidget* o = parentWidget()) {
        const QPoint centre = o->mapToGlobal(o->rect().center());
        move(centre - rect().center());
    }
    show();
    raise();
    activateWindow();
    setFocus();
}

void frmExeTask::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        blnEscPressed = true;
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

BusyScope::BusyScope(const QString& firstText) {
    frmExeTask::Get().SetCaption(firstText);
    frmExeTask::Get().ShowModeless();
}

BusyScope::~BusyScope() {
    frmExeTask::Unload();
}

void BusyScope::SetCaption(const QString& text) {
    frmExeTask::Get().SetCaption(text);
}

void BusyScope::Refresh() {
    frmExeTask::Get().repaint();
    QCoreApplication::processEvents();
}
