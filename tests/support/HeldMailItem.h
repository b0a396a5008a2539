#pragma once

#include "letter/Outlook.h"

// A mail item that only holds what is written to it, in public fields: for
// tests of code that fills an item (the merge, the row's addresses and files).
// Attachments are the paths as given.
class HeldMailItem : public outlook::MailItem {
public:
    QString subject, body, to, cc, bcc, replyTo;
    QStringList attachments;

    QString Subject() const override { return subject; }
    void setSubject(const QString& v) override { subject = v; }
    QString HTMLBody() const override { return body; }
    void setHTMLBody(const QString& v) override { body = v; }
    QString To() const override { return to; }
    void setTo(const QString& v) override { to = v; }
    QString CC() const override { return cc; }
    void setCC(const QString& v) override { cc = v; }
    QString BCC() const override { return bcc; }
    void setBCC(const QString& v) override { bcc = v; }
    QString ReplyTo() const override { return replyTo; }
    void setReplyTo(const QString& v) override { replyTo = v; }
    QStringList Attachments() const override { return attachments; }
    void AddAttachment(const QString& path) override { attachments << path; }
    void RemoveAttachment(int index) override { attachments.removeAt(index - 1); }
    QString EntryID() const override { return QString(); }
    std::shared_ptr<outlook::MailItem> Copy() override {
        return std::make_shared<HeldMailItem>(*this);
    }
    void Display(bool) override {}
    void Save() override {}
    void Send() override {}
    std::shared_ptr<outlook::MailItem> Move(outlook::MAPIFolder&) override { return nullptr; }
};
