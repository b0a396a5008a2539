#include "platform/mail/windows/AttachmentList.h"

#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/mail/store/MailItems.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// A file name that stays inside the folder it is written to.
QString safeFileName(const QString& name) {
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        safe = QStringLiteral("attachment");
    return safe;
}

// Where opened attachments are copied; removed when the program ends.
QString openedFilesFolder() {
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/letterloom-opened-XXXXXX"));
    return folder.isValid() ? folder.path() : QString();
}

} // namespace

AttachmentList::AttachmentList(QWidget* parent) : QWidget(parent) {
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstAttachments"));
    m_list->setAccessibleName(tr("Attachments"));
    m_list->setMaximumHeight(90);
    m_attach = button(tr("A&ttach File..."), "btnAttach", this);
    m_remove = button(tr("&Remove"), "btnRemoveAttachment", this);
    m_open = button(tr("O&pen Attachment"), "btnOpenAttachment", this);
    m_save = button(tr("Save &Attachment..."), "btnSaveAttachment", this);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {m_attach, m_remove, m_open, m_save})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    connect(m_attach, &QPushButton::clicked, this, &AttachmentList::attachRequested);
    connect(m_remove, &QPushButton::clicked, this, [this] {
        if (currentRow() >= 0)
            emit removeRequested(currentRow());
    });
    connect(m_open, &QPushButton::clicked, this, &AttachmentList::openCurrent);
    connect(m_save, &QPushButton::clicked, this, &AttachmentList::saveCurrent);
    connect(m_list, &QListWidget::currentRowChanged, this, &AttachmentList::updateButtons);
    connect(m_list, &QListWidget::itemActivated, this, &AttachmentList::openCurrent);
    setAttachments({}, nullptr, false);
}

void AttachmentList::setAttachments(const QList<LetterFile>& attachments, MailItems* store,
                                    bool editable) {
    const int row = m_list->currentRow();
    m_attachments = attachments;
    m_store = store;
    m_list->clear();
    for (const LetterFile& attachment : attachments) {
        const QString size = attachment.path.isEmpty()
                                 ? QLocale::system().formattedDataSize(attachment.size)
                                 : QString();
        m_list->addItem(size.isEmpty() ? attachment.fileName
                                       : tr("%1 (%2)").arg(attachment.fileName, size));
    }
    if (!attachments.isEmpty())
        m_list->setCurrentRow(std::clamp(row, 0, int(attachments.size()) - 1));
    m_attach->setVisible(editable);
    m_remove->setVisible(editable);
    // A mail without attachments shows no list, unless files can be attached.
    setVisible(editable || !attachments.isEmpty());
    updateButtons();
}

int AttachmentList::currentRow() const {
    const int row = m_list->currentRow();
    return row >= 0 && row < m_attachments.size() ? row : -1;
}

void AttachmentList::updateButtons() {
    const bool chosen = currentRow() >= 0;
    m_remove->setEnabled(chosen);
    m_open->setEnabled(chosen);
    m_save->setEnabled(chosen);
}

QString AttachmentList::writeContent(const LetterFile& attachment, MailItems* store,
                                     const QString& target) {
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    bool written = true;
    const auto write = [&](QByteArrayView piece) {
        written = written && out.write(piece.data(), piece.size()) == piece.size();
    };
    if (!attachment.path.isEmpty()) {
        QFile in(attachment.path);
        if (!in.open(QIODevice::ReadOnly))
            return in.errorString();
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;)
            write(QByteArrayView(buffer.constData(), n));
    } else if (store) {
        try {
            store->readContent(attachment.contentHash, write);
        } catch (const MailStoreError& e) {
            return QString::fromUtf8(e.what());
        }
    } else {
        return tr("The content is not at hand.");
    }
    if (!written)
        return out.errorString();
    return out.commit() ? QString() : out.errorString();
}

void AttachmentList::openCurrent() {
    const int row = currentRow();
    if (row < 0)
        return;
    const LetterFile& attachment = m_attachments[row];
    // A folder of its own for each copy, so two attachments of one name
    // never overwrite each other.
    QString folder;
    if (const QString root = openedFilesFolder(); !root.isEmpty()) {
        QTemporaryDir copy(root + QStringLiteral("/XXXXXX"));
        copy.setAutoRemove(false);
        if (copy.isValid())
            folder = copy.path();
    }
    if (folder.isEmpty()) {
        MessageBox::critical(this, tr("The attachment could not be opened: no temporary "
                                      "folder can be made."));
        return;
    }
    const QString target = folder + QLatin1Char('/') + safeFileName(attachment.fileName);
    if (const QString error = writeContent(attachment, m_store, target); !error.isEmpty()) {
        MessageBox::critical(this, tr("The attachment could not be opened: %1").arg(error));
        return;
    }
    // A copy to look at: changes to it would not reach the mail.
    QFile::setPermissions(target, QFile::ReadOwner);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(target)))
        MessageBox::critical(this, tr("No program is set up to open %1.").arg(attachment.fileName));
}

void AttachmentList::saveCurrent() {
    const int row = currentRow();
    if (row < 0)
        return;
    const LetterFile& attachment = m_attachments[row];
    FileDialog::Request request;
    request.parent = this;
    request.title = tr("Save Attachment");
    request.filter = tr("All files (*)");
    request.fileName = safeFileName(attachment.fileName);
    const std::optional<QString> target = FileDialog::getSaveFileName(request);
    if (!target)
        return;
    if (const QString error = writeContent(attachment, m_store, *target); !error.isEmpty())
        MessageBox::critical(this, tr("The attachment could not be saved: %1").arg(error));
}
