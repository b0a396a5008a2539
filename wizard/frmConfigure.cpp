#include "wizard/frmConfigure.h"

#include "platform/help/HtmlHelp.h"
#include "wizard/PageParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

frmConfigure::frmConfigure(QString helpFile, QWidget* parent)
    : QDialog(parent), m_helpFile(std::move(helpFile)) {
    setObjectName(QStringLiteral("frmConfigure"));
    setWindowTitle(QStringLiteral("Configure/Prepare Microsoft Outlook"));
    // Blocks the wizard only: the guides it opens and the mail window stay usable.
    setWindowModality(Qt::WindowModal);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgConfigure"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop);
    picture->setAccessibleName(QStringLiteral("Information"));

    btnGuide1 =
        PageParts::button(this, QStringLiteral("btnGuide1"), QStringLiteral("&Guide me..."));
    btnGuide2 =
        PageParts::button(this, QStringLiteral("btnGuide2"), QStringLiteral("G&uide me..."));
    btnClose = PageParts::button(this, QStringLiteral("btnClose"), QStringLiteral("&Close"));
    btnClose->setDefault(true);

    auto guideRow = [](QPushButton* button) {
        auto* row = new QHBoxLayout;
        row->addWidget(button);
        row->addStretch();
        return row;
    };

    auto* text = new QVBoxLayout;
    text->addWidget(PageParts::text(
        this, QStringLiteral("lblIntro"),
        QStringLiteral("Use this window to configure Microsoft Outlook for use with "
                       "Letterloom. Please see the descriptive text of the two "
                       "sections belo for further details.")));
    text->addSpacing(8);
    text->addWidget(PageParts::text(
        this, QStringLiteral("lblSection1"),
        QStringLiteral("Outlook has a mailbox size limit, that if reached causes it to "
                       "hang. Configure Outlook to allow upgrade to large tables, this "
                       "will increase the mailbox size limit.")));
    text->addLayout(guideRow(btnGuide1));
    text->addSpacing(8);
    text->addWidget(PageParts::text(
        this, QStringLiteral("lblSection2"),
        QStringLiteral(
            "When you remove an item from Outlook, the diskspace for the item is not automatically "
            "reclaimed. To reclaim the diskspace you need to compact your mailbox.")));
    text->addLayout(guideRow(btnGuide2));
    text->addStretch();

    auto* body = new QHBoxLayout;
    body->addWidget(picture);
    body->addLayout(text, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);
    // The texts wrap: the dialog is as tall as they need at its width, so a
    // large font grows it instead of cutting them off.
    const int width = 480;
    resize(width, std::max(320, heightForWidth(width)));

    connect(btnGuide1, &QPushButton::clicked, this, &frmConfigure::btnGuide1_Click);
    connect(btnGuide2, &QPushButton::clicked, this, &frmConfigure::btnGuide2_Click);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

void frmConfigure::btnGuide1_Click() {
    HtmlHelp(this,
             m_helpFile + QStringLiteral("::/Guide - Allow upgrade to large tables.htm>wndGuide"));
}

void frmConfigure::btnGuide2_Click() {
    HtmlHelp(this, m_helpFile + QStringLiteral("::/Guide - Compacting your mailbox.htm>wndGuide"));
}
