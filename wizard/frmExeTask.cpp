#include "wizard/frmExeTask.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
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
    // A frameless window has no title to speak; this name stands in for one.
    setAccessibleName(QStringLiteral("Letterloom is working"));
    setAccessibleDescription(QStringLiteral("Press Esc to stop a sendout"));
    setFrameLook();

    lblCaption = new QLabel(QStringLiteral("..."), this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setWordWrap(true);
    lblCaption->setAlignment(Qt::AlignCenter);
    lblCaption->setMinimumWidth(320);

    prgProgress = new QProgressBar(this);
    prgProgress->setObjectName(QStringLiteral("prgProgress"));
    prgProgress->setRange(0, 1000);
    prgProgress->setTextVisible(false);
    prgProgress->setAccessibleName(QStringLiteral("Progress"));
    prgProgress->hide();
    lblTimeLeft = new QLabel(this);
    lblTimeLeft->setObjectName(QStringLiteral("lblTimeLeft"));
    lblTimeLeft->setAlignment(Qt::AlignCenter);
    lblTimeLeft->hide();
    lblHint = new QLabel(this);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setAlignment(Qt::AlignCenter);
    lblHint->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->addWidget(lblCaption);
    layout->addWidget(prgProgress);
    layout->addWidget(lblTimeLeft);
    layout->addWidget(lblHint);
    Form_Load();
}

void frmExeTask::setFrameLook() {
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("frmExeTask { border: 1px solid palette(dark); }"));
}

void frmExeTask::Form_Load() {
    blnEscPressed = false;
}

frmExeTask& frmExeTask::get() {
    if (!instance())
        instance() = new frmExeTask(owner());
    return *instance();
}

bool frmExeTask::isLoaded() {
    return !instance().isNull();
}

void frmExeTask::unload() {
    if (instance()) {
        delete instance().data();
        instance() = nullptr;
    }
    if (owner()) {
        owner()->activateWindow();
        owner()->setFocus();
    }
}

void frmExeTask::setOwner(QWidget* ownerWidget) {
    owner() = ownerWidget;
}

void frmExeTask::setCaption(const QString& text) {
    lblCaption->setText(text);
}

QString frmExeTask::caption() const {
    return lblCaption->text();
}

void frmExeTask::setProgress(double fraction, const QString& timeLeft) {
    prgProgress->setValue(qRound(qBound(0.0, fraction, 1.0) * prgProgress->maximum()));
    lblTimeLeft->setText(timeLeft);
    const bool grows = prgProgress->isHidden();
    prgProgress->show();
    lblTimeLeft->setVisible(!timeLeft.isEmpty());
    if (grows && isVisible())
        adjustSize();
}

void frmExeTask::setHint(const QString& text) {
    const bool grows = lblHint->isHidden() && !text.isEmpty();
    lblHint->setText(text);
    lblHint->setVisible(!text.isEmpty());
    if (grows && isVisible())
        adjustSize();
}

void frmExeTask::showModeless() {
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
        emit escapePressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

BusyScope::BusyScope(const QString& firstText) {
    frmExeTask::get().setCaption(firstText);
    frmExeTask::get().showModeless();
}

BusyScope::~BusyScope() {
    frmExeTask::unload();
}

void BusyScope::setCaption(const QString& text) {
    frmExeTask::get().setCaption(text);
}

void BusyScope::refresh() {
    frmExeTask::get().repaint();
    QCoreApplication::processEvents();
}
